// The window-free rules of a conversion run: the user's words for the
// engine's error reports, the progress texts and time estimates, what a run
// leaves in the project, the merge of several files' results and the log of
// unattended runs. The progress window and the conversion driver bind to them.
#pragma once

#include "core/global_state.h"
#include "nw_bridge.h"

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <optional>

namespace Global {

// ---- Engine reports ----------------------------------------------------------

struct EngineReport {
    QString message;   // "" for a code without words
    int helpTopic = 0; // 0: no help page
};

// The words for an engine report -(code + detail / 1000), read at the three
// decimals the engine writes: first the reports with a message of their own,
// then the code alone.
EngineReport DescribeEngineReport(float progress);

// The report as the front end prints a single-precision number: at most seven
// significant digits, no trailing zeros, the locale's decimal separator
// ("-3.046", "-1").
QString ReportNumber(float progress, const QLocale& locale = QLocale());

// The message of a report followed by two blanks and its number, as the
// "Conversion error" box and the log show it.
QString EngineErrorText(float progress, const QLocale& locale = QLocale());

// ---- Progress display --------------------------------------------------------

// Whole percent of a progress value (halves to even).
int ProgressPercent(float progress);
// "42% completed".
QString PercentText(float progress);
// "hh:mm:ss" with its leading zeros blanked (":05", "1:05").
QString TimeText(Long seconds);

struct TimeEstimate {
    Long remaining = 0; // seconds
    Long total = 0;     // elapsed + remaining
};
// The estimates after `elapsed` whole seconds at `progress` percent; none
// before the first second, at 100 % or beyond.
std::optional<TimeEstimate> EstimateTimes(Long elapsed, float progress);

// True when the progress value reports the end of a successful run (its whole
// part is 100000).
bool IsRunDone(float progress);

// ---- What a run leaves in the project -------------------------------------------

// At every poll: a one-file project takes the engine's tempo, resolution,
// first-beat time (as the start point), chord resolution, meter and reference
// pitch; over several files only the reference pitch is noted
// (DetectedReferencePitch).
void CopyTimingIntoProject(const StatusRecord& record, bool singleFile);

// The note range and key a run detected (128 / -1 / 8: none).
struct DetectedResults {
    Long lowest = 128;
    Long highest = -1;
    Long key = 8;
    Long mode = 0;
};

// After a finished run: a one-file project adopts the detected range and key
// where it asks for detection; over several files the range is handed to the
// driver (DetectedKeyMin, DetectedKeyMax). A start point other than 0 clears
// EntireAudio.
void AdoptDetectedResults(const DetectedResults& detected, bool singleFile);

// The widest detected range and the mean detected reference pitch of a run
// over several files. Only files whose run finished take part; a reference
// pitch that is not a positive number is left out of the mean.
class MultiFileMerge {
  public:
    void AddRun(bool finished, Long detectedMin, Long detectedMax, Single detectedPitch);
    // The project's reference pitch becomes the mean; the range is adopted
    // where the project asks for note detection. The key is never adopted.
    void ApplyToProject() const;

    Long Lowest() const { return lowest_; }
    Long Highest() const { return highest_; }
    int PitchCount() const { return count_; }

  private:
    Long lowest_ = 128;
    Long highest_ = -1;
    double sum_ = 0;
    int count_ = 0;
};

// ---- The estimates the results window shows -----------------------------------

// The tuning in cents from A = 440 Hz, halves to even: "+20 cents", "0 cents",
// "-20 cents"; "" when the reference pitch is not a positive number.
QString TuningText(Single referencePitch);
// "120 bpm" (halves to even); "" for a tempo that is not a number.
QString TempoText(Single tempo);
// "4 / 4", "6 / 8": the numerator over 2 raised to the denominator's exponent.
QString MeterText(Long numerator, Long denominatorExponent);

// ---- Log of unattended runs ------------------------------------------------------

// The date and time in the user's short date form and a time with seconds.
QString BatchLogTime(const QDateTime& when, const QLocale& locale = QLocale());
// "<time>  <project>  Completed successfully."
QString BatchLogSuccessLine(const QDateTime& when, const QString& project, const QLocale& locale = QLocale());
// "<time>  <project>  <message>"
QString BatchLogFailureLine(const QDateTime& when, const QString& project, const QString& message,
                            const QLocale& locale = QLocale());
// Appends the line and a line end; false when the log cannot be written (its
// folder is made when missing), with the reason in `why`. A log that is not
// a file (a FIFO, a device) is refused at once, without waiting for a reader.
// A line the log took only part of is taken out again.
bool AppendBatchLog(const QString& path, const QString& line, QString* why = nullptr);

} // namespace Global
