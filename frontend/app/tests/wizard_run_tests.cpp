// The New Project Wizard through the program's forms: the main window's New
// command opens it, each path is walked with the real project editor hidden
// behind it, Finish applies the settings and the main window starts the
// conversion on a scripted bridge (or, end to end, on the real engine).
#include "app/bind_forms.h"
#include "cd/cd.h"
#include "cd/tests/cd_image.h"
#include "core/global_state.h"
#include "core/startup.h"
#include "core/tests/test_support.h"
#include "forms/project_editor.h"
#include "forms/registry.h"
#include "media/recorder/tests/recorder_test_support.h"
#include "nw_edition.h"
#include "project_editor/frm_properties.h"
#include "project_editor/tests/held_level_check.h"
#include "shell/frm_main.h"
#include "shell/tests/main_window_support.h"
#include "testing/conversion_test_support.h"
#include "toolkit/transport_bar.h"
#include "wizard/frm_wizard.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <functional>
#include <memory>

using namespace Global;
using nw::TransportButton;
using wizard::FrmWizard;

namespace {

// Generous: a take runs in real time and a disc query may be slow on a loaded machine.
constexpr int kWaitMs = 60000;
// The four numbers are positions in the wizard's cmdNav button array and also the argument of
// cmdNav_Click, so a test can press a button and check its state with the same constant.
constexpr int kNext = 3;
constexpr int kBack = 2;
constexpr int kCancel = 1;
constexpr int kFinish = 4;

// Each test sets its answers and its script first and then calls mnuNew_Click, which shows the
// wizard and runs the script before it returns. The script may therefore refer to the test's
// locals, and checks placed after mnuNew_Click see the state the closed wizard left. An ASSERT
// inside a script leaves just the script: the test goes on with a wizard that was neither finished
// nor cancelled.
class WizardRun : public ConversionTest {
  protected:
    void SetUp() override {
        ConversionTest::SetUp();
        app::BindProgramForms();
        main = LoadMainWindow(SettingsPath());
        // This handler takes the place of the user in front of the modal wizard. A test that sets
        // no script gets the dialog's result back at once.
        modal->On(QStringLiteral("frmWizard"), [this](QDialog& window) {
            auto& wizard = dynamic_cast<FrmWizard&>(window);
            Shot(wizard);
            if (script) script(wizard);
            // The result is read after the script, so it reflects the Finish or Cancel the script
            // pressed.
            return window.result();
        });
        // Messages from loading the main window are dropped here, because several tests compare
        // the whole list of messages with what the wizard alone should show.
        messages->Clear();
        song = Root() + QStringLiteral("song.wav");
        WriteMelodyWav(song, {60, 62, 64, 65}, 0.3);
    }
    void TearDown() override {
        // The main window goes first, while the environment and the base fixture it was loaded
        // under are still in place.
        main.reset();
        // Environment variables belong to the process, so one left set would reach the next test's
        // fixture. Unsetting one that was never set does nothing, which lets tests without fake
        // devices share this code.
        for (const char* name : {"NOTEWRIGHTER_FAKE_AUDIO_INPUT", "NOTEWRIGHTER_FAKE_AUDIO_OUTPUT",
                                 "NOTEWRIGHTER_FAKE_MIDI_OUT"})
            qunsetenv(name);
        qunsetenv(nw::cd::image_variable);
        ConversionTest::TearDown();
    }

    // Notes of a few seconds as the sound card's input; the metronome, a
    // master file and playback go to files instead of devices.
    void FakeInput() {
        // Call this before the wizard starts, so that the variables are in place by the time the
        // recorder is loaded.
        const QString input = Root() + QStringLiteral("input.wav");
        WriteMelodyWav(input, {60, 64, 67, 72, 67}, 0.8, 44100);
        qputenv("NOTEWRIGHTER_FAKE_AUDIO_INPUT", input.toUtf8());
        qputenv("NOTEWRIGHTER_FAKE_AUDIO_OUTPUT", (Root() + QStringLiteral("played.wav")).toUtf8());
        qputenv("NOTEWRIGHTER_FAKE_MIDI_OUT", (Root() + QStringLiteral("midi.txt")).toUtf8());
    }

    // A generated disc in the drive: tracks of these lengths in seconds.
    void InsertDisc(const std::vector<double>& seconds) {
        QDir().mkpath(Root() + QStringLiteral("disc"));
        std::vector<nw::cd::fixtures::ImageTrack> tracks;
        // A CD holds 75 sectors for each second, so lengths of 2.0 and 3.0 seconds give tracks of
        // 150 and 225 sectors. The cast drops any fraction of a sector.
        for (double length : seconds)
            tracks.push_back({static_cast<int>(length * 75), true, 523.25});
        image = nw::cd::fixtures::make_cd_image((Root() + QStringLiteral("disc")).toStdString(), tracks);
        qputenv(nw::cd::image_variable, QByteArray::fromStdString(image.cue));
        qputenv("NOTEWRIGHTER_FAKE_AUDIO_OUTPUT", (Root() + QStringLiteral("played.wav")).toUtf8());
    }

    // Records on the wizard's own transport until the take holds about two
    // seconds, stops, and saves the take as `take`.
    void RecordAndSave(FrmWizard& w, const QString& take) {
        // The helper works on the recorder step and expects the fake input to be set. A failed
        // ASSERT returns from the helper alone, and the calling script continues with its next
        // line.
        wizard::SourcePages& pages = w.Pages();
        ASSERT_TRUE(pages.MMControl->Press(TransportButton::Record));
        // Two seconds of 16-bit stereo at 44.1 kHz, after any count-in.
        ASSERT_TRUE(QTest::qWaitFor([] { return QFileInfo(TempWaveFile()).size() > 2 * 176400; }, kWaitMs));
        // The status is compared right after Stop with no wait between, so the stop has to be
        // complete when Press returns.
        ASSERT_TRUE(pages.MMControl->Press(TransportButton::Stop));
        EXPECT_EQ(pages.statusText->text(), QStringLiteral("Wave File Recorded"));
        // The file name is lined up before the click, since the save dialog asks for it during the
        // click.
        files->Choose(take);
        pages.cmdSave->click();
        ASSERT_TRUE(QFileInfo::exists(take));
        // completeBaseName cuts the last suffix and the folder: "music/my take.wav" is shown as
        // "my take".
        EXPECT_EQ(pages.lblFileName->text(), QFileInfo(take).completeBaseName());
    }

    // Next until the last step, answering Yes to any question on the way;
    // the steps passed.
    QList<int> NextToTheEnd(FrmWizard& w) {
        // The starting step is not in the list, the final one is: from step 15 a recording gives
        // 5, 6, 8, 10, 11, 12. The guard of 20 rounds ends a walk that runs in circles.
        QList<int> path;
        for (int guard = 0; guard < 20 && w.CurrentStep() != wizard::kFinalStep; ++guard) {
            // The answer is renewed in each round because it must be there before Next raises a
            // question.
            messages->Answer(nw::MsgAnswer::Yes);
            const int before = w.CurrentStep();
            path << Next(w);
            // A refused Next leaves the step unchanged. The loop then stops with that step
            // appended once more, so callers check CurrentStep or the path afterwards to notice
            // it.
            if (w.CurrentStep() == before) break;
        }
        return path;
    }

    // The registry returns null when no editor is loaded, so this may be called only while the
    // wizard is up. After the wizard closes, tests ask the registry directly and expect null.
    forms::frmProperties& Editor() { return *forms::Forms().Get<forms::frmProperties>(); }

    // Next, and the step it led to.
    static int Next(FrmWizard& wizard) {
        // When the wizard refuses to move on, the result is the step it was already on. Tests use
        // that to check a refusal, as in EXPECT_EQ(Next(w), 9) made on step 9.
        wizard.cmdNav_Click(kNext);
        Shot(wizard);
        return wizard.CurrentStep();
    }

    // With NW_WIZARD_SHOTS naming a folder, the window is saved there as a
    // picture of the step on show.
    static void Shot(FrmWizard& wizard) {
        const QString folder = QString::fromLocal8Bit(qgetenv("NW_WIZARD_SHOTS"));
        // Ordinary runs stop here, so the window is neither shown nor repainted for a picture. A
        // wizard already closed by Finish or Cancel is skipped too.
        if (folder.isEmpty() || !wizard.Loaded()) return;
        const QString test =
            QString::fromLatin1(testing::UnitTest::GetInstance()->current_test_info()->name());
        wizard.show();
        // Pending layout and paint events are handled first, so the picture shows the current
        // step.
        QCoreApplication::processEvents();
        // The step is padded to two digits, which keeps the pictures of a test in step order by
        // name: step 4 becomes "step04-" and the test's name.
        wizard.grab().save(
            folder + QStringLiteral("/step%1-%2.png").arg(wizard.CurrentStep(), 2, 10, QChar('0')).arg(test));
    }

    // The texts come in the order shown since the last Clear, so comparing the whole list also
    // proves that no other message appeared.
    QStringList MessageTexts() const {
        QStringList texts;
        for (const nw::Message& message : messages->Shown())
            texts << message.text;
        return texts;
    }

    // Step 7 asks whether the example ensemble is meant while the editor names it.
    void ConfirmExampleEnsemble() {
        // Call this just before Next on step 7. With any other ensemble name no answer is set.
        if (Editor().txtPatchMap->text() == QStringLiteral("Example - Piano and Organ"))
            messages->Answer(nw::MsgAnswer::Yes);
    }

    // Its begun list gains an entry for a conversion the main window starts, so the tests read its
    // size to tell whether Finish led to one and Cancel to none.
    ScriptedBridge bridge;
    MainWindowPtr main;
    std::function<void(FrmWizard&)> script;
    QString song;
    nw::cd::fixtures::CdImage image;
};

// The path walked is 4, 15, 16, 14, 11, 12, with the wizard's own presets kept on each step.
TEST_F(WizardRun, AnAudioFileWithUnknownInstrumentsIsAppliedAndConverted) {
    // The choice must be ready before the first Next, because step 4 opens its file dialog as it
    // appears.
    files->Choose(song);
    QStringList captions;
    script = [&](FrmWizard& w) {
        captions << w.windowTitle();
        EXPECT_FALSE(w.cmdNav[kBack]->isEnabled());
        EXPECT_TRUE(w.cmdNav[kNext]->isDefault());
        EXPECT_EQ(Next(w), 4);
        captions << w.windowTitle();
        ASSERT_EQ(w.cboAudioFile->count(), 1) << "the Select Audio File dialog opens as the step shows";
        EXPECT_EQ(w.cboAudioFile->currentText(), QStringLiteral("1. song"));
        EXPECT_EQ(Next(w), 15);
        EXPECT_TRUE(w.optFilter[0]->isChecked()) << "a file source starts with the instruments unknown";
        EXPECT_EQ(Next(w), 16) << "after the one-track question";
        EXPECT_GT(w.cboMidiPatch->count(), 100);
        EXPECT_EQ(Next(w), 14) << "a mono file skips the stereo step";
        EXPECT_TRUE(w.optSync[0]->isChecked());
        EXPECT_EQ(Next(w), 11);
        ASSERT_EQ(w.cboMidiFile->count(), 1);
        EXPECT_EQ(w.cboMidiFile->currentText(), QStringLiteral("1. song"));
        EXPECT_EQ(Next(w), 12);
        EXPECT_FALSE(w.cmdNav[kNext]->isEnabled());
        EXPECT_TRUE(w.cmdNav[kFinish]->isEnabled());
        EXPECT_TRUE(w.cmdNav[kFinish]->isDefault());
        // The main window is still inside mnuNew_Click at this point, so its menu can be checked
        // in the state it has behind the wizard.
        EXPECT_FALSE(main->mnuProject->isEnabled()) << "no Edit Project while the wizard runs";
        w.cmdNav_Click(kFinish);
        // Finish unloads the wizard but does not destroy the object during the click, so it can
        // still be asked for its state and, in the handler, for its result.
        EXPECT_FALSE(w.Loaded());
    };

    main->mnuNew_Click();

    EXPECT_EQ(captions, (QStringList{QStringLiteral("New Project Wizard - Obtain Audio"),
                                     QStringLiteral("New Project Wizard - Select Audio File")}));
    EXPECT_EQ(MessageTexts(), QStringList{wizard::wizard_messages::InstrumentsUnknown()});
    EXPECT_EQ(NumFiles, 1);
    EXPECT_EQ(AudioFiles.value(1), song);
    // The MIDI file is proposed from the audio file, with the same folder and base name: song.wav
    // gives song.mid.
    EXPECT_EQ(MidiFiles.value(1), Root() + QStringLiteral("song.mid"));
    EXPECT_EQ(BeatDetect, 0);
    EXPECT_EQ(TempoDetect, 1) << "Easy timing detects the tempo";
    // Finish leaves -1 here, while a cancelled wizard leaves 0.
    EXPECT_EQ(SettingsApplied, -1);
    EXPECT_EQ(WizardMode, 0);
    EXPECT_TRUE(main->mnuProject->isEnabled());
    EXPECT_TRUE(main->Button(5)->isEnabled());
    EXPECT_EQ(bridge.begun.size(), 1) << "the main window converts at once";
    EXPECT_EQ(forms::Forms().Get<forms::frmProperties>(), nullptr) << "the hidden editor is gone";
}

// The path is 4, 15, 5, 6, 8, 14, 9, 10, 11, 12. After a choice the test also reads the hidden
// editor or the Temp arrays, since the wizard passes its settings on at once and not at Finish.
TEST_F(WizardRun, OneKnownInstrumentWithNotationTimingReachesTheProject) {
    files->Choose(song);
    QStringList refusals;
    script = [&](FrmWizard& w) {
        Next(w);
        ASSERT_EQ(Next(w), 15);
        w.optFilter[1]->click();
        EXPECT_TRUE(Editor().optFilter[1]->isChecked());
        ASSERT_EQ(Next(w), 5);
        EXPECT_TRUE(w.optFilter1[0]->isChecked()) << "a file source presets Multiple";
        w.optFilter1[1]->click();
        ASSERT_EQ(Next(w), 6);
        const int violin = w.cboFilter->findText(QStringLiteral("40 - Violin"));
        // findText gives -1 for a missing entry, and selecting -1 would clear the box, so the test
        // stops here instead of failing further on.
        ASSERT_GE(violin, 0);
        w.cboFilter->setCurrentIndex(violin);
        // The patch number is the one in front of the name, 40 for "40 - Violin".
        EXPECT_EQ(TempPatch[0], 40);
        EXPECT_EQ(w.cboMidiPatch1->currentIndex(), violin) << "the playback patch follows the instrument";
        EXPECT_EQ(Editor().cboMidiPatch->currentIndex(), violin);
        EXPECT_EQ(TempActive[0], 1);
        EXPECT_EQ(TempActive[1], 0);
        ASSERT_EQ(Next(w), 8);
        // The value 200 is above the limit and comes back as 128. The 2 set next is within it and
        // reaches TempPoly unchanged.
        w.txtPitchMode->setText(QStringLiteral("200"));
        EXPECT_EQ(w.txtPitchMode->text(), QStringLiteral("128")) << "the editor's limits apply at once";
        w.txtPitchMode->setText(QStringLiteral("2"));
        EXPECT_EQ(TempPoly[0], 2);
        ASSERT_EQ(Next(w), 14);
        w.optSync[1]->click();
        EXPECT_FALSE(Editor().chkTempoDetect->isChecked());
        ASSERT_EQ(Next(w), 9);
        EXPECT_EQ(w.txtTempo1->text(), QStringLiteral("120"));
        // Earlier messages are removed so that refusals holds the answer to the next click alone.
        messages->Clear();
        EXPECT_EQ(Next(w), 9) << "a tempo of 120 and no tapping is refused";
        refusals = MessageTexts();
        w.txtTempo1->setText(QStringLiteral("90"));
        // Setting the text from code does not move the focus, so the handler for leaving the box
        // is called by hand. Without it the editor would keep the old tempo.
        w.txtTempo1_LostFocus(); // the tempo is taken when the box is left
        EXPECT_EQ(Editor().txtTempo->text(), QStringLiteral("90"));
        EXPECT_EQ(Next(w), 10) << "Auto Detect is off for notation";
        EXPECT_EQ(Next(w), 11);
        EXPECT_EQ(Next(w), 12);
        w.cmdNav_Click(kFinish);
    };

    main->mnuNew_Click();

    EXPECT_EQ(refusals, QStringList{wizard::wizard_messages::TapTheTempo()});
    EXPECT_EQ(NumFiles, 1);
    EXPECT_EQ(OutputThreshold, 14) << "notation with one known instrument";
    EXPECT_EQ(TempoDetect, 0);
    EXPECT_EQ(Tempo, 90);
    EXPECT_EQ(PitchMode, 2);
    EXPECT_EQ(Patch[0], 40);
    EXPECT_EQ(bridge.begun.size(), 1);
}

// The forward path is 4, 15, 7, 14, 11, 12. The test then goes back to step 15 and forward again,
// to show that a second pass still ends in drum recognition.
TEST_F(WizardRun, DrumRecognitionChoosesADrumKit) {
    files->Choose(song);
    QString caption;
    script = [&](FrmWizard& w) {
        Next(w);
        ASSERT_EQ(Next(w), 15);
        w.optFilter[3]->click();
        EXPECT_TRUE(Editor().optBeatDetect[1]->isChecked());
        EXPECT_TRUE(Editor().optFilter[1]->isChecked());
        EXPECT_TRUE(w.optFilter1[0]->isChecked());
        ASSERT_EQ(Next(w), 7);
        caption = w.windowTitle();
        EXPECT_EQ(w.fraPatchMap->title(), QStringLiteral("Select Drum Kit"));
        EXPECT_FALSE(w.cmdDrumKitEdit->isHidden());
        EXPECT_TRUE(w.cmdPatchMapEdit->isHidden());
        EXPECT_EQ(w.txtPatchMap->text(), Editor().txtPatchMap->text());
        // This comes before Next because the question is raised while the step is being left.
        ConfirmExampleEnsemble();
        EXPECT_EQ(Next(w), 14);
        EXPECT_EQ(Next(w), 11);
        EXPECT_EQ(Next(w), 12);
        // Back returns over the same steps.
        w.cmdNav_Click(kBack);
        EXPECT_EQ(w.CurrentStep(), 11);
        w.cmdNav_Click(kBack);
        EXPECT_EQ(w.CurrentStep(), 14);
        w.cmdNav_Click(kBack);
        EXPECT_EQ(w.CurrentStep(), 7);
        w.cmdNav_Click(kBack);
        EXPECT_EQ(w.CurrentStep(), 15);
        EXPECT_TRUE(w.optFilter[2]->isChecked())
            << "a file source sets the editor's instruments unknown again";
        // Going back to step 15 has reset the choice, so drums are picked again. Without this
        // click Next would not lead to the drum kit on step 7.
        w.optFilter[3]->click();
        Next(w);
        ConfirmExampleEnsemble();
        Next(w);
        Next(w);
        ASSERT_EQ(Next(w), 12);
        w.cmdNav_Click(kFinish);
    };

    main->mnuNew_Click();

    EXPECT_EQ(caption, QStringLiteral("New Project Wizard - Select Drum Kit"));
    EXPECT_EQ(BeatDetect, 1);
    EXPECT_EQ(bridge.begun.size(), 1);
}

// Live input has no file to read or name, so the path is 15, 5, 6, 8, 12, without the steps for
// the audio file, the timing and the MIDI file.
TEST_F(WizardRun, RealTimeModeEmptiesTheAudioListAndStartsTheLivePanel) {
    script = [&](FrmWizard& w) {
        w.optWave[3]->click();
        ASSERT_EQ(Next(w), 15);
        EXPECT_TRUE(w.optFilter[1]->isChecked()) << "live input starts with the instruments known";
        ASSERT_EQ(Next(w), 5);
        EXPECT_TRUE(w.optFilter1[1]->isChecked()) << "live input presets Single";
        ASSERT_EQ(Next(w), 6);
        ASSERT_EQ(Next(w), 8);
        ASSERT_EQ(Next(w), 12);
        EXPECT_EQ(w.cboAudioFile->count(), 0);
        w.cmdNav_Click(kFinish);
    };

    main->mnuNew_Click();

    EXPECT_TRUE(files->Asks().empty()) << "no audio file is asked for";
    EXPECT_EQ(NumFiles, 0);
    EXPECT_EQ(SettingsApplied, -1);
    // The live panel has to be the last window shown, which places it after the wizard has closed.
    EXPECT_EQ(modal->Shown().last(), QStringLiteral("frmLive"));
    EXPECT_EQ(bridge.begun.size(), 1);
}

// Cancel asks for confirmation. The script answers No and then Yes, and the wizard must stay on
// its step after the first and close after the second.
TEST_F(WizardRun, CancelLeavesTheEmptyProjectAndConvertsNothing) {
    files->Choose(song);
    script = [&](FrmWizard& w) {
        ASSERT_EQ(Next(w), 4);
        ASSERT_EQ(Next(w), 15);
        messages->Answer(nw::MsgAnswer::No);
        w.cmdNav_Click(kCancel);
        EXPECT_TRUE(w.Loaded()) << "No keeps the wizard";
        EXPECT_EQ(w.CurrentStep(), 15);
        messages->Answer(nw::MsgAnswer::Yes);
        w.cmdNav_Click(kCancel);
        EXPECT_FALSE(w.Loaded());
    };

    main->mnuNew_Click();

    // The count is an ASSERT because the lines below index the list.
    ASSERT_EQ(messages->Shown().size(), 2u);
    EXPECT_EQ(messages->Shown()[0].text, wizard::wizard_messages::CancelWizard());
    EXPECT_EQ(messages->Shown()[0].DefaultAnswer(), nw::MsgAnswer::No);
    EXPECT_EQ(NumFiles, 0);
    EXPECT_EQ(AudioValid, 0);
    EXPECT_EQ(SettingsApplied, 0);
    EXPECT_EQ(WizardMode, 0);
    EXPECT_FALSE(main->mnuProject->isEnabled()) << "Edit Project waits for a project";
    EXPECT_TRUE(bridge.begun.isEmpty());
    EXPECT_EQ(forms::Forms().Get<forms::frmProperties>(), nullptr);
}

TEST_F(WizardRun, TheAudioStepChecksTheLevelOffTheWindowsThreadWhileTheWizardPaints) {
    // The editor gets a plain pointer to this checker, so it is declared first and lives until the
    // editor is gone at the end of mnuNew_Click.
    editortest::HeldLevelChecker held;
    // This replaces the editor that SetUp bound, and it must happen before New creates one.
    forms::Forms().Bind<forms::frmProperties>(
        [&held](QWidget* owner) { return new project_editor::frmProperties(owner, &held); });
    files->Choose(song);
    // The watch needs the wizard's window, so the script makes it, but the test holds it so that
    // what it saw can be read after the wizard closes. Being declared after held, it is destroyed
    // before it.
    std::unique_ptr<editortest::HeldCheckWatch> watch;
    script = [&](FrmWizard& w) {
        // On screen and the active window, as the program shows it.
        w.show();
        QApplication::setActiveWindow(&w);
        // The watch is in place before Next, because entering step 4 adds the file and starts the
        // level check.
        watch = std::make_unique<editortest::HeldCheckWatch>(held, &w);
        ASSERT_EQ(Next(w), 4);
        EXPECT_EQ(w.cboAudioFile->count(), 1);
        EXPECT_EQ(watch->seen.parent, &w)
            << "the progress window opens over the wizard, not the hidden editor";
        messages->Answer(nw::MsgAnswer::Yes);
        w.cmdNav_Click(kCancel);
    };

    main->mnuNew_Click();

    ASSERT_TRUE(watch);
    EXPECT_FALSE(held.ranOnWindowThread);
    EXPECT_EQ(held.checks, 1);
    EXPECT_TRUE(watch->seen.window);
    EXPECT_TRUE(watch->seen.modal);
    EXPECT_EQ(watch->seen.percent, 50);
    EXPECT_TRUE(watch->seen.painted) << "the wizard paints while the check runs";
    EXPECT_TRUE(watch->seen.stayedOpen);
    EXPECT_EQ(MessageTexts(), QStringList{wizard::wizard_messages::CancelWizard()})
        << "an audible recording draws no warning";
    EXPECT_EQ(forms::Forms().Get<forms::frmProperties>(), nullptr);
}

TEST_F(WizardRun, AnEmptiedAudioListIsRefusedAtTheAudioStep) {
    // The file dialog is dismissed when step 4 appears, which leaves the list empty. The next
    // click on Next must then stay on 4.
    files->Cancel();
    script = [&](FrmWizard& w) {
        ASSERT_EQ(Next(w), 4);
        EXPECT_EQ(Next(w), 4);
        messages->Answer(nw::MsgAnswer::Yes);
        w.cmdNav_Click(kCancel);
    };

    main->mnuNew_Click();

    ASSERT_FALSE(messages->Shown().empty());
    // The refusal is the first message. The question about cancelling follows it, so the whole
    // list is not compared.
    EXPECT_EQ(messages->Shown().front().text, wizard::wizard_messages::NoAudio());
    EXPECT_TRUE(bridge.begun.isEmpty());
}

TEST_F(WizardRun, BuildingAScoreStartsAtTheMasterFileWithRecordDirectAndSingle) {
    // Both globals are set before New is chosen, since the wizard reads them as it loads and then
    // opens on step 17 instead of step 1.
    ResultsAction = 5;
    NextMasterFile = Root() + QStringLiteral("master.mid");
    script = [&](FrmWizard& w) {
        EXPECT_EQ(w.CurrentStep(), 17);
        EXPECT_EQ(w.windowTitle(), QStringLiteral("New Project Wizard - Select Master File"));
        EXPECT_TRUE(w.optWave[0]->isChecked());
        EXPECT_TRUE(w.optFilter1[1]->isChecked());
        EXPECT_EQ(MasterFile, NextMasterFile) << "taken before the editor loads";
        w.cmdNav_Click(kBack);
        EXPECT_EQ(w.CurrentStep(), 1);
        messages->Answer(nw::MsgAnswer::Yes);
        w.cmdNav_Click(kCancel);
    };

    main->mnuNew_Click();

    EXPECT_TRUE(bridge.begun.isEmpty());
}

// ---- The recorder and CD paths ---------------------------------------------------

TEST_F(WizardRun, ARecordingWithoutAMasterFileIsTheProjectsAudioAndIsConverted) {
    FakeInput();
    const QString take = Root() + QStringLiteral("music/my take.wav");
    QList<int> path;
    script = [&](FrmWizard& w) {
        w.optWave[0]->click();
        ASSERT_EQ(Next(w), 17);
        ASSERT_NE(forms::Forms().Get<forms::frmRecord>(), nullptr) << "the recorder loads hidden";
        EXPECT_EQ(w.Pages().MasterFileText(), wizard::kNoMasterFile);
        ASSERT_EQ(Next(w), 2) << "no master file: the metronome comes first";
        // The tempo typed at the metronome is followed to the end: the project must have 150 after
        // Finish.
        w.Pages().txtTempo->setText(QStringLiteral("150"));
        ASSERT_EQ(Next(w), 3);
        EXPECT_EQ(Next(w), 3) << "nothing recorded yet";
        // The refusal from trying to go on without a take is cleared away before the recording
        // starts.
        messages->Clear();
        RecordAndSave(w, take);
        Shot(w);
        ASSERT_EQ(Next(w), 15);
        EXPECT_EQ(forms::Forms().Get<forms::frmRecord>(), nullptr)
            << "the branch's end releases the recorder";
        EXPECT_EQ(Editor().txtWaveFile, take);
        ASSERT_EQ(w.cboAudioFile->count(), 1) << "the take reaches the wizard's list";
        EXPECT_EQ(w.cboAudioFile->currentText(), Editor().cboAudioFile->currentText());
        path = NextToTheEnd(w);
        ASSERT_EQ(w.CurrentStep(), wizard::kFinalStep);
        ASSERT_EQ(w.cboMidiFile->count(), 1);
        w.cmdNav_Click(kFinish);
        EXPECT_FALSE(w.Loaded());
    };

    main->mnuNew_Click();

    // Steps 14 and 9, which ask for the timing and the tempo of a file, are absent because the
    // recording was made to the metronome.
    EXPECT_EQ(path, (QList<int>{5, 6, 8, 10, 11, 12})) << "a recording: one known instrument, timing set";
    EXPECT_EQ(NumFiles, 1);
    EXPECT_EQ(AudioFiles.value(1), take);
    EXPECT_EQ(MidiFiles.value(1), Root() + QStringLiteral("music/my take.mid"));
    EXPECT_EQ(Tempo, 150) << "the metronome's tempo is the project's";
    EXPECT_TRUE(MasterFile.isEmpty());
    EXPECT_NE(AudioValid, 0);
    ASSERT_EQ(bridge.begun.size(), 1) << "the main window converts the take at once";
}

// This source skips the master file and the metronome, steps 17 and 2, and goes from the first
// step to 3.
TEST_F(WizardRun, ATapeRecordingGoesStraightToTheRecorderAndIsConverted) {
    FakeInput();
    const QString take = Root() + QStringLiteral("tape.wav");
    QList<int> path;
    script = [&](FrmWizard& w) {
        w.optWave[1]->click();
        ASSERT_EQ(Next(w), 3);
        EXPECT_FALSE(w.Pages().cmdCDPlayer->isHidden()) << "recording other media offers the CD player";
        RecordAndSave(w, take);
        messages->Clear();
        ASSERT_EQ(Next(w), 15);
        ASSERT_EQ(w.cboAudioFile->count(), 1);
        EXPECT_TRUE(w.optFilter[0]->isChecked()) << "instruments start unknown for other media";
        path = NextToTheEnd(w);
        ASSERT_EQ(w.CurrentStep(), wizard::kFinalStep);
        // One step back and forward again from the final step must leave the project ready to
        // finish.
        w.cmdNav_Click(kBack);
        EXPECT_EQ(w.CurrentStep(), 11);
        Next(w);
        w.cmdNav_Click(kFinish);
    };

    main->mnuNew_Click();

    ASSERT_FALSE(path.isEmpty());
    EXPECT_EQ(path.front(), 16) << "unknown instruments are assigned one patch";
    EXPECT_EQ(path.back(), 12);
    EXPECT_EQ(NumFiles, 1);
    EXPECT_EQ(AudioFiles.value(1), take);
    EXPECT_EQ(bridge.begun.size(), 1);
}

TEST_F(WizardRun, ATrackTransferredFromACdIsTheProjectsAudioAndIsConverted) {
    InsertDisc({2.0, 3.0});
    const QString target = Root() + QStringLiteral("Track02.wav");
    QList<int> path;
    script = [&](FrmWizard& w) {
        w.optWave[4]->click();
        ASSERT_EQ(Next(w), 13);
        wizard::SourcePages& pages = w.Pages();
        // The disc is read while the event loop runs, so the test waits until the list is enabled
        // and has both tracks. A wait ends as soon as its condition holds; kWaitMs is just the
        // upper limit.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return pages.lstTracks->isEnabled() && pages.lstTracks->count() >= 2; }, kWaitMs));
        // Rows count from 0, so row 1 is the second track, the one saved as Track02.wav.
        pages.lstTracks->setCurrentRow(1);
        ASSERT_TRUE(QTest::qWaitFor([&] { return pages.CdTransferEnabled(); }, kWaitMs));
        Shot(w);
        files->Choose(target);
        pages.cmdRip->click();
        // The transfer goes on after the click returns, so its end is taken from the status text.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return pages.CdStatusText() == QStringLiteral("Completed Transfer"); }, kWaitMs));
        Shot(w);
        EXPECT_EQ(pages.lblFileNameCD->text(), QStringLiteral("Track02"));
        messages->Clear();
        ASSERT_EQ(Next(w), 15);
        EXPECT_EQ(forms::Forms().Get<forms::frmCD>(), nullptr) << "leaving the step releases the CD window";
        ASSERT_EQ(w.cboAudioFile->count(), 1) << "the track reaches the wizard's list";
        EXPECT_EQ(w.cboAudioFile->currentText(), Editor().cboAudioFile->currentText());
        path = NextToTheEnd(w);
        ASSERT_EQ(w.CurrentStep(), wizard::kFinalStep);
        w.cmdNav_Click(kFinish);
    };

    main->mnuNew_Click();

    ASSERT_FALSE(path.isEmpty());
    EXPECT_EQ(path.back(), 12);
    EXPECT_EQ(NumFiles, 1);
    EXPECT_EQ(AudioFiles.value(1), target);
    EXPECT_EQ(TempoDetect, 1);
    EXPECT_EQ(bridge.begun.size(), 1);
}

TEST_F(WizardRun, BuildingAScoreRecordsOverTheMasterFileAndConvertsWithIt) {
    FakeInput();
    const QString master = Root() + QStringLiteral("music/score.mid");
    QDir().mkpath(Root() + QStringLiteral("music"));
    // A MIDI tempo is given in microseconds for a quarter note: 60,000,000 / 600,000 = 100 beats a
    // minute, the Tempo expected after Finish.
    coretest::writeFile(master, recordertest::MasterFixture(600000, 3, 2, -3, 1));
    ResultsAction = 5;
    NextMasterFile = master;
    const QString take = Root() + QStringLiteral("music/second part.wav");
    QList<int> path;
    script = [&](FrmWizard& w) {
        ASSERT_EQ(w.CurrentStep(), 17);
        EXPECT_EQ(w.Pages().txtMasterFile->text(), QStringLiteral("score"));
        EXPECT_FALSE(w.Pages().lblKey->isHidden());
        ASSERT_EQ(Next(w), 3) << "with a master file the metronome follows it";
        // Back from the recorder must return to 17 and not to the metronome on step 2, which the
        // way forward left out.
        w.cmdNav_Click(kBack);
        ASSERT_EQ(w.CurrentStep(), 17);
        ASSERT_EQ(Next(w), 3);
        RecordAndSave(w, take);
        messages->Clear();
        ASSERT_EQ(Next(w), 15);
        path = NextToTheEnd(w);
        ASSERT_EQ(w.CurrentStep(), wizard::kFinalStep);
        w.cmdNav_Click(kFinish);
    };

    main->mnuNew_Click();

    EXPECT_EQ(path, (QList<int>{5, 6, 8, 10, 11, 12}));
    EXPECT_EQ(AudioFiles.value(1), take);
    EXPECT_EQ(MasterFile, master);
    EXPECT_EQ(Tempo, 100) << "the master file's tempo";
    // A single-part build merges nothing into a master file: there the take
    // keeps its own MIDI file, and both builds convert it.
    EXPECT_EQ(MidiFiles.value(1),
              NW_EDITION_TUTTORA ? master : Root() + QStringLiteral("music/second part.mid"));
    EXPECT_EQ(bridge.begun.size(), 1u);
    for (const auto& message : messages->Shown())
        EXPECT_FALSE(message.text.contains(QStringLiteral("cannot"))) << message.text.toStdString();
}

// The whole way on the real engine: a recording of one instrument, the
// wizard's defaults, and the MIDI file the conversion writes.
class WizardEndToEnd : public ConversionTest {
  protected:
    void SetUp() override {
        ConversionTest::SetUp();
        UseOwnRuntimeFolder();
        binDir_ = QString::fromLocal8Bit(qgetenv("NW_BIN_DIR"));
        // A fatal failure in SetUp makes the test framework skip the test body, so no conversion
        // is tried without the engine's folder. TearDown still runs.
        ASSERT_FALSE(binDir_.isEmpty());
        app::BindProgramForms();
    }
    void TearDown() override {
        qunsetenv("XDG_RUNTIME_DIR");
        ConversionTest::TearDown();
    }
    QString binDir_;
};

TEST_F(WizardEndToEnd, OneInstrumentWithTheDefaultsConvertsIntoAMidiFile) {
    LoadedEngineBridge bridge({binDir_});
    // The installed bridge is a local of this test, so the previous one must be put back before it
    // goes out of scope. The checks in between are EXPECT and not ASSERT, because an early return
    // would leave a pointer to a destroyed bridge installed.
    EngineBridge* previous = InstallBridge(&bridge);
    auto main = LoadMainWindow(SettingsPath());
    const QString take = Root() + QStringLiteral("flute take.wav");
    WriteMelodyWav(take, {67, 69, 71, 72, 74}, 0.4);
    files->Choose(take);
    LetProgressWindowsRun();
    int finalStep = 0;
    // The eight Next clicks lead through 4, 15, 5, 6, 8, 14, 11 and 12. The steps are not checked
    // one by one; finalStep shows whether the clicks and the steps still match.
    modal->On(QStringLiteral("frmWizard"), [&](QDialog& window) {
        auto& w = dynamic_cast<FrmWizard&>(window);
        w.cmdNav_Click(kNext); // the audio file
        w.cmdNav_Click(kNext); // what instruments
        w.optFilter[1]->click();
        w.cmdNav_Click(kNext); // how many
        w.optFilter1[1]->click();
        w.cmdNav_Click(kNext); // which instrument: the first on the list
        w.cmdNav_Click(kNext); // polyphony
        w.cmdNav_Click(kNext); // timing
        w.cmdNav_Click(kNext); // the MIDI file
        w.cmdNav_Click(kNext);
        finalStep = w.CurrentStep();
        w.cmdNav_Click(kFinish);
        return window.result();
    });
    messages->Clear();

    main->mnuNew_Click();

    EXPECT_EQ(finalStep, 12);
    // The text after the check is evaluated only when the check fails, and then the list has a
    // first message to print.
    EXPECT_TRUE(messages->Shown().empty()) << messages->Shown().front().text.toStdString();
    EXPECT_TRUE(modal->Shown().contains(QStringLiteral("frmStatus")));
    EXPECT_TRUE(HoldsNotes(Root() + QStringLiteral("flute take.mid")));
    EXPECT_EQ(main->StatusText(), QStringLiteral("Finished"));
    InstallBridge(previous);
}

} // namespace
