// The New Project Wizard's frame: building the window and its steps' frames,
// the navigation between steps, their entry and exit, and what the step engine
// reads from and asks of the window. The steps' pages are built in
// frm_wizard_pages.cpp and handled in frm_wizard_handlers.cpp.
#include "wizard/frm_wizard.h"

#include "core/global_state.h"
#include "core/procedures.h"
#include "forms/main_window.h"
#include "forms/registry.h"
#include "outside/outside_tools.h"
#include "toolkit/dial.h"
#include "toolkit/focus.h"
#include "toolkit/option_group.h"
#include "toolkit/services.h"
#include "toolkit/twips.h"
#include "toolkit/up_down.h"
#include "wizard/frm_wizard_parts.h"
#include "wizard/step_texts.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QToolButton>

namespace wizard {

using namespace Global;
using namespace detail;

namespace {

// Geometry in twips. The steps' frames fill the window above the navigation strip.
constexpr int kFrameWidth = 8400;
constexpr int kFrameHeight = 5400;
constexpr int kNavHeight = 570;
// Far enough left to hide a whole frame: -10000 twips are -667 pixels, and a frame is 560 pixels
// wide.
constexpr int kParked = -10000;
constexpr int kPictureLeft = 210;
constexpr int kPictureTop = 210;
constexpr int kPictureWidth = 2085;
constexpr int kPictureHeight = 2010;
constexpr int kTextLeft = 2460;
constexpr int kTextTop = 180;
constexpr int kPanelGap = 150;

// The strip of navigation buttons, with its two lines across the top.
class NavigationStrip final : public QWidget {
  public:
    using QWidget::QWidget;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(QColor(0x80, 0x80, 0x80));
        // A grey line with a white one a pixel below it gives an etched edge. Both run from x = 7
        // to x = 550.
        p.drawLine(nw::Twips(108), 0, nw::Twips(kFrameWidth - 143), 0);
        p.setPen(Qt::white);
        p.drawLine(nw::Twips(108), 1, nw::Twips(kFrameWidth - 143), 1);
    }
};

QString TextAfterDash(const QString& entry) {
    // The first " - " counts, so "12 - Flute" gives "Flute" and a later dash stays in the result.
    // An entry without the separator gives an empty string.
    const qsizetype dash = entry.indexOf(QStringLiteral(" - "));
    return dash < 0 ? QString() : entry.mid(dash + 3);
}

nw::MsgIcon ToMsgIcon(MessageIcon icon) {
    switch (icon) {
    case MessageIcon::Critical:
        return nw::MsgIcon::Stop;
    case MessageIcon::Exclamation:
        return nw::MsgIcon::Exclamation;
    case MessageIcon::Question:
        return nw::MsgIcon::Question;
    case MessageIcon::Information:
        return nw::MsgIcon::Information;
    }
    // Reached by a value outside the enumerators above; the switch has no default branch, so a
    // compiler can warn when a new one is not handled.
    return nw::MsgIcon::None;
}

} // namespace

// ---- Building ----------------------------------------------------------------

FrmWizard::FrmWizard(QWidget* owner, forms::Registry& registry)
    : forms::Dialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                               Qt::MSWindowsFixedSizeDialogHint),
      registry_(registry), engine_(*this), pages_(std::make_unique<SourcePages>(*this, registry)),
      waveGroup_(std::make_unique<nw::OptionGroup>()), filterGroup_(std::make_unique<nw::OptionGroup>()),
      filter1Group_(std::make_unique<nw::OptionGroup>()), syncGroup_(std::make_unique<nw::OptionGroup>()),
      stereoGroup_(std::make_unique<nw::OptionGroup>()) {
    setObjectName(QStringLiteral("frmWizard"));
    setWindowTitle(QStringLiteral("New Project Wizard"));
    // The window is the step area plus the strip below it: 8400 by 5970 twips, or 560 by 398
    // pixels.
    setFixedSize(nw::TwipsRect(0, 0, kFrameWidth, kFrameHeight + kNavHeight).size());
    // The frames come first because the strip's click handler reads txtTempo1, a control that
    // belongs to a step.
    BuildFrames();
    BuildNavigation();
}

// Defined in this file, where the types held by the unique_ptr members are complete, as deleting
// them requires.
FrmWizard::~FrmWizard() = default;

// Gives each step a frame with a picture, a text label and a panel for its controls, all indexed
// by the step number. The loop has to finish before the builders run, since they fill the panels
// it creates. All frames exist for the whole life of the window; changing step only moves and
// enables them.
void FrmWizard::BuildFrames() {
    for (int step = 0; step <= kLastStep; ++step) {
        auto* frame = new QWidget(this);
        frame->setObjectName(QStringLiteral("fraStep"));
        frame->setProperty("index", step);
        frame->resize(nw::TwipsRect(0, 0, kFrameWidth, kFrameHeight).size());
        fraStep[step] = frame;
        imgStep[step] = new QLabel(frame);
        nw::PlaceTwips(imgStep[step], kPictureLeft, kPictureTop, kPictureWidth, kPictureHeight);
        imgStep[step]->setPixmap(StepPicture(step, imgStep[step]->size()));
        lblStep[step] = new QLabel(frame);
        lblStep[step]->setObjectName(QStringLiteral("lblStep"));
        lblStep[step]->setWordWrap(true);
        lblStep[step]->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        fra[step] = new QWidget(frame);
        fra[step]->setObjectName(QStringLiteral("fra"));
        ParkStep(step);
    }
    BuildStep1();
    BuildStep4();
    BuildStep5();
    BuildStep6();
    BuildStep7();
    BuildStep8();
    BuildStep9();
    BuildStep10();
    BuildStep11();
    BuildStep12();
    BuildStep14();
    BuildStep15();
    BuildStep16();
    BuildStep18();
    for (const int step : {2, 3, 13, 17}) {
        // The text above takes about a third of the frame; each showing gives the panel the rest.
        fra[step]->resize(nw::TwipsRect(0, 0, kTextWidth, kFrameHeight - 2100).size());
        // The panel has its provisional size, 3300 twips or 220 pixels high, before the page is
        // built into it.
        pages_->Build(step, fra[step]);
    }
    // A first text for each step, made from fixed choices; EnterStep replaces it with one that
    // fits the choices made by then. Step 0 gets none here.
    for (int step = 1; step <= kLastStep; ++step)
        lblStep[step]->setText(StepText(step, Source::AudioFile, Instruments::Known, false));
}

void FrmWizard::BuildNavigation() {
    picNav = new NavigationStrip(this);
    nw::PlaceTwips(picNav, 0, kFrameHeight, kFrameWidth, kNavHeight);
    const QString captions[5] = {QStringLiteral("&Help"), QStringLiteral("&Cancel"),
                                 QStringLiteral("< &Back"), QStringLiteral("&Next >"),
                                 QStringLiteral("&Finish")};
    // The buttons keep their order; Back and Next sit together at the right.
    const int lefts[5] = {108, 2445, 4620, 5730, 7095};
    for (int i = 0; i < 5; ++i) {
        cmdNav[i] = new QPushButton(captions[i], picNav);
        cmdNav[i]->setObjectName(QStringLiteral("cmdNav"));
        cmdNav[i]->setProperty("index", i);
        // Without this a QPushButton in a dialog becomes the default button when it gets the
        // focus, and Enter would no longer follow the choice made in SetNavButtons.
        cmdNav[i]->setAutoDefault(false);
        nw::PlaceTwips(cmdNav[i], lefts[i], 120, 1200, 345);
        connect(cmdNav[i], &QPushButton::clicked, this, [this, i] { cmdNav_Click(i); });
    }
    cmdNav[4]->setEnabled(false);
}

// ---- Form start and end ------------------------------------------------------

void FrmWizard::Form_Load() {
    // Clears away whatever step was showing, so that the start begins with no frame in view.
    for (int step = 0; step <= kLastStep; ++step)
        ParkStep(step);
    // Project editing in the main window is blocked while the wizard is open; EnableEditProject is
    // the counterpart that allows it again.
    if (auto* main = registry_.Get<forms::frmMain>()) {
        if (QAction* edit = main->Button(5)) edit->setEnabled(false);
        if (main->mnuProject) main->mnuProject->setEnabled(false);
    }
    const bool buildScore = ResultsAction == 5;
    // Set before the properties form is loaded, so that whatever the form reads while loading
    // finds the new master file.
    if (buildScore) MasterFile = NextMasterFile;
    registry_.Load<forms::frmProperties>(this);
    forms::frmProperties* editor = Editor();

    filterGroup_->SetValue(0);
    if (editor) {
        // Step 10 later copies just the selected index from the editor's list, which relies on
        // both lists having the same entries in the same order.
        CopyList(editor->cboRes, cboRes);
        if (editor->lblRes) lblRes->setText(editor->lblRes->text());
    }
    {
        // The start runs the first step's work as a user's click would.
        const bool loading = FormLoading;
        // The flag is lowered for the start alone and then gets its former value back, so the rest
        // of the loading runs under the same state as before.
        FormLoading = false;
        engine_.Start(buildScore);
        FormLoading = loading;
    }
}

// Refuses an unload asked for by the user and turns it into a press of Cancel. Other modes pass,
// among them the Code mode that CloseWizard uses, so the wizard can still close itself.
void FrmWizard::Form_QueryUnload(bool& Cancel, forms::UnloadMode mode) {
    // The window has no close box: Escape and the desktop ask as Cancel does.
    if (mode == forms::UnloadMode::Escape || mode == forms::UnloadMode::CloseBox) {
        Cancel = true;
        // Cancel runs on the next turn of the event loop, after this unload request has returned.
        // With this as the timer's context the call is dropped if the window is destroyed first,
        // and Loaded() covers a window that was unloaded meanwhile.
        QTimer::singleShot(0, this, [this] {
            if (Loaded()) cmdNav_Click(1);
        });
    }
}

// The pages are unloaded while the properties form is still held, and the form is released after
// them. WizardClosing is nonzero for the length of that release, so code that runs during it can
// tell that the wizard is the cause.
void FrmWizard::Form_Unload(bool&) {
    WizardMode = 0;
    pages_->Unload();
    WizardClosing = -1;
    registry_.Release<forms::frmProperties>();
    WizardClosing = 0;
}

// QDialog calls this for Escape. The base version is not called, since it would hide the dialog at
// once; the step engine's Cancel decides instead.
void FrmWizard::reject() {
    if (Loaded()) cmdNav_Click(1);
}

void FrmWizard::closeEvent(QCloseEvent* event) {
    // Once unloaded, the window may close at the first request. While it is loaded the event is
    // refused and passed on as Cancel, so closing follows the same path as the button.
    if (!Loaded()) {
        event->accept();
        return;
    }
    event->ignore();
    cmdNav_Click(1);
}

bool FrmWizard::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonDblClick && watched == cboMidiFile->lineEdit()) {
        cmdMidiBrowse_Click();
        // Consumes the event, so the line edit does not also select the word under the mouse.
        return true;
    }
    return forms::Dialog::eventFilter(watched, event);
}

// ---- Navigation ----------------------------------------------------------------

void FrmWizard::cmdNav_Click(int Index) {
    // The handler is also called from code, by reject, closeEvent and the unload timer, so it has
    // to check for itself that the button is enabled. A disabled Cancel therefore also blocks
    // Escape and the close request.
    if (Index < 0 || Index > 4 || !cmdNav[Index]->isEnabled()) return;
    // An access key presses a button without taking the focus: a tempo still
    // being typed is taken as leaving the box would take it.
    if (txtTempo1->hasFocus()) txtTempo1_LostFocus();
    switch (Index) {
    case 0:
        engine_.Help();
        break;
    case 1:
        engine_.Cancel();
        break;
    case 2:
        engine_.Back();
        break;
    case 3:
        engine_.Next();
        break;
    case 4:
        engine_.Finish();
        break;
    }
}

// A parked frame is moved aside but not hidden, so Qt still counts it as visible. Disabling it is
// what keeps Tab and access keys from reaching its controls.
void FrmWizard::ParkStep(int step) {
    fraStep[step]->move(nw::Twips(kParked), 0);
    fraStep[step]->setEnabled(false);
}

void FrmWizard::PlaceStep(int step) {
    QWidget* frame = fraStep[step];
    // The text above and the step's controls below it, however long the text is.
    const int width = nw::Twips(kTextWidth);
    // An empty label takes no height and no gap, so the panel then starts at the text's own top.
    // With text 60 pixels high the panel starts at 12 + 60 + 10 = 82 and gets the remaining 352 -
    // 82 = 270 pixels.
    const int textHeight = lblStep[step]->text().isEmpty() ? 0 : lblStep[step]->heightForWidth(width);
    lblStep[step]->setGeometry(nw::Twips(kTextLeft), nw::Twips(kTextTop), width, textHeight);
    const int panelTop = nw::Twips(kTextTop) + textHeight + (textHeight > 0 ? nw::Twips(kPanelGap) : 0);
    // The step's controls have the rest of the frame below the text.
    fra[step]->setGeometry(nw::Twips(kTextLeft), panelTop, width, nw::Twips(kFrameHeight - 120) - panelTop);
    frame->move(0, 0);
    frame->setEnabled(true);
    // Every placed frame has the same position, so the one entered has to be on top. The strip
    // stays uncovered because it begins where the frame ends.
    frame->raise();
}

void FrmWizard::SetCaption(const QString& caption) {
    setWindowTitle(caption);
}

// Help and Cancel are left as they are. At most one of Next and Finish becomes the default button;
// any other value of defaultButton takes the default from both.
void FrmWizard::SetNavButtons(const NavButtons& buttons) {
    cmdNav[2]->setEnabled(buttons.back);
    cmdNav[3]->setEnabled(buttons.next);
    cmdNav[4]->setEnabled(buttons.finish);
    cmdNav[3]->setDefault(buttons.defaultButton == DefaultButton::Next);
    cmdNav[4]->setDefault(buttons.defaultButton == DefaultButton::Finish);
}

// ---- Entry and exit of the steps -------------------------------------------------

void FrmWizard::EnterStep(int step) {
    forms::frmProperties* editor = Editor();
    const Choices choices = CurrentChoices();
    const bool drumsOnly = editor && editor->optBeatDetect[1] && editor->optBeatDetect[1]->isChecked();
    lblStep[step]->setText(StepText(step, choices.source, choices.instruments, drumsOnly));
    switch (step) {
    case 1:
        optWave[0]->setText(RecordDirectCaption());
        break;
    case 4:
        // Paints the window at once, before the editor's browse handler takes over. The lists are
        // mirrored afterwards to pick up what that handler changed.
        repaint();
        if (editor) editor->cmdWaveBrowse_Click();
        MirrorFileLists();
        break;
    case 6:
        if (!editor) break;
        CopyList(editor->cboMidiPatch, cboMidiPatch1);
        if (editor->lblMidiPatch) lblPatch1->setText(editor->lblMidiPatch->text());
        {
            // Signals are held back while the list is rebuilt, because adding the first item to an
            // empty combo box already selects it.
            const QSignalBlocker block(cboFilter);
            cboFilter->clear();
            for (int i = 0; editor->cboMidiPatch && i < editor->cboMidiPatch->count(); ++i)
                cboFilter->addItem(editor->cboMidiPatch->itemText(i));
            // Clears that automatic selection, so the setCurrentIndex below, made after the
            // blocker is gone, is a real change even for entry 0 and emits its signal.
            cboFilter->setCurrentIndex(-1);
        }
        // Without an instrument list there is nothing to choose.
        if (cboFilter->count() > 0) {
            // Picks the entry whose number matches TempPatch[0], and the first entry if none does.
            int chosen = 0;
            for (int i = 0; i < cboFilter->count(); ++i)
                if (static_cast<Long>(Val(cboFilter->itemText(i))) == TempPatch[0]) {
                    chosen = i;
                    break;
                }
            cboFilter->setCurrentIndex(chosen);
            if (editor->txtPatchMap)
                editor->txtPatchMap->setText(TextAfterDash(cboMidiPatch1->currentText()));
        }
        // Of the sixteen entries just the first starts out active.
        TempActive[0] = 1;
        for (int n = 1; n < 16; ++n)
            TempActive[n] = 0;
        break;
    case 7: {
        if (editor && editor->txtPatchMap) {
            txtPatchMap->setText(editor->txtPatchMap->text());
            txtPatchMap->setToolTip(editor->txtPatchMap->toolTip());
        }
        if (editor && editor->lblPatchMap) lblPatchMap->setText(editor->lblPatchMap->text());
        if (editor && editor->cmdPatchMapBrowse)
            cmdPatchMapBrowse->setToolTip(editor->cmdPatchMapBrowse->toolTip());
        // The same controls serve for a drum kit and for an ensemble; the title and the one edit
        // button on show tell which is meant.
        const bool drumKit = choices.instruments == Instruments::DrumRecognition;
        fraPatchMap->setTitle(drumKit ? QStringLiteral("Select Drum Kit")
                                      : QStringLiteral("Select Ensemble"));
        cmdDrumKitEdit->setVisible(drumKit);
        cmdPatchMapEdit->setVisible(!drumKit);
        break;
    }
    case 9:
        if (editor && editor->txtTempo) txtTempo1->setText(editor->txtTempo->text());
        SetTempoGauge();
        if (editor && editor->chkTempoDetect) {
            chkTempoDetect->setChecked(editor->chkTempoDetect->isChecked());
            chkTempoDetect->setEnabled(OwnEnabled(editor->chkTempoDetect));
        }
        CopyTappingButtons();
        // A count of zero is shown as an empty label rather than as 0.
        lblBeatCountVal->setText(editor && editor->BeatCountVal != 0 ? QString::number(editor->BeatCountVal)
                                                                     : QString());
        break;
    case 10:
        if (editor && editor->cboRes) cboRes->setCurrentIndex(editor->cboRes->currentIndex());
        break;
    case 11:
        if (editor) CopyList(editor->cboMidiFile, cboMidiFile);
        break;
    case 14:
        if (editor && editor->chkTempoDetect) editor->chkTempoDetect->setChecked(true);
        // Option 0 is chosen at each entry. If it already is, its click handler is called
        // directly, so the handler's work does not depend on SetValue seeing a change.
        if (syncGroup_->Value() == 0)
            optSync_Click(0);
        else
            syncGroup_->SetValue(0);
        break;
    case 15: {
        optFilter[1]->setText(QStringLiteral("I &know what instruments comprise the original audio. Creates "
                                             "single-track or multi-track MIDI with drums."));
        optFilter[0]->setText(QStringLiteral(
            "I DO &NOT know what instruments comprise the original audio. Creates single-track MIDI."));
        // The options are stacked in the order 1, 0, 3, 2, while their indexes keep the meaning
        // that CurrentChoices gives them.
        StackOptions(fra[15], {optFilter[1], optFilter[0], optFilter[3], optFilter[2]});
        if (!editor) break;
        const bool known = choices.source == Source::RecordDirect || choices.source == Source::RealTime;
        // The source decides the editor's option first, and the wizard's own group is then derived
        // from the editor. For a direct recording option 1 is asked for; the group then becomes 3
        // if optBeatDetect[1] is checked and 1 if it is not.
        SelectOption(editor->optFilter[known ? 1 : 0]);
        if (editor->optBeatDetect[1] && editor->optBeatDetect[1]->isChecked()) {
            filterGroup_->SetValue(editor->optFilter[0]->isChecked() ? 2 : 3);
        } else if (editor->optFilter[1]->isChecked()) {
            filterGroup_->SetValue(1);
        } else if (editor->optFilter[0]->isChecked()) {
            filterGroup_->SetValue(0);
        }
        break;
    }
    case 16:
        if (!editor) break;
        CopyList(editor->cboMidiPatch, cboMidiPatch);
        if (editor->lblMidiPatch) lblPatch->setText(editor->lblMidiPatch->text());
        break;
    case 18:
        if (!editor) break;
        // Option 1 is not among those looked at: if it is the one checked in the editor, the
        // wizard's group keeps its former value.
        for (const int i : {0, 2, 3})
            if (editor->optStereo[i] && editor->optStereo[i]->isChecked()) stereoGroup_->SetValue(i);
        break;
    case 2:
    case 3:
    case 13:
    case 17:
        pages_->Enter(step);
        break;
    default:
        break;
    }
    PlaceStep(step);
}

// Hands the step's entries over to the properties form and ends work still running on the step.
// The frame is parked last, after its controls have been read.
void FrmWizard::LeaveStep(int step) {
    forms::frmProperties* editor = Editor();
    switch (step) {
    case 1: {
        const Source source = CurrentSource();
        if (source == Source::RealTime && editor) {
            // Real-time input has no audio file, so the editor's list and file name are emptied.
            // Its click handler is then called to act on the empty choice before the wizard's
            // lists are copied from it.
            editor->cboAudioFile->clear();
            editor->txtWaveFile.clear();
            editor->cboAudioFile_Click();
            MirrorFileLists();
        }
        const bool single = source == Source::RecordDirect || source == Source::RealTime;
        // The group's value 1 is what CurrentChoices reads as Single, so both live sources start
        // out as a single instrument.
        filter1Group_->SetValue(single ? 1 : 0);
        break;
    }
    case 5:
        if (!editor) break;
        editor->txtPitchMode->setText(txtPitchMode->text());
        // Setting the text from code moves no focus, so the handler that takes over a typed entry
        // is called by hand.
        editor->txtPitchMode_LostFocus();
        SelectOption(editor->optStereo[0]);
        break;
    case 9:
        // Tapping still in progress is stopped before the step goes out of view.
        if (OwnEnabled(cmdStop)) cmdStop_Click();
        break;
    case 14: {
        const Choices choices = CurrentChoices();
        // All three conditions have to hold; with any other combination the editor's threshold
        // stays as it was.
        if (editor && choices.timing == Timing::Notation && choices.instruments == Instruments::Known &&
            choices.instrumentTypes == InstrumentTypes::Single)
            editor->sldOutputThreshold->setValue(-14);
        break;
    }
    case 13:
        pages_->Leave(step);
        // A transferred track may have joined the editor's lists.
        MirrorFileLists();
        break;
    case 2:
    case 3:
    case 17:
        pages_->Leave(step);
        break;
    default:
        break;
    }
    ParkStep(step);
}

void FrmWizard::SelectScoreChoices() {
    waveGroup_->SetValue(static_cast<int>(Source::RecordDirect));
    filter1Group_->SetValue(static_cast<int>(InstrumentTypes::Single));
}

// ---- What the step engine reads ------------------------------------------------------

forms::frmProperties* FrmWizard::Editor() {
    return registry_.Get<forms::frmProperties>();
}

Source FrmWizard::CurrentSource() const {
    const int value = waveGroup_->Value();
    // A value outside 0 to 4, such as -1 for no selection, is read as an audio file.
    return value >= 0 && value <= 4 ? static_cast<Source>(value) : Source::AudioFile;
}

// Collects a fresh snapshot on each call, so a caller that changes a control has to call again to
// see it. Values out of range fall back to Unknown, Multiple or Easy. Without the properties form,
// the fields that come from it keep the defaults of Choices.
Choices FrmWizard::CurrentChoices() const {
    Choices choices;
    choices.source = CurrentSource();
    const int instruments = filterGroup_->Value();
    choices.instruments =
        instruments >= 0 && instruments <= 3 ? static_cast<Instruments>(instruments) : Instruments::Unknown;
    choices.instrumentTypes =
        filter1Group_->Value() == 1 ? InstrumentTypes::Single : InstrumentTypes::Multiple;
    choices.timing = syncGroup_->Value() == 1 ? Timing::Notation : Timing::Easy;
    choices.tempoAutoDetect = chkTempoDetect->isChecked();
    choices.masterFileText = pages_->MasterFileText();
    const auto* editor = registry_.Get<forms::frmProperties>();
    if (editor) {
        choices.instrumentChoiceAvailable =
            OwnEnabled(editor->optFilter[0]) && OwnEnabled(editor->optFilter[1]);
        choices.stereoFrameEnabled = OwnEnabled(editor->fraStereo);
        choices.audioEntries = editor->cboAudioFile ? editor->cboAudioFile->count() : 0;
    }
    choices.tempMasterFile = TempMasterFile;
    choices.audioValid = AudioValid != 0;
    return choices;
}

QString FrmWizard::CdStatusText() const {
    return pages_->CdStatusText();
}
bool FrmWizard::CdTransferEnabled() const {
    return pages_->CdTransferEnabled();
}
bool FrmWizard::CdTransferring() const {
    return pages_->CdTransferring();
}
bool FrmWizard::StopEnabled() const {
    return OwnEnabled(cmdStop);
}
bool FrmWizard::TempoDetectEnabled() const {
    return OwnEnabled(chkTempoDetect);
}
QString FrmWizard::TempoText() const {
    return txtTempo1->text();
}

QString FrmWizard::EnsembleName() const {
    const auto* editor = registry_.Get<forms::frmProperties>();
    return editor && editor->txtPatchMap ? editor->txtPatchMap->text() : QString();
}

QStringList FrmWizard::MidiFiles() const {
    QStringList files;
    const auto* editor = registry_.Get<forms::frmProperties>();
    if (!editor || !editor->cboMidiFile) return files;
    // MidiFile counts from 1, unlike the combo box: three entries are asked for as 1, 2 and 3.
    for (int i = 1; i <= editor->cboMidiFile->count(); ++i)
        files << editor->MidiFile(i);
    return files;
}

bool FrmWizard::FileExists(const QString& path) const {
    // isFile is false for a folder as well as for a missing path.
    return QFileInfo(path).isFile();
}

// ---- Work the step engine asks for ------------------------------------------------------

void FrmWizard::SyncRecordPanel() {
    pages_->SyncRecordPanel();
}
void FrmWizard::FinishRecordStep() {
    pages_->FinishRecordStep();
    // The take may have joined the editor's lists.
    MirrorFileLists();
}
void FrmWizard::StartCdTransfer() {
    pages_->StartCdTransfer();
}
void FrmWizard::AbortCdTransfer() {
    pages_->AbortCdTransfer();
}
void FrmWizard::CloseRecorderForNext() {
    pages_->CloseRecorderForNext();
}
void FrmWizard::StopTapping() {
    cmdStop_Click();
}

// Commits the project through the editor's own OK handler. Apply is enabled beforehand, so that
// handler finds it enabled whether or not an edit had done so. Without the properties form nothing
// is committed.
void FrmWizard::ApplyProject() {
    forms::frmProperties* editor = Editor();
    if (!editor) return;
    editor->cmdApply->setEnabled(true);
    editor->cmdOK_Click();
}

void FrmWizard::EnableEditProject() {
    if (auto* main = registry_.Get<forms::frmMain>()) {
        if (QAction* edit = main->Button(5)) edit->setEnabled(true);
        if (main->mnuProject) main->mnuProject->setEnabled(true);
    }
}

void FrmWizard::CloseWizard() {
    // The Code mode matters: Form_QueryUnload would turn Escape or CloseBox into another Cancel
    // instead of letting the window go.
    Unload(forms::UnloadMode::Code);
}

void FrmWizard::ShowHelp(int topic) {
    ShowHelpTopic(topic);
}

void FrmWizard::ShowMessage(const QString& text, const QString& title, MessageIcon icon, int helpContext) {
    nw::Message message;
    message.text = text;
    message.title = title;
    message.icon = ToMsgIcon(icon);
    message.buttons = nw::MsgButtons::OK;
    message.helpContext = helpContext;
    nw::MsgBox(message, this);
}

bool FrmWizard::Ask(const QString& text, const QString& title, MessageIcon icon, bool yesIsDefault) {
    nw::Message message;
    message.text = text;
    message.title = title;
    message.icon = ToMsgIcon(icon);
    message.buttons = nw::MsgButtons::YesNo;
    message.defaultButton = yesIsDefault ? nw::MsgAnswer::Yes : nw::MsgAnswer::No;
    // Only an explicit Yes gives true; any other result of the box counts as a refusal.
    return nw::MsgBox(message, this) == nw::MsgAnswer::Yes;
}

} // namespace wizard
