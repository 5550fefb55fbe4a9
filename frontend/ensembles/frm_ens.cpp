/*
 * Builds the ensemble editor window and carries each user action to the EnsembleEditor and back.
 * The constructor creates and wires the controls, while Form_Load creates the editor object, so
 * handlers that can fire in between test it for null. A handler passes the action to the editor,
 * calls Refresh to show what the editor now holds, and then reports a message if one came back.
 * Refresh writes to the same controls that raise those handlers, so the shared refreshing_ flag
 * and signal blockers keep its own writes from being taken for user actions. Values reach the
 * project editor in cmdApply_Click.
 */
#include "ensembles/frm_ens.h"

#include "ensembles/file_row.h"

#include "core/note_names.h"
#include "core/procedures.h"
#include "core/services.h"
#include "forms/project_editor.h"
#include "forms/registry.h"
#include "toolkit/fit_text.h"
#include "toolkit/focus.h"
#include "toolkit/layout_table.h"
#include "toolkit/numeric_box.h"
#include "toolkit/range_slider.h"
#include "toolkit/row_grid.h"
#include "toolkit/services.h"
#include "toolkit/twips.h"
#include "toolkit/up_down.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QToolButton>

namespace Ensembles {

using nw::ControlKind;
using nw::ControlRow;

namespace {

// The four numbers are left, top, width and height in twips, and the optional last field names the
// frame that holds the control. Positions inside a frame count from that frame: cmdFullRange ends
// at 3180 + 1095 = 4275, just within the 4335 width of fraRange. The constructor looks controls up
// by these names, so a renamed row needs the same change there.
constexpr ControlRow kLayout[] = {
    {ControlKind::Label, "lblName", "Name:", 120, 120, 1200, 240},
    {ControlKind::TextBox, "txtPatchMap", "", 120, 360, 2895, 285},
    {ControlKind::CheckBox, "chkAutoName", "Auto &Name", 120, 720, 1800, 255},
    {ControlKind::PictureButton, "cmdLoad", "", 3120, 120, 615, 615},
    {ControlKind::PictureButton, "cmdSaveAs", "", 3840, 120, 615, 615},
    {ControlKind::CheckBox, "chkSplitStereo", "Sp&lit Stereo", 3120, 840, 2280, 255},
    {ControlKind::Frame, "fraRange", "Master Pitch Range", 5520, 120, 4335, 1095},
    {ControlKind::Label, "lblCoverage", "Coverage:", 60, 720, 945, 255, "fraRange"},
    {ControlKind::Button, "cmdFullRange", "&Full Range", 3180, 690, 1095, 345, "fraRange"},
    {ControlKind::Frame, "fraInstruments", "", 120, 1200, 9735, 5415},
    {ControlKind::Button, "cmdHelp", "&Help", 120, 6720, 1095, 375},
    {ControlKind::Button, "cmdOK", "&OK", 6360, 6720, 1095, 375},
    {ControlKind::Button, "cmdCancel", "&Cancel", 7560, 6720, 1095, 375},
    {ControlKind::Button, "cmdApply", "&Apply", 8760, 6720, 1095, 375},
};

constexpr int kHelpContext = 194;
const QString kDrumKitFilter = QStringLiteral("Drum Kits (*.ndk)|*.ndk|All Files (*.*)|*.*");

// Columns of a row, in the order the row factory returns them.
enum Column { kActive, kMute, kPatch, kPoly, kSpnPoly, kLeft, kRight, kMin, kSpnMin, kSlider, kMax, kSpnMax };

void place(QWidget* control, int left, int top, int width, int height) {
    nw::PlaceTwips(control, left, top, width, height);
}

// Accepts null, because some row arrays have empty slots for the drum row.
void setChecked(QAbstractButton* button, bool on) {
    if (button && button->isChecked() != on) button->setChecked(on);
}

// Text that is already right is not written again, because QLineEdit::setText moves the cursor to
// the end and drops the selection. Without the test, each key typed in txtDrumKit would throw the
// cursor to the end through the Refresh that follows it.
void setText(QLineEdit* box, const QString& text) {
    if (box && box->text() != text) box->setText(text);
}

} // namespace

// ---- The coverage bar ------------------------------------------------------------------

void CoverageBarWidget::SetRuns(std::vector<CoverageRun> runs) {
    // Takes over the caller's vector; update() only queues a repaint, so several calls in a row
    // can end in one paint.
    runs_ = std::move(runs);
    update();
}

void CoverageBarWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The white ground comes first, so notes that belong to no run stay white.
    painter.fillRect(rect(), Qt::white);
    for (const CoverageRun& run : runs_) {
        const Rgb c = ColourOf(run.coverage);
        // A run covers its first to its last note inclusive: it is painted from the left edge of
        // the first note's segment to the right edge of the last one's. A run of one note
        // therefore still has the width of one segment.
        const double left = SegmentOf(run.first, width()).left;
        const double right = SegmentOf(run.last, width()).right;
        painter.fillRect(QRectF(left, 0, right - left, height()), QColor(c.red, c.green, c.blue));
    }
    painter.setPen(palette().color(QPalette::Mid));
    // The border is drawn after the runs so that they cannot cover it. drawRect puts its right and
    // bottom lines one pixel beyond the given size: on a bar 100 pixels wide the right line would
    // fall at x = 100, outside the last column 99, hence the -1.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void SoundPreview(int mode, int Index, Long Program) {
    // The lookup is made anew for each preview and may give null, in which case the call ends
    // before it touches the global flag.
    forms::frmProperties* project = forms::Forms().Get<forms::frmProperties>();
    if (!project) return;
    // A missing MIDI output must not raise a message box for a preview.
    Global::QuietMidi = -1;
    project->PlaySound(mode, Index, Program);
}

// ---- The window ----------------------------------------------------------------------------

frmEns::frmEns(QWidget* parent) : Dialog(parent) {
    setObjectName(QStringLiteral("frmEns"));
    setWindowTitle(kEnsembleEditorTitle);
    setFixedSize(nw::Twips(9975), nw::Twips(7215));
    // The layout must be built first, since every lookup below goes through it. After that the
    // order is master row, grid rows, drum row extras and then the wiring, because WireNoteRow
    // relies on the arrays that BuildMasterRow and BuildRow fill.
    layout_ = std::make_unique<nw::FormLayout>(this, kLayout);
    const nw::FormLayout& f = *layout_;
    const FileRow fileRow = SetUpFileRow(f, "txtPatchMap", QStringLiteral("ensemble"));
    txtPatchMap = fileRow.name;
    cmdLoad = fileRow.load;
    cmdSaveAs = fileRow.saveAs;
    chkAutoName = f.Get<QCheckBox>("chkAutoName");
    chkSplitStereo = f.Get<QCheckBox>("chkSplitStereo");
    cmdFullRange = f.Get<QPushButton>("cmdFullRange");
    const DialogButtons buttons = SetUpDialogButtons(f);
    cmdOK = buttons.ok;
    cmdCancel = buttons.cancel;
    cmdApply = buttons.apply;
    cmdHelp = buttons.help;

    // The master row and the coverage bar.
    BuildMasterRow(f.Find(QStringLiteral("fraRange")));

    // The grid: fifteen scrolled rows in the instrument frame, the drum row below it.
    QWidget* frame = f.Find(QStringLiteral("fraInstruments"));
    grid = new nw::RowGrid(frame);
    grid->setGeometry(0, 0, frame->width(), frame->height());
    grid->SetRowFrameName(QStringLiteral("fraGrid"));
    grid->AddHeading(QStringLiteral("Active"), 120, 240, 660, 285);
    grid->AddHeading(QStringLiteral("Mute?"), 840, 240, 660, 285);
    grid->AddHeading(QStringLiteral("Instrument in Original Audio"), 1560, 240, 2460, 285);
    grid->AddHeading(QStringLiteral("Poly"), 4080, 240, 660, 285);
    lblTrack = grid->AddHeading(QStringLiteral("Track"), 4800, 240, 660, 285);
    lblTrack->setObjectName(QStringLiteral("lblTrack"));
    grid->AddHeading(QStringLiteral("Low - Pitch Range - High"), 5520, 240, 3900, 285);
    for (QLabel* heading : grid->Headings())
        nw::FitFont(heading, heading->text(), 2 * heading->frameWidth() + 4);
    // The same factory builds the scrolled rows and the fixed drum row; BuildRow tells them apart
    // by the row number alone.
    const auto factory = [this](int row, QWidget* rowFrame) { return BuildRow(row, rowFrame); };
    grid->BuildRows(kDrumRow, factory);
    grid->PlaceScrollBar(9480, 120, 255, 4425);
    grid->AddFixedRow(this, 240, 5880, 9255, 615, factory);

    // The drum row's kit name and buttons.
    QWidget* drumFrame = grid->Row(kDrumRow);
    lblDrumKit = new QLabel(QStringLiteral("Drum Kit Name:"), drumFrame);
    // The kit controls use the space from 5400 to the right that the pitch range controls take up
    // in other rows; BuildRow has hidden those for the drum row.
    place(lblDrumKit, 5400, 0, 2535, 240);
    txtDrumKit = new QLineEdit(drumFrame);
    txtDrumKit->setObjectName(QStringLiteral("txtDrumKit"));
    place(txtDrumKit, 5400, 240, 2535, 315);
    cmdDrumKitBrowse = new QToolButton(drumFrame);
    cmdDrumKitBrowse->setObjectName(QStringLiteral("cmdDrumKitBrowse"));
    cmdDrumKitBrowse->setToolTip(QStringLiteral("Select Drum Kit"));
    cmdDrumKitBrowse->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    place(cmdDrumKitBrowse, 8040, 60, 495, 495);
    cmdDrumKitEdit = new QToolButton(drumFrame);
    cmdDrumKitEdit->setObjectName(QStringLiteral("cmdDrumKitEdit"));
    cmdDrumKitEdit->setToolTip(QStringLiteral("Edit Drum Kit"));
    cmdDrumKitEdit->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    place(cmdDrumKitEdit, 8640, 60, 495, 495);

    // Handlers.
    connect(cmdLoad, &QToolButton::clicked, this, [this] { cmdLoad_Click(); });
    connect(cmdSaveAs, &QToolButton::clicked, this, [this] { cmdSaveAs_Click(); });
    connect(cmdApply, &QPushButton::clicked, this, [this] { cmdApply_Click(); });
    connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
    connect(cmdHelp, &QPushButton::clicked, this, [] { nw::RunHelp(kHelpContext); });
    connect(cmdFullRange, &QPushButton::clicked, this, [this] { cmdFullRange_Click(); });
    connect(cmdDrumKitBrowse, &QToolButton::clicked, this, [this] { cmdDrumKitBrowse_Click(); });
    connect(cmdDrumKitEdit, &QToolButton::clicked, this, [this] { cmdDrumKitEdit_Click(); });
    // The toggled signal also fires when Refresh sets the box, so the flag is tested before the
    // editor is told.
    connect(chkAutoName, &QCheckBox::toggled, this, [this](bool on) {
        if (refreshing_) return;
        // The name waits for the next naming; the click only enables Apply.
        editor_->SetAutoName(on);
        Refresh();
    });
    connect(chkSplitStereo, &QCheckBox::toggled, this, [this](bool on) {
        if (refreshing_) return;
        editor_->SetSplitStereo(on);
        Refresh();
    });
    // textEdited fires for typing but not for setText, so this handler needs no refreshing_ test.
    connect(txtDrumKit, &QLineEdit::textEdited, this, [this](const QString& text) {
        editor_->SetKitName(text);
        Refresh();
    });
    // Runs over all rows including the master row; the drum row has no note boxes and WireNoteRow
    // returns at once for it.
    for (int r = 0; r <= kMasterRow; ++r)
        WireNoteRow(r);
    // In a Qt dialog an auto-default push button answers Enter while it has the focus. Taking that
    // from the others keeps Enter from being claimed by Apply, Cancel, Help or Full Range. The
    // loop has to follow the creation of the push buttons, as it finds only those that exist.
    for (QPushButton* b : findChildren<QPushButton*>())
        if (b != cmdOK) b->setAutoDefault(false);
}

// Defined here and not in the header, because the header only forward-declares nw::FormLayout and
// the unique_ptr needs the complete type to delete it.
frmEns::~frmEns() = default;

// Creates one row's controls, stores them in the per-control arrays under the row number and
// returns them in the order of the Column enum. A control added or moved here has to be changed in
// that enum and in the returned list as well. The frame owns the widgets; the arrays only point to
// them.
std::vector<QWidget*> frmEns::BuildRow(int row, QWidget* frame) {
    const auto r = static_cast<std::size_t>(row);
    auto* active = new QCheckBox(frame);
    place(active, 240, 120, 255, 255);
    auto* mute = new QCheckBox(frame);
    place(mute, 900, 120, 255, 255);
    auto* patch = new QComboBox(frame);
    place(patch, 1440, 60, 2415, 315);
    auto* poly = new nw::NumericBox(frame);
    poly->SetAllowedKeys(QStringLiteral("0123456789\b"));
    poly->setMaxLength(3);
    poly->setAlignment(Qt::AlignRight);
    place(poly, 3960, 60, 380, 315);
    auto* spin = new nw::UpDown(Qt::Vertical, frame);
    place(spin, 4320, 60, 240, 315);
    // The two side buttons exclude each other because they share the row's frame as parent, so
    // each row is a group of its own without a QButtonGroup.
    auto* left = new QRadioButton(frame);
    place(left, 4680, 120, 255, 255);
    auto* right = new QRadioButton(frame);
    place(right, 4920, 120, 255, 255);
    auto* keyMin = new QLineEdit(frame);
    keyMin->setMaxLength(4);
    keyMin->setAlignment(Qt::AlignRight);
    place(keyMin, 5400, 60, 495, 315);
    auto* spnMin = new nw::UpDown(Qt::Vertical, frame);
    place(spnMin, 5880, 60, 240, 315);
    auto* slider = new nw::RangeSlider(frame);
    place(slider, 6120, 0, 2415, 420);
    auto* keyMax = new QLineEdit(frame);
    keyMax->setMaxLength(4);
    keyMax->setAlignment(Qt::AlignRight);
    place(keyMax, 8520, 60, 495, 315);
    auto* spnMax = new nw::UpDown(Qt::Vertical, frame);
    place(spnMax, 9000, 60, 240, 315);

    chkActive[r] = active;
    chkMute[r] = mute;
    cboPatch[r] = patch;
    txtPoly[r] = poly;
    spnPoly[r] = spin;
    optTrackL[r] = left;
    optTrackR[r] = right;
    txtKeyMin[r] = keyMin;
    txtKeyMax[r] = keyMax;
    spnKeyMin[r] = spnMin;
    spnKeyMax[r] = spnMax;
    sldNoteRange[r] = slider;
    active->setObjectName(QStringLiteral("chkActive"));
    mute->setObjectName(QStringLiteral("chkMute"));
    patch->setObjectName(QStringLiteral("cboPatch"));
    poly->setObjectName(QStringLiteral("txtPoly"));
    left->setObjectName(QStringLiteral("optTrackL"));
    right->setObjectName(QStringLiteral("optTrackR"));
    left->setToolTip(QStringLiteral("Left"));
    right->setToolTip(QStringLiteral("Right"));

    if (row == kDrumRow) {
        // The drum row: one locked entry, no stereo side or pitch range of its own.
        patch->addItem(kPercussionEntry);
        patch->setEnabled(false);
        for (QWidget* w :
             std::initializer_list<QWidget*>{left, right, keyMin, spnMin, slider, keyMax, spnMax})
            w->hide();
        // Null marks the drum row as having no notes or sides, and WireNoteRow and Refresh test
        // txtKeyMin for it. The hidden widgets still exist and are still returned, so the row has
        // the same twelve entries as the others.
        txtKeyMin[r] = txtKeyMax[r] = nullptr;
        spnKeyMin[r] = spnKeyMax[r] = nullptr;
        sldNoteRange[r] = nullptr;
        optTrackL[r] = optTrackR[r] = nullptr;
    }

    connect(active, &QCheckBox::toggled, this, [this, row] { chkActive_Click(row); });
    connect(mute, &QCheckBox::toggled, this, [this, row] { chkMute_Click(row); });
    // Connected after the drum entry was added, since adding the first item to an empty combo box
    // changes its index from -1 to 0 and would otherwise count as a choice.
    connect(patch, &QComboBox::currentIndexChanged, this, [this, row] { cboPatch_Click(row); });
    nw::WatchFocus(poly, {}, [this, row] { txtPoly_LostFocus(row); });
    // Each keystroke that reads as 1 to 128 goes to the editor at once; an empty box, 0 or a
    // larger number is passed over. Typing 200 sends 2, then 20, and nothing for 200. Refresh
    // leaves the focused box alone, so the text stays until txtPoly_LostFocus settles it.
    connect(poly, &QLineEdit::textEdited, this, [this, row](const QString& text) {
        bool ok = false;
        const int value = text.toInt(&ok);
        if (ok && value >= 1 && value <= 128) editor_->SetPolyphony(row, value);
        Refresh();
    });
    // The arrows step from the polyphony the editor holds, not from the text in the box, which may
    // be half typed.
    connect(spin, &nw::UpDown::UpClick, this, [this, row] {
        editor_->SetPolyphony(row, editor_->Row(row).polyphony + 1);
        Refresh();
    });
    connect(spin, &nw::UpDown::DownClick, this, [this, row] {
        editor_->SetPolyphony(row, editor_->Row(row).polyphony - 1);
        Refresh();
    });
    if (row != kDrumRow) {
        // Choosing a side toggles both buttons, one on and one off; testing `on` makes it a single
        // SetSide call. The comma keeps Refresh under the same condition.
        connect(left, &QRadioButton::toggled, this, [this, row](bool on) {
            if (on && !refreshing_) editor_->SetSide(row, false), Refresh();
        });
        connect(right, &QRadioButton::toggled, this, [this, row](bool on) {
            if (on && !refreshing_) editor_->SetSide(row, true), Refresh();
        });
    }
    return {active, mute, patch, poly, spin, left, right, keyMin, spnMin, slider, keyMax, spnMax};
}

// Fills slot kMasterRow of the note arrays only, as the master row has no tick boxes, instrument
// or polyphony. Names, limits and handlers follow in WireNoteRow, so here only position and text
// format are set.
void frmEns::BuildMasterRow(QWidget* frame) {
    const auto m = static_cast<std::size_t>(kMasterRow);
    txtKeyMin[m] = new QLineEdit(frame);
    place(txtKeyMin[m], 120, 240, 495, 315);
    spnKeyMin[m] = new nw::UpDown(Qt::Vertical, frame);
    place(spnKeyMin[m], 600, 240, 240, 315);
    sldNoteRange[m] = new nw::RangeSlider(frame);
    place(sldNoteRange[m], 840, 240, 2415, 350);
    txtKeyMax[m] = new QLineEdit(frame);
    place(txtKeyMax[m], 3240, 240, 495, 315);
    spnKeyMax[m] = new nw::UpDown(Qt::Vertical, frame);
    place(spnKeyMax[m], 3720, 240, 240, 315);
    for (QLineEdit* box : {txtKeyMin[m], txtKeyMax[m]}) {
        box->setMaxLength(4);
        box->setAlignment(Qt::AlignRight);
    }
    picPitchRange = new CoverageBarWidget(frame);
    picPitchRange->setObjectName(QStringLiteral("picPitchRange"));
    // The bar sits below the slider and is inset by 180 twips at both ends: the slider runs from
    // 840 to 3255, the bar from 1020 to 3075.
    place(picPitchRange, 1020, 720, 2055, 255);
    if (auto* label = layout_->Find(QStringLiteral("lblCoverage")))
        qobject_cast<QLabel*>(label)->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

void frmEns::WireNoteRow(int row) {
    const auto r = static_cast<std::size_t>(row);
    if (!txtKeyMin[r]) return;
    txtKeyMin[r]->setObjectName(QStringLiteral("txtKeyMin"));
    txtKeyMax[r]->setObjectName(QStringLiteral("txtKeyMax"));
    sldNoteRange[r]->setObjectName(QStringLiteral("sldNoteRange"));
    // The slider spans the 128 MIDI notes; the page step and tick spacing of 12 set below are one
    // octave.
    sldNoteRange[r]->setRange(0, 127);
    sldNoteRange[r]->setPageStep(12);
    sldNoteRange[r]->setSingleStep(1);
    sldNoteRange[r]->setTickInterval(12);
    sldNoteRange[r]->setTickPosition(QSlider::TicksAbove);
    // Set before valueChanged is connected further down, so this starting value does not reach the
    // editor.
    sldNoteRange[r]->setValue(60);
    // Entering the box selects its text and leaving it commits the note. The lambda keeps the box
    // pointer as it is now, so the array slot must already hold its final box.
    nw::WatchFocus(
        txtKeyMin[r], [box = txtKeyMin[r]] { nw::SelectAllDeferred(box); },
        [this, row] { txtKeyMin_LostFocus(row); });
    nw::WatchFocus(
        txtKeyMax[r], [box = txtKeyMax[r]] { nw::SelectAllDeferred(box); },
        [this, row] { txtKeyMax_LostFocus(row); });
    // Shared by the four arrow signals: `high` picks the end of the range and `delta` is one
    // semitone up or down. An empty result means there is nothing to commit, so the window is
    // neither refreshed nor sounded. No box is passed, because an arrow click leaves no text to
    // correct.
    const auto step = [this, row](bool high, int delta) {
        const auto commit = high ? editor_->StepHigh(row, delta, Global::EditingEnsemble, Single())
                                 : editor_->StepLow(row, delta, Global::EditingEnsemble, Single());
        if (commit) Commit(row, *commit, nullptr);
    };
    connect(spnKeyMin[r], &nw::UpDown::UpClick, this, [step] { step(false, 1); });
    connect(spnKeyMin[r], &nw::UpDown::DownClick, this, [step] { step(false, -1); });
    connect(spnKeyMax[r], &nw::UpDown::UpClick, this, [step] { step(true, 1); });
    connect(spnKeyMax[r], &nw::UpDown::DownClick, this, [step] { step(true, -1); });
    // A press moves the slider to the start value the editor gives for this row, which depends on
    // Shift. If that changes the value, the valueChanged handler below runs before any dragging.
    connect(sldNoteRange[r], &nw::RangeSlider::MouseDown, this, [this, row](Qt::KeyboardModifiers modifiers) {
        if (!editor_) return;
        sldNoteRange[static_cast<std::size_t>(row)]->setValue(
            static_cast<int>(editor_->SliderStart(row, modifiers & Qt::ShiftModifier)));
    });
    // While the slider moves the editor is only told that it moved; the value itself is handed
    // over on release. Refresh blocks the slider's signals, so it does not lead back here.
    connect(sldNoteRange[r], &QSlider::valueChanged, this, [this] {
        if (refreshing_ || !editor_) return;
        editor_->SliderMoved();
        Refresh();
    });
    // The release commits the final value. Shift is read again here, so its state at release
    // counts and not the one at the press.
    connect(sldNoteRange[r], &nw::RangeSlider::MouseUp, this, [this, row](Qt::KeyboardModifiers modifiers) {
        const auto r2 = static_cast<std::size_t>(row);
        Commit(row,
               editor_->SliderReleased(row, sldNoteRange[r2]->value(), modifiers & Qt::ShiftModifier,
                                       Global::EditingEnsemble, Single()),
               nullptr);
    });
}

// Looked up on each call and may be null, so callers test the result.
forms::frmProperties* frmEns::Project() const {
    return forms::Forms().Get<forms::frmProperties>();
}

// Reads the project's state afresh on each call, so the note and instrument rules work with its
// current values. Without a project editor, or with TempFilter other than -1, the default object
// is returned.
SingleInstrument frmEns::Single() const {
    SingleInstrument single;
    if (const forms::frmProperties* p = Project(); p && p->TempFilter == -1) {
        single.inForce = true;
        // Keeps the channel within 1 to 16: a stored 0 becomes 1 and 20 becomes 16.
        single.channel = std::clamp<Long>(Global::TempChannel[0], 1, 16);
        single.program = p->TempMidiPatch;
    }
    return single;
}

void frmEns::Form_Load() {
    forms::Filling filling(*this);
    QString folder = Global::ExePath;
    // The folder is passed on with exactly one closing slash added if it has none: "/apps/x"
    // becomes "/apps/x/", and "/apps/x/" stays as it is.
    if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    // The editor has to exist before the lists are filled, since their entries come from it. Until
    // this line Refresh and the guarded handlers return without doing anything.
    editor_ = std::make_unique<EnsembleEditor>(ReadInstrumentList(folder), Global::MasterChannelUsed);
    {
        refreshing_ = true;
        for (int r = 0; r < kDrumRow; ++r) {
            QComboBox* list = cboPatch[static_cast<std::size_t>(r)];
            // Clearing the list and adding its first item both change the current index;
            // unblocked, each would look like the user picking an instrument.
            const QSignalBlocker block(list);
            list->clear();
            // The entries keep the order of the instrument list, because a combo index is used
            // directly as the entry number, both by Refresh and by cboPatch_Click. Sorting the
            // list here would select the wrong instruments. The drum row is left out of the loop
            // and keeps its locked entry.
            for (const Instrument& item : editor_->Instruments().items)
                list->addItem(item.entry);
        }
        refreshing_ = false;
    }
    // A snapshot of the project editor's controls for Open. Each control is tested by itself, so
    // one that is absent leaves its field at the default.
    ProjectEditorView view;
    if (const forms::frmProperties* p = Project()) {
        if (p->txtPatchMap) view.ensembleName = p->txtPatchMap->text();
        if (p->optStereo[1]) {
            view.splitSelected = p->optStereo[1]->isChecked();
            // Asks for the option's own state apart from its parent's: isEnabled() would give
            // false whenever the parent or its window is disabled. An option without a parent
            // counts as enabled.
            view.splitEnabled = p->optStereo[1]->isEnabledTo(p->optStereo[1]->parentWidget()) ||
                                !p->optStereo[1]->parentWidget();
        }
        if (p->txtKeyMin) view.keyMinText = p->txtKeyMin->text();
        if (p->txtKeyMax) view.keyMaxText = p->txtKeyMax->text();
        if (p->cboKey) view.flatNames = project_editor::FlatNamesFor(p->cboKey->currentIndex());
    }
    // The message is held back until after Refresh, so the window already shows the opened
    // ensemble when it appears. The other handlers keep this order too.
    const auto message = editor_->Open(Global::EditingEnsemble, view);
    grid->SetTopRow(0);
    Refresh();
    Report(message);
}

// Copies the editor's whole state to the controls and changes nothing in the editor, so it can be
// called after any action. It also undoes a click the editor did not accept, as the control goes
// back to the held value.
void frmEns::Refresh() {
    if (!editor_) return;
    // The old flag is put back at the end instead of plain false, so a call made while the flag is
    // already set does not clear it too early for the caller.
    const bool was = refreshing_;
    refreshing_ = true;
    const EnsembleEditor& e = *editor_;
    setText(txtPatchMap, e.Name());
    setChecked(chkAutoName, e.AutoName());
    setChecked(chkSplitStereo, e.SplitStereo());
    chkSplitStereo->setEnabled(e.SplitStereoEnabled());
    lblTrack->setEnabled(e.TrackHeadingEnabled());
    for (int row = 0; row <= kMasterRow; ++row) {
        const auto r = static_cast<std::size_t>(row);
        if (row < kMasterRow) {
            const GridRow& g = e.Row(row);
            const bool on = e.RowEnabled(row);
            setChecked(chkActive[r], g.active);
            setChecked(chkMute[r], e.Muted(row));
            if (row != kDrumRow) {
                // cboPatch_Click would ignore the change because of the flag; the blocker stops
                // the signal at its source as well.
                const QSignalBlocker block(cboPatch[r]);
                cboPatch[r]->setCurrentIndex(g.entry);
                // Only the chosen side is switched on and the other goes off by itself. Qt does
                // not let the checked button of an exclusive group be switched off directly.
                setChecked(g.right ? optTrackR[r] : optTrackL[r], true);
                optTrackL[r]->setEnabled(e.SidesEnabled(row));
                optTrackR[r]->setEnabled(e.SidesEnabled(row));
            }
            // The text is written only when the box lacks the focus. Otherwise a number being
            // typed, such as an emptied box on the way to 12, would be replaced in mid-entry.
            if (!txtPoly[r]->hasFocus() || txtPoly[r]->text().toInt() != g.polyphony)
                if (!txtPoly[r]->hasFocus()) setText(txtPoly[r], QString::number(g.polyphony));
            chkMute[r]->setEnabled(on);
            cboPatch[r]->setEnabled(on && row != kDrumRow);
            txtPoly[r]->setEnabled(on);
            spnPoly[r]->setEnabled(on);
        }
        if (txtKeyMin[r]) {
            // The master row is always usable; the others follow their own enabled state.
            const bool on = row == kMasterRow || e.RowEnabled(row);
            setText(txtKeyMin[r], e.LowText(row));
            setText(txtKeyMax[r], e.HighText(row));
            const QSignalBlocker block(sldNoteRange[r]);
            sldNoteRange[r]->SetSelStart(static_cast<int>(e.Low(row)));
            // The slider holds the range as a start and a length: notes 36 to 84 give start 36 and
            // length 48, and a single note gives length 0.
            sldNoteRange[r]->SetSelLength(static_cast<int>(e.High(row) - e.Low(row)));
            for (QWidget* w : std::initializer_list<QWidget*>{txtKeyMin[r], txtKeyMax[r], spnKeyMin[r],
                                                              spnKeyMax[r], sldNoteRange[r]})
                w->setEnabled(on);
        }
    }
    setText(txtDrumKit, e.KitName());
    for (QWidget* w :
         std::initializer_list<QWidget*>{lblDrumKit, txtDrumKit, cmdDrumKitBrowse, cmdDrumKitEdit})
        w->setEnabled(e.KitControlsEnabled());
    cmdApply->setEnabled(e.ApplyEnabled());
    cmdSaveAs->setEnabled(e.SaveAsEnabled());
    cmdFullRange->setEnabled(e.FullRangeEnabled());
    picPitchRange->SetRuns(e.Coverage());
    refreshing_ = was;
}

void frmEns::ScrollGrid() {
    grid->ScrollGrid();
}

void frmEns::Report(const std::optional<EditorMessage>& message) {
    if (message) project_editor::Show(*message);
}

// The common end of the ways to change a note: typing, arrows and slider. `box` is the text box
// the note came from, or null for arrows and slider. On an error Refresh must not run, because it
// would overwrite the text with the held note.
void frmEns::Commit(int row, const NoteCommit& commit, QLineEdit* box) {
    if (commit.error) {
        // The unreadable name stays in the box for the user to correct.
        project_editor::Show(*commit.error);
        if (box) box->setFocus();
        return;
    }
    Refresh();
    // No sound while the form is loading, when a commit would not come from the user.
    if (commit.preview && !FormLoading) SoundPreview(commit.previewMode, row);
}

// ---- Row handlers --------------------------------------------------------------------

void frmEns::chkActive_Click(int Index) {
    if (refreshing_ || !editor_) return;
    // The box has already changed by the time of this call, so its new state is what gets passed.
    const auto message = editor_->SetActive(Index, chkActive[static_cast<std::size_t>(Index)]->isChecked());
    Refresh();
    Report(message);
}

void frmEns::chkMute_Click(int Index) {
    if (refreshing_ || !editor_) return;
    const auto message = editor_->SetMute(Index, chkMute[static_cast<std::size_t>(Index)]->isChecked());
    Refresh();
    Report(message);
}

void frmEns::cboPatch_Click(int Index) {
    if (refreshing_ || !editor_ || Index == kDrumRow) return;
    const int entry = cboPatch[static_cast<std::size_t>(Index)]->currentIndex();
    // An index of -1 means no entry is selected, so there is no instrument to choose.
    if (entry < 0) return;
    // The result is kept as a local copy, because its offer is still needed after the preview, the
    // message and the question.
    const InstrumentChoice choice =
        editor_->ChooseInstrument(Index, entry, Global::EditingEnsemble, Single());
    Refresh();
    if (choice.preview) SoundPreview(3, Index, choice.preview->program);
    Report(choice.message);
    if (choice.offer) {
        nw::Message question;
        question.text = kAdjustQuestion;
        question.title = kEnsembleEditorTitle;
        question.icon = nw::MsgIcon::Question;
        question.buttons = nw::MsgButtons::YesNo;
        if (nw::Messages().Show(question, this) == nw::MsgAnswer::Yes) {
            // The offer is carried out only on Yes, and a second Refresh is needed since the first
            // ran before the range was adjusted.
            editor_->AdjustToInstrument(Index, *choice.offer);
            Refresh();
        }
    }
}

void frmEns::txtPoly_LostFocus(int Index) {
    if (!editor_) return;
    // The cast holds because BuildRow puts a NumericBox into each slot of txtPoly.
    auto* box = static_cast<nw::NumericBox*>(txtPoly[static_cast<std::size_t>(Index)]);
    const QString text = EnsembleEditor::PolyphonyLeaveText(box->text(), box->HoldVal());
    // setText does not raise textEdited, so the typing handler stays out of this and the corrected
    // number goes to the editor once, in the next line.
    box->setText(text);
    editor_->SetPolyphony(Index, text.toInt());
    Refresh();
}

void frmEns::txtKeyMin_LostFocus(int Index) {
    if (!editor_) return;
    QLineEdit* box = txtKeyMin[static_cast<std::size_t>(Index)];
    // The box is passed along so that Commit can return the focus to it when the note name cannot
    // be read.
    Commit(Index, editor_->CommitLow(Index, box->text(), Global::EditingEnsemble, Single()), box);
}

void frmEns::txtKeyMax_LostFocus(int Index) {
    if (!editor_) return;
    QLineEdit* box = txtKeyMax[static_cast<std::size_t>(Index)];
    Commit(Index, editor_->CommitHigh(Index, box->text(), Global::EditingEnsemble, Single()), box);
}

// A box that has the focus is committed before Apply, OK and Save As read the
// grid: Enter on OK does not take the focus from it.
void frmEns::CommitFocusedBox() {
    // The window's own focus widget is compared with every row's boxes. Empty slots of the drum
    // row cannot match, since `focused` is not null here. Polyphony boxes end one row earlier than
    // note boxes, hence the extra test on the row number.
    QWidget* focused = focusWidget();
    if (!focused) return;
    for (int row = 0; row <= kMasterRow; ++row) {
        const auto r = static_cast<std::size_t>(row);
        if (focused == txtKeyMin[r]) txtKeyMin_LostFocus(row);
        if (focused == txtKeyMax[r]) txtKeyMax_LostFocus(row);
        if (row < kMasterRow && focused == txtPoly[r]) txtPoly_LostFocus(row);
    }
}

// ---- Commands ------------------------------------------------------------------------

void frmEns::cmdLoad_Click() {
    // Save As is enabled only when the editor allows it, and the same answer decides here whether
    // to ask about the current ensemble before another replaces it.
    if (editor_->SaveAsEnabled()) {
        nw::Message question;
        question.text = kEnsembleChangedQuestion;
        question.title = kEnsembleEditorTitle;
        question.icon = nw::MsgIcon::Question;
        question.buttons = nw::MsgButtons::YesNoCancel;
        const nw::MsgAnswer answer = nw::Messages().Show(question, this);
        if (answer == nw::MsgAnswer::Cancel) return;
        if (answer == nw::MsgAnswer::Yes) cmdSaveAs_Click();
    }
    nw::FileDialogRequest request;
    request.title = QStringLiteral("Open Ensemble");
    request.filter = QStringLiteral("Ensembles (*.ens;*.npm)|*.ens;*.npm|All Files (*.*)|*.*");
    request.fileName = ProposedFileName(editor_->Name(), QStringLiteral(".ens"));
    request.initialDir = Global::LastEnsembleDir;
    request.fileMustExist = true;
    request.hideReadOnly = true;
    const auto path = nw::FileDialogs().Open(request, this);
    if (!path) return;
    // The file is read into a local record and the editor is touched only after success, so a
    // failed read leaves the current ensemble as it was.
    EnsembleRecord file;
    const EnsembleFileResult result = ReadEnsembleFile(*path, file);
    if (!result.read) {
        project_editor::Show({result.error, kEnsembleEditorTitle, 0, Global::MessageIcon::Exclamation});
        return;
    }
    const auto message = editor_->LoadFile(*path, file, result.legacyLayout, Global::EditingEnsemble);
    Refresh();
    Report(message);
}

void frmEns::cmdSaveAs_Click() {
    CommitFocusedBox();
    nw::FileDialogRequest request;
    request.title = QStringLiteral("Save Ensemble As");
    request.filter = QStringLiteral("Ensembles (*.ens)|*.ens|All Files (*.*)|*.*");
    request.defaultExt = QStringLiteral("ens");
    request.fileName = ProposedFileName(editor_->Name(), QStringLiteral(".ens"));
    request.initialDir = Global::LastEnsembleDir;
    request.overwritePrompt = true;
    request.pathMustExist = true;
    request.hideReadOnly = true;
    const auto path = nw::FileDialogs().Save(request, this);
    if (!path) return;
    // Reached only with a chosen path; cancelling the dialog leaves just the committed box behind.
    const auto message = editor_->SaveAs(*path, Global::EditingEnsemble);
    Refresh();
    Report(message);
}

void frmEns::cmdApply_Click() {
    CommitFocusedBox();
    forms::frmProperties* p = Project();
    ProjectEditorTarget target;
    // The target starts with the range now in the project editor. KeyToVal gives a negative number
    // for text it cannot use, and then the target keeps its default for that end.
    if (p && p->txtKeyMin && p->txtKeyMax) {
        const Long low = p->KeyToVal(p->txtKeyMin->text());
        const Long high = p->KeyToVal(p->txtKeyMax->text());
        if (low >= 0) target.range.TempKeyMin = low;
        if (high >= 0) target.range.TempKeyMax = high;
    }
    // Taken before Apply, which receives the target and may change its range; the order of the two
    // note boxes below depends on the old low note.
    const Long oldLow = target.range.TempKeyMin;
    target.stereoOption = -1; // left alone unless Apply chooses one
    editor_->Apply(Global::EditingEnsemble, target);
    if (p) {
        // The project editor's own note boxes keep its range rules; the high
        // note goes first unless the new range lies wholly below the old low note.
        const auto setLow = [&] {
            if (!p->txtKeyMin) return;
            // Setting the text does not move the focus, so the project editor's leave handler is
            // called by hand to make it take the note in.
            p->txtKeyMin->setText(p->ValToKey(editor_->Low(kMasterRow)));
            p->txtKeyMin_LostFocus();
        };
        const auto setHigh = [&] {
            if (!p->txtKeyMax) return;
            p->txtKeyMax->setText(p->ValToKey(editor_->High(kMasterRow)));
            p->txtKeyMax_LostFocus();
        };
        // From 60-72 to 36-48, the high note 48 lies below the old low 60, so the low note must
        // move first. From 60-72 to 80-90, the high note goes first, because a low of 80 would
        // pass the old high of 72.
        if (editor_->High(kMasterRow) < oldLow) {
            setLow();
            setHigh();
        } else {
            setHigh();
            setLow();
        }
        if (p->txtPatchMap) p->txtPatchMap->setText(target.ensembleName);
        // Only 0 and 1 are valid positions in optStereo; the -1 set above falls through and leaves
        // the option as it is.
        if (target.stereoOption == 0 || target.stereoOption == 1) {
            QRadioButton* option = p->optStereo[static_cast<std::size_t>(target.stereoOption)];
            if (option) option->setChecked(true);
        }
        if (p->cmdApply) p->cmdApply->setEnabled(true);
    }
    Refresh();
}

void frmEns::cmdOK_Click() {
    // The values are applied first, while the window and its editor still exist, and then the
    // window closes by the same path as Cancel.
    cmdApply_Click();
    cmdCancel_Click();
}

void frmEns::cmdCancel_Click() {
    Unload();
}

void frmEns::cmdFullRange_Click() {
    editor_->FullRange();
    Refresh();
}

void frmEns::cmdDrumKitBrowse_Click() {
    nw::FileDialogRequest request;
    request.title = QStringLiteral("Select Drum Kit");
    request.filter = kDrumKitFilter;
    request.fileName = ProposedFileName(editor_->KitName(), QStringLiteral(".ndk"));
    request.initialDir = Global::LastDrumKitDir;
    request.fileMustExist = true;
    request.hideReadOnly = true;
    const auto path = nw::FileDialogs().Open(request, this);
    if (!path) return;
    DrumKitFile kit;
    // As with ensembles, the kit goes into a local record first, so an unreadable file leaves the
    // selected kit unchanged.
    const DrumKitFileResult result = ReadDrumKitFile(*path, kit);
    if (!result.read) {
        project_editor::Show({result.error, kEnsembleEditorTitle, 0, Global::MessageIcon::Exclamation});
        return;
    }
    editor_->SelectDrumKit(*path, kit, Global::EditingEnsemble);
    Refresh();
    // The kit window opens straight after a selection, and the name check at its end then covers
    // the newly selected kit too.
    cmdDrumKitEdit_Click();
}

void frmEns::cmdDrumKitEdit_Click() {
    forms::Registry& registry = forms::Forms();
    // The flag is up only while the kit window is shown and released, and tells that it was opened
    // from here. It goes back to 0 before the name is checked.
    Global::DrumKitFromEnsemble = -1;
    registry.Show<forms::frmDrum>(this);
    registry.Release<forms::frmDrum>();
    Global::DrumKitFromEnsemble = 0;
    // Checked after the kit window is gone, because DrumKitApplied may have changed the kit's name
    // in the meantime.
    const auto message = editor_->CheckName(kDrumRow);
    Refresh();
    Report(message);
}

// Takes over the name and polyphony of an applied kit and shows them at once; the name check is
// left to cmdDrumKitEdit_Click.
void frmEns::DrumKitApplied(const QString& KitName, Global::Long Poly) {
    editor_->DrumKitApplied(KitName, Poly);
    Refresh();
}

} // namespace Ensembles
