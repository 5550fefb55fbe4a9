// The ensemble and drum kit editor windows, headless: their controls show the
// editor's state, user actions reach it, and Apply reaches the project editor
// (a stand-in with the controls the editors read and write).
#include "core/note_names.h"
#include "core/services.h"
#include "ensembles/frm_drum.h"
#include "ensembles/frm_ens.h"
#include "forms/registry.h"
#include "testing/stand_ins.h"
#include "toolkit/fakes.h"
#include "toolkit/numeric_box.h"
#include "toolkit/range_slider.h"
#include "toolkit/row_grid.h"

#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace Ensembles;
using Global::Long;

namespace {

QString programFolder() {
    return QString::fromLocal8Bit(qgetenv("NW_PROGRAM_DIR")) + QLatin1Char('/');
}

QString Key(Long note) {
    return project_editor::ValToKey(note, false);
}

// The project editor as the ensemble editors see it: its name box, range
// boxes, stereo options and Apply button, with the real note names.
class ProjectStandIn final : public ProjectEditorNoOps {
  public:
    ProjectStandIn() {
        txtPatchMap = new QLineEdit(&window);
        txtKeyMin = new QLineEdit(Key(40), &window);
        txtKeyMax = new QLineEdit(Key(84), &window);
        for (auto& option : optStereo)
            option = new QRadioButton(&window);
        optStereo[0]->setChecked(true);
        cmdApply = new QPushButton(&window);
        cmdApply->setEnabled(false);
    }
    QWidget* Window() override { return &window; }
    Global::Long KeyToVal(const QString& text) const override { return project_editor::KeyToVal(text); }
    QString ValToKey(Global::Long value) const override { return project_editor::ValToKey(value, false); }
    void txtKeyMin_LostFocus() override { ++lowCommits; }
    void txtKeyMax_LostFocus() override { ++highCommits; }
    // The preview each call asks for, with QuietMidi as the caller left it.
    void PlaySound(int mode, int Index, Long Program) override {
        previews.push_back({mode, Index, Program, Global::QuietMidi});
        Global::QuietMidi = 0;
    }

    QWidget window;
    int lowCommits = 0, highCommits = 0;
    std::vector<std::array<Long, 4>> previews;
};

// The program's own messages (notes, drum kits), recorded.
class RecordedMessages final : public Global::MessageService {
  public:
    RecordedMessages() { Global::SetMessageService(this); }
    ~RecordedMessages() override { Global::SetMessageService(nullptr); }
    void ShowMessage(const QString& text, Global::MessageIcon, const QString&, std::int32_t) override {
        shown.push_back(text);
    }
    QStringList shown;
};

// Piano on channel 1 (40..80, polyphony 6, right side) and the drums active;
// every other part inactive.
Global::EnsembleRecord pianoAndDrums() {
    Global::EnsembleRecord e;
    for (std::size_t n = 0; n < 16; ++n) {
        e.Active[n] = 0;
        e.Channel[n] = static_cast<Long>(n) + 1;
        e.Patch[n] = 0;
        e.Poly[n] = 10;
        e.Track[n] = 0;
        e.PartKeyMin[n] = 21;
        e.PartKeyMax[n] = 108;
    }
    e.Active[0] = 1;
    e.PartKeyMin[0] = 40;
    e.PartKeyMax[0] = 80;
    e.Poly[0] = 6;
    e.Track[0] = 1;
    e.Channel[15] = 10;
    e.Active[15] = 1;
    e.Poly[15] = 4;
    e.DrumList = QStringLiteral("35,38,");
    e.KitName = QStringLiteral("Two Drums");
    e.AutoEnsName = 1;
    return e;
}

class EnsembleWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        nw::TestApplication();
        forms::Forms().Reset();
        Global::ExePath = programFolder();
        Global::MasterChannelUsed = {};
        Global::DrumKitFromEnsemble = 0;
        Global::EditingEnsemble = pianoAndDrums();
        forms::Forms().Bind<forms::frmProperties>(
            [this](QWidget*) { return project = new ProjectStandIn(); });
        forms::Forms().Bind<forms::frmEns>([](QWidget* owner) { return new frmEns(owner); });
        forms::Forms().Bind<forms::frmDrum>([](QWidget* owner) { return new frmDrum(owner); });
        forms::Forms().Load<forms::frmProperties>();
        project->txtPatchMap->setText(QStringLiteral("Piano"));
    }
    void TearDown() override { forms::Forms().Reset(); }

    frmEns* OpenEnsembleEditor() {
        auto* form = dynamic_cast<frmEns*>(forms::Forms().Load<forms::frmEns>());
        EXPECT_NE(form, nullptr);
        return form;
    }

    ProjectStandIn* project = nullptr;
    nw::ScriptedMessages messages;
    nw::ScriptedFileDialogs dialogs;
    nw::ScriptedModalWindows modals;
    RecordedMessages notes;
};

TEST_F(EnsembleWindowTest, GridShowsSixteenRowsAndTheMasterRow) {
    frmEns* f = OpenEnsembleEditor();
    EXPECT_EQ(f->grid->ScrolledRows(), 15);
    EXPECT_EQ(f->grid->RowCount(), 16);
    EXPECT_EQ(f->windowTitle(), QStringLiteral("Edit Ensemble"));

    // Row 0: active piano on the right, its range by note names.
    EXPECT_TRUE(f->chkActive[0]->isChecked());
    EXPECT_FALSE(f->chkMute[0]->isChecked());
    EXPECT_EQ(f->cboPatch[0]->currentText(), QStringLiteral("0 - Acoustic Grand Piano"));
    EXPECT_EQ(f->txtPoly[0]->text(), QStringLiteral("6"));
    EXPECT_TRUE(f->optTrackR[0]->isChecked());
    EXPECT_EQ(f->txtKeyMin[0]->text(), Key(40));
    EXPECT_EQ(f->txtKeyMax[0]->text(), Key(80));
    EXPECT_EQ(f->sldNoteRange[0]->SelStart(), 40);
    EXPECT_EQ(f->sldNoteRange[0]->SelLength(), 40);
    // Split Stereo is off: no row may pick a side.
    EXPECT_FALSE(f->optTrackR[0]->isEnabled());
    EXPECT_FALSE(f->lblTrack->isEnabled());

    // Row 3: inactive, so its controls are disabled.
    EXPECT_FALSE(f->chkActive[3]->isChecked());
    EXPECT_FALSE(f->cboPatch[3]->isEnabled());
    EXPECT_FALSE(f->txtKeyMin[3]->isEnabled());

    // The drum row: PERCUSSION, channel 10, the kit name enabled.
    EXPECT_EQ(f->cboPatch[kDrumRow]->currentText(), QStringLiteral("PERCUSSION"));
    EXPECT_EQ(f->txtDrumKit->text(), QStringLiteral("Two Drums"));
    EXPECT_TRUE(f->txtDrumKit->isEnabled());

    // The master row from the project editor's range boxes.
    EXPECT_EQ(f->txtKeyMin[kMasterRow]->text(), Key(40));
    EXPECT_EQ(f->txtKeyMax[kMasterRow]->text(), Key(84));
    EXPECT_FALSE(f->cmdApply->isEnabled());
    EXPECT_EQ(f->txtPatchMap->text(), QStringLiteral("Piano"));

    // Scrolling shows eight rows at a time; the drum row never scrolls.
    f->grid->ScrollBar()->setValue(7);
    EXPECT_TRUE(f->grid->Row(0)->isHidden());
    EXPECT_FALSE(f->grid->Row(14)->isHidden());
    EXPECT_FALSE(f->grid->Row(kDrumRow)->isHidden());
}

TEST_F(EnsembleWindowTest, RowEditsReachTheEditorAndRename) {
    frmEns* f = OpenEnsembleEditor();
    // Activating row 1 enables it, gives it a free channel and renames the ensemble.
    f->chkActive[1]->setChecked(true);
    EXPECT_TRUE(f->cboPatch[1]->isEnabled());
    EXPECT_TRUE(f->cmdApply->isEnabled());
    EXPECT_NE(f->Editor().Row(1).channel, 0);
    EXPECT_NE(f->Editor().Row(1).channel, kDrumChannel);
    EXPECT_EQ(f->txtPatchMap->text(), kUnnamed);

    // Mute takes the channel away; unmuting gives one back.
    f->chkMute[1]->setChecked(true);
    EXPECT_EQ(f->Editor().Row(1).channel, 0);
    f->chkMute[1]->setChecked(false);
    EXPECT_GT(f->Editor().Row(1).channel, 0);

    // Polyphony: a value out of range is held when the box is left.
    f->txtPoly[1]->setText(QStringLiteral("500"));
    f->txtPoly_LostFocus(1);
    EXPECT_EQ(f->txtPoly[1]->text(), QStringLiteral("128"));
    EXPECT_EQ(f->Editor().Row(1).polyphony, 128);

    // A note by name, and an invalid one brings the message.
    f->txtKeyMin[1]->setText(Key(50));
    f->txtKeyMin_LostFocus(1);
    EXPECT_EQ(f->Editor().Low(1), 50);
    f->txtKeyMax[1]->setText(QStringLiteral("Q9"));
    f->txtKeyMax_LostFocus(1);
    ASSERT_FALSE(notes.shown.empty());
    EXPECT_EQ(notes.shown.back(), QStringLiteral("Invalid High Note."));

    // Split Stereo enables the sides of active rows only.
    project->optStereo[1]->setChecked(true);
    forms::Forms().Release<forms::frmEns>();
    f = OpenEnsembleEditor();
    EXPECT_TRUE(f->chkSplitStereo->isChecked());
    EXPECT_TRUE(f->optTrackL[0]->isEnabled());
    EXPECT_FALSE(f->optTrackL[2]->isEnabled()) << f->Editor().Row(2).active;
    f->optTrackL[0]->setChecked(true);
    EXPECT_FALSE(f->Editor().Row(0).right);
}

TEST_F(EnsembleWindowTest, AutoNameClickOnlyEnablesApply) {
    // Auto Name off, a name of the user's; then no part active at all.
    Global::EditingEnsemble.AutoEnsName = 0;
    Global::EditingEnsemble.Active[0] = 0;
    Global::EditingEnsemble.Active[15] = 0;
    project->txtPatchMap->setText(QStringLiteral("My Band"));
    frmEns* f = OpenEnsembleEditor();
    ASSERT_FALSE(f->chkAutoName->isChecked());
    f->chkAutoName->setChecked(true);
    EXPECT_EQ(f->txtPatchMap->text(), QStringLiteral("My Band")) << "the name waits for the next naming";
    EXPECT_TRUE(f->cmdApply->isEnabled());
    EXPECT_FALSE(f->cmdSaveAs->isEnabled());
    EXPECT_FALSE(f->chkActive[0]->isChecked()) << "no row comes back to life";
    EXPECT_FALSE(f->Editor().Row(0).active);
    EXPECT_TRUE(notes.shown.isEmpty());
    // The next naming (a row activated) renames.
    f->chkActive[1]->setChecked(true);
    EXPECT_NE(f->txtPatchMap->text(), QStringLiteral("My Band"));
}

TEST_F(EnsembleWindowTest, DrumRowMuteIsOfferedWhileTheDrumsPlayAndSilencesThem) {
    frmEns* f = OpenEnsembleEditor();
    ASSERT_TRUE(f->chkActive[kDrumRow]->isChecked());
    EXPECT_FALSE(f->chkMute[kDrumRow]->isChecked());
    EXPECT_TRUE(f->chkMute[kDrumRow]->isEnabled());
    f->chkMute[kDrumRow]->setChecked(true);
    EXPECT_FALSE(f->chkActive[kDrumRow]->isChecked());
    EXPECT_FALSE(f->Editor().Row(kDrumRow).active);
    EXPECT_FALSE(f->chkMute[kDrumRow]->isEnabled()) << "an inactive row's Mute box is disabled";
    EXPECT_FALSE(f->cmdDrumKitEdit->isEnabled());
    EXPECT_TRUE(f->cmdApply->isEnabled());
    // Active again: Mute clears and is offered again.
    f->chkActive[kDrumRow]->setChecked(true);
    EXPECT_FALSE(f->chkMute[kDrumRow]->isChecked());
    EXPECT_TRUE(f->chkMute[kDrumRow]->isEnabled());
}

TEST_F(EnsembleWindowTest, AnInvalidNoteStaysInItsBoxWithTheMessage) {
    frmEns* f = OpenEnsembleEditor();
    const Long low = f->Editor().Low(0);
    for (const auto& [box, message] : {std::pair{f->txtKeyMin[0], QStringLiteral("Invalid Low Note.")},
                                       std::pair{f->txtKeyMax[0], QStringLiteral("Invalid High Note.")}}) {
        notes.shown.clear();
        box->setText(QStringLiteral("H9"));
        if (box == f->txtKeyMin[0])
            f->txtKeyMin_LostFocus(0);
        else
            f->txtKeyMax_LostFocus(0);
        ASSERT_EQ(notes.shown.size(), 1u);
        EXPECT_EQ(notes.shown[0], message);
        EXPECT_EQ(box->text(), QStringLiteral("H9")) << "left for the user to correct";
    }
    EXPECT_EQ(f->Editor().Low(0), low);
    // Corrected, it is taken.
    f->txtKeyMin[0]->setText(Key(45));
    f->txtKeyMin_LostFocus(0);
    EXPECT_EQ(f->Editor().Low(0), 45);
    EXPECT_EQ(f->txtKeyMin[0]->text(), Key(45));
}

TEST_F(EnsembleWindowTest, RangeSliderKeysEnableApplyAndTheMouseStartsAtTheMovingEnd) {
    frmEns* f = OpenEnsembleEditor();
    ASSERT_FALSE(f->cmdApply->isEnabled());
    nw::RangeSlider* slider = f->sldNoteRange[0];
    slider->setFocus();
    QTest::keyClick(slider, Qt::Key_Right);
    EXPECT_TRUE(f->cmdApply->isEnabled());
    EXPECT_TRUE(f->cmdSaveAs->isEnabled());
    // The range waits for the mouse's release.
    EXPECT_EQ(f->Editor().Low(0), 40);
    EXPECT_EQ(f->Editor().High(0), 80);

    // Pressed with Shift, released where it was pressed: the high note follows.
    slider->resize(600, slider->height());
    const QPoint at(slider->width() / 2, slider->height() / 2);
    const int value = slider->ValueAt(at);
    QTest::mousePress(slider, Qt::LeftButton, Qt::ShiftModifier, at);
    EXPECT_EQ(slider->value(), value);
    QTest::mouseRelease(slider, Qt::LeftButton, Qt::ShiftModifier, at);
    EXPECT_EQ(f->Editor().High(0), std::max<Long>(value, 40));
}

TEST_F(EnsembleWindowTest, DrumKitPolyphonyTypedOutOfRangeEnablesApplyAndSaveAs) {
    auto* d = dynamic_cast<frmDrum*>(forms::Forms().Load<forms::frmDrum>());
    ASSERT_NE(d, nullptr);
    ASSERT_FALSE(d->cmdApply->isEnabled());
    // "0" is no polyphony the kit can have, but the typing is a change.
    d->txtPitchMode->selectAll();
    QTest::keyClicks(d->txtPitchMode, QStringLiteral("0"));
    EXPECT_TRUE(d->cmdApply->isEnabled());
    EXPECT_TRUE(d->cmdSaveAs->isEnabled());
    d->txtPitchMode->setText(QStringLiteral("500"));
    d->txtPitchMode_LostFocus();
    EXPECT_EQ(d->txtPitchMode->text(), QStringLiteral("128"));
    // The locked kit name box takes the focus with its text selected.
    EXPECT_EQ(d->txtDrumKit->toolTip(), QStringLiteral("Click a button to open or save the drum kit."));
    EXPECT_NE(d->txtDrumKit->focusPolicy(), Qt::NoFocus);
}

TEST_F(EnsembleWindowTest, HeadingsAndBoldDrumNamesFitTheirPlaces) {
    frmEns* f = OpenEnsembleEditor();
    for (const QLabel* heading : f->grid->Headings())
        EXPECT_LE(heading->fontMetrics().horizontalAdvance(heading->text()), heading->width())
            << heading->text().toStdString();
    auto* d = dynamic_cast<frmDrum*>(forms::Forms().Load<forms::frmDrum>());
    ASSERT_NE(d, nullptr);
    for (QCheckBox* box : d->chkDrum)
        box->setChecked(true);
    for (const QCheckBox* box : d->chkDrum) {
        EXPECT_TRUE(box->font().bold());
        EXPECT_LE(box->fontMetrics().horizontalAdvance(box->text()), box->width() - 16)
            << box->text().toStdString();
    }
}

TEST_F(EnsembleWindowTest, InstrumentChoiceFillsRangeAndPolyphonyAndPreviews) {
    frmEns* f = OpenEnsembleEditor();
    const int organ = f->cboPatch[0]->findText(QStringLiteral("16 - Drawbar Organ"));
    ASSERT_GE(organ, 0);
    messages.Answer(nw::MsgAnswer::Yes);
    project->previews.clear();
    f->cboPatch[0]->setCurrentIndex(organ);
    ASSERT_FALSE(messages.Shown().empty());
    EXPECT_EQ(messages.Shown().back().text, kAdjustQuestion);
    EXPECT_EQ(f->Editor().Row(0).patch, 16);
    EXPECT_EQ(f->txtKeyMin[0]->text(), Key(36));
    EXPECT_EQ(f->txtKeyMax[0]->text(), Key(96));
    EXPECT_EQ(f->txtPoly[0]->text(), QStringLiteral("8"));
    // The preview: the project editor's instrument preview of row 0 with program 16, quietly.
    ASSERT_EQ(project->previews.size(), 1u);
    EXPECT_EQ(project->previews[0], (std::array<Long, 4>{3, 0, 16, -1}));

    // Answered No: the range stays.
    messages.Answer(nw::MsgAnswer::No);
    f->cboPatch[0]->setCurrentIndex(f->cboPatch[0]->findText(QStringLiteral("19 - Church Organ")));
    EXPECT_EQ(f->Editor().Row(0).patch, 19);
    EXPECT_EQ(f->txtKeyMin[0]->text(), Key(36));
}

TEST_F(EnsembleWindowTest, CoverageBarPaintsTheColoursOfTheNotes) {
    frmEns* f = OpenEnsembleEditor();
    // Master 40..84, piano 40..80: green inside the piano, red 81..84, white outside.
    const QImage image = f->picPitchRange->grab().toImage();
    const auto colourAt = [&](Long note) {
        const Span span = SegmentOf(note, image.width());
        const int x = std::clamp(static_cast<int>((span.left + span.right) / 2), 1, image.width() - 2);
        return image.pixelColor(x, image.height() / 2);
    };
    EXPECT_EQ(colourAt(60), QColor(0, 255, 0));
    EXPECT_EQ(colourAt(83), QColor(255, 0, 0));
    EXPECT_EQ(colourAt(10), QColor(255, 255, 255));
    // A second part over the piano turns the overlap yellow, and blue outside the master range.
    f->chkActive[1]->setChecked(true); // 21..108 as stored
    const QImage after = f->picPitchRange->grab().toImage();
    const auto afterAt = [&](Long note) {
        const Span span = SegmentOf(note, after.width());
        return after.pixelColor(static_cast<int>((span.left + span.right) / 2), after.height() / 2);
    };
    EXPECT_EQ(afterAt(60), QColor(255, 255, 0));
    EXPECT_EQ(afterAt(100), QColor(0, 0, 255));
}

TEST_F(EnsembleWindowTest, ApplyWritesTheProjectEditorAndTheEditingEnsemble) {
    frmEns* f = OpenEnsembleEditor();
    f->chkActive[1]->setChecked(true);
    f->txtKeyMax[kMasterRow]->setText(Key(90));
    f->txtKeyMax_LostFocus(kMasterRow);
    f->txtKeyMin[kMasterRow]->setText(Key(30));
    f->txtKeyMin_LostFocus(kMasterRow);
    f->cmdApply_Click();

    EXPECT_EQ(project->txtKeyMin->text(), Key(30));
    EXPECT_EQ(project->txtKeyMax->text(), Key(90));
    EXPECT_EQ(project->lowCommits, 1);
    EXPECT_EQ(project->highCommits, 1);
    EXPECT_EQ(project->txtPatchMap->text(), kUnnamed);
    EXPECT_TRUE(project->cmdApply->isEnabled());
    EXPECT_TRUE(project->optStereo[0]->isChecked()); // Split Stereo never touched
    EXPECT_EQ(Global::EnsembleAccepted, -1);
    EXPECT_EQ(Global::TempActive[1], 1);
    EXPECT_FALSE(f->cmdApply->isEnabled());

    // Opened again, the window shows what was applied.
    forms::Forms().Release<forms::frmEns>();
    f = OpenEnsembleEditor();
    EXPECT_TRUE(f->chkActive[1]->isChecked());
    EXPECT_EQ(f->txtKeyMin[kMasterRow]->text(), Key(30));
    EXPECT_EQ(f->txtKeyMax[kMasterRow]->text(), Key(90));
    EXPECT_EQ(Global::EnsembleAccepted, 0);

    // OK commits the focused box first (Enter on OK does not leave it).
    f->show();
    f->activateWindow();
    f->txtKeyMax[0]->setFocus();
    f->txtKeyMax[0]->setText(Key(70));
    f->cmdOK_Click();
    EXPECT_EQ(Global::TempPartKeyMax[0], 70);
    EXPECT_FALSE(f->Loaded());
}

TEST_F(EnsembleWindowTest, LoadingAnEnsembleFileFillsTheGrid) {
    frmEns* f = OpenEnsembleEditor();
    dialogs.Choose(programFolder() + QStringLiteral("Ensembles/Example - Piano and Organ.ens"));
    f->cmdLoad_Click();
    EXPECT_EQ(f->txtPatchMap->text(), QStringLiteral("Example - Piano and Organ"));
    EXPECT_TRUE(f->chkActive[0]->isChecked());
    EXPECT_TRUE(f->chkActive[1]->isChecked());
    EXPECT_EQ(f->Editor().Row(1).patch, 19);
    EXPECT_EQ(f->txtPoly[1]->text(), QStringLiteral("4"));
    EXPECT_EQ(f->txtKeyMin[1]->text(), Key(36));
    EXPECT_FALSE(f->cmdSaveAs->isEnabled());
    EXPECT_FALSE(f->cmdApply->isEnabled());
}

TEST_F(EnsembleWindowTest, DrumKitEditorShowsTheKitAgainstPercussionTxt) {
    project->txtPatchMap->setText(QStringLiteral("Two Drums"));
    auto* d = dynamic_cast<frmDrum*>(forms::Forms().Load<forms::frmDrum>());
    ASSERT_NE(d, nullptr);
    const PercussionList list = ReadPercussionList(programFolder());
    for (int k = 0; k < kDrumCount; ++k) {
        const auto box = static_cast<std::size_t>(k);
        EXPECT_EQ(d->chkDrum[box]->text(), list.captions[box]) << k;
        const bool inKit = k + kFirstDrum == 35 || k + kFirstDrum == 38;
        EXPECT_EQ(d->chkDrum[box]->isChecked(), inKit) << k;
        EXPECT_EQ(d->chkDrum[box]->font().bold(), inKit) << k;
    }
    EXPECT_EQ(d->chkDrum[35 - kFirstDrum]->text(), QStringLiteral("35 - Acoustic Bass Drum"));
    EXPECT_EQ(d->txtDrumKit->text(), QStringLiteral("Two Drums"));
    EXPECT_EQ(d->txtPitchMode->text(), QStringLiteral("4"));

    // Ticking a drum auditions it on channel 10 and renames the kit.
    project->previews.clear();
    d->chkDrum[42 - kFirstDrum]->setChecked(true);
    ASSERT_EQ(project->previews.size(), 1u);
    EXPECT_EQ(project->previews[0], (std::array<Long, 4>{5, 42, -1, -1}));
    EXPECT_EQ(d->txtDrumKit->text(), kUnnamed);

    // Apply from the project editor: the kit into the editing ensemble and the name box.
    d->cmdApply_Click();
    EXPECT_EQ(Global::TempDrumKit, QStringLiteral("35,38,42,"));
    EXPECT_EQ(project->txtPatchMap->text(), kUnnamed);
    EXPECT_TRUE(project->cmdApply->isEnabled());

    // A kit without drums cannot be confirmed.
    for (QCheckBox* box : d->chkDrum)
        box->setChecked(false);
    d->cmdOK_Click();
    ASSERT_EQ(notes.shown.size(), 1);
    EXPECT_EQ(notes.shown[0], kNoDrumMessage.text);
    EXPECT_TRUE(d->Loaded());
    EXPECT_EQ(Global::TempDrumKit, QStringLiteral("35,38,42,"));
}

TEST_F(EnsembleWindowTest, DrumKitEditorOpenedFromTheEnsembleEditorReportsBack) {
    frmEns* f = OpenEnsembleEditor();
    modals.On(QStringLiteral("frmDrum"), [](QDialog& window) {
        auto& d = dynamic_cast<frmDrum&>(window);
        EXPECT_EQ(d.txtDrumKit->text(), QStringLiteral("Two Drums"));
        d.chkDrum[38 - kFirstDrum]->setChecked(false); // the bass drum alone
        d.txtPitchMode->setText(QStringLiteral("3"));
        d.txtPitchMode_LostFocus();
        d.cmdOK_Click();
        return 1;
    });
    f->cmdDrumKitEdit_Click();
    EXPECT_EQ(Global::DrumKitFromEnsemble, 0);
    EXPECT_EQ(f->txtDrumKit->text(), QStringLiteral("Acoustic Bass Drum"));
    EXPECT_EQ(f->txtPoly[kDrumRow]->text(), QStringLiteral("3"));
    EXPECT_TRUE(f->cmdApply->isEnabled());
    EXPECT_EQ(Global::TempDrumKit, QStringLiteral("35,"));
    EXPECT_EQ(forms::Forms().Instance<forms::frmDrum>(), nullptr);
}

} // namespace

// Pictures of both windows for a look at them: written only when
// NW_SCREENSHOT_DIR names a folder (run under a real display server).
TEST_F(EnsembleWindowTest, Screenshots) {
    const QString folder = QString::fromLocal8Bit(qgetenv("NW_SCREENSHOT_DIR"));
    if (folder.isEmpty()) GTEST_SKIP() << "NW_SCREENSHOT_DIR not set";
    Global::EditingEnsemble.Active[1] = 1;
    Global::EditingEnsemble.Patch[1] = 19;
    Global::EditingEnsemble.PartKeyMin[1] = 36;
    Global::EditingEnsemble.PartKeyMax[1] = 96;
    Global::EditingEnsemble.Active[2] = 1;
    Global::EditingEnsemble.Patch[2] = 40;
    Global::EditingEnsemble.PartKeyMin[2] = 55;
    Global::EditingEnsemble.PartKeyMax[2] = 100;
    project->txtPatchMap->setText(QStringLiteral("Piano, Organ and Violin"));
    frmEns* f = OpenEnsembleEditor();
    f->show();
    f->grab().save(folder + QStringLiteral("/ensemble_editor.png"));
    auto* d = dynamic_cast<frmDrum*>(forms::Forms().Load<forms::frmDrum>());
    d->show();
    d->grab().save(folder + QStringLiteral("/drum_kit_editor.png"));
}
