/*
 * Works out what the pitch controls show and store, without touching a widget: the caller passes
 * texts, list positions and a PitchRange and gets back values, effects or a message. The range
 * functions change the caller's PitchRange in place and expect it to be in order. TopNote supplies
 * the upper limit they take, so it comes first, and VirtualSRChange must follow when that limit
 * falls. The tuning functions convert between Hz and whole cents.
 */
#include "core/pitch_settings.h"

#include "core/note_names.h"
#include "core/numeric_entry.h"

#include <algorithm>
#include <cmath>

namespace project_editor {

namespace {

// The engine reads reference pitches within these bounds (about -50..+50 cents).
constexpr Single kLowestReferencePitch = 427.5f;
// Both bounds still round to -50 and +50 in CentsFor, so a pitch held to them shows a value the
// tuning box accepts.
constexpr Single kHighestReferencePitch = 452.8f;

const QString kProject = QStringLiteral("Project");

} // namespace

Long TopNote(Long VirtualSampleRate, Single TempRefPitch) {
    // The division by ln 2 makes this twelve times a base 2 logarithm, counted from note 69 at the
    // reference pitch. A rate of 8000 at 440 Hz gives about 107.2, so note 107.
    const double note = 12 * std::log(VirtualSampleRate / 2.0 / TempRefPitch) / 0.693147180559945 + 69;
    // A rate of 0 gives minus infinity and a negative one NaN; both must be caught before the
    // cast.
    if (std::isnan(note) || note < 0) return 0;
    if (note > 127) return 127;
    return static_cast<Long>(std::floor(note));
}

PitchRange OpeningRange(Long KeyMin, Long KeyMax) {
    KeyMin = std::clamp<Long>(KeyMin, 0, 127);
    KeyMax = std::clamp<Long>(KeyMax, 0, 127);
    if (KeyMin > KeyMax) std::swap(KeyMin, KeyMax);
    return {KeyMin, KeyMax};
}

void VirtualSRChange(PitchRange& range, Long topNote) {
    // The high note comes down first and the low note follows only if it has to: 60..100 under top
    // note 80 becomes 60..80, under 50 it becomes 50..50.
    range.TempKeyMax = std::min(range.TempKeyMax, topNote);
    if (range.TempKeyMin > topNote || range.TempKeyMin > range.TempKeyMax)
        range.TempKeyMin = range.TempKeyMax;
}

std::optional<EditorMessage> txtKeyMax_LostFocus(const QString& text, PitchRange& range, Long topNote) {
    const Long v = KeyToVal(text);
    if (v == -1) return EditorMessage{QStringLiteral("Invalid High Note."), kProject, 96};
    // The high note stops at the low one instead of pushing it: with a low note of 40, "C2" (24)
    // sets 40.
    range.TempKeyMax = v > topNote ? topNote : std::max(v, range.TempKeyMin);
    return std::nullopt;
}

std::optional<EditorMessage> txtKeyMin_LostFocus(const QString& text, PitchRange& range) {
    const Long v = KeyToVal(text);
    if (v == -1) return EditorMessage{QStringLiteral("Invalid Low Note."), kProject, 95};
    range.TempKeyMin = v > range.TempKeyMax ? range.TempKeyMax : std::max<Long>(v, 0);
    return std::nullopt;
}

bool KeyMaxUp(PitchRange& range, Long topNote) {
    if (range.TempKeyMax >= topNote) return false;
    ++range.TempKeyMax;
    return true;
}

bool KeyMaxDown(PitchRange& range) {
    if (range.TempKeyMax <= range.TempKeyMin) return false;
    --range.TempKeyMax;
    return true;
}

bool KeyMinUp(PitchRange& range) {
    if (range.TempKeyMin >= range.TempKeyMax) return false;
    ++range.TempKeyMin;
    return true;
}

bool KeyMinDown(PitchRange& range) {
    if (range.TempKeyMin <= 0) return false;
    --range.TempKeyMin;
    return true;
}

void NoteRangeMouseUp(PitchRange& range, Long thumb, bool shift, Long topNote) {
    // The note's name goes into its box, whose leave rules then clamp it.
    const Long note = std::clamp<Long>(-thumb, 0, 127);
    // The clamp ensures a name that KeyToVal can read, which is why the message returned below can
    // be ignored. Sharp names serve here because the name is never shown.
    const QString name = ValToKey(note, false);
    if (shift)
        txtKeyMax_LostFocus(name, range, topNote);
    else
        txtKeyMin_LostFocus(name, range);
    // Reached when the top note lies under the low note: the high note was then set below it, and
    // the end that was not dragged gives way.
    if (range.TempKeyMax < range.TempKeyMin) {
        if (shift)
            range.TempKeyMin = range.TempKeyMax;
        else
            range.TempKeyMax = range.TempKeyMin;
    }
}

std::optional<PolyphonyEffects> PolyphonyRules(const QString& text, bool audioFileNamed) {
    const std::optional<double> polyphony = ReadLocaleNumber(text);
    if (!polyphony) return std::nullopt;
    PolyphonyEffects effects;
    // Zero and negative numbers count as a single voice too.
    if (*polyphony <= 1) {
        effects.resetGain = true;
        effects.brightnessEnabled = true;
    } else {
        effects.tickAutoDetectNote = audioFileNamed;
    }
    return effects;
}

TransposeParts SplitTranspose(Long Transpose) {
    const Long octaves = Transpose / 12; // C++ division truncates toward zero
    // The remainder has the sign of `Transpose`, so the half steps lie in -11..11, the range of
    // their box.
    return {octaves, Transpose - 12 * octaves};
}

Long JoinTranspose(Long octaves, Long halfSteps) {
    // The parts may differ in sign: 1 octave and -2 half steps give 10, which SplitTranspose
    // returns as 0 and 10.
    return 12 * octaves + halfSteps;
}

// The order matters, since the position is computed as 8 minus the signature: 7 sharps stand at 1,
// no accidentals at 8, 7 flats at 15.
const std::array<QString, 16> KeyListTexts = {
    QStringLiteral("Auto Detect"),
    QStringLiteral("7 sharps - C# major / A# minor"),
    QStringLiteral("6 sharps - F# major / D# minor"),
    QStringLiteral("5 sharps - B major / G# minor"),
    QStringLiteral("4 sharps - E major / C# minor"),
    QStringLiteral("3 sharps - A major / F# minor"),
    QStringLiteral("2 sharps - D major / B minor"),
    QStringLiteral("1 sharp  - G major / E minor"),
    QStringLiteral("No sharps or flats - C major / A minor"),
    QStringLiteral("1 flat   - F major / D minor"),
    QStringLiteral("2 flats  - Bb major / G minor"),
    QStringLiteral("3 flats  - Eb major / C minor"),
    QStringLiteral("4 flats  - Ab major / F minor"),
    QStringLiteral("5 flats  - Db major / Bb minor"),
    QStringLiteral("6 flats  - Gb major / Eb minor"),
    QStringLiteral("7 flats  - Cb major / Ab minor"),
};

int KeyListPosition(Long KeySignature) {
    if (KeySignature < -7 || KeySignature > 7) return 0;
    return 8 - KeySignature;
}

Long KeySignatureFor(int position) {
    // Position 0 gives 8, which lies outside -7..7, so KeyListPosition leads it back to "Auto
    // Detect".
    return 8 - position;
}

Long AutoDetectKeyFor(int position) {
    return position == 0 ? 1 : 0;
}

KeyListEffects KeyListClick(int position, bool usageNotate) {
    KeyListEffects effects;
    if (position >= 1 && position <= 15) {
        effects.constrainEnabled = true;
        effects.modeEnabled = true;
        effects.tonicChordEnabled = usageNotate;
    }
    effects.flatNames = FlatNamesFor(position);
    return effects;
}

Single ReferencePitchForOpening(Single ReferencePitch) {
    // Written as a negation so that NaN, which fails every comparison, also gives 440.
    if (!(ReferencePitch > 0)) return 440;
    return std::clamp(ReferencePitch, kLowestReferencePitch, kHighestReferencePitch);
}

Long CentsFor(Single ReferencePitch) {
    const double cents = 1200 * std::log2(double(ReferencePitch) / 440);
    if (!std::isfinite(cents)) return 0;
    // The clamp keeps the value within what the cast can hold.
    return static_cast<Long>(std::nearbyint(std::clamp(cents, -1e9, 1e9)));
}

Single ReferencePitchFor(Long cents) {
    return static_cast<Single>(440 * std::pow(2.0, cents / 1200.0));
}

std::optional<Single> ReferencePitchForApply(Single TempRefPitch, const QString& tuningText) {
    const std::optional<double> shown = ReadLocaleNumber(tuningText);
    if (!shown) return std::nullopt;
    const double cents = std::clamp(std::nearbyint(*shown), double(kLowestCents), double(kHighestCents));
    // Keeps a stored pitch that is not a whole number of cents: 441 Hz shows as 4, and converting
    // that back would give about 441.02.
    if (cents == CentsFor(TempRefPitch)) return std::nullopt;
    return ReferencePitchFor(static_cast<Long>(cents));
}

QString TuningTextOnChange(const QString& text) {
    const std::optional<double> value = ReadLocaleNumber(text);
    // Zero, negative numbers and unreadable text stay as typed. "+5" reads as 5 and gives "+5"
    // again, so a repeated call adds no second sign.
    if (!value || !(*value > 0)) return text;
    return QLatin1Char('+') + QString::number(*value, 'g', 15);
}

} // namespace project_editor
