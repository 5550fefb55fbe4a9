// The wizard window over a stand-in project editor: how a step is shown and
// parked, Cancel and the form's end, the audio list's edits, the tapping
// step's stop and dial, and the settings that leaving a step commits.
#include "core/global_state.h"
#include "forms/registry.h"
#include "outside/outside_tools.h"
#include "testing/key_table.h"
#include "testing/shell_test_support.h"
#include "testing/stand_ins.h"
#include "toolkit/dial.h"
#include "toolkit/key_rule.h"
#include "wizard/frm_wizard.h"
#include "wizard/step_texts.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <deque>
#include <map>
#include <memory>

using namespace Global;
using wizard::FrmWizard;

namespace {

// Indexes handed to cmdNav_Click. The tests also use 0 for the help page and 2 for the step back.
constexpr int kNext = 3;
constexpr int kCancel = 1;

// What the stand-in editor was asked, kept beyond its release.
struct EditorLog {
    int audioChanges = 0;
    int browses = 0;
    int stops = 0;
    int extends = 0;
    // Indexed like the option buttons, and counted only when a button goes on, not when its
    // neighbour pushes it off.
    int filterClicks[2] = {0, 0};
    int beatDetectClicks[2] = {0, 0};
    // Written only when an unload goes through, so a refused one leaves the last value.
    bool closingWhileUnloading = false;
    std::deque<QString> browsedFiles; // what the audio file dialog answers, one per opening
};

// The project editor's controls and the procedures the wizard runs, with the
// editor's rules where the wizard relies on them (limits of the boxes, the
// removal of an emptied audio entry).
class StandInEditor final : public ProjectEditorNoOps {
  public:
    // Every control hangs below root_, directly or through a panel, so deleting root_ deletes them
    // all and the raw pointers need no cleanup.
    explicit StandInEditor(std::shared_ptr<EditorLog> log) : log_(std::move(log)), root_(new QWidget) {
        cboAudioFile = List(true);
        cboMidiFile = List(true);
        cboMidiPatch = List(false);
        cboRes = List(false);
        cboRes->addItems(
            {QStringLiteral("Auto Detect"), QStringLiteral("Quarter"), QStringLiteral("Eighth")});
        cboRes->setCurrentIndex(0);
        lblMidiPatch = new QLabel(QStringLiteral("Instrument:"), root_.get());
        lblRes = new QLabel(QStringLiteral("Timing Resolution:"), root_.get());
        lblPatchMap = new QLabel(QStringLiteral("Ensemble Name:"), root_.get());
        cmdPatchMapBrowse = new QPushButton(root_.get());
        txtPatchMap = new QLineEdit(QStringLiteral("Example - Piano and Organ"), root_.get());
        txtPitchMode = new QLineEdit(QStringLiteral("10"), root_.get());
        txtTempo = new QLineEdit(QStringLiteral("120"), root_.get());
        txtStartPoint = new QLineEdit(QStringLiteral("00:00:00"), root_.get());
        txtEndPoint = new QLineEdit(QStringLiteral("00:00:00"), root_.get());
        fraStereo = new QGroupBox(root_.get());
        for (int i = 0; i < 4; ++i)
            optStereo[i] = new QRadioButton(fraStereo);
        optStereo[0]->setChecked(true);
        // Radio buttons exclude each other among siblings of one parent. The two pairs therefore
        // need a panel each; on a shared one, choosing a filter would switch the beat detection
        // choice off.
        auto* beatPanel = new QWidget(root_.get());
        auto* filterPanel = new QWidget(root_.get());
        for (int i = 0; i < 2; ++i) {
            optBeatDetect[i] = new QRadioButton(beatPanel);
            optFilter[i] = new QRadioButton(filterPanel);
            // Connected before the defaults are set below, so building the editor already counts
            // one click for optBeatDetect[0] and one for optFilter[1].
            QObject::connect(optBeatDetect[i], &QRadioButton::toggled, [this, i](bool on) {
                if (on) ++log_->beatDetectClicks[i];
            });
            QObject::connect(optFilter[i], &QRadioButton::toggled, [this, i](bool on) {
                if (on) ++log_->filterClicks[i];
            });
        }
        optBeatDetect[0]->setChecked(true);
        optFilter[1]->setChecked(true);
        chkTempoDetect = new QCheckBox(root_.get());
        chkTempoDetect->setChecked(true);
        chkEntireRange = new QCheckBox(root_.get());
        sldOutputThreshold = new QSlider(root_.get());
        // Thresholds are held as negative numbers. The start value of -5 is what the threshold
        // test expects to find again when nothing was to be set.
        sldOutputThreshold->setRange(-63, 0);
        sldOutputThreshold->setValue(-5);
        sldInputThreshold = new QSlider(root_.get());
        cmdApply = new QPushButton(root_.get());
        cmdPlay = new QPushButton(root_.get());
        cmdStop = new QPushButton(root_.get());
        cmdTempoTapper = new QPushButton(root_.get());
        // Nothing is playing yet: Stop and the tapper stay disabled until cmdPlay_Click swaps them
        // with Play.
        cmdStop->setEnabled(false);
        cmdTempoTapper->setEnabled(false);
    }

    QWidget* Window() override { return nullptr; }

    // The opening is counted before the queue is looked at, so a cancelled dialog counts too. An
    // empty queue plays the cancel and leaves both lists alone.
    void cmdWaveBrowse_Click() override {
        ++log_->browses;
        if (log_->browsedFiles.empty()) return;
        const QString file = log_->browsedFiles.front();
        log_->browsedFiles.pop_front();
        // Read before the item is added, so it is the new entry's index: with one file listed,
        // line is 1 and the entry reads "2. second".
        const int line = cboAudioFile->count();
        cboAudioFile->addItem(QString::number(line + 1) + QStringLiteral(". ") + file);
        cboMidiFile->addItem(QString::number(line + 1) + QStringLiteral(". ") + file);
        cboAudioFile->setCurrentIndex(line);
        cboMidiFile->setCurrentIndex(line);
        AudioValid = -1;
    }
    // Only an emptied text removes anything. The audio and MIDI lists are paired by index, so both
    // lose the same line, and the entries that remain keep the numbers in their texts.
    void cboAudioFile_Change() override {
        ++log_->audioChanges;
        if (cboAudioFile->currentText().isEmpty()) {
            // Must be read before the removal, which changes the current index.
            const int line = cboAudioFile->currentIndex();
            cboAudioFile->removeItem(line);
            cboMidiFile->removeItem(line);
            cboAudioFile->setCurrentIndex(0);
            cboMidiFile->setCurrentIndex(0);
        }
    }
    void txtPitchMode_LostFocus() override { Clamp(txtPitchMode, 1, 128); }
    // KeyAscii is passed by reference, and setting it to 0 is how the key is reported as dropped.
    void txtPitchMode_KeyPress(int& KeyAscii) override {
        if (!nw::KeyPasses(KeyAscii, QStringLiteral("0123456789"))) KeyAscii = 0;
    }
    // A typed 2 becomes 5 and 2000 becomes 1080; the wizard's tempo tests rely on the lower limit.
    void txtTempo_LostFocus() override { Clamp(txtTempo, 5, 1080); }
    void cmdPlay_Click() override {
        cmdPlay->setEnabled(false);
        cmdStop->setEnabled(true);
        cmdTempoTapper->setEnabled(true);
    }
    void cmdStop_Click() override {
        // Counted ahead of the check, so stops tells the number of calls, while a second call in a
        // row changes no control.
        ++log_->stops;
        if (!cmdStop->isEnabled()) return;
        cmdPlay->setEnabled(true);
        cmdStop->setEnabled(false);
        cmdTempoTapper->setEnabled(false);
        // After a tapping, automatic tempo detection is switched off but can be chosen again, even
        // if the timing step had locked it.
        chkTempoDetect->setChecked(false);
        chkTempoDetect->setEnabled(true);
    }
    void ExtendTaps() override { ++log_->extends; }
    void cmdOK_Click() override { Unload(); }

  protected:
    // While WizardMode is set the editor refuses to go, so it must be cleared before the release.
    // WizardClosing is recorded at that very moment because it is back to 0 afterwards.
    void Form_QueryUnload(bool& Cancel, forms::UnloadMode) override {
        if (WizardMode) Cancel = true;
        if (!Cancel) log_->closingWhileUnloading = WizardClosing != 0;
    }

  private:
    QComboBox* List(bool editable) {
        auto* list = new QComboBox(root_.get());
        list->setEditable(editable);
        return list;
    }
    // Text that toInt cannot read, such as an empty box or a number too large for an int, stays as
    // it is; a number outside the limits moves to the nearer one.
    static void Clamp(QLineEdit* box, int low, int high) {
        bool number = false;
        const int value = box->text().toInt(&number);
        if (number) box->setText(QString::number(std::clamp(value, low, high)));
    }

    // Declared before root_ and so destroyed after it: the lambdas on the option buttons can reach
    // the log for as long as the buttons exist.
    std::shared_ptr<EditorLog> log_;
    std::unique_ptr<QWidget> root_;
};

class WizardWindow : public ShellTest {
  protected:
    void SetUp() override {
        ShellTest::SetUp();
        log = std::make_shared<EditorLog>();
        // The factory holds its own share of the log and gives it to each editor it builds, so
        // counts survive a release and run on into the next editor of the same test.
        forms::Forms().Bind<forms::frmProperties>([log = log](QWidget*) { return new StandInEditor(log); });
        forms::Forms().Bind<forms::frmWizard>(
            [](QWidget* owner) { return new FrmWizard(owner, forms::Forms()); });
        tapper = BindStandIn<forms::frmTapper>();
        ResultsAction = 0;
        WizardMode = -1;
    }
    void TearDown() override {
        forms::Forms().ReleaseAll();
        forms::Forms().Reset();
        // WizardMode is a global that outlives the fixture, so it is put back here and does not
        // reach the next test.
        WizardMode = 0;
        ShellTest::TearDown();
    }

    FrmWizard& Open() {
        // The registry hands out the form's interface; the cast gives the tests the concrete
        // window with its controls and step functions. The pointer is only borrowed.
        wizard = dynamic_cast<FrmWizard*>(forms::Forms().Load<forms::frmWizard>());
        return *wizard;
    }
    // Looked up on every call instead of being kept, since the wizard's end releases the editor.
    // Use it only while the editor is loaded.
    forms::frmProperties& Editor() { return *forms::Forms().Get<forms::frmProperties>(); }
    // Presses Next and returns the step reached, so ASSERT_EQ(Next(), 4) both moves and checks the
    // route.
    int Next() {
        wizard->cmdNav_Click(kNext);
        return wizard->CurrentStep();
    }

    // An audio file with its instruments unknown, on to the timing step.
    void ToTiming() {
        // Entering step 4 opens the audio file dialog, so the name has to be queued before the
        // first Next.
        log->browsedFiles = {QStringLiteral("song")};
        Open();
        // ASSERT_EQ returns from the enclosing function and needs it to be void, which is why
        // ToTiming hands nothing back and its callers use the wizard member.
        ASSERT_EQ(Next(), 4);
        ASSERT_EQ(Next(), 15);
        ASSERT_EQ(Next(), 16);
        ASSERT_EQ(Next(), 18);
        ASSERT_EQ(Next(), 14);
    }

    std::shared_ptr<EditorLog> log;
    std::shared_ptr<StandInScript> tapper;
    FrmWizard* wizard = nullptr;
};

TEST_F(WizardWindow, ShowsOneStepAndParksTheOthers) {
    log->browsedFiles = {QStringLiteral("song")};
    FrmWizard& w = Open();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("New Project Wizard - Obtain Audio"));
    EXPECT_EQ(w.fraStep[1]->x(), 0);
    EXPECT_TRUE(w.fraStep[1]->isEnabled());
    // Frame 0 exists as well and must be parked like the rest, although the steps a user sees
    // start at 1.
    for (int step = 0; step <= wizard::kLastStep; ++step) {
        if (step == 1) continue;
        EXPECT_LT(w.fraStep[step]->x(), -600) << step;
        // Moving a frame out of view is not enough: its controls could still take the focus by Tab
        // or answer access keys unless the frame is disabled.
        EXPECT_FALSE(w.fraStep[step]->isEnabled()) << step;
    }
    // The preselected source is the audio file, which is why the first Next leads to step 4.
    EXPECT_TRUE(w.optWave[2]->isChecked());
    EXPECT_EQ(w.optWave[0]->text(), wizard::RecordDirectCaption());
    EXPECT_EQ(w.cboRes->count(), 3) << "the editor's resolutions";
    EXPECT_EQ(w.lblRes->text(), QStringLiteral("Timing Resolution:"));

    ASSERT_EQ(Next(), 4);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("New Project Wizard - Select Audio File"));
    EXPECT_LT(w.fraStep[1]->x(), -600);
    EXPECT_FALSE(w.fraStep[1]->isEnabled());
    EXPECT_EQ(w.fraStep[4]->x(), 0);
    // The text sits above the step's controls, never over them.
    EXPECT_LE(w.lblStep[4]->geometry().bottom(), w.fra[4]->geometry().top());
    EXPECT_EQ(w.cboAudioFile->currentText(), QStringLiteral("1. song"));
}

TEST_F(WizardWindow, BackIntoTheAudioStepAsksForAFileAgainAndCancellingKeepsTheList) {
    // One name for two openings: the dialog that Back brings up finds the queue empty and so acts
    // as cancelled.
    log->browsedFiles = {QStringLiteral("song")};
    FrmWizard& w = Open();
    ASSERT_EQ(Next(), 4);
    ASSERT_EQ(Next(), 15);
    w.cmdNav_Click(2);
    EXPECT_EQ(w.CurrentStep(), 4);
    EXPECT_EQ(log->browses, 2);
    ASSERT_EQ(w.cboAudioFile->count(), 1);
    EXPECT_EQ(w.cboAudioFile->currentText(), QStringLiteral("1. song"));
}

TEST_F(WizardWindow, HelpOpensTheWizardsPage) {
    FrmWizard& w = Open();
    w.cmdNav_Click(0);
    ASSERT_EQ(desktop->opened.size(), 1u);
    EXPECT_EQ(desktop->opened[0], QUrl::fromLocalFile(HelpPageFor(120)));
    EXPECT_TRUE(w.Loaded());
}

TEST_F(WizardWindow, EscapeAsksAsCancelAndTheEndReleasesTheEditorQuietly) {
    FrmWizard& w = Open();
    // The answer is set before the key is sent, because the question is asked and answered while
    // the key is being handled.
    messages->Answer(nw::MsgAnswer::No);
    QTest::keyClick(&w, Qt::Key_Escape);
    EXPECT_TRUE(w.Loaded());
    ASSERT_EQ(messages->Shown().size(), 1u);
    EXPECT_EQ(messages->Shown()[0].text, wizard::wizard_messages::CancelWizard());

    messages->Answer(nw::MsgAnswer::Yes);
    w.cmdNav_Click(kCancel);
    EXPECT_FALSE(w.Loaded());
    EXPECT_EQ(forms::Forms().Get<forms::frmProperties>(), nullptr);
    // Read from the log because the editor is gone by now. It is true only if WizardClosing was
    // set while the editor unloaded; the next check shows that it was cleared again.
    EXPECT_TRUE(log->closingWhileUnloading) << "the editor skips its audio question";
    EXPECT_EQ(WizardClosing, 0);
    EXPECT_EQ(WizardMode, 0);
}

TEST_F(WizardWindow, TheOnlyAudioFileStaysAndAnEmptiedEntryOfSeveralGoesOnce) {
    log->browsedFiles = {QStringLiteral("first"), QStringLiteral("second")};
    FrmWizard& w = Open();
    ASSERT_EQ(Next(), 4);
    QLineEdit* edit = w.cboAudioFile->lineEdit();
    QTest::keyClicks(edit, QStringLiteral("xyz"));
    EXPECT_EQ(w.cboAudioFile->currentText(), QStringLiteral("1. first")) << "typed letters are dropped";
    // With one entry left, the wizard undoes the edit itself and does not even call the editor's
    // change procedure, as the count of 0 shows.
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_EQ(w.cboAudioFile->currentText(), QStringLiteral("1. first")) << "the only file cannot go";
    EXPECT_EQ(log->audioChanges, 0);

    // Takes "second" from the queue and makes it the current entry, so the next Backspace empties
    // "2. second" and "1. first" is what remains.
    w.cmdWaveBrowse_Click();
    ASSERT_EQ(w.cboAudioFile->count(), 2);
    ASSERT_EQ(w.cboMidiFile->count(), 2);
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    // Removing the entry changes the list's text in turn; a count of 1 proves that this did not
    // start a second removal.
    EXPECT_EQ(log->audioChanges, 1) << "one edit, one removal";
    EXPECT_EQ(Editor().cboAudioFile->count(), 1);
    EXPECT_EQ(w.cboAudioFile->count(), 1);
    EXPECT_EQ(w.cboMidiFile->count(), 1);
    EXPECT_EQ(w.cboAudioFile->itemText(0), QStringLiteral("1. first"));
}

TEST_F(WizardWindow, TheTapExtenderShowsOncePerTapping) {
    ToTiming();
    FrmWizard& w = *wizard;
    w.optSync[1]->click();
    ASSERT_EQ(Next(), 9);
    EXPECT_TRUE(w.cmdPlay->isEnabled());
    EXPECT_FALSE(w.cmdStop->isEnabled());
    w.cmdPlay->click();
    EXPECT_TRUE(w.cmdStop->isEnabled());
    EXPECT_TRUE(w.cmdTempoTapper->isEnabled());
    EXPECT_FALSE(w.cmdPlay->isEnabled());
    // Four taps are enough for a tempo, so stopping may offer the extender; a single tap, tried at
    // the end, is not.
    Editor().TapCount = 4;
    Editor().BeatCountVal = 0;
    w.cmdStop_Click(); // the Stop button
    w.cmdStop_Click(); // and the end of the playback
    EXPECT_EQ(tapper->shows, 1);
    EXPECT_EQ(log->extends, 1);
    EXPECT_TRUE(w.lblBeatCountVal->text().isEmpty()) << "no beats show as an empty counter";
    EXPECT_FALSE(w.chkTempoDetect->isChecked());
    EXPECT_TRUE(w.chkTempoDetect->isEnabled());
    EXPECT_TRUE(w.cmdPlay->isEnabled());
    EXPECT_FALSE(w.cmdStop->isEnabled());

    // Play begins a new tapping and lifts the once-only rule. TapCount is still 4, so the extender
    // comes up again.
    w.cmdPlay_Click();
    w.cmdStop_Click();
    EXPECT_EQ(tapper->shows, 2) << "a new tapping may be extended again";

    Editor().TapCount = 1;
    w.cmdPlay_Click();
    w.cmdStop_Click();
    EXPECT_EQ(tapper->shows, 2) << "one tap is no tempo";
}

TEST_F(WizardWindow, TheTempoDialFollowsTheTempoBox) {
    // The expected ends lie on a half circle of radius 500 around a point 60 above the dial's
    // centre, with 5 to 235 spread over 180 degrees. For 60, (60 - 5) / 230 of 180 is about 43.04
    // degrees, giving dx = -500 * cos = -365 and dy = -60 - 500 * sin = -401. A tempo of 1080 is
    // valid for the box, but the needle stops where 235 puts it.
    struct Case {
        const char* text;
        int dx;
        int dy;
    };
    // Needle end from the dial's centre: 5 left, 120 up, 235 and above right.
    const Case cases[] = {{"120", 0, -560},   {"5", -500, -60},   {"235", 500, -60}, {"1080", 500, -60},
                          {"60", -365, -401}, {"180", 365, -401}, {"2", -500, -60}};
    FrmWizard& w = Open();
    for (const Case& c : cases) {
        w.txtTempo1->setText(QString::fromLatin1(c.text));
        // setText moves no focus, so the procedure that takes the tempo is called by hand.
        w.txtTempo1_LostFocus();
        const QPoint end = w.gauTempo1->NeedleEnd();
        EXPECT_EQ(end, QPoint(w.gauTempo1->CenterX() + c.dx, w.gauTempo1->CenterY() + c.dy)) << c.text;
    }
    // Rests on the order of the cases: "2" comes last, and both boxes must show it raised to 5.
    EXPECT_EQ(w.txtTempo1->text(), QStringLiteral("5")) << "the editor's limits";
    EXPECT_EQ(Editor().txtTempo->text(), QStringLiteral("5"));
}

TEST_F(WizardWindow, AChosenOptionOfTheEditorIsNotChosenAgain) {
    log->browsedFiles = {QStringLiteral("song")};
    FrmWizard& w = Open();
    // The start chose the instruments unknown and the polyphony option once.
    EXPECT_TRUE(Editor().optFilter[0]->isChecked());
    // Building the editor and opening the wizard have already counted clicks, so the checks
    // compare with this copy and not with zero.
    const EditorLog before = *log;
    ASSERT_EQ(Next(), 4);
    ASSERT_EQ(Next(), 15);
    EXPECT_TRUE(w.optFilter[0]->isChecked());
    // Clicking a radio button that is already on toggles nothing, so neither counter may move.
    w.optFilter[0]->click();
    EXPECT_EQ(log->filterClicks[0], before.filterClicks[0]);
    EXPECT_EQ(log->beatDetectClicks[0], before.beatDetectClicks[0]);
    w.optFilter[1]->click();
    EXPECT_EQ(log->filterClicks[1], before.filterClicks[1] + 1);
    EXPECT_EQ(log->beatDetectClicks[0], before.beatDetectClicks[0]) << "still pitched instruments";
}

// Leaving the timing step with notation, known instruments and one type of
// instrument sets the output threshold to 14; any other choice leaves it.
TEST_F(WizardWindow, NotationWithOneKnownInstrumentSetsTheOutputThreshold) {
    // The threshold of 14 is -14 on the slider, which runs from -63 to 0; -5 is the editor's start
    // value, meaning nothing was set.
    struct Case {
        bool notation;
        bool single;
        int threshold;
    };
    for (const Case c : {Case{true, true, -14}, Case{false, true, -5}, Case{true, false, -5}}) {
        log->browsedFiles = {QStringLiteral("song")};
        FrmWizard& w = Open();
        ASSERT_EQ(Next(), 4);
        ASSERT_EQ(Next(), 15);
        // Known instruments lead to step 5, where the choice splits the route: one type goes by 6
        // and 8 to 14, an ensemble by 7 and 18 to 14.
        w.optFilter[1]->click();
        ASSERT_EQ(Next(), 5);
        (c.single ? w.optFilter1[1] : w.optFilter1[0])->click();
        if (c.single) {
            ASSERT_EQ(Next(), 6) << "an empty instrument list leaves nothing to choose";
            EXPECT_EQ(w.cboFilter->count(), 0);
            EXPECT_EQ(TempActive[0], 1);
            ASSERT_EQ(Next(), 8);
        } else {
            // Set before Next, since leaving step 5 with the ensemble still at its example name
            // asks for confirmation.
            messages->Answer(nw::MsgAnswer::Yes); // the example ensemble is meant
            ASSERT_EQ(Next(), 7);
            ASSERT_EQ(Next(), 18) << "stereo is offered";
        }
        ASSERT_EQ(Next(), 14);
        // Easy is already chosen on entering the step, so leaving the options alone is the case
        // without notation.
        if (c.notation) w.optSync[1]->click();
        // Leaving the step is what commits the threshold, so the step has to be left before the
        // slider is read.
        Next();
        EXPECT_EQ(Editor().sldOutputThreshold->value(), c.threshold) << c.notation << c.single;
        messages->Answer(nw::MsgAnswer::Yes);
        w.cmdNav_Click(kCancel);
        // Each case needs a window in its starting state, so the old one is released before the
        // next Open.
        forms::Forms().Release<forms::frmWizard>();
    }
}

TEST_F(WizardWindow, EasyTimingChecksAndLocksAutoDetectAndNotationOnlyUnchecksIt) {
    ToTiming();
    FrmWizard& w = *wizard;
    EXPECT_TRUE(w.optSync[0]->isChecked()) << "Easy on every entry";
    EXPECT_TRUE(Editor().chkTempoDetect->isChecked());
    EXPECT_FALSE(Editor().chkTempoDetect->isEnabled());
    EXPECT_FALSE(w.chkTempoDetect->isEnabled());
    // Notation removes the check but not the lock; the editor's cmdStop_Click is what enables the
    // box again.
    w.optSync[1]->click();
    EXPECT_FALSE(Editor().chkTempoDetect->isChecked());
    EXPECT_FALSE(Editor().chkTempoDetect->isEnabled()) << "Notation leaves it as Easy left it";
}

} // namespace

// ---- The keyboard ----------------------------------------------------------------

TEST_F(WizardWindow, FilteredBoxesAndListsTakeTheirCharactersAndEditingKeysKeepTheirMeaning) {
    log->browsedFiles = {QStringLiteral("first"), QStringLiteral("second")};
    FrmWizard& w = Open();
    ASSERT_EQ(Next(), 4);
    w.cmdWaveBrowse_Click();
    ASSERT_EQ(w.cboAudioFile->count(), 2);
    // Focus and key handling need a shown, active window, unlike the tests that call the
    // procedures directly.
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    keytest::WindowKeys window(&w);
    // For each box: the step it sits on, the text it starts with, the characters it must take,
    // those it must drop, and whether editing keys may change it.
    const struct {
        const char* name;
        int step;
        QLineEdit* box;
        const char* start;
        const char* passes;
        const char* dropped;
        bool edits;
    } cases[] = {
        {"cboAudioFile", 4, w.cboAudioFile->lineEdit(), "2. second", ".", "x1 -", true},
        {"txtPitchMode", 8, w.txtPitchMode, "10", "5", "x.-+", true},
        {"cboMidiFile", 11, w.cboMidiFile->lineEdit(), "2. second", "", "x1.", false},
    };
    for (const auto& c : cases) {
        // Goes straight to the step, without walking the route and its questions.
        w.PlaceStep(c.step);
        for (const keytest::Key& key : keytest::EditingKeys()) {
            // Restored before every key, because the key before may have changed the text.
            c.box->setText(QString::fromLatin1(c.start));
            EXPECT_EQ(keytest::CheckEditingKey(c.box, key, window, c.edits), "") << c.name;
        }
        for (const char* typed = c.passes; *typed; ++typed) {
            c.box->setText(QString::fromLatin1(c.start));
            c.box->setFocus();
            c.box->setCursorPosition(1);
            // textEdited fires for user input but not for setText, so exactly one signal means the
            // typed character got through.
            QSignalSpy edited(c.box, &QLineEdit::textEdited);
            keytest::Type(c.box, QChar::fromLatin1(*typed));
            EXPECT_EQ(edited.count(), 1) << c.name << " refused " << *typed;
        }
        for (const char* typed = c.dropped; *typed; ++typed) {
            c.box->setText(QString::fromLatin1(c.start));
            c.box->setFocus();
            // Sets the cursor inside the text with nothing selected, so a character taken by
            // mistake would show up as a longer text.
            c.box->setCursorPosition(1);
            keytest::Type(c.box, QChar::fromLatin1(*typed));
            EXPECT_EQ(c.box->text(), QString::fromLatin1(c.start)) << c.name << " took " << *typed;
        }
    }
    EXPECT_EQ(Editor().cboAudioFile->count(), 2) << "no key removed a file";
    w.hide();
}

TEST_F(WizardWindow, ATempoIsTypedWholeAndTakenOnEnterOnLeavingOrOnNext) {
    ToTiming();
    FrmWizard& w = *wizard;
    w.optSync[1]->click();
    ASSERT_EQ(Next(), 9);
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    const auto type = [&](const QString& digits) {
        w.txtTempo1->setFocus();
        // The selection makes the first digit replace the old tempo; the rest are then typed one
        // at a time, as a user would.
        w.txtTempo1->selectAll();
        for (const QChar digit : digits)
            keytest::Type(w.txtTempo1, digit);
    };
    // If the tempo were taken at each digit, the leading 1 would be raised to 5 at once and the
    // number could not be typed as meant.
    type(QStringLiteral("120"));
    EXPECT_EQ(w.txtTempo1->text(), QStringLiteral("120")) << "the first digit is not taken for a tempo";
    keytest::Press(w.txtTempo1, keytest::EditingKeys()[4]); // Return
    EXPECT_EQ(Editor().txtTempo->text(), QStringLiteral("120"));

    type(QStringLiteral("90"));
    EXPECT_EQ(Editor().txtTempo->text(), QStringLiteral("120")) << "nothing is taken while typing";
    // Moving the focus away is the second way to take a tempo, after Return.
    w.cmdPlay->setFocus();
    EXPECT_EQ(Editor().txtTempo->text(), QStringLiteral("90"));
    EXPECT_EQ(w.txtTempo1->text(), QStringLiteral("90"));

    // The focus stays in the box here, so Next has to take the tempo itself; 2 is raised to 5 on
    // the way.
    type(QStringLiteral("2"));
    w.cmdNav_Click(kNext); // Alt+N presses Next without moving the focus
    EXPECT_EQ(Editor().txtTempo->text(), QStringLiteral("5"));
    EXPECT_EQ(w.CurrentStep(), 10);
    w.hide();
}

namespace {

// The access key of a caption ("&Next >" gives N), or 0.
QChar AccessKey(const QString& caption) {
    // Stops one short of the end, so a lone ampersand in the last place is no access key. A
    // doubled one stands for a literal ampersand and is skipped whole: "A && &b" gives B. Upper
    // case makes n and N count as one key.
    for (qsizetype i = 0; i + 1 < caption.size(); ++i) {
        if (caption[i] != QLatin1Char('&')) continue;
        if (caption[i + 1] == QLatin1Char('&')) {
            ++i;
            continue;
        }
        return caption[i + 1].toUpper();
    }
    return QChar();
}

QString CaptionOf(const QWidget* control) {
    if (const auto* button = qobject_cast<const QAbstractButton*>(control)) return button->text();
    // Qt gives a label an access key only when it has a buddy; without one, an ampersand in its
    // text means nothing.
    if (const auto* label = qobject_cast<const QLabel*>(control))
        return label->buddy() ? label->text() : QString();
    if (const auto* frame = qobject_cast<const QGroupBox*>(control)) return frame->title();
    return {};
}

} // namespace

TEST_F(WizardWindow, AccessKeysOfAStepClashOnlyWhereTheCaptionsGiveIt) {
    FrmWizard& w = Open();
    // Clashes the captions themselves carry: Notation and I DO NOT with Next, Beat Detection with Back.
    const std::map<int, QString> given = {{14, QStringLiteral("N")}, {15, QStringLiteral("NB")}};
    for (int step = 1; step <= wizard::kLastStep; ++step) {
        w.PlaceStep(step);
        // Entering a step may show or hide controls, so captions are collected after it, and
        // LeaveStep closes each round before the next step is placed.
        w.EnterStep(step);
        std::map<QChar, QStringList> owners;
        QList<QWidget*> controls = w.fraStep[step]->findChildren<QWidget*>();
        // The navigation buttons lie outside the step's frame but are there along with it, so
        // their keys compete with those of the step.
        for (QPushButton* button : w.cmdNav)
            controls << button;
        for (QWidget* control : controls) {
            // The window is never shown here, so isVisible would be false throughout; isVisibleTo
            // asks whether a control would appear with its frame. Only controls inside the frame
            // can be skipped, and the navigation buttons always count.
            if (control->parentWidget() && !control->isVisibleTo(&w) && control->window() == &w &&
                w.fraStep[step]->isAncestorOf(control) && !control->isVisibleTo(w.fraStep[step]))
                continue;
            const QChar key = AccessKey(CaptionOf(control));
            if (!key.isNull()) owners[key] << CaptionOf(control);
        }
        for (const auto& [key, captions] : owners) {
            if (captions.size() < 2) continue;
            // A clash is accepted only for its own step and key: N may repeat on step 14, but B
            // there would fail.
            const auto allowed = given.find(step);
            EXPECT_TRUE(allowed != given.end() && allowed->second.contains(key))
                << "step " << step << ": " << captions.join(QStringLiteral(" / ")).toStdString();
        }
        w.LeaveStep(step);
    }
}
