/*
 * Shows the estimates of a finished conversion and lets the user pick what to do next. The
 * constructor builds the controls from two tables, and ShowEstimates fills and lays out the
 * estimate rows from the global project settings, on loading and again after an adjustment.
 * Options 0, 1, 3 and 4 start their step at once through the main window or the MIDI editor.
 * Options 2 and 5 only close the window, leaving their number in ResultsAction for the conversion
 * driver to act on after the modal show has returned. Because the driver looks there,
 * ResultsAction and the close flag must be settled before Unload.
 */
#include "conversion/frm_results.h"

#include "conversion/progress_logic.h"
#include "core/global_state.h"
#include "core/procedures.h"
#include "forms/main_window.h"
#include "forms/media_windows.h"
#include "forms/registry.h"
#include "outside/outside_tools.h"
#include "toolkit/services.h"
#include "toolkit/twips.h"

#include <QEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>

using namespace Global;
using forms::Forms;
using nw::PlaceTwips;

namespace {

constexpr int kWidth = 6840;
constexpr int kHeight = 6000;
// The rows of estimates, in twips within their frame.
constexpr int kFirstEstimateTop = 360;
// Must stay above kEstimateHeight or the rows overlap. Four rows start at 360, 660, 960 and 1260,
// so the last ends at 1515, just inside the frame's height of 1560.
constexpr int kEstimateStep = 300;
constexpr int kEstimateHeight = 255;
constexpr int kEstimateCaptionLeft = 240;
constexpr int kEstimateCaptionWidth = 840;
// The caption column ends at 240 + 840 = 1080, which leaves a gap of 60. The values end at 1140 +
// 2760 = 3900, short of the Adjust button at 4080.
constexpr int kEstimateValueLeft = 1140;
constexpr int kEstimateValueWidth = 2760;

struct ActionSpec {
    const char* caption;
    const char* tip;
    QStyle::StandardPixmap picture;
};

// The position in this table is the option's number everywhere: in optAction_Click's switch, in
// SelectedAction, and in ResultsAction, where the driver tests for 2 and 5. Reordering the entries
// means changing all of those as well.
const ActionSpec kActions[6] = {
    {"&Play original audio and MIDI together in SyncPlayer",
     "You can compare the files to evaluate conversion results.", QStyle::SP_MediaPlay},
    {"&Open MIDI file in MIDI editor/notation software", "See the musical notation and edit the MIDI file.",
     QStyle::SP_FileDialogDetailedView},
    {"&Convert again using detected/adjusted settings", "Converting again generally improves accuracy.",
     QStyle::SP_BrowserReload},
    {"&Modify project settings", "You can adjust settings and convert again.",
     QStyle::SP_FileDialogContentsView},
    {"&Save project settings", "You can reuse these settings later for similar music.",
     QStyle::SP_DialogSaveButton},
    {"&Build a score by adding another track to this MIDI file",
     "Build a MIDI score by recording and converting one track at a time.", QStyle::SP_FileDialogNewFolder},
};

// The rows of estimates, in the order they are shown: a caption and the value in bold.
struct EstimateRow {
    // Pointers to members rather than to labels, so that one constant table serves every window:
    // the constructor stores new labels through them and ShowEstimates reads them back.
    QLabel* frmResults::*caption;
    const char* captionName;
    const char* captionText;
    QLabel* frmResults::*value;
    const char* valueName;
};
const EstimateRow kEstimateRows[] = {
    {&frmResults::lblKey, "lblKey", "Key:", &frmResults::lblKey1, "lblKey1"},
    {&frmResults::lblTuning, "lblTuning", "Tuning:", &frmResults::lblTuning1, "lblTuning1"},
    {&frmResults::lblTempo, "lblTempo", "Tempo:", &frmResults::lblTempo1, "lblTempo1"},
    {&frmResults::lblMeter, "lblMeter", "Meter:", &frmResults::lblMeter1, "lblMeter1"},
};

// The list of MIDI files counts from 1, so a size of 1 or less means there is no file, and the
// result is then empty.
QString FirstMidiFile() {
    return MidiFiles.size() > 1 ? MidiFiles[1] : QString();
}

// The bold flag also chooses the column width, 2760 for a value against 840 for a caption. The
// parent owns the label.
QLabel* EstimateLabel(QWidget* parent, const char* name, const QString& text, int left, int top, bool bold) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    PlaceTwips(label, left, top, bold ? kEstimateValueWidth : kEstimateCaptionWidth, kEstimateHeight);
    if (bold) {
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
    }
    return label;
}

// The Options dialog's MIDI editor choice, for builds without that dialog.
void ChooseMidiEditorFile(QWidget* owner) {
    nw::FileDialogRequest request;
    request.title = QStringLiteral("Select MIDI Editor");
    request.fileMustExist = true;
    request.hideReadOnly = true;
    // Without an editor the dialog starts in ExePath; otherwise it starts in the current editor's
    // folder with that file's name filled in.
    if (MidiEditor.isEmpty()) {
        request.initialDir = ExePath;
    } else {
        request.initialDir = PathOf(MidiEditor);
        request.fileName = QFileInfo(MidiEditor).fileName();
    }
    // When the dialog returns no file, the editor chosen earlier is kept.
    if (const std::optional<QString> chosen = nw::FileDialogs().Open(request, owner)) MidiEditor = *chosen;
}

} // namespace

frmResults::frmResults(QWidget* parent) : forms::Dialog(parent) {
    setObjectName(QStringLiteral("frmResults"));
    setWindowTitle(QStringLiteral("Conversion Results"));
    setFixedSize(nw::Twips(kWidth), nw::Twips(kHeight));

    fraFile = new QGroupBox(QStringLiteral("Your new MIDI file is located here:"), this);
    fraFile->setObjectName(QStringLiteral("fraFile"));
    PlaceTwips(fraFile, 120, 120, kWidth - 240, 900);
    txtFile = new QLineEdit(fraFile);
    txtFile->setObjectName(QStringLiteral("txtFile"));
    txtFile->setReadOnly(true);
    PlaceTwips(txtFile, 120, 360, 5160, 330);
    cmdLocate = new QPushButton(QStringLiteral("Loca&te"), fraFile);
    cmdLocate->setObjectName(QStringLiteral("cmdLocate"));
    cmdLocate->setToolTip(QStringLiteral("Click to locate the MIDI file on your computer's disk drive."));
    // Push buttons in a dialog take over the Enter key when focused unless this is off. With it
    // off here and on the other side buttons, Enter stays with Close, the default button.
    cmdLocate->setAutoDefault(false);
    PlaceTwips(cmdLocate, 5400, 340, 1080, 375);
    connect(cmdLocate, &QPushButton::clicked, this, &frmResults::cmdLocate_Click);

    fraSettings = new QGroupBox(
        QStringLiteral("Notewrighter has estimated the following information about your music:"), this);
    fraSettings->setObjectName(QStringLiteral("fraSettings"));
    PlaceTwips(fraSettings, 120, 1140, kWidth - 240, 1560);
    int rowTop = kFirstEstimateTop;
    // These positions are provisional: ShowEstimates places the visible rows again once their
    // texts are known.
    for (const EstimateRow& row : kEstimateRows) {
        this->*row.caption = EstimateLabel(fraSettings, row.captionName, QString::fromLatin1(row.captionText),
                                           kEstimateCaptionLeft, rowTop, false);
        this->*row.value =
            EstimateLabel(fraSettings, row.valueName, QString(), kEstimateValueLeft, rowTop, true);
        rowTop += kEstimateStep;
    }
    cmdAdjust = new QPushButton(QStringLiteral("&Adjust These Settings"), fraSettings);
    cmdAdjust->setObjectName(QStringLiteral("cmdAdjust"));
    cmdAdjust->setAutoDefault(false);
    PlaceTwips(cmdAdjust, 4080, 1080, 2400, 375);
    connect(cmdAdjust, &QPushButton::clicked, this, &frmResults::cmdAdjust_Click);

    fraAction = new QGroupBox(QStringLiteral("What would you like to do now?"), this);
    fraAction->setObjectName(QStringLiteral("fraAction"));
    PlaceTwips(fraAction, 120, 2820, kWidth - 240, 2460);
    for (int i = 0; i < 6; ++i) {
        const auto at = static_cast<size_t>(i);
        // Rows are 345 apart: option 0 is at 360 and option 5 at 2085, ending at 2370 within the
        // frame's 2460.
        const int top = 360 + i * 345;
        imgAction[at] = new QLabel(fraAction);
        imgAction[at]->setObjectName(QStringLiteral("imgAction%1").arg(i));
        PlaceTwips(imgAction[at], 180, top, 270, 270);
        imgAction[at]->setPixmap(style()->standardIcon(kActions[i].picture).pixmap(imgAction[at]->size()));
        optAction[at] = new QRadioButton(QString::fromLatin1(kActions[i].caption), fraAction);
        optAction[at]->setObjectName(QStringLiteral("optAction%1").arg(i));
        optAction[at]->setToolTip(QString::fromLatin1(kActions[i].tip));
        // Option 1 is narrower, ending at 540 + 4680 = 5220, to leave room for the Setup button
        // that starts at 5340 on the same row.
        PlaceTwips(optAction[at], 540, top, i == 1 ? 4680 : 5880, 285);
        optAction[at]->installEventFilter(this);
        // Uses clicked, not toggled: setChecked in code then runs no step, and clicking an option
        // that is already checked, such as the preselected first one, still does.
        connect(optAction[at], &QRadioButton::clicked, this, [this, i] { optAction_Click(i); });
    }
    // One option is checked from the start, so closing at once gives action 0, for which the
    // driver does nothing further.
    optAction[0]->setChecked(true);
    cmdSetMidiEditor = new QPushButton(QStringLiteral("S&etup"), fraAction);
    cmdSetMidiEditor->setObjectName(QStringLiteral("cmdSetMidiEditor"));
    cmdSetMidiEditor->setToolTip(QStringLiteral("Click to specify your MIDI editor/notation software"));
    cmdSetMidiEditor->setAutoDefault(false);
    PlaceTwips(cmdSetMidiEditor, 5340, 360 + 345 - 30, 1080, 345);
    connect(cmdSetMidiEditor, &QPushButton::clicked, this, &frmResults::cmdSetMidiEditor_Click);

    cmdClose = new QPushButton(QStringLiteral("C&lose"), this);
    cmdClose->setObjectName(QStringLiteral("cmdClose"));
    cmdClose->setDefault(true);
    PlaceTwips(cmdClose, kWidth - 120 - 1215, kHeight - 120 - 480, 1215, 420);
    connect(cmdClose, &QPushButton::clicked, this, &frmResults::cmdClose_Click);
}

// Unloads here because overrides in this class can no longer be reached once the base destructor
// runs. The Released mode leaves ResultsAction untouched in Form_QueryUnload.
frmResults::~frmResults() {
    if (Loaded()) Unload(forms::UnloadMode::Released);
}

void frmResults::Form_Load() {
    txtFile->setText(FirstMidiFile());
    // A long path shows its end: the file's name.
    txtFile->setCursorPosition(static_cast<int>(txtFile->text().size()));
    ShowEstimates();
}

// Reads the globals afresh on each call, so it can be repeated whenever the settings may have
// changed.
void frmResults::ShowEstimates() {
    const bool drumsOnly = BeatDetect != 0;
    // The key text has to be set before the loop below, which hides the key row when that text is
    // empty.
    lblKey1->setText(KeySignatureName(KeySignature, MajorMinor));
    lblTuning1->setText(TuningText(ReferencePitch));
    lblTempo1->setText(TempoText(Tempo));
    lblMeter1->setText(MeterText(TimeSignatureNumerator, TimeSignatureDenominator));

    // The rows shown close up, so that a hidden row leaves no blank line.
    int top = kFirstEstimateTop;
    // Only a visible row advances the position. With all four shown, Tempo is at 960 and Meter at
    // 1260; with BeatDetect set, Key and Tuning drop out and they move up to 360 and 660.
    for (const EstimateRow& row : kEstimateRows) {
        QLabel* caption = this->*row.caption;
        QLabel* value = this->*row.value;
        const bool shown = caption == lblKey      ? !drumsOnly && !lblKey1->text().isEmpty()
                           : caption == lblTuning ? !drumsOnly
                                                  : true;
        caption->setVisible(shown);
        value->setVisible(shown);
        if (!shown) continue;
        PlaceTwips(caption, kEstimateCaptionLeft, top, kEstimateCaptionWidth, kEstimateHeight);
        PlaceTwips(value, kEstimateValueLeft, top, kEstimateValueWidth, kEstimateHeight);
        top += kEstimateStep;
    }
}

void frmResults::cmdAdjust_Click() {
    // The Project command may close this window and convert again at once;
    // then a newer results window has shown the new estimates.
    if (forms::frmMain* main = Forms().Get<forms::frmMain>()) main->mnuProject_Click();
    if (Loaded()) ShowEstimates();
}

void frmResults::cmdLocate_Click() {
    // Shows the MIDI file in its folder; whatever is chosen there is not used.
    nw::FileDialogRequest request;
    request.title = QStringLiteral("Your MIDI File is Located Here");
    request.filter = QStringLiteral("MIDI File (*.mid)|*.mid|All Files (*.*)|*.*");
    request.initialDir = PathOf(FirstMidiFile());
    request.fileName = QFileInfo(FirstMidiFile()).fileName();
    nw::FileDialogs().Open(request, this);
}

void frmResults::cmdSetMidiEditor_Click() {
    // Without the Options dialog in this build, a plain file dialog sets MidiEditor directly.
    if (!Forms().Bound<forms::frmCustomize>()) {
        ChooseMidiEditorFile(this);
        return;
    }
    // The Options dialog, loaded hidden, makes the choice and applies it.
    if (forms::frmCustomize* options = Forms().Load<forms::frmCustomize>(this);
        options && options->Loaded()) {
        options->cmdMidi_Click();
        options->cmdOK_Click();
    }
    // Runs whether or not the dialog loaded, so no hidden instance is left behind by this path.
    Forms().Release<forms::frmCustomize>();
}

void frmResults::optAction_Click(int index) {
    if (index < 0 || index > 5) return;
    // Keeps the buttons in step with the index when the call does not come from a click:
    // cmdClose_Click works from the checked button, not from this argument.
    optAction[static_cast<size_t>(index)]->setChecked(true);
    forms::frmMain* main = Forms().Get<forms::frmMain>();
    switch (index) {
    case 0:
        if (main) main->mnuPlayer_Click();
        break;
    case 1:
        // RunMidiEditor is given no path, so the file has to be named in EditMidiFile first.
        EditMidiFile = FirstMidiFile();
        RunMidiEditor();
        break;
    case 3:
        if (main) main->mnuProject_Click();
        break;
    case 4:
        if (main) main->mnuSaveAs_Click();
        break;
    default: // 2 and 5: the driver carries them out
        cmdClose_Click();
        break;
    }
}

// Buttons sharing a parent exclude each other, so at most one is checked. The fallback of 0
// matches the preselected option.
int frmResults::SelectedAction() const {
    for (int i = 0; i < 6; ++i)
        if (optAction[static_cast<size_t>(i)]->isChecked()) return i;
    return 0;
}

void frmResults::cmdClose_Click() {
    const int chosen = SelectedAction();
    ResultsAction = chosen;
    // The question is put only when converting again, with BeatDetect off, no constraint set yet
    // and a key that has a name. Any answer but Yes leaves Constrain at 0, and the window closes
    // either way.
    if (chosen == 2 && BeatDetect == 0 && Constrain == 0) {
        const QString key = KeySignatureName(KeySignature, MajorMinor);
        if (!key.isEmpty() &&
            nw::MsgBox(QStringLiteral("Do you want to constrain the notes to the specified key of ") + key +
                           QStringLiteral("?"),
                       nw::MsgIcon::Question, nw::MsgButtons::YesNo, QStringLiteral("Converter"), 0,
                       this) == nw::MsgAnswer::Yes)
            Constrain = 1;
    }
    if (chosen == 5) {
        // The file just made becomes the master file of the score.
        NextMasterFile = FirstMidiFile();
        LastPatch = Patch[0];
    }
    // Set before Unload, since the driver asks about the choice as soon as the modal show returns;
    // without it the driver would take no next step.
    closedByChoice_ = true;
    CloseResult = QDialog::Accepted;
    Unload();
}

// The unnamed first argument is never changed, so this handler does not hold up a close. Modes
// other than the two tested keep the action that cmdClose_Click stored.
void frmResults::Form_QueryUnload(bool&, forms::UnloadMode mode) {
    // Closing without a choice leaves no next step for the driver.
    if (mode == forms::UnloadMode::CloseBox || mode == forms::UnloadMode::Escape) ResultsAction = 0;
}

bool frmResults::eventFilter(QObject* watched, QEvent* event) {
    // The first click of a double click has already run the option's step.
    if (event->type() == QEvent::MouseButtonDblClick) {
        // Returning true swallows the second press, so its release makes no second click.
        // Otherwise a double click on option 0 would call mnuPlayer_Click twice. Double clicks on
        // other widgets pass through.
        for (QRadioButton* option : optAction)
            if (watched == option) return true;
    }
    return QDialog::eventFilter(watched, event);
}
