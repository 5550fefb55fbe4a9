/*
 * Shows a drum kit as a grid of check boxes with a name and a polyphony, and passes the user's
 * actions to a DrumKitEditor, which holds the values. A handler calls the editor and then Refresh,
 * which copies the editor's state back into the controls; refreshing_ keeps those writes from
 * being taken for clicks. The editor exists from Form_Load on, after the constructor has built and
 * connected the controls. Apply and OK put the kit into Global::EditingEnsemble and then tell the
 * ensemble editor or the project editor, as Global::DrumKitFromEnsemble says.
 */
#include "ensembles/frm_drum.h"

#include "ensembles/file_row.h"

#include "ensembles/frm_ens.h"
#include "forms/project_editor.h"
#include "forms/registry.h"
#include "toolkit/fit_text.h"
#include "toolkit/focus.h"
#include "toolkit/layout_table.h"
#include "toolkit/numeric_box.h"
#include "toolkit/services.h"
#include "toolkit/twips.h"
#include "toolkit/up_down.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>

namespace Ensembles {

using nw::ControlKind;
using nw::ControlRow;

namespace {

// The names are the keys the constructor looks the controls up by, so a name changed here must
// change there and, for the shared buttons, in SetUpFileRow and SetUpDialogButtons too.
constexpr ControlRow kLayout[] = {
    {ControlKind::Label, "lblName", "Name:", 120, 120, 1200, 240},
    {ControlKind::TextBox, "txtDrumKit", "", 120, 360, 2295, 285},
    {ControlKind::CheckBox, "chkAutoName", "Auto &Name", 120, 720, 1800, 255},
    {ControlKind::PictureButton, "cmdLoad", "", 2520, 240, 615, 615},
    {ControlKind::PictureButton, "cmdSaveAs", "", 3240, 240, 615, 615},
    {ControlKind::Label, "lblPolyphony", "&Polyphony:", 6000, 300, 1035, 255},
    {ControlKind::NumericBox, "txtPitchMode", "", 7080, 240, 420, 375},
    {ControlKind::UpDown, "spnPitchMode", "", 7485, 240, 240, 375},
    {ControlKind::Frame, "fraDrums", "Select which drums to include in the kit", 120, 1080, 9855, 6255},
    {ControlKind::Button, "cmdHelp", "&Help", 120, 7440, 1095, 375},
    {ControlKind::Button, "cmdOK", "&OK", 6480, 7440, 1095, 375},
    {ControlKind::Button, "cmdCancel", "&Cancel", 7680, 7440, 1095, 375},
    {ControlKind::Button, "cmdApply", "&Apply", 8880, 7440, 1095, 375},
};

constexpr int kHelpContext = 990;
const QString kFilter = QStringLiteral("Drum Kits (*.ndk)|*.ndk|All Files (*.*)|*.*");

// Boxes 0..15 fill the first column, then fifteen to a column.
void placeDrumBox(QCheckBox* box, int k) {
    int column = 0, row = k;
    // Box 15 ends column 0 at row 15; box 16 starts column 1 at row 0, box 31 column 2 and box 46
    // column 3.
    if (k >= 16) {
        column = 1 + (k - 16) / 15;
        row = (k - 16) % 15;
    }
    const int left = 240 + 2400 * column;
    // Column 3 starts at 7440, where a width of 2415 would reach 9855, the full width of the
    // frame; 2295 leaves a margin of 120.
    nw::PlaceTwips(box, left, 360 + 360 * row, column == 3 ? 2295 : 2415, 255);
}

} // namespace

frmDrum::frmDrum(QWidget* parent) : Dialog(parent) {
    setObjectName(QStringLiteral("frmDrum"));
    setWindowTitle(kDrumKitEditorTitle);
    setFixedSize(nw::Twips(10095), nw::Twips(7935));
    layout_ = std::make_unique<nw::FormLayout>(this, kLayout);
    const nw::FormLayout& f = *layout_;
    const FileRow fileRow = SetUpFileRow(f, "txtDrumKit", QStringLiteral("drum kit"));
    txtDrumKit = fileRow.name;
    cmdLoad = fileRow.load;
    cmdSaveAs = fileRow.saveAs;
    chkAutoName = f.Get<QCheckBox>("chkAutoName");
    txtPitchMode = f.Get<nw::NumericBox>("txtPitchMode");
    txtPitchMode->SetAllowedKeys(QStringLiteral("0123456789\b"));
    txtPitchMode->setMaxLength(3);
    txtPitchMode->setAlignment(Qt::AlignRight);
    spnPitchMode = f.Get<nw::UpDown>("spnPitchMode");
    const DialogButtons buttons = SetUpDialogButtons(f);
    cmdOK = buttons.ok;
    cmdCancel = buttons.cancel;
    cmdApply = buttons.apply;
    cmdHelp = buttons.help;

    QWidget* frame = f.Find(QStringLiteral("fraDrums"));
    for (int k = 0; k < kDrumCount; ++k) {
        auto* box = new QCheckBox(frame);
        box->setObjectName(QStringLiteral("chkDrum"));
        box->setProperty("index", k);
        placeDrumBox(box, k);
        chkDrum[static_cast<std::size_t>(k)] = box;
        // toggled also fires when code calls setChecked, so the handler has to tell Refresh's
        // writes from the user's clicks. The signal carries no index, hence the captured k.
        connect(box, &QCheckBox::toggled, this, [this, k] { chkDrum_Click(k); });
    }

    connect(chkAutoName, &QCheckBox::toggled, this, [this](bool on) {
        if (refreshing_ || !editor_) return;
        editor_->SetAutoName(on);
        Refresh();
    });
    // textEdited reports typing but not setText, so Refresh cannot trigger it. An empty box or a
    // number outside 1..128 is not passed on: typing 200 hands over 2 and 20, and the editor keeps
    // what it has until the box is left and its text is settled.
    connect(txtPitchMode, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (!editor_) return;
        editor_->PolyphonyTyped();
        bool ok = false;
        const int value = text.toInt(&ok);
        if (ok && value >= 1 && value <= 128) editor_->SetPolyphony(value);
        Refresh();
    });
    nw::WatchFocus(txtPitchMode, {}, [this] { txtPitchMode_LostFocus(); });
    connect(spnPitchMode, &nw::UpDown::UpClick, this, [this] {
        editor_->StepPolyphony(1);
        Refresh();
    });
    connect(spnPitchMode, &nw::UpDown::DownClick, this, [this] {
        editor_->StepPolyphony(-1);
        Refresh();
    });
    connect(cmdLoad, &QToolButton::clicked, this, [this] { cmdLoad_Click(); });
    connect(cmdSaveAs, &QToolButton::clicked, this, [this] { cmdSaveAs_Click(); });
    connect(cmdApply, &QPushButton::clicked, this, [this] { cmdApply_Click(); });
    connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
    connect(cmdHelp, &QPushButton::clicked, this, [] { nw::RunHelp(kHelpContext); });
    // A focused auto-default button would take Enter for itself; with this off, Enter goes to OK.
    // It has to run once all the push buttons exist.
    for (QPushButton* b : findChildren<QPushButton*>())
        if (b != cmdOK) b->setAutoDefault(false);
}

frmDrum::~frmDrum() = default;

void frmDrum::Form_Load() {
    forms::Filling filling(*this);
    QString folder = Global::ExePath;
    if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    editor_ = std::make_unique<DrumKitEditor>(ReadPercussionList(folder).captions);
    QString name;
    // The name shown at first is read from the window this dialog serves. If that form or its box
    // does not exist, the name stays empty and the kit is still opened.
    if (Global::DrumKitFromEnsemble) {
        if (const auto* ens = forms::Forms().Get<forms::frmEns>(); ens && ens->txtDrumKit)
            name = ens->txtDrumKit->text();
    } else if (const auto* p = forms::Forms().Get<forms::frmProperties>(); p && p->txtPatchMap) {
        name = p->txtPatchMap->text();
    }
    editor_->Open(Global::EditingEnsemble, name);
    Refresh();
}

void frmDrum::Refresh() {
    if (!editor_) return;
    // The earlier value is put back at the end instead of false, so a Refresh called inside
    // another one does not lift the outer one's guard.
    const bool was = refreshing_;
    refreshing_ = true;
    const DrumKitEditor& e = *editor_;
    for (int k = 0; k < kDrumCount; ++k) {
        QCheckBox* box = chkDrum[static_cast<std::size_t>(k)];
        const bool captionChanged = box->text() != e.Caption(k);
        if (captionChanged) box->setText(e.Caption(k));
        if (box->isChecked() != e.Checked(k)) box->setChecked(e.Checked(k));
        // Bold captions are wider, so the fit depends on the check state as well as on the text;
        // it is redone when either has changed.
        if (captionChanged || box->font().bold() != e.Checked(k)) {
            // From the window's font each time: bold, and then only as small
            // as keeps the caption out of the next column.
            QFont font = this->font();
            font.setBold(e.Checked(k));
            box->setFont(font);
            nw::FitFont(box, box->text(), nw::IndicatorRoom(box));
        }
    }
    if (txtDrumKit->text() != e.Name()) txtDrumKit->setText(e.Name());
    if (chkAutoName->isChecked() != e.AutoName()) chkAutoName->setChecked(e.AutoName());
    // While the user is in the box its text is left alone; otherwise clearing it to type a new
    // number would bring the old one straight back.
    if (!txtPitchMode->hasFocus() && txtPitchMode->text() != QString::number(e.Polyphony()))
        txtPitchMode->setText(QString::number(e.Polyphony()));
    cmdApply->setEnabled(e.ApplyEnabled());
    cmdSaveAs->setEnabled(e.SaveAsEnabled());
    refreshing_ = was;
}

void frmDrum::chkDrum_Click(int Index) {
    if (refreshing_ || !editor_) return;
    // The editor may answer with a note to audition. It sounds after the controls are up to date,
    // and not while the form is loading.
    const auto audition = editor_->SetChecked(Index, chkDrum[static_cast<std::size_t>(Index)]->isChecked());
    Refresh();
    if (audition && !FormLoading) SoundPreview(5, static_cast<int>(*audition));
}

void frmDrum::txtPitchMode_LostFocus() {
    if (!editor_) return;
    const QString text = DrumKitEditor::PolyphonyLeaveText(txtPitchMode->text(), txtPitchMode->HoldVal());
    // Written here because Refresh passes over the box while it has the focus, as it does when
    // ApplyKit or cmdSaveAs_Click calls this. The next line needs settled text, as toInt gives 0
    // for anything that is not a number.
    txtPitchMode->setText(text);
    editor_->SetPolyphony(text.toInt());
    Refresh();
}

// Returns whether the kit was taken, which decides if OK may close the window. A box that still
// has the focus is committed first, because Enter on OK does not make it lose the focus.
bool frmDrum::ApplyKit() {
    if (txtPitchMode->hasFocus()) txtPitchMode_LostFocus();
    // On refusal the user gets the message and neither of the other windows is told anything.
    if (!editor_->Apply(Global::EditingEnsemble)) {
        project_editor::Show(kNoDrumMessage);
        return false;
    }
    if (Global::DrumKitFromEnsemble) {
        if (auto* ens = forms::Forms().Get<forms::frmEns>())
            ens->DrumKitApplied(editor_->Name(), editor_->Polyphony());
    } else if (auto* p = forms::Forms().Get<forms::frmProperties>()) {
        if (p->txtPatchMap) p->txtPatchMap->setText(editor_->Name());
        // The project editor has a change of its own now, so its Apply becomes available.
        if (p->cmdApply) p->cmdApply->setEnabled(true);
    }
    Refresh();
    return true;
}

void frmDrum::cmdApply_Click() {
    ApplyKit();
}

void frmDrum::cmdOK_Click() {
    if (ApplyKit()) Unload();
}

void frmDrum::cmdCancel_Click() {
    // Closes without a question. A kit already applied stays in the ensemble, as nothing here
    // takes it back.
    Unload();
}

void frmDrum::cmdLoad_Click() {
    // An enabled Save As serves as the mark of unsaved changes. Cancel leaves before the file
    // dialog appears, with the kit as it was.
    if (editor_->SaveAsEnabled()) {
        nw::Message question;
        question.text = kDrumKitChangedQuestion;
        question.title = kDrumKitEditorTitle;
        question.icon = nw::MsgIcon::Question;
        question.buttons = nw::MsgButtons::YesNoCancel;
        const nw::MsgAnswer answer = nw::Messages().Show(question, this);
        if (answer == nw::MsgAnswer::Cancel) return;
        if (answer == nw::MsgAnswer::Yes) cmdSaveAs_Click();
    }
    nw::FileDialogRequest request;
    request.title = QStringLiteral("Open Drum Kit");
    request.filter = kFilter;
    request.fileName = ProposedFileName(editor_->Name(), QStringLiteral(".ndk"));
    request.initialDir = Global::LastDrumKitDir;
    request.fileMustExist = true;
    request.hideReadOnly = true;
    const auto path = nw::FileDialogs().Open(request, this);
    if (!path) return;
    DrumKitFile kit;
    // The file is read into a local kit, so a failed read ends with its message and leaves the
    // editor's kit and the controls unchanged.
    const DrumKitFileResult result = ReadDrumKitFile(*path, kit);
    if (!result.read) {
        project_editor::Show({result.error, kDrumKitEditorTitle, 0, Global::MessageIcon::Exclamation});
        return;
    }
    {
        // The block ends the filling state before Refresh, which has its own guard in refreshing_.
        forms::Filling filling(*this);
        editor_->OpenFile(*path, kit);
    }
    Refresh();
}

void frmDrum::cmdSaveAs_Click() {
    if (txtPitchMode->hasFocus()) txtPitchMode_LostFocus();
    // The drum list is built before the dialog opens, so a kit that cannot be saved is refused
    // before the user has picked a file. SaveAs receives just the path, so the polyphony and the
    // list must be in the editor by then.
    if (!editor_->BuildDrumList()) {
        project_editor::Show(kNoDrumMessage);
        return;
    }
    nw::FileDialogRequest request;
    request.title = QStringLiteral("Save Drum Kit As");
    request.filter = kFilter;
    request.defaultExt = QStringLiteral("ndk");
    request.fileName = ProposedFileName(editor_->Name(), QStringLiteral(".ndk"));
    request.initialDir = Global::LastDrumKitDir;
    request.overwritePrompt = true;
    request.pathMustExist = true;
    request.hideReadOnly = true;
    const auto path = nw::FileDialogs().Save(request, this);
    if (!path) return;
    const auto message = editor_->SaveAs(*path);
    // Runs on success and failure alike, and before the message, so that the name and buttons
    // behind the message box already show the outcome.
    Refresh();
    if (message) project_editor::Show(*message);
}

} // namespace Ensembles
