// The window-free rules of a run: the engine's error reports in the user's
// words, progress texts and estimates, what a run leaves in the project, the
// merge over several files, the estimates of the results window and the log.
#include "testing/conversion_test_support.h"

#include "conversion/progress_logic.h"
#include "conversion/unattended_run.h"
#include "core/global_state.h"

#include <QFile>
#include <cmath>

using namespace Global;

namespace {

// Adds nothing to the shared fixture. The project state these rules read and write lives in
// globals, so a test sets the values it needs, calls the function and then reads the same globals
// back.
class ProgressLogic : public ConversionTest {};

// One row pairs a report as the engine delivers it with the words and the help topic expected for
// it. A topic of 0 means there is no help page, and an empty message means the report has no
// words.
struct ReportCase {
    float report;
    const char* message;
    int helpTopic;
};

TEST_F(ProgressLogic, EngineReportsGetTheirMessageAndHelpTopic) {
    // The first rows need the whole report, decimals included, because they share a leading code
    // with the general rows further down. For example -3.046 only says "Error opening file.",
    // while -3.062 has a text of its own; -12.100 likewise differs from -12.009.
    const ReportCase cases[] = {
        {-3.006f, "Unable to create MIDI File.", 104},
        {-3.008f, "Specified Project does not exist.", 99},
        {-3.015f, "Specified Audio File does not exist.", 101},
        {-2.016f, "Unable to read Audio File.", 102},
        {-2.021f, "Unable to read Audio File.", 102},
        {-5.007f, "Unable to write to MIDI File.", 105},
        {-5.019f, "Unable to write to MIDI File.", 105},
        {-5.020f, "Unable to write to MIDI File.", 105},
        {-5.022f, "Unable to write to MIDI File.", 105},
        {-3.062f, "The MIDI File cannot replace the Audio File, the Project or the tap file it is made from.",
         104},
        {-3.063f, "The MIDI File's name belongs to a folder, a link or a device, not to a file.", 104},
        {-3.064f, "The MIDI File is read-only.", 104},
        {-12.100f, "The converter could not report its progress: the temporary folder may be full.", 0},
        // By code alone.
        {-1.0f, "User aborted conversion process.", 106},
        {-2.039f, "Error reading from file.", 0},
        {-3.046f, "Error opening file.", 0},
        {-4.017f, "Wave format not supported or invalid.", 103},
        {-5.029f, "Error writing to file.", 0},
        {-6.012f, "Out of memory.", 107},
        {-7.024f, "Cannot create MIDI File due to timing settings.", 113},
        {-9.036f,
         "Insufficient information to detect timing settings. You must manually tap in the tempo and select "
         "a "
         "Timing Resolution for this audio file.",
         167},
        {-8.061f, "The drum note to detect is not a valid note.", 0},
        {-12.0f, "The converter stopped unexpectedly.", 0},
        {-12.009f, "The converter stopped unexpectedly.", 0},
        // Codes without words.
        {-13.001f, "", 0},
        {-10.002f, "", 0},
    };
    for (const ReportCase& c : cases) {
        const EngineReport report = DescribeEngineReport(c.report);
        // The report is streamed into both checks because they do not stop the loop, and the
        // number tells which row failed.
        EXPECT_EQ(report.message, QString::fromLatin1(c.message)) << c.report;
        EXPECT_EQ(report.helpTopic, c.helpTopic) << c.report;
    }
    // NaN compares equal to nothing and has no defined conversion to an integer code, so it must
    // come out as a report without words.
    EXPECT_EQ(DescribeEngineReport(std::nanf("")).message, QString());
}

TEST_F(ProgressLogic, ErrorTextIsTheMessageTwoBlanksAndTheReportInTheUsersDecimals) {
    const QLocale c = QLocale::c();
    const QLocale german(QLocale::German, QLocale::Germany);
    EXPECT_EQ(EngineErrorText(-3.046f, c), QStringLiteral("Error opening file.  -3.046"));
    // Only the number follows the locale: the German comma replaces the point, while the message
    // stays the same. The float nearest to -3.046 is not exact, so the text has to be rounded to
    // the three decimals of the report.
    EXPECT_EQ(EngineErrorText(-3.046f, german), QStringLiteral("Error opening file.  -3,046"));
    EXPECT_EQ(EngineErrorText(-5.022f, c), QStringLiteral("Unable to write to MIDI File.  -5.022"));
    // Trailing zeros are dropped, so a bare code reads -1 and not -1.000.
    EXPECT_EQ(EngineErrorText(-1.0f, c), QStringLiteral("User aborted conversion process.  -1"));
    // The two blanks are kept even without a message, so the report number still reaches the user.
    EXPECT_EQ(EngineErrorText(-13.001f, c), QStringLiteral("  -13.001"));
}

TEST_F(ProgressLogic, PercentTimesAndEstimates) {
    EXPECT_EQ(PercentText(42.4f), QStringLiteral("42% completed"));
    // 42.5 and 43.5 are exact in a float, so these are true ties: the first goes down to 42 and
    // the second up to 44. Ordinary rounding away from zero would give 43 for the first.
    EXPECT_EQ(PercentText(42.5f), QStringLiteral("42% completed")) << "halves to even";
    EXPECT_EQ(PercentText(43.5f), QStringLiteral("44% completed"));
    // Times are whole seconds. Minutes are left out when there are none but the colon stays, and
    // an hour adds a third part with padded minutes.
    EXPECT_EQ(TimeText(5), QStringLiteral(":05"));
    EXPECT_EQ(TimeText(65), QStringLiteral("1:05"));
    EXPECT_EQ(TimeText(3600), QStringLiteral("1:00:00"));

    EXPECT_FALSE(EstimateTimes(0, 10)) << "no estimate before the first second";
    // At 100 percent nothing remains to be estimated, and at 0 percent the rate would need a
    // division by zero. Both give an empty result, which callers must test before they read it.
    EXPECT_FALSE(EstimateTimes(5, 100));
    EXPECT_FALSE(EstimateTimes(5, 0));
    // The remaining time is elapsed / percent x (100 - percent): 10 / 25 x 75 = 30 seconds, and
    // the total adds the 10 already spent.
    const auto quarter = EstimateTimes(10, 25);
    ASSERT_TRUE(quarter);
    EXPECT_EQ(quarter->remaining, 30);
    EXPECT_EQ(quarter->total, 40);
    // Progress below one percent has to enter unrounded: 1 / 0.5 x 99.5 = 199. Rounded to whole
    // percent first, 0.5 would become 0 and leave no estimate.
    const auto early = EstimateTimes(1, 0.5f);
    ASSERT_TRUE(early);
    EXPECT_EQ(early->remaining, 199);
    const auto third = EstimateTimes(7, 28);
    ASSERT_TRUE(third);
    EXPECT_EQ(third->remaining, 18) << "7 / 28 x 72 = 18";

    // The end is signalled by a value far outside the percent scale, so a run that shows 100
    // percent still counts as running. Negative values are stops or errors, not a finished run.
    EXPECT_TRUE(IsRunDone(100000.0f));
    EXPECT_FALSE(IsRunDone(100.0f));
    EXPECT_FALSE(IsRunDone(-1.0f));
}

TEST_F(ProgressLogic, AOneFileRunCopiesTheEnginesTimingIntoTheProject) {
    StatusRecord record = Status(40);
    record.tempo = 96.5f;
    record.resolution = 3;
    record.first_beat_time = 0.25f;
    record.chord_resolution = 2;
    record.time_signature_numerator = 12;
    record.reference_pitch = 443.5f;

    TimeSignatureNumerator = 0; // automatic
    // The denominator is stored as a power of two: 2 stands for quarter notes and 3 for eighth
    // notes. Starting from 2 makes the change to 3 below visible.
    TimeSignatureDenominator = 2;
    CopyTimingIntoProject(record, true);
    EXPECT_FLOAT_EQ(Tempo, 96.5f);
    EXPECT_FLOAT_EQ(Resolution, 3);
    EXPECT_FLOAT_EQ(StartPoint, 0.25f);
    EXPECT_EQ(ChordRes, 2);
    EXPECT_EQ(TimeSignatureNumerator, 12);
    EXPECT_EQ(TimeSignatureDenominator, 3) << "twelve beats of eighth notes";
    EXPECT_FLOAT_EQ(ReferencePitch, 443.5f);

    // A meter the project fixed keeps its note value.
    record.time_signature_numerator = 6;
    // The first copy left 12 in the project, so the meter no longer counts as automatic. The
    // numerator still follows the record, but the denominator is not derived again and stays 3.
    CopyTimingIntoProject(record, true);
    EXPECT_EQ(TimeSignatureNumerator, 6);
    EXPECT_EQ(TimeSignatureDenominator, 3);

    // Setting the numerator back to 0 makes the meter automatic again, so three beats replace the
    // leftover 3 with quarter notes, 2.
    TimeSignatureNumerator = 0;
    record.time_signature_numerator = 3;
    CopyTimingIntoProject(record, true);
    EXPECT_EQ(TimeSignatureDenominator, 2);
}

TEST_F(ProgressLogic, ARunOverSeveralFilesOnlyNotesTheReferencePitch) {
    Tempo = 100;
    ReferencePitch = 440;
    StatusRecord record = Status(40);
    record.tempo = 80;
    record.reference_pitch = 438;
    // With false the detected pitch goes into a global of its own. The project's pitch and tempo
    // stay untouched, and MultiFileMerge settles the pitch once the runs are over.
    CopyTimingIntoProject(record, false);
    EXPECT_FLOAT_EQ(DetectedReferencePitch, 438);
    EXPECT_FLOAT_EQ(ReferencePitch, 440);
    EXPECT_FLOAT_EQ(Tempo, 100);
}

TEST_F(ProgressLogic, AFinishedOneFileRunAdoptsRangeAndKeyWhereTheProjectAsks) {
    KeyMin = 28;
    KeyMax = 85;
    KeySignature = 8;
    MajorMinor = 0;
    // The fields are lowest note, highest note, key signature and mode, in that order, as the
    // checks after the last adoption show.
    DetectedResults detected{40, 70, -2, 1};

    AutoDetectNote = 0;
    AutoDetectKey = 0;
    ProjectChanged = 0;
    AdoptDetectedResults(detected, true);
    EXPECT_EQ(KeyMin, 28) << "with note detection off the range stays";
    EXPECT_EQ(KeySignature, 8);
    EXPECT_EQ(ProjectChanged, 0);

    AutoDetectNote = 1;
    BeatDetect = 1;
    AdoptDetectedResults(detected, true);
    EXPECT_EQ(KeyMin, 28) << "a drums-only project keeps its range";

    BeatDetect = 0;
    // Note and key detection are separate switches; with both on and drums-only off, all four
    // values are taken over. Adopting something also sets ProjectChanged to -1, the flag's value
    // for true.
    AutoDetectKey = 1;
    AdoptDetectedResults(detected, true);
    EXPECT_EQ(KeyMin, 40);
    EXPECT_EQ(KeyMax, 70);
    EXPECT_EQ(KeySignature, -2);
    EXPECT_EQ(MajorMinor, 1);
    EXPECT_EQ(ProjectChanged, -1);

    // Nothing found: nothing adopted.
    ProjectChanged = 0;
    // Both switches are still on here, so it is the empty result that keeps 40 and -2 in place and
    // leaves the project unchanged.
    AdoptDetectedResults(DetectedResults{}, true);
    EXPECT_EQ(KeyMin, 40);
    EXPECT_EQ(KeySignature, -2);
    EXPECT_EQ(ProjectChanged, 0);
}

TEST_F(ProgressLogic, AStartPointConvertsOnlyTheRangeNextTime) {
    EntireAudio = 1;
    StartPoint = 0;
    AdoptDetectedResults(DetectedResults{}, true);
    EXPECT_EQ(EntireAudio, 1);
    // EntireAudio is cleared by a start point other than zero, even though the results are empty.
    // The rule does not depend on a detected range or key.
    StartPoint = 0.4f;
    AdoptDetectedResults(DetectedResults{}, true);
    EXPECT_EQ(EntireAudio, 0);
}

TEST_F(ProgressLogic, SeveralFilesHandTheirRangeToTheDriver) {
    KeyMin = 28;
    AutoDetectNote = 1;
    // With false the range goes into the DetectedKey globals instead of the project, although note
    // detection is on. The project's own KeyMin must not change between files.
    AdoptDetectedResults(DetectedResults{35, 60, 3, 0}, false);
    EXPECT_EQ(DetectedKeyMin, 35);
    EXPECT_EQ(DetectedKeyMax, 60);
    EXPECT_EQ(KeyMin, 28);
}

TEST_F(ProgressLogic, SeveralFilesMergeTheWidestRangeAndTheMeanPitchOfFinishedRuns) {
    KeyMin = 28;
    KeyMax = 85;
    AutoDetectNote = 1;
    ReferencePitch = 440;
    ProjectChanged = 0;

    MultiFileMerge merge;
    merge.AddRun(true, 40, 70, 442);
    // Counted in, this run would widen the range to 20 to 100 and lift the mean pitch to about
    // 459.3.
    merge.AddRun(false, 20, 100, 500); // stopped or failed: takes no part
    merge.AddRun(true, 35, 60, 436);
    merge.ApplyToProject();
    // The range is the lowest minimum and the highest maximum of the two finished runs, 35 and 70,
    // and the pitch is (442 + 436) / 2 = 439. The project's old limits do not take part, or KeyMin
    // would stay 28.
    EXPECT_EQ(KeyMin, 35);
    EXPECT_EQ(KeyMax, 70);
    EXPECT_FLOAT_EQ(ReferencePitch, 439);
    EXPECT_EQ(ProjectChanged, -1);
}

TEST_F(ProgressLogic, APitchOfZeroNeverEntersTheMean) {
    ReferencePitch = 441;
    MultiFileMerge none;
    none.AddRun(true, 40, 70, 0);
    // No run supplied a pitch, so there is nothing to divide by and the project keeps its 441.
    none.ApplyToProject();
    EXPECT_EQ(none.PitchCount(), 0);
    EXPECT_FLOAT_EQ(ReferencePitch, 441);

    MultiFileMerge some;
    some.AddRun(true, 40, 70, 0);
    some.AddRun(true, 41, 69, 444);
    // The zero is left out of the count as well as the sum: 444 / 1 = 444, where counting it would
    // give 222.
    some.ApplyToProject();
    EXPECT_FLOAT_EQ(ReferencePitch, 444);
}

TEST_F(ProgressLogic, WithoutNoteDetectionOnlyThePitchIsMerged) {
    KeyMin = 28;
    KeyMax = 85;
    AutoDetectNote = 0;
    ProjectChanged = 0;
    MultiFileMerge merge;
    merge.AddRun(true, 40, 70, 450);
    merge.ApplyToProject();
    EXPECT_EQ(KeyMin, 28);
    // A merged pitch alone does not mark the project as changed; the previous merge, which also
    // took over a range, did.
    EXPECT_EQ(ProjectChanged, 0);
    EXPECT_FLOAT_EQ(ReferencePitch, 450);
}

TEST_F(ProgressLogic, ResultsEstimates) {
    EXPECT_EQ(TuningText(440), QStringLiteral("0 cents"));
    // Cents are 1200 x log2(pitch / 440): 445 gives 19.6 and 435 gives -19.8, both rounded to
    // whole cents. A logarithm has no value for zero or below, hence the empty texts further down.
    EXPECT_EQ(TuningText(445), QStringLiteral("+20 cents"));
    EXPECT_EQ(TuningText(435), QStringLiteral("-20 cents"));
    EXPECT_EQ(TuningText(0), QString()) << "no tuning for an unknown pitch";
    EXPECT_EQ(TuningText(-3), QString());
    // Tempo rounds halves to even as the percentages do: 120.5 becomes 120 and 121.5 becomes 122.
    EXPECT_EQ(TempoText(120.5f), QStringLiteral("120 bpm"));
    EXPECT_EQ(TempoText(121.5f), QStringLiteral("122 bpm"));
    EXPECT_EQ(MeterText(4, 2), QStringLiteral("4 / 4"));
    EXPECT_EQ(MeterText(6, 3), QStringLiteral("6 / 8"));
}

TEST_F(ProgressLogic, LogLinesAreAppendedOneByOne) {
    const QDateTime when(QDate(2024, 3, 9), QTime(14, 5, 7));
    const QLocale c = QLocale::c();
    // The expected lines are built from this text, so the test fixes the clock time but not the
    // locale's date format.
    const QString time = BatchLogTime(when, c);
    EXPECT_TRUE(time.contains(QStringLiteral("14:05:07"))) << time.toStdString();
    EXPECT_FALSE(time.endsWith(QLatin1Char(' ')));

    const QString success = BatchLogSuccessLine(when, QStringLiteral("/music/a b.npr"), c);
    EXPECT_EQ(success, time + QStringLiteral("  /music/a b.npr  Completed successfully."));
    const QString failure =
        BatchLogFailureLine(when, QStringLiteral("/music/a.npr"), EngineErrorText(-3.015f, c), c);
    EXPECT_EQ(failure, time + QStringLiteral("  /music/a.npr  Specified Audio File does not exist.  -3.015"));

    const QString log = Root() + QStringLiteral("logs/run.txt");
    ASSERT_TRUE(AppendBatchLog(log, success));
    ASSERT_TRUE(AppendBatchLog(log, failure));
    // The line break comes from the append and not from the line builders, and the second call
    // keeps what the first one wrote.
    EXPECT_EQ(ReadText(log), success + QLatin1Char('\n') + failure + QLatin1Char('\n'));

    EXPECT_FALSE(AppendBatchLog(Root() + QStringLiteral("logs"), success)) << "a folder is no log";
}

TEST_F(ProgressLogic, WithoutALogOptionAnUnwritableProgramFolderLogsInTheUsersDataFolder) {
    // Qt takes the user's data folder from this variable on Linux, so the fallback lands below the
    // test's root and not in the real home folder.
    qputenv("XDG_DATA_HOME", (Root() + QStringLiteral("data")).toLocal8Bit());
    LogFile = Root() + QStringLiteral("program/log.txt"); // a folder that is not there to write in
    EXPECT_EQ(UnattendedLogFile(false), Root() + QStringLiteral("data/notewrighter/log.txt"));
    EXPECT_EQ(UnattendedLogFile(true), LogFile) << "the log the user named stays";
    // Now the folder exists and can be written to, so the program's own log is used even without
    // the option.
    LogFile = Root() + QStringLiteral("log.txt");
    EXPECT_EQ(UnattendedLogFile(false), LogFile);
    // The variable belongs to the whole process and would otherwise reach the tests that run after
    // this one.
    qunsetenv("XDG_DATA_HOME");
}

} // namespace
