// The window-free rules of the live conversion panel: what a status poll
// means, the words for the engine's end reports, the note display's modes
// and contents, note names, the input threshold and the instrument list.
#pragma once

#include "core/global_state.h"

#include <QColor>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

namespace media {

using Global::Long;

// ---- Status polls ------------------------------------------------------------------

// What the progress field of a live run's status says.
struct LiveProgress {
    enum class Kind {
        NoLevel,    // no level yet (0), or not a number: nothing changes
        Level,      // the input level in `level`
        RunEnded,   // the run is over: 100000, or the engine's answer to the stop command
        QuietEnd,   // a report between 0 and -2 that is not the stop answer: close without a word
        EngineError // a report of -2 or below: close with its message
    };
    Kind kind = Kind::NoLevel;
    Long level = 0;  // Level: the progress rounded to the nearest integer
    Long code = 0;   // reports: the whole part
    Long detail = 0; // reports: the three decimals, rounded
};

// Reports are told apart by their code and rounded detail, never by float
// equality: the engine writes three decimals and the value arrives as a float.
LiveProgress ReadLiveProgress(float progress);

struct LiveErrorWords {
    QString message; // "" when the code has no words of its own
    int helpContext = 0;
};

// The words for an engine report of -2 or below in a live run.
LiveErrorWords LiveErrorFor(Long code, Long detail);

// The report as the front end prints a single-precision number: at most seven
// significant digits, no trailing zeros, the locale's decimal separator.
QString LiveReportNumber(float progress, const QLocale& locale = QLocale());

// The message, two blanks and the number, as the "Conversion error" box shows it.
QString LiveErrorText(float progress, const QLocale& locale = QLocale());

// The input threshold that Set Threshold makes of the input level: twice the
// level, or nothing when that is not above 0 or is above full scale.
std::optional<Long> ThresholdFromLevel(Long inputLevel);

// ---- Note display ------------------------------------------------------------------

enum class NoteDisplayMode { Drum, Chord, Note, None };

NoteDisplayMode ChooseNoteDisplay(Long beatDetect, Long pitchMode, Long stereoMode);
// The caption of the display's frame ("" for None: the frame stays hidden).
QString NoteFrameCaption(NoteDisplayMode mode);

// The fine pitch pointer's range: 32 to 96 when the pitch is constrained, else 48 to 80.
struct PitchRange {
    int minimum = 48;
    int maximum = 80;
};
PitchRange PitchPointerRange(Long constrain);

// A MIDI note number (1 or more) as its name with octave, note 60 being "C5";
// in a flat key (keySignature below 0) sharps are spelled as flats.
QString ValToKey(Long value, Long keySignature);

// The colour of the note name by the rounded fine pitch: dark green near the
// tempered pitch, olive further off, red beyond.
QColor FinePitchColour(int finePitch);

// The settings that steer the note display, read from the project.
struct NoteDisplaySettings {
    Long beatDetect = 0;
    Long pitchMode = 0;
    Long stereoMode = 0;
    Long keySignature = 8;
    PitchRange range;
};

// What the note display shows after a poll with a new level.
struct NoteView {
    bool drum = false;
    bool label = false;
    bool pointer = false;
    QString caption;
    std::optional<QColor> colour; // set only for a note name
    int pointerValue = 0;         // 128 - fine pitch, so that sharp is up
};

NoteView NoteViewFor(const NoteDisplaySettings& settings, Long note, float finePitch, const QString& chord);

// The chord name of a status record: at most 5 characters, read only up to its end.
QString ChordNameOf(const char (&field)[6]);

// ---- Instrument list -------------------------------------------------------------

// Whether the panel offers the instrument list: the program folder has its
// instrument list, and the project plays at most one instrument (one channel,
// or an ensemble with at most one active part).
bool PatchListShown(const QString& programFolder, Long filter, const Global::PartArray& activeParts);

struct PatchList {
    QString title;       // "Current Patch:" or "Current Percussion:"
    QStringList entries; // instruments cut before their first comma, or whole drum lines
};

// Reads the instruments (filter.txt), or the drums (percussion.txt) for
// MIDI channel 10, from the program folder. Nothing, with `error` set, when
// the file cannot be read.
std::optional<PatchList> ReadPatchList(const QString& programFolder, Long midiChannel, QString& error);

// The entry to select: the first whose leading number is `program`, else the
// first; -1 for an empty list.
int PatchEntryFor(const QStringList& entries, Long program);

// The number an entry sends to the engine: its leading number rounded to a
// 16-bit integer; nothing when it does not fit.
std::optional<std::int16_t> PatchNumberOf(const QString& entry);

} // namespace media
