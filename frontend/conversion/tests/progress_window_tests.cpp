// The progress window on a scripted bridge: the start, the poll and its
// texts and estimates, the end states (finished, stopped, failed, engine
// gone), what it adopts into the project, and the unattended log.
#include "testing/conversion_test_support.h"

#include "conversion/conversion_driver.h"
#include "conversion/frm_status.h"
#include "core/global_state.h"
#include "forms/registry.h"
#include "nw_clock.h"
#include "testing/fake_main_window.h"

#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

using namespace Global;
using Outcome = frmStatus::Outcome;

namespace {

// Drives the window without a real engine or real time: the bridge hands out queued answers, one
// for each poll, and the clock moves only when a test advances it. Tests call the timer slot
// themselves and then look at the window, the main window, the globals and the recorded messages.
class ProgressWindow : public ConversionTest {
  protected:
    // The base set-up comes first because the root folder and the message recorder used here
    // belong to it. Messages are cleared last, so that a test counts only those of its own run.
    void SetUp() override {
        ConversionTest::SetUp();
        main = &FakeMainWindow::BindAndLoad();
        UseProject({Root() + QStringLiteral("song.wav")});
        // The index counts from one, so 1 is the only file of this project.
        CurrentFileIndex = 1;
        // Both temporary files really exist before the run, which gives the later checks for their
        // removal something to prove.
        QFile request(TempProfile);
        ASSERT_TRUE(request.open(QIODevice::WriteOnly));
        request.write("[audio]\n");
        request.close();
        QFile taps(TempTaps);
        ASSERT_TRUE(taps.open(QIODevice::WriteOnly));
        taps.close();
        // A known status text and caption let tests tell whether the window changed them, restored
        // them or left them alone.
        main->SetStatusText(QStringLiteral("Ready."));
        main->SetCaption(QStringLiteral("Notewrighter Tuttora - song"));
        messages->Clear();
    }

    // Load already starts the engine. Globals, the start result and the bridge's availability must
    // therefore be set before this call, while poll answers may be queued after it. On a failed
    // start the returned window is already finished.
    std::unique_ptr<frmStatus> Window() {
        auto window = std::make_unique<frmStatus>(nullptr, &bridge, &clock);
        window->Load();
        return window;
    }

    // Polls until the scripted answers are used up or the window closes.
    static void Poll(frmStatus& window) {
        // The limit of 50 keeps a window that never finishes from hanging the test; the checks
        // after the loop then fail instead.
        for (int i = 0; i < 50 && !window.Finished(); ++i)
            window.tmrStatus_Timer();
    }

    // The window receives the addresses of the bridge and the clock. As members of the fixture
    // they outlive the windows, which are local to the tests.
    ScriptedBridge bridge;
    nw::FakeClock clock;
    FakeMainWindow* main = nullptr;
};

TEST_F(ProgressWindow, StartsTheEngineOnTheRequest) {
    auto window = Window();
    // Comparing the whole list also proves that the engine was started exactly once.
    EXPECT_EQ(bridge.begun, QStringList{TempProfile});
    EXPECT_FALSE(window->Finished());
    EXPECT_EQ(window->Result(), Outcome::Running);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Converting: song"));
    EXPECT_EQ(window->lblStatus->text(), QStringLiteral("Initializing..."));
    EXPECT_EQ(main->StatusText(), QStringLiteral("Converting..."));
    EXPECT_EQ(main->Caption(), QStringLiteral("Notewrighter: Initializing..."));
    // Tests call the timer slot by hand, so a timer that was never started would go unnoticed
    // without this check.
    EXPECT_TRUE(window->tmrStatus.isActive());
    EXPECT_EQ(window->tmrStatus.interval(), 56);
}

TEST_F(ProgressWindow, ShowsProgressElapsedTimeAndEstimates) {
    auto window = Window();
    bridge.Then(NW_BRIDGE_NO_STATUS); // not written yet: silent
    // Neither a missing status nor zero progress counts as a beginning, so the first text stays
    // and the elapsed time does not start.
    bridge.Then(Status(0));
    window->tmrStatus_Timer();
    window->tmrStatus_Timer();
    EXPECT_EQ(window->lblStatus->text(), QStringLiteral("Initializing..."));

    bridge.Then(Status(10)); // the first progress starts the clock
    window->tmrStatus_Timer();
    EXPECT_EQ(window->ProgressBar->value(), 10);
    EXPECT_EQ(window->lblStatus->text(), QStringLiteral("10% completed"));
    EXPECT_EQ(window->lblEstTimeRemain->text(), QString()) << "no estimate before a second has passed";

    // The twelve seconds count from the first progress above zero, not from the loading of the
    // window. At 40 percent this gives 12 / 40 x 60 = 18 seconds to go and 30 in total.
    clock.advance(std::chrono::seconds(12));
    bridge.Then(Status(40));
    window->tmrStatus_Timer();
    EXPECT_EQ(window->ProgressBar->value(), 40);
    EXPECT_EQ(window->lblStatus->text(), QStringLiteral("40% completed"));
    EXPECT_EQ(main->Caption(), QStringLiteral("Notewrighter: 40% completed"));
    EXPECT_EQ(window->lblTimeElapsed->text(), QStringLiteral(":12"));
    EXPECT_EQ(window->lblEstTimeRemain->text(), QStringLiteral(":18"));
    EXPECT_EQ(window->lblEstTotTime->text(), QStringLiteral(":30"));
    EXPECT_FALSE(window->Finished());
}

TEST_F(ProgressWindow, ACompletedRunFinishesAndAdoptsTheDetectedRangeAndKey) {
    AutoDetectNote = 1;
    AutoDetectKey = 1;
    KeyMin = 28;
    KeyMax = 85;
    KeySignature = 8;
    auto window = Window();
    // The running record already carries a range and a key, so the check after the first poll
    // shows that adoption waits for the end and not for the values.
    StatusRecord running = Status(50);
    running.lowest_note = 48;
    running.highest_note = 72;
    running.key_signature = 1;
    running.mode = 0;
    bridge.Then(running);
    window->tmrStatus_Timer();
    EXPECT_EQ(KeyMin, 28) << "nothing is adopted while the engine runs";

    StatusRecord done = running;
    done.progress = 100000;
    bridge.Then(done);
    window->tmrStatus_Timer();

    EXPECT_TRUE(window->Finished());
    EXPECT_EQ(window->Result(), Outcome::Finished);
    EXPECT_EQ(window->lblStatus->text(), QStringLiteral("Closing..."));
    // The final 100000 is a signal and not a percentage, so the bar is set to its full value
    // instead.
    EXPECT_EQ(window->ProgressBar->value(), 100);
    EXPECT_TRUE(window->lblTimeElapsed->isHidden());
    EXPECT_FALSE(window->cmdCancel->isEnabled());
    EXPECT_EQ(main->StatusText(), QStringLiteral("Finished"));
    EXPECT_EQ(main->Caption(), QStringLiteral("Notewrighter Tuttora - song")) << "caption restored";
    EXPECT_EQ(KeyMin, 48);
    EXPECT_EQ(KeyMax, 72);
    EXPECT_EQ(KeySignature, 1);
    EXPECT_EQ(ProjectChanged, -1);
    EXPECT_TRUE(main->saveEnabled);
    // Request and taps are deleted at the end of the run, so nothing may read them after this
    // poll.
    EXPECT_FALSE(QFile::exists(TempProfile));
    EXPECT_FALSE(QFile::exists(TempTaps));
    EXPECT_TRUE(messages->Shown().empty());
}

TEST_F(ProgressWindow, AOneFileRunTakesTheEnginesMeterAtEveryPoll) {
    TimeSignatureNumerator = 0;
    auto window = Window();
    StatusRecord record = Status(20);
    record.time_signature_numerator = 12;
    record.tempo = 90;
    // The run is only at 20 percent, so timing reaches the project while the engine still works,
    // unlike range and key. Twelve beats with an automatic meter give eighth notes, stored as 3.
    bridge.Then(record);
    window->tmrStatus_Timer();
    EXPECT_EQ(TimeSignatureNumerator, 12);
    EXPECT_EQ(TimeSignatureDenominator, 3);
    EXPECT_FLOAT_EQ(Tempo, 90);
}

TEST_F(ProgressWindow, StopWaitsForTheEnginesStopAndShowsNoMessage) {
    AutoDetectNote = 1;
    KeyMin = 28;
    auto window = Window();
    StatusRecord record = Status(30);
    record.lowest_note = 50;
    record.highest_note = 60;
    bridge.Then(record);
    window->tmrStatus_Timer();

    // The click only asks the engine to stop. The window changes its texts at once but keeps
    // polling, because the run ends with the engine's own answer.
    window->cmdCancel->click();
    EXPECT_EQ(bridge.cancels, 1);
    EXPECT_EQ(main->StatusText(), QStringLiteral("User abort"));
    EXPECT_EQ(window->lblStatus->text(), QStringLiteral("Closing..."));
    EXPECT_TRUE(window->lblEstTotTime->isHidden());
    EXPECT_FALSE(window->Finished()) << "the window stays until the engine has stopped";

    // The stopped record keeps its range of 50 to 60 and note detection is on, so an unchanged
    // KeyMin shows that the stop itself prevents adoption.
    StatusRecord stopped = record;
    stopped.progress = -1;
    bridge.Then(stopped);
    window->tmrStatus_Timer();
    EXPECT_TRUE(window->Finished());
    EXPECT_EQ(window->Result(), Outcome::UserAbort);
    // The report -1 has words of its own, but a stop the user asked for needs no box.
    EXPECT_TRUE(messages->Shown().empty());
    EXPECT_EQ(main->StatusText(), QStringLiteral("User abort"));
    EXPECT_EQ(KeyMin, 28) << "nothing is adopted after a stop";
}

TEST_F(ProgressWindow, EscapeAndTheCloseBoxStopTheRunAndTheWindowClosesAtTheEnginesEnd) {
    for (const bool closeBox : {false, true}) {
        // Both passes share one bridge, so the count of cancels and any leftover answers of the
        // first pass must be cleared.
        bridge.Reset();
        auto window = Window();
        window->show();
        // Closing is refused and turned into a request to stop, so close() returns false. The
        // window hides itself once the engine has answered with -1.
        if (closeBox)
            EXPECT_FALSE(window->close()) << "open until the engine has stopped";
        else
            QTest::keyClick(window.get(), Qt::Key_Escape);
        EXPECT_EQ(bridge.cancels, 1) << closeBox;
        EXPECT_FALSE(window->Finished()) << closeBox;
        EXPECT_TRUE(window->isVisible()) << closeBox;
        bridge.Then(Status(-1));
        window->tmrStatus_Timer();
        EXPECT_TRUE(window->Finished()) << closeBox;
        EXPECT_FALSE(window->isVisible()) << closeBox;
        EXPECT_EQ(window->Result(), Outcome::UserAbort) << closeBox;
    }
}

TEST_F(ProgressWindow, TheConversionShowsItThroughTheRegistryAndReleasesIt) {
    // The registry's factory is replaced so that the window created inside RunProgressWindow also
    // gets the scripted bridge and the fake clock.
    forms::Forms().Bind<forms::frmStatus>(
        [this](QWidget* owner) { return new frmStatus(owner, &bridge, &clock); });
    // The handler takes the place of the modal loop: it runs while the window is shown, lets one
    // poll finish the run and passes on the dialog's result.
    modal->On(QStringLiteral("frmStatus"), [this](QDialog& window) {
        auto& progress = dynamic_cast<frmStatus&>(window);
        bridge.Then(Status(100000));
        progress.tmrStatus_Timer();
        return window.result();
    });
    const ProgressRun run = RunProgressWindow(nullptr);
    EXPECT_EQ(run.outcome, Outcome::Finished);
    EXPECT_EQ(modal->Shown(), QStringList{QStringLiteral("frmStatus")});
    // No instance may remain registered, or a later run could meet a window that has already
    // finished.
    EXPECT_EQ(forms::Forms().Instance<forms::frmStatus>(), nullptr);
    EXPECT_EQ(main->StatusText(), QStringLiteral("Finished"));
}

// The text is the complete box text: the message, two blanks and the report number.
struct ErrorCase {
    float report;
    const char* text;
    int helpTopic;
};

TEST_F(ProgressWindow, EngineErrorsShowTheirMessageAndEndTheRun) {
    const ErrorCase cases[] = {
        {-3.046f, "Error opening file.  -3.046", 0},
        {-5.022f, "Unable to write to MIDI File.  -5.022", 105},
        {-3.015f, "Specified Audio File does not exist.  -3.015", 101},
        {-12.009f, "The converter stopped unexpectedly.  -12.009", 0},
    };
    for (const ErrorCase& c : cases) {
        // Messages pile up in the fixture, so they are cleared for each row; otherwise the count
        // of one would fail from the second row on.
        messages->Clear();
        main->SetStatusText(QStringLiteral("Ready."));
        AutoDetectNote = 1;
        KeyMin = 28;
        auto window = Window();
        StatusRecord record = Status(c.report);
        // A valid range comes with the error while note detection is on, so KeyMin can stay 28
        // only because errors adopt nothing.
        record.lowest_note = 40;
        record.highest_note = 50;
        bridge.Then(record);
        window->tmrStatus_Timer();

        EXPECT_TRUE(window->Finished()) << c.report;
        EXPECT_EQ(window->Result(), Outcome::Error);
        EXPECT_EQ(main->StatusText(), QStringLiteral("Error"));
        // This must be an assertion that ends the test, because front() on an empty list is
        // undefined.
        ASSERT_EQ(messages->Shown().size(), 1u) << c.report;
        const nw::Message& shown = messages->Shown().front();
        EXPECT_EQ(shown.title, QStringLiteral("Conversion error"));
        EXPECT_EQ(shown.icon, nw::MsgIcon::Stop);
        EXPECT_EQ(shown.text, QString::fromLatin1(c.text));
        EXPECT_EQ(shown.helpContext, c.helpTopic);
        EXPECT_EQ(shown.HasHelpButton(), c.helpTopic != 0);
        EXPECT_EQ(KeyMin, 28) << "nothing is adopted after an error";
        EXPECT_FALSE(QFile::exists(TempProfile));
    }
}

TEST_F(ProgressWindow, AnEngineThatIsGoneEndsTheRunInsteadOfPollingForever) {
    auto window = Window();
    bridge.Then(Status(20));
    // This answer carries no status record, so the window has to produce the error itself. It uses
    // code -12, the one for a converter that stopped unexpectedly.
    bridge.Then(NW_BRIDGE_NOT_RUNNING);
    Poll(*window);
    EXPECT_TRUE(window->Finished());
    EXPECT_EQ(window->Result(), Outcome::Error);
    ASSERT_EQ(messages->Shown().size(), 1u);
    // Only the start is compared, which leaves the decimals after -12 open.
    EXPECT_TRUE(messages->Shown().front().text.startsWith(
        QStringLiteral("The converter stopped unexpectedly.  -12")));
    EXPECT_FALSE(window->tmrStatus.isActive());
}

TEST_F(ProgressWindow, AnEngineThatCannotStartClosesTheProgram) {
    // Has to be set before the window is created, since loading it starts the engine.
    bridge.beginResult = NW_BRIDGE_CANNOT_START;
    auto window = Window();
    EXPECT_TRUE(window->Finished()) << "closed before it is shown";
    EXPECT_EQ(window->Result(), Outcome::NotStarted);
    // Of the failed starts tested here, this is the one that also closes the program; a busy or
    // missing bridge leaves it open.
    EXPECT_TRUE(window->ProgramClosing());
    ASSERT_EQ(messages->Shown().size(), 1u);
    const nw::Message& shown = messages->Shown().front();
    EXPECT_EQ(shown.title, QStringLiteral("Converter"));
    EXPECT_EQ(shown.text,
              QStringLiteral("Unable to run converter. Error: 3\nNotewrighter must now close. Please try "
                             "again."));
    EXPECT_EQ(shown.helpContext, 98);
    EXPECT_EQ(main->StatusText(), QStringLiteral("Ready.")) << "left as it was";
    EXPECT_FALSE(main->Loaded()) << "the main window closes";
    EXPECT_FALSE(QFile::exists(TempProfile));
}

TEST_F(ProgressWindow, AMissingBridgeIsAnInvalidInstall) {
    bridge.available = false;
    auto window = Window();
    EXPECT_TRUE(window->Finished());
    // Availability is checked before the start, so the engine is never asked to begin.
    EXPECT_TRUE(bridge.begun.isEmpty());
    EXPECT_FALSE(window->ProgramClosing());
    ASSERT_EQ(messages->Shown().size(), 1u);
    EXPECT_EQ(messages->Shown().front().text, QStringLiteral("Unable to run converter. Invalid install."));
    EXPECT_EQ(messages->Shown().front().helpContext, 98);
    EXPECT_EQ(main->StatusText(), QStringLiteral("Ready."));
    EXPECT_TRUE(main->Loaded());
}

TEST_F(ProgressWindow, SeveralFilesHandTheDetectedValuesToTheDriver) {
    // Replaces the single file of the set-up. With two files and index 2 the window names the
    // second one and follows the rules for several files.
    UseProject({Root() + QStringLiteral("a.wav"), Root() + QStringLiteral("b.wav")});
    CurrentFileIndex = 2;
    ReferencePitch = 440;
    auto window = Window();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Converting: b"));
    StatusRecord record = Status(100000);
    record.lowest_note = 35;
    record.highest_note = 60;
    record.reference_pitch = 437;
    bridge.Then(record);
    window->tmrStatus_Timer();
    // The finished run leaves range and pitch in the Detected globals, where they wait for the
    // merge, and the project keeps its 440.
    EXPECT_EQ(DetectedKeyMin, 35);
    EXPECT_EQ(DetectedKeyMax, 60);
    EXPECT_FLOAT_EQ(DetectedReferencePitch, 437);
    EXPECT_FLOAT_EQ(ReferencePitch, 440);
}

// The same window in an unattended run: results go to the log file instead of message boxes, and
// the main window is left alone.
class UnattendedProgress : public ProgressWindow {
  protected:
    void SetUp() override {
        ProgressWindow::SetUp();
        // Set after the base set-up and before a test creates its window, so the start already
        // runs unattended. As with ProjectChanged, -1 is the value for true.
        BatchMode = -1;
        ProjectFile = Root() + QStringLiteral("song.npr");
    }
};

TEST_F(UnattendedProgress, ASuccessAppendsTheSuccessLine) {
    auto window = Window();
    EXPECT_TRUE(window->windowState() & Qt::WindowMinimized);
    EXPECT_EQ(main->StatusText(), QStringLiteral("Ready."))
        << "an unattended run leaves the main window alone";
    bridge.Then(Status(50));
    bridge.Then(Status(100000));
    Poll(*window);
    EXPECT_EQ(window->Result(), Outcome::Finished);
    const QString log = ReadText(LogFile);
    // Only the end of the line is compared because it begins with the current time. The count of
    // line breaks then proves that exactly one line was written.
    EXPECT_TRUE(
        log.endsWith(QStringLiteral("  ") + ProjectFile + QStringLiteral("  Completed successfully.\n")))
        << log.toStdString();
    EXPECT_EQ(log.count(QLatin1Char('\n')), 1);
    EXPECT_TRUE(messages->Shown().empty());
    EXPECT_EQ(window->lblEstTotTime->text(), QString()) << "no estimates";
}

// Three runs write to the same log, one after the other, and the blocks destroy each window before
// the next one is created. The lines are read only at the end, so their order is checked too.
TEST_F(UnattendedProgress, FailuresAndStopsAppendTheirMessageWithoutABox) {
    {
        auto window = Window();
        bridge.Then(Status(-3.015f));
        window->tmrStatus_Timer();
        EXPECT_EQ(window->Result(), Outcome::Error);
    }
    {
        auto window = Window();
        // A stop is logged with its message and report, whereas in an attended run it passes
        // without words.
        window->cmdCancel_Click();
        bridge.Then(Status(-1));
        window->tmrStatus_Timer();
        EXPECT_EQ(window->Result(), Outcome::UserAbort);
    }
    {
        // Changed only for the last run, because it would keep the earlier ones from starting. The
        // failure is logged during loading, so no poll is needed.
        bridge.beginResult = NW_BRIDGE_BUSY;
        auto window = Window();
        EXPECT_EQ(window->Result(), Outcome::NotStarted);
        EXPECT_FALSE(window->ProgramClosing());
    }
    // The last line also ends with a break, so a plain split would add an empty fourth entry.
    const QStringList lines = ReadText(LogFile).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(
        lines[0].endsWith(ProjectFile + QStringLiteral("  Specified Audio File does not exist.  -3.015")));
    EXPECT_TRUE(lines[1].endsWith(ProjectFile + QStringLiteral("  User aborted conversion process.  -1")));
    // The logged text ends with the error number and lacks the sentence about closing, in line
    // with the program staying open.
    EXPECT_TRUE(lines[2].endsWith(ProjectFile + QStringLiteral("  Unable to run converter. Error: 2")));
    EXPECT_TRUE(messages->Shown().empty());
    EXPECT_TRUE(main->Loaded());
}

} // namespace
