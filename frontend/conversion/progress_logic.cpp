/*
 * Turns the engine's progress number and status records into texts, time estimates and project
 * settings, and appends the unattended run's log lines. Negative progress is an error report, read
 * by its size; positive progress feeds the percentage, the estimate and the test for the end.
 * Timing enters the project with each record, while the note range and key wait until a run is
 * over. For several files, MultiFileMerge gathers one run after another through AddRun and writes
 * to the project in ApplyToProject.
 */
#include "conversion/progress_logic.h"

#include "core/procedures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace Global {

namespace {

// Both tables share this shape but not the meaning of key: 3015 in kReports is the single report
// 3.015, while 3 in kCodes covers every report from 3 up to 4 that kReports does not list.
struct ReportWords {
    long key; // report x 1000 (3006) or the code alone
    const char* message;
    int helpTopic;
};

// Reports with a message of their own, by their three decimals.
constexpr ReportWords kReports[] = {
    {3006, "Unable to create MIDI File.", 104},
    {3008, "Specified Project does not exist.", 99},
    {3015, "Specified Audio File does not exist.", 101},
    {2016, "Unable to read Audio File.", 102},
    {2021, "Unable to read Audio File.", 102},
    {5007, "Unable to write to MIDI File.", 105},
    {5019, "Unable to write to MIDI File.", 105},
    {5020, "Unable to write to MIDI File.", 105},
    {5022, "Unable to write to MIDI File.", 105},
    {3062, "The MIDI File cannot replace the Audio File, the Project or the tap file it is made from.", 104},
    {3063, "The MIDI File's name belongs to a folder, a link or a device, not to a file.", 104},
    {3064, "The MIDI File is read-only.", 104},
    {NW_BRIDGE_ENGINE_STOPPED * 1000 + NW_BRIDGE_STATUS_UNWRITTEN,
     "The converter could not report its progress: the temporary folder may be full.", 0},
};

// Every other report, by its code.
constexpr ReportWords kCodes[] = {
    {1, "User aborted conversion process.", 106},
    {2, "Error reading from file.", 0},
    {3, "Error opening file.", 0},
    {4, "Wave format not supported or invalid.", 103},
    {5, "Error writing to file.", 0},
    {6, "Out of memory.", 107},
    {7, "Cannot create MIDI File due to timing settings.", 113},
    {9,
     "Insufficient information to detect timing settings. You must manually tap in the tempo and select a "
     "Timing Resolution for this audio file.",
     167},
    {8, "The drum note to detect is not a valid note.", 0},
    // The bridge's own report of an engine that ended without a report of its own.
    {NW_BRIDGE_ENGINE_STOPPED, "The converter stopped unexpectedly.", 0},
};

// Clamps before the cast, because converting a double that does not fit the integer type is
// undefined; a negative value becomes 0.
Long ClampToLong(double value) {
    constexpr double top = std::numeric_limits<Long>::max();
    return static_cast<Long>(std::clamp(value, 0.0, top));
}

} // namespace

EngineReport DescribeEngineReport(float progress) {
    const double report = std::fabs(static_cast<double>(progress));
    // Rejects NaN and infinity, and keeps the product below small enough for lround.
    if (!std::isfinite(report) || report >= 1e6) return {};
    // Rounds because a float rarely holds three decimals exactly: 5.007 is stored slightly low,
    // and truncation would give 5006 and miss its entry.
    const long thousandths = std::lround(report * 1000);
    // The exact reports are searched first: -3.015 finds "Specified Audio File does not exist.",
    // while -3.2 matches nothing here and falls through to code 3, "Error opening file."
    for (const ReportWords& words : kReports)
        if (words.key == thousandths) return {QString::fromLatin1(words.message), words.helpTopic};
    const long code = static_cast<long>(std::trunc(report));
    for (const ReportWords& words : kCodes)
        if (words.key == code) return {QString::fromLatin1(words.message), words.helpTopic};
    return {};
}

QString ReportNumber(float progress, const QLocale& locale) {
    QString number = FormatReal(progress);
    number.replace(QLatin1Char('.'), locale.decimalPoint());
    return number;
}

// The number follows the message because several reports share one text: 5.007 and 5.019 differ
// only in what ReportNumber adds.
QString EngineErrorText(float progress, const QLocale& locale) {
    return DescribeEngineReport(progress).message + QStringLiteral("  ") + ReportNumber(progress, locale);
}

// NaN must be caught first, since clamp would let it through to the cast. In the default rounding
// mode halves go to the even number, so 12.5 gives 12 and 13.5 gives 14; 99.6 already shows 100
// while the run goes on.
int ProgressPercent(float progress) {
    if (!std::isfinite(progress)) return 0;
    return static_cast<int>(std::clamp(std::nearbyint(static_cast<double>(progress)), 0.0, 100.0));
}

QString PercentText(float progress) {
    return QString::number(ProgressPercent(progress)) + QStringLiteral("% completed");
}

QString TimeText(Long seconds) {
    QString text = SecondsToHMS(seconds);
    return TrimTimeText(text);
}

// Assumes an even pace: 30 seconds at 25 percent give 30 / 25 * 75 = 90 remaining and 120 in
// total. Without a whole second elapsed, or with progress outside 0 to 100, there is no estimate;
// the negated test also turns NaN away.
std::optional<TimeEstimate> EstimateTimes(Long elapsed, float progress) {
    if (elapsed < 1 || !(progress > 0) || progress >= 100) return std::nullopt;
    const double p = progress;
    const Long remaining = ClampToLong(std::nearbyint(elapsed / p * (100 - p)));
    // Adds the rounded remaining time, so the three times shown agree with each other.
    const Long total = ClampToLong(static_cast<double>(elapsed) + remaining);
    return TimeEstimate{remaining, total};
}

// Accepts a span of one instead of an exact float; the progress window keeps polling for as long
// as this is false.
bool IsRunDone(float progress) {
    return progress >= static_cast<float>(NW_BRIDGE_PROGRESS_DONE) &&
           progress < static_cast<float>(NW_BRIDGE_PROGRESS_DONE + 1);
}

void CopyTimingIntoProject(const StatusRecord& record, bool singleFile) {
    // With several files only the pitch is kept, apart from the project's own, and the project's
    // start, tempo and meter stay untouched.
    if (!singleFile) {
        DetectedReferencePitch = record.reference_pitch;
        return;
    }
    StartPoint = record.first_beat_time;
    Resolution = record.resolution;
    Tempo = record.tempo;
    ChordRes = record.chord_resolution;
    // An automatic meter takes the note value that goes with the detected beats.
    if (TimeSignatureNumerator == 0)
        TimeSignatureDenominator =
            record.time_signature_numerator == 9 || record.time_signature_numerator == 12 ? 3 : 2;
    // Stored after the test above, which needs the earlier value: 0 there means automatic. A
    // detected 9 gives exponent 3, so 9 / 8, and a 4 gives 2, so 4 / 4. Once a numerator other
    // than 0 is stored, later records no longer change the denominator; a record that still holds
    // 0 leaves the choice open for the next.
    TimeSignatureNumerator = record.time_signature_numerator;
    ReferencePitch = record.reference_pitch;
}

void AdoptDetectedResults(const DetectedResults& detected, bool singleFile) {
    if (singleFile) {
        // Both notes must lie in 0 to 127 and in order; otherwise the project keeps its range. A
        // range equal to the present one does not mark the project as changed.
        const bool rangeFound = detected.lowest >= 0 && detected.lowest < 128 &&
                                detected.highest >= detected.lowest && detected.highest < 128;
        if (rangeFound && AutoDetectNote != 0 && BeatDetect == 0 &&
            (detected.lowest != KeyMin || detected.highest != KeyMax)) {
            KeyMin = detected.lowest;
            KeyMax = detected.highest;
            ProjectChanged = -1;
        }
        // A key of 0 is a valid result; only values outside -7 to 7 count as not found.
        const bool keyFound = detected.key >= -7 && detected.key <= 7;
        if (keyFound && AutoDetectKey != 0 && (detected.key != KeySignature || detected.mode != MajorMinor)) {
            KeySignature = detected.key;
            MajorMinor = detected.mode;
            ProjectChanged = -1;
        }
    } else {
        // Stored without a check, as one file's range is not yet the project's; ApplyToProject
        // tests the merged range.
        DetectedKeyMin = detected.lowest;
        DetectedKeyMax = detected.highest;
    }
    // A start point other than 0 means that the conversion does not cover the whole recording, for
    // one file or several.
    if (StartPoint != 0) EntireAudio = 0;
}

void MultiFileMerge::AddRun(bool finished, Long detectedMin, Long detectedMax, Single detectedPitch) {
    // A stopped or failed run leaves the previous file's range behind: it takes no part.
    if (!finished) return;
    // The range only widens: runs of 40 to 72 and 36 to 70 merge into 36 to 72.
    lowest_ = std::min(lowest_, detectedMin);
    highest_ = std::max(highest_, detectedMax);
    // A pitch joins the mean once the merged range holds a note below 128; NaN, zero and negative
    // pitches stay out, as one of them would spoil the sum.
    if (lowest_ < 128 && std::isfinite(detectedPitch) && detectedPitch > 0) {
        sum_ += detectedPitch;
        ++count_;
    }
}

void MultiFileMerge::ApplyToProject() const {
    // With no pitch counted, the project's own stays and the division by zero is avoided; 440 and
    // 442 give 441.
    if (count_ > 0) ReferencePitch = static_cast<Single>(sum_ / count_);
    if (lowest_ >= 0 && lowest_ < 128 && highest_ < 128 && AutoDetectNote != 0 && BeatDetect == 0 &&
        (lowest_ != KeyMin || highest_ != KeyMax)) {
        KeyMin = lowest_;
        KeyMax = highest_;
        ProjectChanged = -1;
    }
}

QString TuningText(Single referencePitch) {
    // A pitch of 0 or less has no tuning to show (and must never reach the logarithm).
    if (!std::isfinite(referencePitch) || !(referencePitch > 0)) return {};
    // There are 1200 cents to an octave, measured from 440: 442 gives 7.85, shown as "+8 cents",
    // and 435 gives "-20 cents".
    const double cents = std::nearbyint(1200 * std::log2(static_cast<double>(referencePitch) / 440.0));
    // The integer cast also drops the sign of a negative zero, so a pitch just under 440 reads "0
    // cents".
    const QString number = QString::number(static_cast<long long>(cents));
    return (cents > 0 ? QStringLiteral("+") : QString()) + number + QStringLiteral(" cents");
}

QString TempoText(Single tempo) {
    if (!std::isfinite(tempo)) return {};
    return QString::number(static_cast<long long>(std::nearbyint(static_cast<double>(tempo)))) +
           QStringLiteral(" bpm");
}

// The denominator is a power of two: 6 and 3 give "6 / 8". An exponent outside 0 to 30 leaves it
// blank, since the shift could be undefined where long has 32 bits.
QString MeterText(Long numerator, Long denominatorExponent) {
    const QString denominator = denominatorExponent >= 0 && denominatorExponent < 31
                                    ? QString::number(1L << denominatorExponent)
                                    : QString();
    return QString::number(numerator) + QStringLiteral(" / ") + denominator;
}

QString BatchLogTime(const QDateTime& when, const QLocale& locale) {
    // The locale's long time form names the time zone at its end: a log line
    // keeps the clock time alone.
    QString timeFormat = locale.timeFormat(QLocale::LongFormat);
    // A format such as "h:mm:ss AP t" becomes "h:mm:ss AP"; a run of t anywhere but at the end
    // stays.
    timeFormat.remove(QRegularExpression(QStringLiteral("\\s*\\bt+\\b\\s*$")));
    return locale.toString(when.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           locale.toString(when.time(), timeFormat.trimmed());
}

QString BatchLogSuccessLine(const QDateTime& when, const QString& project, const QLocale& locale) {
    return BatchLogTime(when, locale) + QStringLiteral("  ") + project +
           QStringLiteral("  Completed successfully.");
}

QString BatchLogFailureLine(const QDateTime& when, const QString& project, const QString& message,
                            const QLocale& locale) {
    return BatchLogTime(when, locale) + QStringLiteral("  ") + project + QStringLiteral("  ") + message;
}

// Returns true only when the whole line was written and the file closed without error. On failure
// the reason goes to why, which may be null; on success why is left as it was.
bool AppendBatchLog(const QString& path, const QString& line, QString* why) {
    const auto fail = [why](const QString& reason) {
        if (why) *why = reason;
        return false;
    };
    if (path.isEmpty()) return fail(QStringLiteral("no log is named"));
    // The result is not tested: if the folder cannot be made, the open below fails and supplies
    // the reason.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Without O_NONBLOCK, opening a FIFO waits for a reader, for ever in an
    // unattended run; it then fails at once (ENXIO) or opens, and is refused
    // below as anything but a file is.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    struct stat info {};
    if (fd < 0) {
        // Saved at once, because the stat call that follows may overwrite errno.
        const int error = errno;
        if (error == ENXIO && ::stat(QFile::encodeName(path).constData(), &info) == 0 &&
            !S_ISREG(info.st_mode))
            return fail(QStringLiteral("it is not a file"));
        return fail(QString::fromLocal8Bit(std::strerror(error)));
    }
    // Callers build the reason before this runs, so close cannot change the errno it was made
    // from.
    const auto closeAndFail = [fd, &fail](const QString& reason) {
        ::close(fd);
        return fail(reason);
    };
    // Asks about the open descriptor and not the path, so the answer concerns the very file that
    // will be written.
    if (::fstat(fd, &info) != 0) return closeAndFail(QString::fromLocal8Bit(std::strerror(errno)));
    if (!S_ISREG(info.st_mode)) return closeAndFail(QStringLiteral("it is not a file"));
    // The length to return to if the line cannot be written whole.
    const off_t before = info.st_size;
    const QByteArray bytes = (line + QLatin1Char('\n')).toUtf8();
    // Written by the system call, so that a write the system takes only in
    // part is known with the system's reason.
    const char* next = bytes.constData();
    auto left = static_cast<std::size_t>(bytes.size());
    // A write may take less than it is given: if 40 of 60 bytes go, next moves on by 40 and the
    // loop sends the other 20.
    while (left > 0) {
        const ssize_t written = ::write(fd, next, left);
        if (written < 0 && errno == EINTR) continue;
        // A result of 0 sets no errno, so it is reported as EIO; treating it as failure also keeps
        // the loop from running forever.
        if (written <= 0) {
            // The text is made before the cut, since ftruncate may change errno.
            const QString reason = QString::fromLocal8Bit(std::strerror(written < 0 ? errno : EIO));
            // A full disk may take part of the line: the log keeps only whole
            // lines (should the cut fail too, the write's reason is still the one to give).
            [[maybe_unused]] const int cut = ::ftruncate(fd, before);
            return closeAndFail(reason);
        }
        next += written;
        left -= static_cast<std::size_t>(written);
    }
    // Some systems report a failed write only at close, so its result counts. The descriptor is
    // not closed a second time on failure.
    return ::close(fd) == 0 || fail(QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace Global
