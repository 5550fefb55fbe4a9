/*
 * Turns raw values of a live run into decisions and strings, without touching a window. A status
 * float goes through ReadLiveProgress, which sorts it into a kind with a level or a code and
 * detail; LiveErrorText looks that pair up in the table and appends the printed number. Note
 * readings go through NoteViewFor, which combines the pitch clamp, the note speller and the colour
 * bands. No state is kept between calls; the patch functions are linked only by the entries that
 * ReadPatchList returns and the other two take.
 */
#include "media/live/live_logic.h"

#include "core/procedures.h"
#include "nw_bridge.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace media {

namespace {

constexpr Long kRunDone = NW_BRIDGE_PROGRESS_DONE;
// Reports beyond this magnitude are held here, so their code still fits a Long.
constexpr double kLargestReport = 1e9;

struct ErrorWords {
    Long code;
    Long detail; // -1: any detail
    const char* message;
    int helpContext;
};

// First match wins: the one report with words of its own, then codes alone.
constexpr ErrorWords kLiveErrors[] = {
    {3, 8, "Specified Project does not exist.", 99},
    {2, -1, "Error reading from file.", 0},
    {3, -1, "Error opening file.", 0},
    {5, -1, "Error writing to file.", 0},
    {6, -1, "Out of memory.", 107},
    {10, -1, "Unable to open MIDI device.", 172},
    {11, -1, "Unable to open audio device.", 172},
    // The bridge's own report of an engine that ended without a report of its own.
    {NW_BRIDGE_ENGINE_STOPPED, -1, "The converter stopped unexpectedly.", 0},
};

const char* const kPitchClasses[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

const QColor kInTune{0, 192, 0};
const QColor kSlightlyOff{192, 192, 0};
const QColor kFarOff{255, 0, 0};

} // namespace

// ---- Status polls ------------------------------------------------------------------

LiveProgress ReadLiveProgress(float progress) {
    LiveProgress reading;
    const double p = progress;
    // NaN must leave here: it passes through std::min unchanged and cannot be converted to an
    // integer.
    if (!std::isfinite(p) || p == 0) return reading;
    if (p > 0) {
        // Truncation lets 100000.5 count as done too. This test has to precede the level branch,
        // which would take the same value as a level.
        if (std::trunc(p) == kRunDone) {
            reading.kind = LiveProgress::Kind::RunEnded;
            return reading;
        }
        reading.kind = LiveProgress::Kind::Level;
        reading.level = static_cast<Long>(std::nearbyint(std::min(p, kLargestReport)));
        return reading;
    }
    // Scaling before rounding absorbs the float error: -3.008f is really about -3.0079999, gives
    // 3008 and splits into 3 and 8, where cutting the decimals off would give 7. The held maximum
    // becomes 1e12 here, hence the 64-bit type.
    const auto thousandths = static_cast<long long>(std::llround(std::min(-p, kLargestReport) * 1000));
    reading.code = static_cast<Long>(thousandths / 1000);
    reading.detail = static_cast<Long>(thousandths % 1000);
    // Rounding can carry into the code: -1.9996 gives 2000 thousandths and so counts as an error
    // with code 2, not as a quiet end.
    if (reading.code == 1 && reading.detail == 0)
        reading.kind = LiveProgress::Kind::RunEnded; // the engine stopped on the stop command
    else if (reading.code >= 2)
        reading.kind = LiveProgress::Kind::EngineError;
    else
        reading.kind = LiveProgress::Kind::QuietEnd;
    return reading;
}

LiveErrorWords LiveErrorFor(Long code, Long detail) {
    for (const ErrorWords& words : kLiveErrors)
        if (words.code == code && (words.detail < 0 || words.detail == detail))
            return {QString::fromLatin1(words.message), words.helpContext};
    return {};
}

QString LiveReportNumber(float progress, const QLocale& locale) {
    QString number = Global::FormatReal(progress);
    number.replace(QLatin1Char('.'), locale.decimalPoint());
    return number;
}

QString LiveErrorText(float progress, const QLocale& locale) {
    const LiveProgress reading = ReadLiveProgress(progress);
    return LiveErrorFor(reading.code, reading.detail).message + QStringLiteral("  ") +
           LiveReportNumber(progress, locale);
}

std::optional<Long> ThresholdFromLevel(Long inputLevel) {
    // The product is 64-bit, so a level of 2000000000 becomes 4000000000 and is refused instead of
    // overflowing.
    const long long threshold = 2LL * inputLevel;
    if (threshold <= 0 || threshold > 32768) return std::nullopt;
    return static_cast<Long>(threshold);
}

// ---- Note display ------------------------------------------------------------------

NoteDisplayMode ChooseNoteDisplay(Long beatDetect, Long pitchMode, Long stereoMode) {
    // The order sets the precedence: beat detection beats any pitch mode, and stereoMode matters
    // only when pitchMode is 1.
    if (beatDetect != 0) return NoteDisplayMode::Drum;
    if (pitchMode >= 2) return NoteDisplayMode::Chord;
    if (pitchMode == 1 && stereoMode != 1) return NoteDisplayMode::Note;
    return NoteDisplayMode::None;
}

QString NoteFrameCaption(NoteDisplayMode mode) {
    switch (mode) {
    case NoteDisplayMode::Drum:
        return QStringLiteral("Current Drum");
    case NoteDisplayMode::Chord:
        return QStringLiteral("Current Chord");
    case NoteDisplayMode::Note:
        return QStringLiteral("Current Note");
    case NoteDisplayMode::None:
        break;
    }
    return {};
}

PitchRange PitchPointerRange(Long constrain) {
    // Both ranges are centred on 64, the value PointedPitch uses when there is no pitch reading.
    return constrain != 0 ? PitchRange{32, 96} : PitchRange{48, 80};
}

QString ValToKey(Long value, Long keySignature) {
    // C++ gives -1 % 12 as -1, so the second modulo keeps the table index within 0 to 11.
    const Long pitchClass = ((value % 12) + 12) % 12;
    QString name = QString::fromLatin1(kPitchClasses[pitchClass]);
    if (name.size() == 2 && name[1] == QLatin1Char('#') && keySignature < 0) {
        const char letter = name[0].toLatin1();
        // A flat takes the next letter, as in D# to Eb; only G has to wrap, to A.
        name = QString(QLatin1Char(letter == 'G' ? 'A' : static_cast<char>(letter + 1))) + QLatin1Char('b');
    }
    return name + QString::number(value / 12);
}

// The bands are symmetric about 64: up to 7 away is in tune, 8 to 23 slightly off. A pitch held
// within 48 to 80 is at most 16 away, so red needs the wider range.
QColor FinePitchColour(int finePitch) {
    if (finePitch >= 57 && finePitch <= 71) return kInTune;
    if ((finePitch >= 41 && finePitch <= 56) || (finePitch >= 72 && finePitch <= 87)) return kSlightlyOff;
    return kFarOff;
}

namespace {

int PointedPitch(float finePitch, const PitchRange& range) {
    // Rounding and clamping happen in double, so a huge value is held before the conversion to
    // int. NaN is replaced first because clamp would let it through.
    const double pitch = std::isnan(finePitch) ? 64.0 : std::nearbyint(static_cast<double>(finePitch));
    return static_cast<int>(std::clamp<double>(pitch, range.minimum, range.maximum));
}

} // namespace

NoteView NoteViewFor(const NoteDisplaySettings& settings, Long note, float finePitch, const QString& chord) {
    NoteView view;
    if (note > 0 && settings.beatDetect != 0) {
        view.drum = true;
        return view;
    }
    // Chords leave here too, and they need no note: a name shows even when note is 0. A silent
    // drum also ends here, with an empty view.
    if (settings.pitchMode != 1 || settings.stereoMode == 1 || note < 1) {
        if (settings.beatDetect == 0 && settings.pitchMode > 1 &&
            chord.left(3).compare(QLatin1String("N/C"), Qt::CaseInsensitive) != 0) {
            view.label = true;
            view.caption = chord;
        }
        return view;
    }
    // Colour and pointer both use the held pitch, so a reading of 40 in the range 48 to 80 is
    // coloured as 48.
    const int pitch = PointedPitch(finePitch, settings.range);
    view.label = true;
    view.caption = ValToKey(note, settings.keySignature);
    view.colour = FinePitchColour(pitch);
    view.pointer = true;
    view.pointerValue = 128 - pitch;
    return view;
}

QString ChordNameOf(const char (&field)[6]) {
    // Only the first five bytes are searched, so a field without a terminator yields five
    // characters.
    const auto* end = static_cast<const char*>(std::memchr(field, '\0', 5));
    return QString::fromLatin1(field, end ? static_cast<int>(end - field) : 5);
}

// ---- Instrument list -------------------------------------------------------------

bool PatchListShown(const QString& programFolder, Long filter, const Global::PartArray& activeParts) {
    long long active = 0;
    // A non-zero filter skips the sum, leaving 0, so the parts cannot hide the list.
    if (filter == 0)
        for (Long part : activeParts)
            active += part;
    return QFileInfo::exists(programFolder + QStringLiteral("filter.txt")) && active <= 1;
}

std::optional<PatchList> ReadPatchList(const QString& programFolder, Long midiChannel, QString& error) {
    const bool drums = midiChannel == 10;
    const QString path =
        programFolder + (drums ? QStringLiteral("percussion.txt") : QStringLiteral("filter.txt"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("Cannot read '") + path + QStringLiteral("': ") + file.errorString();
        return std::nullopt;
    }
    PatchList list;
    list.title = drums ? QStringLiteral("Current Percussion:") : QStringLiteral("Current Patch:");
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    for (QString line : lines) {
        // The file is opened without text translation, so both line endings are handled here. The
        // empty piece after a final newline is dropped below.
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        if (line.isEmpty()) continue;
        list.entries << (drums ? line : line.section(QLatin1Char(','), 0, 0));
    }
    return list;
}

int PatchEntryFor(const QStringList& entries, Long program) {
    for (int i = 0; i < entries.size(); ++i)
        if (Global::Val(entries[i]) == program) return i;
    return entries.isEmpty() ? -1 : 0;
}

std::optional<std::int16_t> PatchNumberOf(const QString& entry) {
    const double number = std::nearbyint(Global::Val(entry));
    // The range is tested on the double, because converting a value that does not fit is
    // undefined.
    if (number < std::numeric_limits<std::int16_t>::min() ||
        number > std::numeric_limits<std::int16_t>::max())
        return std::nullopt;
    return static_cast<std::int16_t>(number);
}

} // namespace media
