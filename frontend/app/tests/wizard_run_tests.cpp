// The New Project Wizard through the program's forms: the main window's New
// command opens it, each path is walked with the real project editor hidden
// behind it, Finish applies the settings and the main window starts the
// conversion on a scripted bridge (or, end to end, on the real engine).
#include "app/bind_forms.h"
#include "core/global_state.h"
#include "forms/project_editor.h"
#include "forms/registry.h"
#include "shell/frm_main.h"
#include "shell/tests/main_window_support.h"
#include "testing/conversion_test_support.h"
#include "wizard/frm_wizard.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QEventLoop>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QToolButton>
#include <functional>

using namespace Global;
using wizard::FrmWizard;

namespace {

constexpr int kNext = 3;
constexpr int kBack = 2;
constexpr int kCancel = 1;
constexpr int kFinish = 4;

class WizardRun : public ConversionTest {
  protected:
    void SetUp() override {
        ConversionTest::SetUp();
        app::BindProgramForms();
        main = LoadMainWindow(SettingsPath());
        modal->On(QStringLiteral("frmWizard"), [this](QDialog& window) {
            auto& wizard = dynamic_cast<FrmWizard&>(window);
            if (script) script(wizard);
            return window.result();
        });
        messages->Clear();
        song = Root() + QStringLiteral("song.wav");
        WriteMelodyWav(song, {60, 62, 64, 65}, 0.3);
    }
    void TearDown() override {
        main.reset();
        ConversionTest::TearDown();
    }

    forms::frmProperties& Editor() { return *forms::Forms().Get<forms::frmProperties>(); }

    // Next, and the step it led to.
    static int Next(FrmWizard& wizard) {
        wizard.cmdNav_Click(kNext);
        return wizard.CurrentStep();
    }

    QStringList MessageTexts() const {
        QStringList texts;
        for (const nw::Message& message : messages->Shown())
            texts << message.text;
        return texts;
    }

    // Step 7 asks whether the example ensemble is meant while the editor names it.
    void ConfirmExampleEnsemble() {
        if (Editor().txtPatchMap->text() == QStringLiteral("Example - Piano and Organ"))
            messages->Answer(nw::MsgAnswer::Yes);
    }

    ScriptedBridge bridge;
    MainWindowPtr main;
    std::function<void(FrmWizard&)> script;
    QString song;
};

TEST_F(WizardRun, AnAudioFileWithUnknownInstrumentsIsAppliedAndConverted) {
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
        EXPECT_FALSE(main->mnuProject->isEnabled()) << "no Edit Project while the wizard runs";
        w.cmdNav_Click(kFinish);
        EXPECT_FALSE(w.Loaded());
    };

    main->mnuNew_Click();

    EXPECT_EQ(captions, (QStringList{QStringLiteral("New Project Wizard - Obtain Audio"),
                                     QStringLiteral("New Project Wizard - Select Audio File")}));
    EXPECT_EQ(MessageTexts(), QStringList{wizard::wizard_messages::InstrumentsUnknown()});
    EXPECT_EQ(NumFiles, 1);
    EXPECT_EQ(AudioFiles.value(1), song);
    EXPECT_EQ(MidiFiles.value(1), Root() + QStringLiteral("song.mid"));
    EXPECT_EQ(BeatDetect, 0);
    EXPECT_EQ(TempoDetect, 1) << "Easy timing detects the tempo";
    EXPECT_EQ(SettingsApplied, -1);
    EXPECT_EQ(WizardMode, 0);
    EXPECT_TRUE(main->mnuProject->isEnabled());
    EXPECT_TRUE(main->Button(5)->isEnabled());
    EXPECT_EQ(bridge.begun.size(), 1) << "the main window converts at once";
    EXPECT_EQ(forms::Forms().Get<forms::frmProperties>(), nullptr) << "the hidden editor is gone";
}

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
        ASSERT_GE(violin, 0);
        w.cboFilter->setCurrentIndex(violin);
        EXPECT_EQ(TempPatch[0], 40);
        EXPECT_EQ(w.cboMidiPatch1->currentIndex(), violin) << "the playback patch follows the instrument";
        EXPECT_EQ(Editor().cboMidiPatch->currentIndex(), violin);
        EXPECT_EQ(TempActive[0], 1);
        EXPECT_EQ(TempActive[1], 0);
        ASSERT_EQ(Next(w), 8);
        w.txtPitchMode->setText(QStringLiteral("200"));
        EXPECT_EQ(w.txtPitchMode->text(), QStringLiteral("128")) << "the editor's limits apply at once";
        w.txtPitchMode->setText(QStringLiteral("2"));
        EXPECT_EQ(TempPoly[0], 2);
        ASSERT_EQ(Next(w), 14);
        w.optSync[1]->click();
        EXPECT_FALSE(Editor().chkTempoDetect->isChecked());
        ASSERT_EQ(Next(w), 9);
        EXPECT_EQ(w.txtTempo1->text(), QStringLiteral("120"));
        messages->Clear();
        EXPECT_EQ(Next(w), 9) << "a tempo of 120 and no tapping is refused";
        refusals = MessageTexts();
        w.txtTempo1->setText(QStringLiteral("90"));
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
    EXPECT_EQ(modal->Shown().last(), QStringLiteral("frmLive"));
    EXPECT_EQ(bridge.begun.size(), 1);
}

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

TEST_F(WizardRun, AnEmptiedAudioListIsRefusedAtTheAudioStep) {
    files->Cancel();
    script = [&](FrmWizard& w) {
        ASSERT_EQ(Next(w), 4);
        EXPECT_EQ(Next(w), 4);
        messages->Answer(nw::MsgAnswer::Yes);
        w.cmdNav_Click(kCancel);
    };

    main->mnuNew_Click();

    ASSERT_FALSE(messages->Shown().empty());
    EXPECT_EQ(messages->Shown().front().text, wizard::wizard_messages::NoAudio());
    EXPECT_TRUE(bridge.begun.isEmpty());
}

TEST_F(WizardRun, BuildingAScoreStartsAtTheMasterFileWithRecordDirectAndSingle) {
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

// The whole way on the real engine: a recording of one instrument, the
// wizard's defaults, and the MIDI file the conversion writes.
class WizardEndToEnd : public ConversionTest {
  protected:
    void SetUp() override {
        ConversionTest::SetUp();
        UseOwnRuntimeFolder();
        binDir_ = QString::fromLocal8Bit(qgetenv("NW_BIN_DIR"));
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
    EngineBridge* previous = InstallBridge(&bridge);
    auto main = LoadMainWindow(SettingsPath());
    const QString take = Root() + QStringLiteral("flute take.wav");
    WriteMelodyWav(take, {67, 69, 71, 72, 74}, 0.4);
    files->Choose(take);
    modal->On(QStringLiteral("frmStatus"), [](QDialog& window) {
        QEventLoop loop;
        QObject::connect(&window, &QDialog::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        loop.exec();
        return window.result();
    });
    int finalStep = 0;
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
    EXPECT_TRUE(messages->Shown().empty()) << messages->Shown().front().text.toStdString();
    EXPECT_TRUE(modal->Shown().contains(QStringLiteral("frmStatus")));
    EXPECT_TRUE(HoldsNotes(Root() + QStringLiteral("flute take.mid")));
    EXPECT_EQ(main->StatusText(), QStringLiteral("Finished"));
    InstallBridge(previous);
}

} // namespace
