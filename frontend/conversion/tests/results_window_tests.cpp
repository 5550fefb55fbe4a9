// The results window: the MIDI file and the estimates it shows, its six next
// steps, the constrain question, the score-building hand-over, and closing
// without a choice.
#include "testing/conversion_test_support.h"

#include "conversion/frm_results.h"
#include "core/global_state.h"
#include "testing/fake_main_window.h"
#include "testing/stand_ins.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <functional>

using namespace Global;

namespace {

// Gives a test a bound fake main window, a factory for the results window and a one-file project
// with known estimates. The estimates are globals, so SetUp sets them afresh; a test changes those
// it needs and then calls Window().
class ResultsWindow : public ConversionTest {
  protected:
    void SetUp() override {
        ConversionTest::SetUp();
        main = &FakeMainWindow::BindAndLoad();
        forms::Forms().Bind<forms::frmResults>([](QWidget* owner) { return new frmResults(owner); });
        UseProject({Root() + QStringLiteral("take.wav")});
        KeySignature = 2;
        MajorMinor = 0;
        // 1200 * log2(445 / 440) is about 19.6, hence the "+20 cents" expected on the tuning
        // label.
        ReferencePitch = 445;
        // 120.5 must show as "120 bpm", so rounding the half up to 121 would fail the first test.
        Tempo = 120.5f;
        TimeSignatureNumerator = 6;
        // The denominator is held as a power of two: 3 means 2^3 = 8, shown as "6 / 8".
        TimeSignatureDenominator = 3;
        BeatDetect = 0;
        Constrain = 0;
        // Cleared last, so that the counts in the tests start after the setup.
        messages->Clear();
    }

    // A fresh results window, loaded through the registry as the driver loads it.
    static frmResults* Window() {
        // Releasing first makes Load build a window from the globals as they stand now. Set the
        // globals before this call, and do not go on using a pointer from an earlier one.
        forms::Forms().Release<forms::frmResults>();
        return dynamic_cast<frmResults*>(forms::Forms().Load<forms::frmResults>());
    }

    FakeMainWindow* main = nullptr;
};

TEST_F(ResultsWindow, ShowsTheMidiFileAndTheEstimates) {
    auto window = Window();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Conversion Results"));
    EXPECT_EQ(window->txtFile->text(), Root() + QStringLiteral("take.mid"));
    EXPECT_TRUE(window->txtFile->isReadOnly());
    EXPECT_EQ(window->lblKey1->text(), QStringLiteral("D major (2 sharps)"));
    EXPECT_EQ(window->lblTuning1->text(), QStringLiteral("+20 cents"));
    EXPECT_EQ(window->lblTempo1->text(), QStringLiteral("120 bpm"));
    EXPECT_EQ(window->lblMeter1->text(), QStringLiteral("6 / 8"));
    EXPECT_TRUE(window->optAction[0]->isChecked());
    EXPECT_TRUE(window->cmdClose->isDefault());
    EXPECT_EQ(window->optAction[5]->text(),
              QStringLiteral("&Build a score by adding another track to this MIDI file"));
    // The registry must hold this very object, because the test of closing unloads the window
    // through Get.
    EXPECT_EQ(forms::Forms().Get<forms::frmResults>(), window);
}

TEST_F(ResultsWindow, ADrumsOnlyProjectHidesKeyAndTuningAndNoKeyHidesItsCaption) {
    BeatDetect = 1;
    auto drums = Window();
    // isHidden tells whether the label itself was hidden, so it works without the window being on
    // screen, where isVisible would be false for every label.
    EXPECT_TRUE(drums->lblKey->isHidden());
    EXPECT_TRUE(drums->lblKey1->isHidden());
    EXPECT_TRUE(drums->lblTuning->isHidden());
    EXPECT_TRUE(drums->lblTuning1->isHidden());
    EXPECT_FALSE(drums->lblTempo1->isHidden());

    BeatDetect = 0;
    // A key has at most seven sharps or flats; 8 stands for no key. Only the key row goes then,
    // and the tuning stays.
    KeySignature = 8;
    auto noKey = Window();
    EXPECT_TRUE(noKey->lblKey->isHidden());
    EXPECT_EQ(noKey->lblKey1->text(), QString());
    EXPECT_FALSE(noKey->lblTuning->isHidden());
}

TEST_F(ResultsWindow, HiddenRowsLeaveNoGapAndALongPathShowsItsFileName) {
    // The baseline is the key row's height in a window that shows every row. It is kept as a
    // number because the next Window() call releases this window.
    const int firstRow = Window()->lblKey1->y();
    BeatDetect = 1;
    auto drums = Window();
    // With key and tuning both hidden, the tempo is the first row left and must move up to the
    // key's place.
    EXPECT_EQ(drums->lblTempo->y(), firstRow);
    EXPECT_EQ(drums->lblTempo1->y(), firstRow);
    EXPECT_GT(drums->lblMeter1->y(), firstRow);

    BeatDetect = 0;
    KeySignature = 8;
    auto noKey = Window();
    EXPECT_TRUE(noKey->lblKey1->isHidden());
    // Here only the key is hidden, so the tuning takes the first row instead of the tempo.
    EXPECT_EQ(noKey->lblTuning1->y(), firstRow);

    // Sixty extra letters make the path long. The text must stay whole; the cursor at its end is
    // what scrolls the file name into view.
    const QString folder = Root() + QString(60, QLatin1Char('f')) + QStringLiteral("/");
    UseProject({folder + QStringLiteral("take.wav")});
    auto longPath = Window();
    EXPECT_EQ(longPath->txtFile->text(), folder + QStringLiteral("take.mid"));
    EXPECT_EQ(longPath->txtFile->cursorPosition(), longPath->txtFile->text().size()) << "the end is in view";
}

TEST_F(ResultsWindow, ConvertAgainClosesAtOnceAfterTheConstrainQuestion) {
    auto window = Window();
    // The answer is set before the click, because the question is asked and answered while the
    // click is handled.
    messages->Answer(nw::MsgAnswer::Yes);
    window->optAction[2]->click();
    EXPECT_TRUE(window->ClosedByChoice());
    EXPECT_EQ(ResultsAction, 2);
    ASSERT_EQ(messages->Shown().size(), 1u);
    EXPECT_EQ(
        messages->Shown().front().text,
        QStringLiteral("Do you want to constrain the notes to the specified key of D major (2 sharps)?"));
    EXPECT_EQ(messages->Shown().front().title, QStringLiteral("Converter"));
    EXPECT_EQ(Constrain, 1);

    // Already constrained, or no key: no question.
    messages->Clear();
    // Constrain is still 1 from the Yes above, which alone must suppress the question, as the key
    // is still D major.
    auto again = Window();
    again->optAction_Click(2);
    EXPECT_TRUE(messages->Shown().empty());
    // Back to 0, so that only the missing key can be the reason for no question.
    Constrain = 0;
    KeySignature = 8;
    auto noKey = Window();
    noKey->optAction_Click(2);
    EXPECT_TRUE(messages->Shown().empty());
    EXPECT_EQ(Constrain, 0);
}

TEST_F(ResultsWindow, BuildingAScoreHandsTheNewFileOverAsTheNextMaster) {
    // The first part's patch must arrive in LastPatch as the window closes; 41 is simply a value
    // to recognise.
    Patch[0] = 41;
    auto window = Window();
    window->optAction_Click(5);
    EXPECT_TRUE(window->ClosedByChoice());
    EXPECT_EQ(ResultsAction, 5);
    EXPECT_EQ(NextMasterFile, Root() + QStringLiteral("take.mid"));
    EXPECT_EQ(LastPatch, 41);
}

TEST_F(ResultsWindow, TheOtherStepsRunAtOnceAndKeepTheWindowOpen) {
    // The editor must be set before step 1 is clicked, since that step starts this program.
    MidiEditor = MakeProgram(QStringLiteral("notation"));
    auto window = Window();

    window->optAction[1]->click();
    EXPECT_EQ(EditMidiFile, Root() + QStringLiteral("take.mid"));
    ASSERT_EQ(desktop->started.size(), 1u);
    EXPECT_EQ(desktop->started.front().program, MidiEditor);

    window->optAction_Click(0);
    EXPECT_EQ(main->players, 1);
    window->optAction_Click(3);
    EXPECT_EQ(main->projectEditors, 1);
    // Cancelling ends the save dialog without a file name; the step still counts as the selected
    // one below.
    files->Cancel();
    window->optAction_Click(4);
    ASSERT_EQ(files->Asks().size(), 1u);
    EXPECT_EQ(files->Asks().front().request.title, QStringLiteral("Save Project As"));

    EXPECT_FALSE(window->ClosedByChoice());
    EXPECT_EQ(window->result(), 0);
    // Steps 1, 0, 3 and 4 ran in turn in one open window, so the selection is the last of them
    // while result() is still 0.
    EXPECT_EQ(window->SelectedAction(), 4);
}

TEST_F(ResultsWindow, AdjustRunsTheProjectCommandAndShowsTheNewEstimates) {
    // The hook plays the part of an edit made in the project command. The label can only read 90
    // if the window reads the globals again afterwards.
    main->onProject = [] { Tempo = 90; };
    auto window = Window();
    window->cmdAdjust->click();
    EXPECT_EQ(window->lblTempo1->text(), QStringLiteral("90 bpm"));
}

TEST_F(ResultsWindow, ClosingWithoutAChoiceLeavesNoNextStep) {
    // A leftover step from an earlier window, which closing without a choice must reset to 0.
    ResultsAction = 5;
    auto window = Window();
    // setChecked emits no clicked signal, so step 2 is selected without being run. Were the
    // closing to take it as a choice, the constrain question would appear in the messages.
    window->optAction[2]->setChecked(true);
    // reject is virtual, so the call through QDialog still reaches an override in the window.
    static_cast<QDialog*>(window)->reject();
    EXPECT_FALSE(window->ClosedByChoice());
    EXPECT_EQ(ResultsAction, 0);
    EXPECT_TRUE(messages->Shown().empty());
}

TEST_F(ResultsWindow, EveryWayOfClosingWithoutAChoiceUnloadsIt) {
    struct Case {
        const char* how;
        std::function<void(frmResults&)> close;
        int actionAfter; // ResultsAction was 5
    };
    // The close box and Escape are the user's refusal and reset the step to 0. Unloading from
    // elsewhere is no decision by the user, so the 5 must survive.
    const Case cases[] = {
        {"close box", [](frmResults& w) { w.close(); }, 0},
        {"Escape", [](frmResults& w) { QTest::keyClick(&w, Qt::Key_Escape); }, 0},
        {"another window", [](frmResults&) { forms::Forms().Get<forms::frmResults>()->Unload(); }, 5},
    };
    for (const Case& c : cases) {
        ResultsAction = 5;
        frmResults* window = Window();
        // Shown first, or the isVisible check after closing would hold without proving anything.
        window->show();
        c.close(*window);
        EXPECT_FALSE(window->isVisible()) << c.how;
        EXPECT_FALSE(window->ClosedByChoice()) << c.how;
        // The registry must have let go of the window already, though the object itself is still
        // read in the checks above.
        EXPECT_EQ(forms::Forms().Get<forms::frmResults>(), nullptr) << c.how;
        EXPECT_EQ(ResultsAction, c.actionAfter) << c.how;
    }
    EXPECT_TRUE(messages->Shown().empty());
}

TEST_F(ResultsWindow, LocateShowsTheFileInItsFolder) {
    // A different file is chosen on purpose: the dialog only shows where the file lies, so the
    // text must still name take.mid.
    files->Choose(Root() + QStringLiteral("other.mid"));
    auto window = Window();
    window->cmdLocate->click();
    ASSERT_EQ(files->Asks().size(), 1u);
    const nw::FileDialogRequest& asked = files->Asks().front().request;
    EXPECT_EQ(asked.title, QStringLiteral("Your MIDI File is Located Here"));
    EXPECT_EQ(asked.filter, QStringLiteral("MIDI File (*.mid)|*.mid|All Files (*.*)|*.*"));
    EXPECT_EQ(asked.fileName, QStringLiteral("take.mid"));
    EXPECT_EQ(asked.initialDir, Root());
    EXPECT_EQ(window->txtFile->text(), Root() + QStringLiteral("take.mid")) << "the choice is not used";
}

TEST_F(ResultsWindow, SetupChoosesTheMidiEditor) {
    auto window = Window();
    // No Options dialog is bound yet, so the window asks for the editor with its own file dialog.
    const QString editor = MakeProgram(QStringLiteral("score-editor"));
    files->Choose(editor);
    window->cmdSetMidiEditor->click();
    ASSERT_EQ(files->Asks().size(), 1u);
    EXPECT_EQ(files->Asks().front().request.title, QStringLiteral("Select MIDI Editor"));
    EXPECT_TRUE(files->Asks().front().request.fileMustExist);
    EXPECT_EQ(MidiEditor, editor);

    files->Cancel();
    window->cmdSetMidiEditor_Click();
    EXPECT_EQ(MidiEditor, editor) << "a cancelled choice changes nothing";

    // With the Options dialog in the program, the dialog makes the choice, loaded hidden.
    class Options final : public OptionsNoOps {
      public:
        explicit Options(int& choices) : choices_(choices) {}
        QWidget* Window() override { return nullptr; }
        void cmdMidi_Click() override { ++choices_; }

      private:
        // The count lives in the test, because the dialog object is gone by the time it is
        // checked.
        int& choices_;
    };
    int optionsChoices = 0;
    // Bound only now, after the two file dialogs above; from here on the same button must go to
    // cmdMidi_Click instead.
    forms::Forms().Bind<forms::frmCustomize>([&](QWidget*) { return new Options(optionsChoices); });
    window->cmdSetMidiEditor_Click();
    EXPECT_EQ(optionsChoices, 1);
    // Still the chosen and the cancelled dialog from before: the third call opened none of its
    // own.
    EXPECT_EQ(files->Asks().size(), 2u);
    EXPECT_EQ(forms::Forms().Instance<forms::frmCustomize>(), nullptr) << "released after its choice";
}

} // namespace
