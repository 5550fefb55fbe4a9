// The Project Editor's instrument frame: the choice between an ensemble (or
// drum kit) and one program, the patch list on the channel box, the drums
// switch, choosing and editing ensembles and drum kits through the forms
// registry, and the Score Builder channels around a master MIDI file.
#include "project_editor/frm_properties.h"
#include "project_editor/tests/editor_test_support.h"
#include "project_editor/tests/editor_window_test_support.h"

#include "core/channel_allocation.h"
#include "core/global_state.h"
#include "core/project_file.h"
#include "core/project_keys.h"
#include "forms/ensemble_editors.h"
#include "forms/registry.h"
#include "testing/shell_test_support.h"
#include "testing/stand_ins.h"
#include "toolkit/sliders.h"
#include "toolkit/tab_control.h"
#include "toolkit/up_down.h"

#include "nw_edition.h"

#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <functional>
#include <memory>
#include <vector>

using namespace Global;
using project_editor::frmProperties;

namespace {

// The ensemble editor's stand-in: what it "applies" is the test's script.
class EnsembleEditorNoOps : public forms::frmEns {
  public:
    void DrumKitApplied(const QString&, Long) override {}
};

// An ensemble file with these parts active: {part, channel, program}.
struct Part {
    // Used both as an index into the sixteen-element Temp arrays and as the number at the end of
    // the file's keys, so it must lie in 0..15.
    int part;
    // Counted from 1, as the file and the channel box write it. Most tests expect a different
    // number after loading, because the parts are renumbered.
    int channel;
    // Counted from 0, the way the patch list labels its rows: 19 is the row "19 - Church Organ".
    int program;
};
// Fills the three sections side by side, since each part adds keys to each of them, and joins them
// at the end. {0, 4, 40} gives Channel0=4 and Patch0=40 under [midi], Poly0=5, KeyMin0=40 and
// KeyMax0=80 under [pitch] and Active0=1 under [other]. A part not listed gets no keys apart from
// Channel15, so the loader's defaults show for it.
QByteArray EnsembleText(std::initializer_list<Part> parts, const QByteArray& extra = {}) {
    QByteArray midi = "[midi]\n", pitch = "[pitch]\n", other = "[other]\n";
    for (const Part& p : parts) {
        const QByteArray n = QByteArray::number(p.part);
        midi += "Channel" + n + "=" + QByteArray::number(p.channel) + "\nPatch" + n + "=" +
                QByteArray::number(p.program) + "\n";
        pitch += "Poly" + n + "=5\nKeyMin" + n + "=40\nKeyMax" + n + "=80\n";
        other += "Active" + n + "=1\n";
    }
    // `extra` lands at the end of [midi]. It may hold several keys of that section but must end in
    // a line break, or the [pitch] heading would run on from its last line.
    midi += "Channel15=10\n" + extra;
    return midi + pitch + other;
}

// Each test builds the window through Open, drives its controls or calls its handlers directly,
// and then reads the controls and the Temp globals the form edits. The project's own globals
// change only with Apply. Both sets are process-wide, so SetUp and TearDown put back the ones
// these tests disturb.
class InstrumentChoice : public editortest::EditorWindowTest {
  protected:
    void SetUp() override {
        EditorWindowTest::SetUp();
        // The master file's name and its used channels steer how parts are numbered. Left over
        // from another test they would shift the channels expected here.
        MasterFile.clear();
        TempMasterFile.clear();
        MasterChannelUsed.fill(0);
        LastEnsembleDir.clear();
        LastDrumKitDir.clear();
        EnsembleAccepted = 0;
    }
    void TearDown() override {
        // The window goes first, while what the base class set up for it still stands.
        editor.reset();
        // One test turns the wizard on, and the global would otherwise stay on for the tests that
        // follow.
        WizardMode = 0;
        EditorWindowTest::TearDown();
    }

    // Starts a new project, then overwrites its settings before the window exists, so that Load
    // reads them as if the project had been saved that way. `filter` is 0 for the ensemble or kit
    // choice and -1 for one program, a nonzero `beatDetect` means drums, and `midiPat` is the
    // program or the drum note.
    frmProperties& Open(Long filter = 0, Long beatDetect = 0, Long midiPat = 0) {
        EXPECT_EQ(OpenProfile(QString()), OpenResult::NewProject);
        Filter = filter;
        MidiPat = midiPat;
        BeatDetect = beatDetect;
        // A drum project sits on channel 10, and the patch list lists drums only there. Otherwise
        // the new project's own channel stays.
        if (beatDetect) MidiChan = 10;
        // The new window is built before the assignment destroys an old one, so a test that opens
        // twice in one run resets `editor` in between.
        editor = std::make_unique<frmProperties>(nullptr, &checker);
        editor->Load();
        return *editor;
    }
    QString Write(const QString& name, const QByteArray& text) {
        editortest::writeFile(Root() + name, text);
        return Root() + name;
    }
    // The ensemble editor's stand-in, running `apply` while it is shown.
    std::shared_ptr<StandInScript> BindEnsembleEditor(std::function<void()> apply = {}) {
        // The returned script counts the times the editor was shown. With no `apply` given, onShow
        // stays empty and showing the editor changes nothing.
        auto script = BindStandIn<forms::frmEns, EnsembleEditorNoOps>();
        script->onShow = std::move(apply);
        return script;
    }
    // Text that is no number reads as 0, which lies outside 1..16 and so cannot pass for a valid
    // channel.
    int Channel() const { return editor->txtChannel->text().toInt(); }
    // The messages shown, without the notice of a project of one part on what
    // else a chosen ensemble holds.
    std::vector<coretest::ShownMessage> Problems() const {
        // The order in which they were shown is kept, so a caller can index the result.
        std::vector<coretest::ShownMessage> problems;
        for (const coretest::ShownMessage& shown : coreMessages.shown)
            if (shown.icon != MessageIcon::Information) problems.push_back(shown);
        return problems;
    }
    // Setting the text alone does not run the form's check. Calling the lost-focus handler does,
    // and that is where the number is held to its range and the patch list is switched, without
    // needing real keyboard focus.
    void SetChannel(const QString& text) {
        editor->txtChannel->setText(text);
        editor->txtChannel_LostFocus();
    }

    // Records messages only. Questions that need an answer go through `messages`, where a test
    // queues the answer beforehand.
    editortest::RecordingMessages coreMessages;
    // The window gets a pointer to it. Members are destroyed in reverse order, so it must stay
    // declared before `editor` to outlive the window.
    project_editor::LevelChecker checker;
    std::unique_ptr<frmProperties> editor;
};

// ---- Knowing the instruments or not ----------------------------------------------------

TEST_F(InstrumentChoice, TheTwoChoicesEnableTheirOwnControls) {
    frmProperties& f = Open(0);
    // The button's index and the stored value run opposite ways: button 1, the ensemble, stores 0,
    // and button 0, one program, stores -1.
    EXPECT_TRUE(f.optFilter[1]->isChecked());
    EXPECT_EQ(f.TempFilter, 0);
    EXPECT_EQ(f.txtPatchMap->text(), QStringLiteral("Example - Piano and Organ"));
    EXPECT_TRUE(f.cmdPatchMapBrowse->isEnabled());
    EXPECT_TRUE(f.txtPatchMap->isEnabled());
    EXPECT_FALSE(f.txtChannel->isEnabled());
    EXPECT_FALSE(f.cboMidiPatch->isEnabled()) << "the example holds two instruments";
    // A project of one part shows its one channel.
    for (const QWidget* control :
         std::initializer_list<const QWidget*>{f.lblChannel, f.txtChannel, f.spnChannel})
        EXPECT_EQ(control->isHidden(), NW_EDITION_TUTTORA != 0);
    // Filling the controls on load must not count as a change by the user.
    EXPECT_FALSE(f.cmdApply->isEnabled());

    f.optFilter[0]->setChecked(true);
    EXPECT_EQ(f.TempFilter, -1);
    EXPECT_FALSE(f.cmdPatchMapBrowse->isEnabled());
    EXPECT_FALSE(f.cmdPatchMapEdit->isEnabled());
    EXPECT_FALSE(f.txtPatchMap->isEnabled());
    EXPECT_TRUE(f.txtChannel->isEnabled());
    EXPECT_TRUE(f.cboMidiPatch->isEnabled());
    EXPECT_TRUE(f.cmdApply->isEnabled());

    // The same choice again changes nothing.
    f.cmdPatchMapBrowse->setEnabled(true);
    // The browse button was switched on by hand as a marker. Had the handler done its work again
    // for a choice already made, it would have switched the button off.
    f.optFilter_Click(0);
    EXPECT_TRUE(f.cmdPatchMapBrowse->isEnabled());
    EXPECT_EQ(f.TempFilter, -1);

    // Back to the ensemble: with one active part the list shows its program.
    TempActive.fill(0);
    // Must be set before the choice changes, because the handler looks at the active parts then.
    // Part 3 rather than part 0 shows that one active part is enough, wherever it stands.
    TempActive[3] = 1;
    f.optFilter[1]->setChecked(true);
    EXPECT_EQ(f.TempFilter, 0);
    EXPECT_TRUE(f.cboMidiPatch->isEnabled());
    EXPECT_FALSE(f.txtChannel->isEnabled());
}

TEST_F(InstrumentChoice, AProjectNotNamingItsInstrumentsOpensOnOneProgram) {
    frmProperties& f = Open(-1, 0, 19);
    EXPECT_TRUE(f.optFilter[0]->isChecked());
    EXPECT_EQ(f.TempFilter, -1);
    EXPECT_FALSE(f.cmdPatchMapBrowse->isEnabled()) << "the ensemble controls are off from the start";
    EXPECT_TRUE(f.cboMidiPatch->isEnabled());
    EXPECT_EQ(f.cboMidiPatch->currentText(), QStringLiteral("19 - Church Organ"));
    EXPECT_EQ(f.lblMidiPatch->text(), QStringLiteral("Assign to Patch:"));
    EXPECT_EQ(f.TempMidiPatch, 19);
}

TEST_F(InstrumentChoice, ADrumProjectReopensOnItsOwnDrum) {
    frmProperties& f = Open(-1, 1, 42);
    EXPECT_EQ(f.lblMidiPatch->text(), QStringLiteral("Assign to Percussion:"));
    EXPECT_TRUE(f.cboMidiPatch->currentText().startsWith(QStringLiteral("42 - ")));
    EXPECT_EQ(f.TempMidiPatch, 42);
    // The form remembers the channel it opened on, here the 10 that Open gives a drum project.
    EXPECT_EQ(f.LastChannel, 10);
    EXPECT_FALSE(f.cmdApply->isEnabled());
}

// ---- The channel box and the patch list ------------------------------------------------

TEST_F(InstrumentChoice, ThePatchListFollowsTheDrumChannel) {
    frmProperties& f = Open(-1);
    const int instruments = f.cboMidiPatch->count();
    ASSERT_EQ(instruments, 128);
    // The 128 rows start at program 0, so row and program number are the same here. That does not
    // hold for the drum list.
    f.cboMidiPatch->setCurrentIndex(24);
    SetChannel(QStringLiteral("3"));
    SetChannel(QStringLiteral("4"));
    EXPECT_EQ(f.cboMidiPatch->currentIndex(), 24) << "3 to 4 keeps the list and its choice";
    EXPECT_EQ(f.TempMidiPatch, 24);

    SetChannel(QStringLiteral("10"));
    EXPECT_EQ(f.lblMidiPatch->text(), QStringLiteral("Assign to Percussion:"));
    // The list holds the drum notes 27 to 87, both included: 87 - 27 + 1 = 61.
    EXPECT_EQ(f.cboMidiPatch->count(), 61);
    // Row 11 is chosen on entering the drum list, and 27 + 11 = 38. The row must be turned into a
    // note, which is why 38 and not 11 is stored.
    EXPECT_EQ(f.cboMidiPatch->currentText(), QStringLiteral("38 - Acoustic Snare")) << "the twelfth drum";
    EXPECT_EQ(f.TempMidiPatch, 38);

    SetChannel(QStringLiteral("11"));
    EXPECT_EQ(f.lblMidiPatch->text(), QStringLiteral("Assign to Patch:"));
    EXPECT_EQ(f.cboMidiPatch->count(), instruments);
    // The earlier choice of 24 is not brought back: a list that was rebuilt starts at its first
    // row.
    EXPECT_EQ(f.cboMidiPatch->currentIndex(), 0);
    EXPECT_EQ(f.TempMidiPatch, 0);
}

TEST_F(InstrumentChoice, TheChannelStaysBetweenOneAndSixteen) {
    frmProperties& f = Open(-1);
    // The cases run on one window and their order matters: the empty text falls back to the last
    // good channel, which is the 7 typed just before it.
    const struct {
        const char* typed;
        int shown;
    } cases[] = {{"0", 1}, {"17", 16}, {"99", 16}, {"7", 7}, {"", 7}};
    for (const auto& c : cases) {
        SetChannel(QString::fromLatin1(c.typed));
        EXPECT_EQ(Channel(), c.shown) << c.typed;
    }
    SetChannel(QStringLiteral("16"));
    // The arrows stop at either end and do not wrap from 16 to 1 or back.
    f.spnChannel_Step(1);
    EXPECT_EQ(Channel(), 16);
    SetChannel(QStringLiteral("1"));
    f.spnChannel_Step(-1);
    EXPECT_EQ(Channel(), 1);
    f.spnChannel_Step(1);
    EXPECT_EQ(Channel(), 2);
}

// ---- Polyphony or drums ------------------------------------------------------------------

TEST_F(InstrumentChoice, SwitchingToDrumsLoadsTheBasicKitAndBack) {
    frmProperties& f = Open(0);
    // Setting() belongs to NegatedSlider, so the form's pointer is cast down to it. The cast is
    // not checked at run time: the control must really be of that type.
    auto* threshold = static_cast<nw::NegatedSlider*>(f.sldOutputThreshold);
    f.optBeatDetect[1]->setChecked(true);
    EXPECT_EQ(Channel(), 10);
    // Each mode has its own default threshold, 10 for drums and 5 for polyphony. Switching modes
    // sets it anew.
    EXPECT_EQ(threshold->Setting(), 10);
    EXPECT_EQ(f.fraFilter->title(), QStringLiteral("Drums in Original Audio"));
    EXPECT_EQ(f.optFilter[1]->text(), QStringLiteral("I know what drums comprise the original audio"));
    EXPECT_EQ(f.optFilter[0]->text(), QStringLiteral("I DO NOT know what drums comprise the original audio"));
    EXPECT_EQ(f.lblPatchMap->text(), QStringLiteral("Drum Kit Name:"));
    EXPECT_EQ(f.cmdPatchMapBrowse->toolTip(), QStringLiteral("Select Drum Kit"));
    EXPECT_EQ(f.txtPatchMap->toolTip(), QStringLiteral("Click a button to select or edit the drum kit."));
    EXPECT_FALSE(f.cmdDrumKitEdit->isHidden());
    EXPECT_TRUE(f.cmdPatchMapEdit->isHidden());
    EXPECT_FALSE(f.txtPitchMode->isEnabled());
    EXPECT_FALSE(f.optStereo[1]->isEnabled());
    EXPECT_EQ(f.txtPatchMap->text(), QStringLiteral("Basic Kit"));
    // A kit is a list of drum notes with a comma after each one, the last included. Comparisons
    // have to spell out that final comma.
    EXPECT_EQ(TempDrumKit, QStringLiteral("35,38,42,47,57,"));
    EXPECT_EQ(f.lblMidiPatch->text(), QStringLiteral("Assign to Percussion:"));
    EXPECT_EQ(LastDrumKitDir, ExePath + QStringLiteral("Drum Kits/"));

    // Cleared so that the two active parts expected below can only come from the example ensemble
    // being loaded again on the way back.
    TempActive.fill(0);
    f.optBeatDetect[0]->setChecked(true);
    EXPECT_EQ(Channel(), 1);
    EXPECT_EQ(threshold->Setting(), 5);
    EXPECT_EQ(f.fraFilter->title(), QStringLiteral("Instruments in Original Audio"));
    EXPECT_EQ(f.lblPatchMap->text(), QStringLiteral("Ensemble Name:"));
    EXPECT_EQ(f.cmdPatchMapBrowse->toolTip(), QStringLiteral("Select Ensemble"));
    EXPECT_TRUE(f.cmdDrumKitEdit->isHidden());
    EXPECT_FALSE(f.cmdPatchMapEdit->isHidden());
    EXPECT_TRUE(f.txtPitchMode->isEnabled());
    EXPECT_EQ(f.txtPatchMap->text(), QStringLiteral("Example - Piano and Organ"));
    EXPECT_EQ(TempActive[0], 1);
    EXPECT_EQ(TempActive[1], 1);
    EXPECT_EQ(TempPatch[1], 19);
    EXPECT_EQ(f.lblMidiPatch->text(), QStringLiteral("Assign to Patch:"));
    EXPECT_TRUE(f.cmdApply->isEnabled());
}

// ---- Choosing an ensemble file -------------------------------------------------------

TEST_F(InstrumentChoice, ABrowsedEnsembleIsReadAndOpensTheEnsembleEditor) {
    frmProperties& f = Open(0);
    auto editorShown = BindEnsembleEditor();
    // The file's channels 4, 5 and 6 differ from the expected numbering, so a channel copied
    // straight from the file would show.
    const QString path =
        Write(QStringLiteral("Trio.ens"), EnsembleText({{0, 4, 40}, {1, 5, 41}, {2, 6, 42}}));
    // Queues one answer for the next file dialog, so it has to come before the click.
    files->Choose(path);
    f.cmdPatchMapBrowse_Click();

    ASSERT_EQ(files->Asks().size(), 1u);
    const nw::FileDialogRequest& asked = files->Asks()[0].request;
    EXPECT_EQ(asked.title, QStringLiteral("Select Ensemble"));
    EXPECT_EQ(asked.filter, QStringLiteral("Ensembles (*.ens;*.npm)|*.ens;*.npm|All Files (*.*)|*.*"));
    // The dialog proposes the current ensemble's name with the extension added.
    EXPECT_EQ(asked.fileName, QStringLiteral("Example - Piano and Organ.ens"));
    EXPECT_TRUE(asked.fileMustExist);
    EXPECT_TRUE(asked.hideReadOnly);

    EXPECT_EQ(f.txtPatchMap->text(), QStringLiteral("Trio"));
    EXPECT_EQ(LastEnsembleDir, Root());
    EXPECT_EQ(TempActive[2], 1);
    // The file says nothing about part 3, and loading must switch off what it does not name.
    EXPECT_EQ(TempActive[3], 0);
    EXPECT_EQ(TempChannel[0], 1) << "without a master file the parts are numbered from channel 1";
    EXPECT_EQ(TempPatch[2], 42);
    EXPECT_EQ(TempPoly[1], 5);
    EXPECT_EQ(TempPartKeyMin[0], 40);
    EXPECT_EQ(TempPartKeyMax[0], 80);
    EXPECT_EQ(editorShown->shows, 1);
    EXPECT_TRUE(f.cmdApply->isEnabled());

    // A cancelled dialog changes nothing.
    TempActive.fill(0);
    // The first browse left Apply enabled. It is turned off here so that it could only come on
    // again if the cancelled dialog had been treated as a choice.
    f.cmdApply->setEnabled(false);
    // No file was queued for this dialog, which makes it a cancel.
    f.cmdPatchMapBrowse_Click();
    EXPECT_EQ(f.txtPatchMap->text(), QStringLiteral("Trio"));
    EXPECT_EQ(editorShown->shows, 1);
    EXPECT_FALSE(f.cmdApply->isEnabled());
    // The parts were cleared above. Reading the file again would have made three of them active.
    EXPECT_EQ(std::count(TempActive.begin(), TempActive.end(), 1), 0);
}

TEST_F(InstrumentChoice, OlderEnsemblesAreMovedOffChannelSixteen) {
    frmProperties& f = Open(0);
    QByteArray legacy = "[midi]\n";
    for (int n = 0; n < 16; ++n)
        legacy += "Channel" + QByteArray::number(n) + "=" + QByteArray::number(n + 1) + "\n";
    // With Channel0=1 up to Channel15=16, the drum part 15 sits on channel 16 and part 9 holds the
    // drum channel 10.
    legacy += "[other]\nActive0=1\nActive15=1\n";
    files->Choose(Write(QStringLiteral("Old.npm"), legacy));
    f.cmdPatchMapBrowse_Click();
    EXPECT_EQ(f.txtPatchMap->text(), QStringLiteral("Old"));
    // Part 15 takes channel 10, so the parts that held 10 to 15 each move up by one: part 9 goes
    // from 10 to 11 and part 14 from 15 to 16, which is n + 2.
    for (int n = 9; n <= 14; ++n)
        EXPECT_EQ(TempChannel[static_cast<size_t>(n)], n + 2) << n;
    EXPECT_EQ(TempChannel[15], 10);
    // The file has no Poly15, so this is the default.
    EXPECT_EQ(TempPoly[15], 3);
    EXPECT_EQ(TempActive[15], 1) << "the drum part stays as the file has it";
}

TEST_F(InstrumentChoice, DamagedAndHostileFilesLoadSafely) {
    frmProperties& f = Open(0);
    // Puts values outside their ranges on part 0, an overlong kit name, line breaks of both kinds
    // and a key hidden inside the drum list. The second [pitch] section repeats keys of the first,
    // and 2147483648 is one more than a signed 32-bit number can hold. The checks below ask only
    // for values in range, so they hold whichever of the repeated keys is taken.
    const QByteArray hostile = EnsembleText({{0, 99999999, -5}}, "KitName=" + QByteArray(10000, 'k') +
                                                                     "\r\nMidiFile=/etc/passwd\n"
                                                                     "DrumKit=12,35,MidiFile=/x,99,38,\n") +
                               "[pitch]\nPoly0=2147483648\nKeyMin0=-99999\nKeyMax0=4000000000\n";
    // Begins with a zero byte, so the table passes its length, less the closing zero. Built from
    // the pointer alone, the text would end before its first byte.
    static const char noise[] = "\x00\xff\x01[midi\n=\n\xfe==Channel0\n\x07\x07";
    // From the third file's list 12,35,MidiFile=/x,99,38 only 35 and 38 stay: 12 is below 27, 99
    // is above 87 and the middle entry is no number. The first two files give no usable list and
    // end up with the basic kit's notes and no active first part.
    const struct {
        const char* name;
        QByteArray text;
        const char* drums;
        Long active0;
    } cases[] = {
        {"Noise.ens", QByteArray(noise, sizeof noise - 1), "35,38,42,47,57,", 0},
        {"Empty.ens", QByteArray(), "35,38,42,47,57,", 0},
        {"Hostile=MidiFile.ens", hostile, "35,38,", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        files->Choose(Write(QString::fromLatin1(c.name), c.text));
        f.cmdPatchMapBrowse_Click();
        // Covers the parts the file never mentions too: defaults have to lie in the same ranges.
        for (size_t n = 0; n < 16; ++n) {
            EXPECT_GE(TempChannel[n], 0);
            EXPECT_LE(TempChannel[n], 16);
            EXPECT_GE(TempPatch[n], 0);
            EXPECT_LE(TempPatch[n], 127);
            EXPECT_GE(TempPoly[n], 1);
            EXPECT_LE(TempPoly[n], 128);
            EXPECT_GE(TempPartKeyMin[n], 0);
            EXPECT_LE(TempPartKeyMax[n], 127);
        }
        EXPECT_EQ(TempChannel[15], 10);
        EXPECT_EQ(TempDrumKit, QString::fromLatin1(c.drums)) << "only the drums 27..87 stay";
        EXPECT_EQ(TempActive[0], c.active0);
        // These are texts that can come from the file or its name; the third file's own name
        // contains an equals sign. In a file of key=value lines, a line break inside a value would
        // start another key.
        for (const QString& name : {TempKitName, f.txtPatchMap->text(), TempDrumKit}) {
            EXPECT_FALSE(name.contains(QLatin1Char('='))) << name.left(80).toStdString();
            EXPECT_FALSE(name.contains(QLatin1Char('\n')));
            EXPECT_LE(name.size(), kNameLength);
        }
    }
    EXPECT_TRUE(Problems().empty());
}

TEST_F(InstrumentChoice, AnUnreadableFileKeepsTheEnsembleAndOpensNoEditor) {
    frmProperties& f = Open(0);
    auto editorShown = BindEnsembleEditor();
    // A copy of the whole record, so the comparison after the failed load would also notice a file
    // that was only partly taken over.
    const EnsembleRecord before = EditingEnsemble;
    // A folder with an ensemble's name exists but cannot be read as a file. Unlike a file with its
    // read permission removed, it also fails for a user whom permissions do not stop.
    QDir().mkpath(Root() + QStringLiteral("Folder.ens"));
    files->Choose(Root() + QStringLiteral("Folder.ens"));
    f.cmdPatchMapBrowse_Click();
    EXPECT_EQ(EditingEnsemble, before);
    EXPECT_EQ(f.txtPatchMap->text(), QStringLiteral("Example - Piano and Organ"));
    EXPECT_EQ(editorShown->shows, 0);
    ASSERT_EQ(coreMessages.shown.size(), 1u);
    EXPECT_EQ(coreMessages.shown[0].title, QStringLiteral("Project Editor"));
}

TEST_F(InstrumentChoice, FullOrchestraIsChosenOnlyAfterAYes) {
    frmProperties& f = Open(0);
    BindEnsembleEditor();
    const QString path =
        Write(QStringLiteral("Full Orchestra.ens"), EnsembleText({{0, 1, 40}, {1, 2, 41}, {2, 3, 42}}));
    const EnsembleRecord before = EditingEnsemble;
    files->Choose(path);
    // Queued before the click, since the question is asked while the click is still being handled.
    messages->Answer(nw::MsgAnswer::No);
    f.cmdPatchMapBrowse_Click();
    EXPECT_EQ(EditingEnsemble, before);
    EXPECT_EQ(f.txtPatchMap->text(), QStringLiteral("Example - Piano and Organ"));
    ASSERT_EQ(messages->Shown().size(), 1u);
    EXPECT_EQ(messages->Shown()[0].title, QStringLiteral("Project Editor"));
    // No is the default, so pressing Enter without reading keeps the current ensemble.
    EXPECT_EQ(messages->Shown()[0].defaultButton, nw::MsgAnswer::No);
    EXPECT_TRUE(messages->Shown()[0].text.startsWith(QStringLiteral("The Full Orchestra ensemble contains")));

    // The first round used up the queued file and answer, so both are given again.
    files->Choose(path);
    messages->Answer(nw::MsgAnswer::Yes);
    f.cmdPatchMapBrowse_Click();
    EXPECT_EQ(f.txtPatchMap->text(), QStringLiteral("Full Orchestra"));
    EXPECT_EQ(TempActive[2], 1);
}

// ---- The ensemble and drum kit editors -----------------------------------------------

TEST_F(InstrumentChoice, AnAcceptedOneInstrumentEnsembleShowsItsProgram) {
    frmProperties& f = Open(0);
    // The bound script holds a reference to this variable, so assigning to it changes what the
    // next opening does without binding again. It must be set before each opening: calling an
    // empty std::function throws.
    std::function<void()> apply;
    auto script = BindEnsembleEditor([&] { apply(); });
    // Prepares what the editor does when it is next shown: it marks itself accepted, replaces the
    // active parts and names the ensemble. The inner lambda copies `parts`, because it runs only
    // after this call has returned.
    const auto accept = [&](std::vector<Part> parts, const char* name) {
        apply = [parts, name, &f] {
            // The flag the form reads once the editor has closed: -1 for accepted, 0 for closed
            // without Apply.
            EnsembleAccepted = -1;
            TempActive.fill(0);
            for (const Part& p : parts) {
                TempActive[static_cast<size_t>(p.part)] = 1;
                TempPatch[static_cast<size_t>(p.part)] = p.program;
            }
            f.txtPatchMap->setText(QString::fromLatin1(name));
        };
    };

    accept({{2, 3, 19}}, "Church Organ");
    f.cmdPatchMapEdit_Click();
    EXPECT_EQ(script->shows, 1);
    EXPECT_TRUE(f.cboMidiPatch->isEnabled());
    EXPECT_EQ(f.cboMidiPatch->currentText(), QStringLiteral("19 - Church Organ"));
    EXPECT_EQ(f.TempMidiPatch, 19);

    accept({{0, 1, 0}, {1, 2, 19}}, "[unnamed]");
    f.cmdPatchMapEdit_Click();
    EXPECT_FALSE(f.cboMidiPatch->isEnabled()) << "two instruments have no one program";

    // Closed without Apply: nothing follows.
    apply = [] {
        EnsembleAccepted = 0;
        TempActive.fill(0);
        // A single active part would enable the patch list if the form looked at it. The list
        // staying off shows that the form went by the acceptance flag.
        TempActive[5] = 1;
    };
    f.cmdPatchMapEdit_Click();
    EXPECT_FALSE(f.cboMidiPatch->isEnabled());

    // Apply takes what the editors left into the project.
    accept({{4, 5, 24}}, "Acoustic Guitar (nylon)");
    f.cmdPatchMapEdit_Click();
    // Until here only the Temp values have changed. Apply copies them to the project's own
    // globals, which the next checks read.
    f.cmdApply_Click();
    EXPECT_EQ(Ensemble, QStringLiteral("Acoustic Guitar (nylon)"));
    EXPECT_EQ(Active[4], 1);
    EXPECT_EQ(Patch[4], 24);
    // A Chordane project is the one channel and program the ensemble leaves.
    EXPECT_EQ(Filter, NW_EDITION_TUTTORA ? 0 : -1);
    // Holds in both editions, because an ensemble with one active part sets the program as well.
    EXPECT_EQ(MidiPat, 24);
}

TEST_F(InstrumentChoice, DrumKitsAreChosenAndEditedInTheDrumKitEditor) {
    frmProperties& f = Open(0, 1);
    auto kitEditor = BindStandIn<forms::frmDrum>();
    auto ensembleEditor = BindEnsembleEditor();
    EXPECT_EQ(f.txtPatchMap->text(), QStringLiteral("Basic Kit"));

    files->Choose(Write(QStringLiteral("Rock.ndk"), "[midi]\nDrumKit=36,38,46,\n[pitch]\nPoly=0\nPoly0=6\n"));
    f.cmdPatchMapBrowse_Click();
    EXPECT_EQ(files->Asks().back().request.title, QStringLiteral("Select Drum Kit"));
    EXPECT_EQ(files->Asks().back().request.fileName, QStringLiteral("Basic Kit.ndk"));
    EXPECT_EQ(f.txtPatchMap->text(), QStringLiteral("Rock"));
    EXPECT_EQ(TempDrumKit, QStringLiteral("36,38,46,"));
    // A kit file keeps its polyphony under Poly0, but the value belongs to the drum part, number
    // 15.
    EXPECT_EQ(TempPoly[15], 6);
    EXPECT_EQ(LastDrumKitDir, Root());
    EXPECT_EQ(kitEditor->shows, 1);

    f.cmdDrumKitEdit_Click();
    f.cmdPatchMapEdit_Click();
    // One from browsing and two from the edit buttons: in drums mode both buttons lead to the kit
    // editor.
    EXPECT_EQ(kitEditor->shows, 3);
    EXPECT_EQ(kitEditor->unloads, 3) << "each opening starts afresh";
    EXPECT_EQ(ensembleEditor->shows, 0);

    f.optBeatDetect[0]->setChecked(true);
    // The same handler opens the ensemble editor now, so the editor follows the mode and not the
    // button.
    f.cmdDrumKitEdit_Click();
    EXPECT_EQ(ensembleEditor->shows, 1);
}

// ---- Score Builder channels -------------------------------------------------------------

TEST_F(InstrumentChoice, EnsemblePartsTakeTheChannelsTheMasterFileLeaves) {
    frmProperties& f = Open(0);
    BindEnsembleEditor();
    // The file is never written in this test. A name that is not empty is enough to make the form
    // use the table of taken channels, which is filled by hand below.
    TempMasterFile = Root() + QStringLiteral("master.mid");
    MasterChannelUsed.fill(0);
    // The table is indexed by the channel number itself, counted from 1, and -1 means taken. With
    // 1 and 2 gone, three parts get 3, 4 and 5.
    MasterChannelUsed[1] = MasterChannelUsed[2] = -1;
    files->Choose(Write(QStringLiteral("Trio.ens"), EnsembleText({{0, 1, 40}, {1, 2, 41}, {2, 3, 42}})));
    f.cmdPatchMapBrowse_Click();
    EXPECT_EQ(TempChannel[0], 3);
    EXPECT_EQ(TempChannel[1], 4);
    EXPECT_EQ(TempChannel[2], 5);
    EXPECT_EQ(TempChannel[15], 10);
    // The single channel moves as well, to the first one the master file leaves free.
    EXPECT_EQ(Channel(), 3);
    EXPECT_TRUE(Problems().empty());

    // Only the drum channel left: the single channel falls back to 1 and the parts go silent.
    MasterChannelUsed.fill(-1);
    // Channel 10 is free but reserved for drums, so the instruments cannot take it.
    MasterChannelUsed[10] = 0;
    files->Choose(Root() + QStringLiteral("Trio.ens"));
    f.cmdPatchMapBrowse_Click();
    EXPECT_EQ(Channel(), 1);
    for (size_t n = 0; n < 3; ++n)
        EXPECT_EQ(TempChannel[n], 0) << n;
    const auto problems = Problems();
    // Three parts were left without a channel, yet the warning about the ensemble's size comes
    // once and not once per part.
    ASSERT_EQ(problems.size(), 2u) << "each message once";
    EXPECT_EQ(problems[0].text, Ensembles::kNoChannelLeft);
    EXPECT_EQ(problems[1].text, Ensembles::kEnsembleTooLarge);
    EXPECT_EQ(problems[1].title, QStringLiteral("Score Builder"));
}

TEST_F(InstrumentChoice, WithoutAMasterFileThePartsAreNumberedInOrder) {
    struct Case {
        const char* name;
        std::vector<Part> parts;
        // The text in the channel box before the file is chosen. `single` is what the box shows
        // afterwards where a project can hold several parts.
        const char* singleBefore;
        std::vector<int> channels; // of the parts, in order
        int single;
    };
    // Eleven parts that share channel 3, so the file's channels cannot explain the result.
    // Numbering gives 1 to 9, skips the drum channel 10 and goes on with 11 and 12.
    std::vector<Part> eleven;
    for (int n = 0; n < 11; ++n)
        eleven.push_back({n, 3, 40 + n});
    // The single channel goes back to 1 from 5 and from 2, but a 10 is left alone. The one part in
    // that last case is numbered 1 although its file says 16.
    const Case cases[] = {
        {"doubled and gapped channels", {{0, 3, 40}, {1, 3, 41}, {4, 7, 42}}, "5", {1, 2, 3}, 1},
        {"past the drum channel", eleven, "2", {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12}, 1},
        {"the drum channel stays", {{2, 16, 40}}, "10", {1}, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        frmProperties& f = Open(0);
        BindEnsembleEditor();
        ASSERT_TRUE(TempMasterFile.isEmpty());
        f.txtChannel->setText(QString::fromLatin1(c.singleBefore));
        // The text is built here because EnsembleText takes an initializer list, which a vector
        // cannot be turned into. Poly and key limits are left out, as only channels are checked.
        files->Choose(Write(QStringLiteral("Parts.ens"), [&] {
            QByteArray midi = "[midi]\nChannel15=10\n", other = "[other]\n";
            for (const Part& p : c.parts) {
                const QByteArray n = QByteArray::number(p.part);
                midi += "Channel" + n + "=" + QByteArray::number(p.channel) + "\nPatch" + n + "=" +
                        QByteArray::number(p.program) + "\n";
                other += "Active" + n + "=1\n";
            }
            return midi + other;
        }()));
        f.cmdPatchMapBrowse_Click();
        for (size_t i = 0; i < c.parts.size(); ++i)
            EXPECT_EQ(TempChannel[static_cast<size_t>(c.parts[i].part)], c.channels[i]) << c.parts[i].part;
        // A project of one part takes the channel of the ensemble's first instrument.
        EXPECT_EQ(Channel(), NW_EDITION_TUTTORA ? c.single : c.channels[0]);
        EXPECT_TRUE(Problems().empty());
        editor.reset();
        forms::Forms().Reset();
    }
}

// ---- One part (the Chordane edition) ---------------------------------------------------------

TEST_F(InstrumentChoice, AProjectOfOnePartShowsTheInstrumentItWillHold) {
    constexpr bool onePart = NW_EDITION_TUTTORA == 0;
    frmProperties& f = Open(-1, 0, 40);
    auto ensembleEditor = BindEnsembleEditor();
    EXPECT_EQ(f.lblChannel->isHidden(), !onePart) << "the channel shows where it is the project's own";
    EXPECT_EQ(f.txtChannel->isHidden(), !onePart);

    // A trio: its first instrument is what a project of one part converts.
    f.optFilter[1]->click();
    // Changing the choice may itself have shown a message. Only those from browsing are counted
    // below.
    coreMessages.shown.clear();
    files->Choose(Write(QStringLiteral("Trio.ens"), EnsembleText({{0, 3, 19}, {1, 6, 0}, {2, 7, 33}})));
    f.cmdPatchMapBrowse_Click();
    EXPECT_EQ(ensembleEditor->shows, 1);
    if (onePart) {
        EXPECT_EQ(f.cboMidiPatch->currentText(), QStringLiteral("19 - Church Organ"));
        EXPECT_EQ(f.TempMidiPatch, 19);
        EXPECT_EQ(Channel(), TempChannel[0]);
        ASSERT_EQ(coreMessages.shown.size(), 1u);
        EXPECT_TRUE(
            coreMessages.shown[0].text.contains(QStringLiteral("\"Trio\", only its first instrument")))
            << coreMessages.shown[0].text.toStdString();
    } else {
        // 40 is the program the project was opened with.
        EXPECT_EQ(f.TempMidiPatch, 40) << "an ensemble of several parts leaves the one program alone";
        EXPECT_FALSE(f.cboMidiPatch->isEnabled());
        EXPECT_TRUE(coreMessages.shown.empty());
    }
    f.cmdApply_Click();
    EXPECT_EQ(Filter, onePart ? -1 : 0);
    EXPECT_EQ(MidiPat, onePart ? 19 : 40);
    // With several parts the project's own channel is not touched by the ensemble and stays at 1.
    EXPECT_EQ(MidiChan, onePart ? TempChannel[0] : 1);

    // Drums: a project of one part holds one drum sound, never a kit.
    f.optBeatDetect[1]->click();
    EXPECT_EQ(f.optFilter[1]->isEnabled(), !onePart);
    EXPECT_EQ(f.optFilter[0]->isChecked(), onePart);
    EXPECT_EQ(f.cmdPatchMapBrowse->isEnabled(), !onePart);
    EXPECT_EQ(f.optFilter[1]->toolTip().contains(QStringLiteral("cannot convert a drum kit")), onePart);
    // Checked only for a project of one part. Where a kit can be chosen the condition is true
    // regardless of the list.
    EXPECT_TRUE(f.cboMidiPatch->isEnabled() || !onePart) << "the drum sound is chosen in the list";
    f.optBeatDetect[0]->click();
    EXPECT_TRUE(f.optFilter[1]->isEnabled());
}

// ---- The wizard's instrument --------------------------------------------------------------

TEST_F(InstrumentChoice, UnderTheWizardAnInstrumentBecomesAOnePartEnsemble) {
    frmProperties& f = Open(0);
    // Set after Open, so the window loads in the ordinary way and only the choice in the list
    // below happens under the wizard.
    WizardMode = -1;
    // The choice goes by label. A label that is not in the list gives -1, which clears the
    // selection, so the next check would fail.
    f.cboMidiPatch->setCurrentIndex(f.cboMidiPatch->findText(QStringLiteral("19 - Church Organ")));
    EXPECT_EQ(f.TempMidiPatch, 19);
    // The organ's own range is 24 to 96. The key boxes show the part of it inside the master
    // range, 28 to 85, while the ensemble part keeps the full range, as checked below.
    EXPECT_EQ(f.txtKeyMin->text(), f.ValToKey(28)) << "the organ's 24 is held to the master range";
    EXPECT_EQ(f.txtKeyMax->text(), f.ValToKey(85));
    EXPECT_EQ(f.txtPitchMode->text(), QStringLiteral("8"));
    // The example's two parts are replaced by a single one, not added to.
    EXPECT_EQ(std::count(TempActive.begin(), TempActive.end(), 1), 1);
    EXPECT_EQ(TempActive[0], 1);
    EXPECT_EQ(TempPartKeyMin[0], 24);
    EXPECT_EQ(TempPartKeyMax[0], 96);
    EXPECT_EQ(TempPoly[0], 8);

    // Outside the ensemble choice the list only sets the program.
    f.optFilter[0]->setChecked(true);
    // Cleared so that a part made active by the next choice would show in the count.
    TempActive.fill(0);
    f.cboMidiPatch->setCurrentIndex(0);
    EXPECT_EQ(f.TempMidiPatch, 0);
    EXPECT_EQ(std::count(TempActive.begin(), TempActive.end(), 1), 0);
}

} // namespace

// Pictures of the instrument frame in both modes for a look at them: written
// only when NW_SCREENSHOT_DIR names a folder (run under a real display server).
TEST_F(InstrumentChoice, Screenshots) {
    const QString folder = QString::fromLocal8Bit(qgetenv("NW_SCREENSHOT_DIR"));
    // The skip returns from the test at once, before a window is built.
    if (folder.isEmpty()) GTEST_SKIP() << "NW_SCREENSHOT_DIR not set";
    frmProperties& f = Open(0);
    f.tabProperties->SetTab(4);
    f.show();
    // The folder must already exist, since saving a picture does not create it.
    f.grab().save(folder + QStringLiteral("/instruments.png"));
    f.optFilter[0]->setChecked(true);
    f.grab().save(folder + QStringLiteral("/instruments_one_program.png"));
    f.optBeatDetect[1]->setChecked(true);
    // The one-program choice is still set from the picture before. Going back to the other one
    // shows the frame with the drum kit's controls.
    f.optFilter[1]->setChecked(true);
    f.grab().save(folder + QStringLiteral("/drums.png"));
}
