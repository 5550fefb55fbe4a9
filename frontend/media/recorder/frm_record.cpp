/*
 * Connects the recording window's controls to a recorder object that holds the state and the
 * rules. A click, key or timer tick calls one recorder or metronome method, and Refresh then
 * copies the resulting state back into the widgets, so the widgets follow the recorder. A link
 * object reads and writes the project editor's fields, with fallbacks for when that form or a
 * control is absent. In wizard mode the counter, status, level and lamp are also passed to the
 * wizard's page. The constructor builds the window, Form_Load starts the timer, and Form_Unload
 * ends the take before stopping it.
 */
#include "media/recorder/frm_record.h"

#include "core/procedures.h"
#include "forms/project_editor.h"
#include "forms/registry.h"
#include "media/recorder/master_player.h"
#include "outside/outside_tools.h"
#include "toolkit/dial.h"
#include "toolkit/focus.h"
#include "toolkit/key_rule.h"
#include "toolkit/layout_table.h"
#include "toolkit/services.h"
#include "toolkit/sliders.h"
#include "toolkit/transport_bar.h"
#include "toolkit/twips.h"
#include "toolkit/up_down.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSlider>
#include <QStatusBar>
#include <QStyle>
#include <QToolButton>
#include <algorithm>
#include <cmath>
#include <type_traits>
#include <utility>

namespace media {

using nw::ControlKind;
using nw::ControlRow;
using nw::PlaceTwips;

namespace {

// Sizes are in twips. The metronome frame starts at 4080, just outside the collapsed width, and
// the master file frame ends at 11325, inside the expanded one. Only the width changes between the
// two states.
constexpr int kCollapsedWidth = 4020;
constexpr int kExpandedWidth = 11385;
constexpr int kBodyHeight = 3300;
constexpr int kStatusHeight = 330;
// The window's full (expanded) design size, which it is centred for.
constexpr int kFullWidth = 11295;
constexpr int kFullHeight = 3990;

// Each row gives kind, name, text, left, top, width and height, and optionally the frame that
// holds the control; positions are then relative to that frame. Build looks the controls up by
// these names, so a name changed here must change there too. An ampersand marks the access key.
constexpr ControlRow kRows[] = {
    {ControlKind::Label, "lblCounter", "", 120, 120, 1680, 600},
    {ControlKind::Label, "lblFileCaption", "Current Audio File:", 120, 1380, 1680, 240},
    {ControlKind::TextBox, "lblFileName", "<NONE>", 120, 1620, 1680, 315},
    {ControlKind::PictureButton, "cmdCDPlayer", "", 120, 2100, 480, 420},
    {ControlKind::PictureButton, "cmdDevice", "", 720, 2100, 480, 420},
    {ControlKind::PictureButton, "cmdMixer", "", 1320, 2100, 480, 420},
    {ControlKind::Button, "cmdOK", "&Close", 2400, 120, 1500, 375},
    {ControlKind::Button, "cmdSave", "&Save", 2400, 555, 1500, 375},
    {ControlKind::Button, "cmdMetronome", "&Metronome>>", 2400, 990, 1500, 375},
    {ControlKind::Button, "cmdThres", "S&et Threshold", 2400, 1425, 1500, 375},
    {ControlKind::Button, "cmdHelp", "&Help", 2400, 1860, 1500, 375},
    {ControlKind::Frame, "fraMetronome", "Metronome Settings", 4080, 60, 3780, 3120},
    {ControlKind::Label, "lblTempo", "Tem&po:", 120, 330, 1800, 255, "fraMetronome"},
    {ControlKind::TextBox, "txtTempo", "120", 1920, 300, 600, 315, "fraMetronome"},
    {ControlKind::Label, "lblTimeNum", "&Beats Per Measure:", 120, 750, 1800, 255, "fraMetronome"},
    {ControlKind::TextBox, "txtTimeNum", "Auto", 1920, 720, 600, 315, "fraMetronome"},
    {ControlKind::Label, "lblLoud", "Loud", 2820, 300, 720, 255, "fraMetronome"},
    {ControlKind::NegatedSlider, "sldVolume", "", 2700, 540, 420, 1500, "fraMetronome"},
    {ControlKind::Label, "lblVolume", "Volume", 3060, 1140, 720, 255, "fraMetronome"},
    {ControlKind::Label, "lblSoft", "Soft", 2820, 2040, 720, 255, "fraMetronome"},
    {ControlKind::Picture, "picMetronome", "", 2880, 2340, 480, 600, "fraMetronome"},
    {ControlKind::Button, "cmdTest", "&Test", 120, 2640, 1080, 375, "fraMetronome"},
    {ControlKind::Button, "cmdKeep", "&Keep Settings", 1320, 2640, 1440, 375, "fraMetronome"},
    {ControlKind::Frame, "fraMasterFile", "Master MIDI File", 7920, 60, 3405, 3120},
    {ControlKind::Label, "lblMasterFile", "File Name:", 120, 300, 1200, 255, "fraMasterFile"},
    {ControlKind::TextBox, "txtMasterFile", "<NONE>", 120, 540, 2340, 315, "fraMasterFile"},
    {ControlKind::PictureButton, "cmdMasterBrowse", "", 2520, 510, 375, 375, "fraMasterFile"},
    {ControlKind::PictureButton, "cmdMasterEdit", "", 2940, 510, 375, 375, "fraMasterFile"},
    {ControlKind::Label, "lblKey", "Key:", 120, 960, 600, 255, "fraMasterFile"},
    {ControlKind::Label, "lblKey1", "", 720, 960, 2640, 255, "fraMasterFile"},
    {ControlKind::Label, "lblChannels", "Channel List:", 120, 1260, 1500, 255, "fraMasterFile"},
    {ControlKind::ListBox, "lstChannels", "", 120, 1500, 3225, 1500, "fraMasterFile"},
};

// The metronome's two swing pictures: the pendulum to the left or to the right.
QPixmap MetronomePicture(int image, QSize size) {
    // A new pixmap has undefined contents, hence the transparent fill. All shapes are fractions of
    // the given size, so the picture fits any label.
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const double w = size.width(), h = size.height();
    QPolygonF body;
    body << QPointF(w * 0.3, h * 0.1) << QPointF(w * 0.7, h * 0.1) << QPointF(w * 0.95, h * 0.95)
         << QPointF(w * 0.05, h * 0.95);
    painter.setBrush(QColor(139, 90, 43));
    painter.setPen(QPen(Qt::black, 1));
    painter.drawPolygon(body);
    const QPointF pivot(w * 0.5, h * 0.85);
    // Image 1 leans the pendulum to a quarter of the width; any other value leans it to three
    // quarters.
    const QPointF tip(image == 1 ? w * 0.25 : w * 0.75, h * 0.05);
    painter.setPen(QPen(Qt::lightGray, 2));
    painter.drawLine(pivot, tip);
    painter.setBrush(Qt::lightGray);
    painter.drawEllipse((pivot + tip) / 2, 3, 3);
    return pixmap;
}

// Enter in a box runs `enter` (the box's check) and goes no further: it
// does not press the window's default button.
class EnterKey final : public QObject {
  public:
    // The watched box is passed as the parent, which then deletes the filter along with itself.
    EnterKey(QObject* parent, std::function<void()> enter) : QObject(parent), enter_(std::move(enter)) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
        const int key = static_cast<QKeyEvent*>(event)->key();
        // The main Enter key and the one on the keypad have different codes, so both are tested.
        // Returning false lets every other key reach the box as usual.
        if (key != Qt::Key_Return && key != Qt::Key_Enter) return false;
        enter_();
        return true;
    }

  private:
    std::function<void()> enter_;
};

// The result can be null, so each method of the link tests it and reads a default or does nothing.
forms::frmProperties* Editor() {
    return forms::Forms().Get<forms::frmProperties>();
}

// The file dialog the recorder's logic has set up.
nw::FileDialogRequest RequestFor(const recorder::FileDialogSetup& setup) {
    // Only the fields common to opening and saving are filled in; the callers add their own flags,
    // such as the overwrite prompt.
    nw::FileDialogRequest request;
    request.title = setup.title;
    request.filter = setup.filter;
    request.defaultExt = setup.defaultSuffix;
    request.initialDir = setup.folder;
    request.fileName = setup.fileName;
    return request;
}

} // namespace

// ---- The project editor ----------------------------------------------------------------

Single ProjectEditorLink::TempTempo() const {
    const auto* e = Editor();
    // Without the editor the tempo is 120, the same as the text the tempo box is laid out with.
    return e ? e->TempTempo : Single{120};
}
void ProjectEditorLink::SetTempTempo(Single tempo) {
    if (auto* e = Editor()) e->TempTempo = tempo;
}
void ProjectEditorLink::SetTempoText(const QString& text) {
    if (auto* e = Editor(); e && e->txtTempo) e->txtTempo->setText(text);
}
QString ProjectEditorLink::TimeNumText() const {
    const auto* e = Editor();
    return e && e->txtTimeNum ? e->txtTimeNum->text() : QStringLiteral("Auto");
}
void ProjectEditorLink::SetTimeNumText(const QString& text) {
    if (auto* e = Editor(); e && e->txtTimeNum) e->txtTimeNum->setText(text);
}
int ProjectEditorLink::TimeDenomEntry() const {
    const auto* e = Editor();
    // A combo box without a selection has index -1. That case, like a missing editor, falls back
    // to entry 2.
    return e && e->cboTimeDenom && e->cboTimeDenom->currentIndex() >= 0 ? e->cboTimeDenom->currentIndex() : 2;
}
void ProjectEditorLink::SetTimeDenomEntry(int entry) {
    // An entry outside the list is ignored, so the current selection stays; setCurrentIndex with
    // -1 would clear it.
    if (auto* e = Editor(); e && e->cboTimeDenom && entry >= 0 && entry < e->cboTimeDenom->count())
        e->cboTimeDenom->setCurrentIndex(entry);
}
int ProjectEditorLink::KeyEntry() const {
    const auto* e = Editor();
    return e && e->cboKey && e->cboKey->currentIndex() >= 0 ? e->cboKey->currentIndex() : 0;
}
void ProjectEditorLink::SetKeyEntry(int entry) {
    if (auto* e = Editor(); e && e->cboKey && entry >= 0 && entry < e->cboKey->count())
        e->cboKey->setCurrentIndex(entry);
}
int ProjectEditorLink::MajorMinor() const {
    const auto* e = Editor();
    // Only button 1 is looked at. If it is missing or unchecked the answer is 0, even when neither
    // button is checked.
    return e && e->optMajorMinor[1] && e->optMajorMinor[1]->isChecked() ? 1 : 0;
}
void ProjectEditorLink::SetMajorMinor(int mode) {
    // The mode is used as an array index, so it is limited to 0 and 1 before the button is looked
    // up.
    if (auto* e = Editor(); e && (mode == 0 || mode == 1) && e->optMajorMinor[mode])
        e->optMajorMinor[mode]->setChecked(true);
}
QString ProjectEditorLink::WaveFile() const {
    const auto* e = Editor();
    return e ? e->txtWaveFile : QString();
}
void ProjectEditorLink::SetWaveFile(const QString& path) {
    if (auto* e = Editor()) e->txtWaveFile = path;
}
int ProjectEditorLink::AudioFileCount() const {
    const auto* e = Editor();
    return e && e->cboAudioFile ? e->cboAudioFile->count() : 0;
}
QString ProjectEditorLink::MidiFile() const {
    const auto* e = Editor();
    return e ? e->txtMidiFile : QString();
}
void ProjectEditorLink::SetMidiFile(const QString& path) {
    if (auto* e = Editor()) e->txtMidiFile = path;
}
bool ProjectEditorLink::AutoName() const {
    const auto* e = Editor();
    return e && e->chkAutoName && e->chkAutoName->isChecked();
}
Long ProjectEditorLink::InputThreshold() const {
    const auto* e = Editor();
    // The slider holds the threshold with its sign turned: a slider value of -300 reads as 300.
    // SetInputThreshold turns it back the same way, and both fall back to the global value when
    // there is no slider.
    return e && e->sldInputThreshold ? -e->sldInputThreshold->value() : Global::InputThreshold;
}
void ProjectEditorLink::SetInputThreshold(Long threshold) {
    // The value goes to one place only: the slider if there is one, otherwise the global.
    // InputThreshold chooses by the same test, so a value set is looked for where it was put.
    if (auto* e = Editor(); e && e->sldInputThreshold)
        e->sldInputThreshold->setValue(-threshold);
    else
        Global::InputThreshold = threshold;
}
void ProjectEditorLink::SetTempoDetect(bool checked) {
    if (auto* e = Editor(); e && e->chkTempoDetect) e->chkTempoDetect->setChecked(checked);
}
void ProjectEditorLink::InspectAudio(const QString& path) {
    if (auto* e = Editor()) {
        e->PrevWaveFile.clear();
        e->GetWaveInfo(path);
    }
}
void ProjectEditorLink::AddToFileList() {
    if (auto* e = Editor()) e->AddToFileList();
}

// ---- The window ----------------------------------------------------------------------------

template <class Owner, class... Params, class... Args>
void frmRecord::Step(void (Owner::*step)(Params...), Args&&... args) {
    // The class that the method pointer belongs to picks the target: the metronome settings or the
    // recorder itself. The choice must be made at compile time, because the call in the other
    // branch would not compile for that pointer type.
    if constexpr (std::is_same_v<Owner, recorder::MetronomeSettings>)
        (recorder_->Settings().*step)(std::forward<Args>(args)...);
    else
        ((*recorder_).*step)(std::forward<Args>(args)...);
    // Handlers that go through Step need no refresh of their own; those that call the recorder
    // directly must call Refresh themselves.
    Refresh();
}

frmRecord::frmRecord(QWidget* parent) : frmRecord(Setup{}, parent) {}

frmRecord::frmRecord(Setup setup, QWidget* parent) : forms::Dialog(parent) {
    // A caller may supply its own editor link and devices, which this window then uses without
    // owning. What is missing is created here and kept in a member, since the recorder is given a
    // reference to the editor link.
    if (!setup.editor) {
        ownEditor_ = std::make_unique<ProjectEditorLink>();
        setup.editor = ownEditor_.get();
    }
    if (!setup.devices.master) {
        // A clock handed in without a master player is used for the player made here, so both
        // follow the same time.
        nw::Clock& clock = setup.devices.clock ? *setup.devices.clock : nw::system_clock();
        ownMaster_ = std::make_unique<SmfMasterPlayer>(static_cast<int>(Global::MidiDevice), clock);
        setup.devices.master = ownMaster_.get();
    }
    editor_ = setup.editor;
    // The recorder must exist before Build, whose handlers reach through recorder_, and it needs
    // the editor link and the master player settled above.
    recorder_ = std::make_unique<recorder::Recorder>(*setup.editor, setup.devices);
    // In the wizard the recorder's own Stop (the end of playback, a lost
    // input) goes through the wizard's Stop, which mirrors it.
    recorder_->runStop = [this] {
        if (Mirroring())
            WizardMirror->MMControl_StopClick();
        else
            MMControl_StopClick();
    };
    Build();
}

frmRecord::~frmRecord() {
    // The ticks stop first, since each one calls the recorder. The recorder is then destroyed
    // while the editor link, the master player and the widgets still exist, whatever order the
    // members are declared in.
    tmrTick.SetEnabled(false);
    recorder_.reset();
}

void frmRecord::Build() {
    setWindowTitle(QStringLiteral("Record Audio File"));
    setObjectName(QStringLiteral("frmRecord"));
    // The layout creates all controls of the table; the lines below only fetch pointers to those
    // that the code uses later. Fixed captions are not fetched.
    nw::FormLayout layout(this, kRows);
    lblCounter = layout.Get<QLabel>(QStringLiteral("lblCounter"));
    lblFileName = layout.Get<QLineEdit>(QStringLiteral("lblFileName"));
    cmdCDPlayer = layout.Get<QToolButton>(QStringLiteral("cmdCDPlayer"));
    cmdDevice = layout.Get<QToolButton>(QStringLiteral("cmdDevice"));
    cmdMixer = layout.Get<QToolButton>(QStringLiteral("cmdMixer"));
    cmdOK = layout.Get<QPushButton>(QStringLiteral("cmdOK"));
    cmdSave = layout.Get<QPushButton>(QStringLiteral("cmdSave"));
    cmdMetronome = layout.Get<QPushButton>(QStringLiteral("cmdMetronome"));
    cmdThres = layout.Get<QPushButton>(QStringLiteral("cmdThres"));
    cmdHelp = layout.Get<QPushButton>(QStringLiteral("cmdHelp"));
    fraMetronome = layout.Get<QGroupBox>(QStringLiteral("fraMetronome"));
    txtTempo = layout.Get<QLineEdit>(QStringLiteral("txtTempo"));
    txtTimeNum = layout.Get<QLineEdit>(QStringLiteral("txtTimeNum"));
    sldVolume = layout.Get<nw::NegatedSlider>(QStringLiteral("sldVolume"));
    picMetronome = layout.Get<QLabel>(QStringLiteral("picMetronome"));
    cmdTest = layout.Get<QPushButton>(QStringLiteral("cmdTest"));
    cmdKeep = layout.Get<QPushButton>(QStringLiteral("cmdKeep"));
    fraMasterFile = layout.Get<QGroupBox>(QStringLiteral("fraMasterFile"));
    txtMasterFile = layout.Get<QLineEdit>(QStringLiteral("txtMasterFile"));
    cmdMasterBrowse = layout.Get<QToolButton>(QStringLiteral("cmdMasterBrowse"));
    cmdMasterEdit = layout.Get<QToolButton>(QStringLiteral("cmdMasterEdit"));
    lblKey = layout.Get<QLabel>(QStringLiteral("lblKey"));
    lblKey1 = layout.Get<QLabel>(QStringLiteral("lblKey1"));
    lblChannels = layout.Get<QLabel>(QStringLiteral("lblChannels"));
    lstChannels = layout.Get<QListWidget>(QStringLiteral("lstChannels"));

    // The transport: play, stop and record of one strip.
    MMControl = new nw::TransportBar(this);
    MMControl->setObjectName(QStringLiteral("MMControl"));
    MMControl->ShowOnly({nw::TransportButton::Play, nw::TransportButton::Stop, nw::TransportButton::Record});
    MMControl->setToolTip(QStringLiteral("Play - Stop - Record"));
    // The strip is not in the table, so it is placed by hand: from 840 to 1260, between the
    // counter, which ends at 720, and the file caption at 1380.
    PlaceTwips(MMControl, 120, 840, 1680, 420);
    MMControl->SetAction(nw::TransportButton::Record, [this] { MMControl_RecordClick(); });
    MMControl->SetAction(nw::TransportButton::Stop, [this] { MMControl_StopClick(); });
    MMControl->SetAction(nw::TransportButton::Play, [this] { MMControl_PlayClick(); });

    // Without this the label would not paint its own background, and the black that Refresh puts
    // in its palette would not show.
    lblCounter->setAutoFillBackground(true);
    lblCounter->setAlignment(Qt::AlignCenter);
    lblCounter->setToolTip(QStringLiteral("Counter Display"));
    QFont counterFont = lblCounter->font();
    counterFont.setPointSize(18);
    lblCounter->setFont(counterFont);

    fraLevel = new LevelMeter(this);
    fraLevel->setObjectName(QStringLiteral("fraLevel"));
    fraLevel->setToolTip(QStringLiteral("Recording Level"));
    // The meter fills the gap between the left column, which ends at 1800, and the buttons, which
    // begin at 2400.
    PlaceTwips(fraLevel, 1860, 120, 495, 3060);
    PlaceTwips(fraLevel->shpBackground, 180, 60, 135, 2940);
    // Refresh shows the meter again once the recorder reports that the level is running.
    fraLevel->hide();

    lblFileName->setReadOnly(true);
    // The box is for display only; Refresh writes the name of the current file into it.
    lblFileName->setEnabled(false);
    cmdCDPlayer->setToolTip(QStringLiteral("Open CD Player"));
    cmdCDPlayer->setIcon(style()->standardIcon(QStyle::SP_DriveCDIcon));
    cmdDevice->setToolTip(QStringLiteral("Set Default Audio Recording Device"));
    cmdDevice->setIcon(style()->standardIcon(QStyle::SP_ComputerIcon));
    cmdMixer->setToolTip(QStringLiteral("Adjust Recording Level"));
    cmdMixer->setIcon(style()->standardIcon(QStyle::SP_MediaVolume));
    cmdMasterBrowse->setToolTip(QStringLiteral("Select Master MIDI File"));
    cmdMasterBrowse->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    cmdMasterEdit->setToolTip(QStringLiteral("Edit Master MIDI File"));
    cmdMasterEdit->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    txtMasterFile->setToolTip(QStringLiteral("Click a button to select or edit the master MIDI file."));
    // The master file box takes no typing: Backspace (the whole text is
    // selected on focus) drops the master file; every other character is dropped.
    nw::FilterKeys(txtMasterFile, [this](int& KeyAscii) {
        if (KeyAscii == 8) {
            recorder_->SetMasterText(QString());
            Refresh();
        }
        KeyAscii = 0;
    });
    // The selection is made through the deferred helper, so that it is not undone by the mouse
    // click that gave the box its focus.
    nw::WatchFocus(txtMasterFile, [this] { nw::SelectAllDeferred(txtMasterFile); }, {});

    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    StatusBar->setToolTip(QStringLiteral("Recording Status"));
    StatusBar->setSizeGripEnabled(false);
    statusText = new QLabel(StatusBar);
    StatusBar->addWidget(statusText, 1);

    txtTempo->setAlignment(Qt::AlignRight);
    txtTimeNum->setAlignment(Qt::AlignRight);
    // Four characters are just enough for the word Auto, which the box can show as well as a
    // number.
    txtTimeNum->setMaxLength(4);
    spnTempo = new nw::UpDown(Qt::Vertical, fraMetronome);
    PlaceTwips(spnTempo, 2520, 300, 255, 315);
    spnTimeNum = new nw::UpDown(Qt::Vertical, fraMetronome);
    PlaceTwips(spnTimeNum, 2520, 720, 255, 315);
    // The same limits, 0 and 99, are applied in the two click handlers below and must be changed
    // together with them.
    spnTimeNum->SetRange(0, 99);
    gauTempo = new nw::GaugeDial(fraMetronome);
    gauTempo->SetTwipsGeometry(600, 1140, 1440, 1440);
    gauTempo->SetScaleLabels(QStringLiteral("Slower"), QString(), QStringLiteral("Faster"));
    sldVolume->SetSettingRange(0, 127);

    // Handlers.
    connect(cmdOK, &QPushButton::clicked, this, [this] { Unload(); });
    // As the default button, Close would also be pressed by Enter in a text box, which is why the
    // tempo box gets an EnterKey filter further down.
    cmdOK->setDefault(true);
    connect(cmdSave, &QPushButton::clicked, this, &frmRecord::cmdSave_Click);
    connect(cmdMetronome, &QPushButton::clicked, this, &frmRecord::cmdMetronome_Click);
    connect(cmdThres, &QPushButton::clicked, this, &frmRecord::cmdThres_Click);
    connect(cmdHelp, &QPushButton::clicked, this, &frmRecord::cmdHelp_Click);
    connect(cmdCDPlayer, &QToolButton::clicked, this, &frmRecord::cmdCDPlayer_Click);
    connect(cmdDevice, &QToolButton::clicked, this, &frmRecord::cmdDevice_Click);
    connect(cmdMixer, &QToolButton::clicked, this, &frmRecord::cmdMixer_Click);
    connect(cmdTest, &QPushButton::clicked, this, &frmRecord::cmdTest_Click);
    connect(cmdKeep, &QPushButton::clicked, this, &frmRecord::cmdKeep_Click);
    connect(cmdMasterBrowse, &QToolButton::clicked, this, &frmRecord::cmdMasterBrowse_Click);
    connect(cmdMasterEdit, &QToolButton::clicked, this, &frmRecord::cmdMasterEdit_Click);
    connect(spnTempo, &nw::UpDown::UpClick, this, &frmRecord::spnTempo_UpClick);
    connect(spnTempo, &nw::UpDown::DownClick, this, &frmRecord::spnTempo_DownClick);
    // The step starts from the settings' beats, not from the spin control's own value, and Refresh
    // then writes the result back to the control. At 99 a further click gives min(100, 99) and
    // stays at 99; going down stops at 0 in the same way.
    connect(spnTimeNum, &nw::UpDown::UpClick, this, [this] {
        Step(&recorder::MetronomeSettings::SpinBeats, std::min(recorder_->Settings().Beats() + 1, 99));
    });
    connect(spnTimeNum, &nw::UpDown::DownClick, this, [this] {
        Step(&recorder::MetronomeSettings::SpinBeats, std::max(recorder_->Settings().Beats() - 1, 0));
    });
    // textEdited reports typing only. With textChanged, the setText calls in Refresh would come
    // back here as if the user had typed them.
    connect(txtTempo, &QLineEdit::textEdited, this, &frmRecord::txtTempo_Change);
    connect(txtTimeNum, &QLineEdit::textEdited, this, &frmRecord::txtTimeNum_Change);
    nw::FilterKeys(txtTempo, [this](int& KeyAscii) { txtTempo_KeyPress(KeyAscii); });
    nw::FilterKeys(txtTimeNum, [this](int& KeyAscii) { txtTimeNum_KeyPress(KeyAscii); });
    // Enter runs the same check as leaving the box, while the focus stays where it is.
    txtTempo->installEventFilter(new EnterKey(txtTempo, [this] { txtTempo_LostFocus(); }));
    nw::WatchFocus(
        txtTempo, [this] { txtTempo_GotFocus(); }, [this] { txtTempo_LostFocus(); });
    nw::WatchFocus(
        txtTimeNum, [this] { txtTimeNum_GotFocus(); }, [this] { txtTimeNum_LostFocus(); });
    connect(sldVolume, &QSlider::valueChanged, this, [this](int value) {
        // A value that the settings already hold needs no work, and stopping here also keeps an
        // echo from starting another refresh.
        if (value == recorder_->Settings().VolumeSlider()) return;
        recorder_->Settings().SetVolumeSlider(value);
        Refresh();
    });
    connect(&tmrTick, &nw::FormTimer::Timer, this, &frmRecord::tmrTick_Timer);
    tmrTick.SetInterval(1);

    PlaceTwips(StatusBar, 0, kBodyHeight, kCollapsedWidth, kStatusHeight);
    // The size is fixed, so the user cannot drag the border; Refresh sets a new fixed size when
    // the panel opens or closes.
    setFixedSize(nw::TwipsRect(0, 0, kCollapsedWidth, kBodyHeight + kStatusHeight).size());
}

// Centred on its screen for the full size, so that expanding the collapsed
// window keeps the whole of it centred rather than running off to the right.
void frmRecord::CentreForFullSize() {
    // Falls back to the primary screen if the window has none yet, and leaves the position alone
    // if there is no screen at all.
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->geometry();
    // Half of the full size is taken from the screen's centre. If the full width came to 750
    // pixels on a screen 1920 wide, the left edge would be 960 - 375 = 585, collapsed or not.
    // Adding the area's origin matters on a second screen, which need not start at 0.
    move(area.x() + area.width() / 2 - nw::Twips(kFullWidth) / 2,
         area.y() + area.height() / 2 - nw::Twips(kFullHeight) / 2);
}

void frmRecord::Form_Load() {
    // This object lives until the method returns, so it covers the loading and the first refresh
    // as well.
    forms::Filling filling(*this);
    CentreForFullSize();
    // Load comes before the lines below, which read the master file and the threshold, and before
    // the ticks begin.
    recorder_->Load();
    TempMasterFile1 = recorder_->MasterFile();
    fraLevel->Layout(editor_->InputThreshold());
    tmrTick.SetEnabled(true);
    Refresh();
}

void frmRecord::Refresh() {
    // This can run at any time and any number of times, as it changes nothing in the recorder. It
    // also runs on every tick, so parts that would disturb the user or cost a redraw are written
    // only when they differ.
    recorder::Recorder& r = *recorder_;
    const recorder::MetronomeSettings& s = r.Settings();
    MMControl->SetButtonEnabled(nw::TransportButton::Record, r.RecordEnabled());
    MMControl->SetButtonEnabled(nw::TransportButton::Play, r.PlayEnabled());
    MMControl->SetButtonEnabled(nw::TransportButton::Stop, r.StopEnabled());
    cmdSave->setEnabled(r.SaveEnabled());
    statusText->setText(r.Status());
    lblFileName->setText(r.FileNameText());
    lblCounter->setText(r.Timing().Counter());
    const QColor counterColour = r.Timing().CounterRed() ? QColor(255, 0, 0) : QColor(0, 192, 0);
    // Setting a palette makes the label repaint, so it is done only when the colour changes, for
    // instance when the counter turns from green to red.
    if (lblCounter->palette().color(QPalette::WindowText) != counterColour) {
        QPalette palette = lblCounter->palette();
        palette.setColor(QPalette::Window, Qt::black);
        palette.setColor(QPalette::WindowText, counterColour);
        lblCounter->setPalette(palette);
    }

    fraMetronome->setEnabled(r.MetronomeFrameEnabled());
    // setText moves the cursor to the end and drops the selection. While the user types, the box
    // already holds the settings' text, so the comparison leaves the cursor in place.
    if (txtTempo->text() != s.TempoText()) txtTempo->setText(s.TempoText());
    if (txtTimeNum->text() != s.BeatsText()) txtTimeNum->setText(s.BeatsText());
    {
        // setValue would otherwise emit valueChanged and call back into the handler in the middle
        // of this refresh. The blocker ends with the braces.
        const QSignalBlocker block(sldVolume);
        sldVolume->setValue(s.VolumeSlider());
    }
    {
        // Blocked for the same reason: showing the beats must not count as the user changing them.
        const QSignalBlocker block(spnTimeNum);
        spnTimeNum->SetValue(s.Beats());
    }
    const auto cx = static_cast<std::int16_t>(gauTempo->CenterX());
    const auto cy = static_cast<std::int16_t>(gauTempo->CenterY());
    const auto v = static_cast<std::int16_t>(s.DialValue());
    // The needle is worked out anew from the dial's centre and the settings, so typing, spinning
    // and any other change of tempo move it alike.
    gauTempo->SetNeedleEnd(Global::GaugeNeedleX(cx, recorder::kDialTop, 5, v),
                           Global::GaugeNeedleY(cy, recorder::kDialTop, 5, v));
    cmdKeep->setEnabled(s.KeepEnabled());
    cmdTest->setText(r.TestCaption());
    cmdMetronome->setText(r.MetronomeCaption());
    cmdMasterBrowse->setEnabled(r.MasterButtonsEnabled());
    cmdMasterEdit->setEnabled(r.MasterButtonsEnabled());
    // The picture is drawn again only when the swing changes side, not on every tick, and the
    // wizard's lamp receives the same pixmap at that moment.
    if (shownImage_ != r.Timing().Image()) {
        shownImage_ = r.Timing().Image();
        picMetronome->setPixmap(MetronomePicture(shownImage_, picMetronome->size()));
        if (Mirroring()) WizardMirror->SetMetronomeLamp(picMetronome->pixmap());
    }

    cmdThres->setEnabled(r.ThresholdEnabled());
    // The meter shows while it is open (closed for each take and playback);
    // its bar from the first reading on.
    fraLevel->setHidden(!r.LevelRunning());
    fraLevel->shpForeground->setHidden(!r.BarVisible());
    // The editor's threshold is read afresh each time, so moving its slider shows in the meter at
    // the next refresh.
    if (r.LevelRunning() && r.BarVisible()) {
        const Long threshold = editor_->InputThreshold();
        fraLevel->ShowThreshold(threshold);
        fraLevel->ShowLevel(r.InputLevel(), threshold);
    }
    // The master file part comes before the mirror and the resizing, and is kept in its own method
    // because it touches only that frame.
    ShowMaster();
    MirrorDisplays();

    // The window is resized only when the panel has opened or closed since the last refresh. The
    // status bar is not stretched by a layout, so it gets the new width by hand.
    if (expanded_ != r.Expanded()) {
        expanded_ = r.Expanded();
        const int width = expanded_ ? kExpandedWidth : kCollapsedWidth;
        PlaceTwips(StatusBar, 0, kBodyHeight, width, kStatusHeight);
        setFixedSize(nw::TwipsRect(0, 0, width, kBodyHeight + kStatusHeight).size());
    }
    // Set on every pass, so the frames are also hidden on the first one, when the size has not
    // changed.
    fraMetronome->setHidden(!expanded_);
    fraMasterFile->setHidden(!expanded_);
}

void frmRecord::ShowMaster() {
    recorder::Recorder& r = *recorder_;
    // Keeps the window's own copy of the path in step with the recorder on each refresh.
    TempMasterFile1 = r.MasterFile();
    if (txtMasterFile->text() != r.MasterText()) txtMasterFile->setText(r.MasterText());
    const recorder::MasterFileView& view = r.MasterView();
    // The rows on show are collected and compared first, because clearing and refilling the list
    // on each tick would lose the user's selection and scroll position.
    QStringList shown;
    for (int i = 0; i < lstChannels->count(); ++i)
        shown << lstChannels->item(i)->text();
    if (shown != view.channelLines) {
        lstChannels->clear();
        lstChannels->addItems(view.channelLines);
    }
    lblChannels->setHidden(!view.valid);
    lstChannels->setHidden(!view.valid);
    // A valid file may have no key signature. Its channels are then listed while both key labels
    // stay hidden and the key text is emptied.
    const bool key = view.valid && view.meta.keySignature.has_value();
    lblKey->setHidden(!key);
    lblKey1->setHidden(!key);
    lblKey1->setText(key ? view.keyName : QString());
}

bool frmRecord::Mirroring() const {
    // Both parts are needed: the mode alone does not guarantee a page to write to. The answer is
    // worked out at each call, so it follows a wizard that opens or closes later.
    return Global::WizardMode != 0 && WizardMirror != nullptr;
}

void frmRecord::MirrorDisplays() {
    if (!Mirroring()) return;
    const recorder::Recorder& r = *recorder_;
    WizardMirror->SetRecordCounter(r.Timing().Counter(), r.Timing().CounterRed());
    WizardMirror->SetRecordStatus(r.Status());
    WizardMirror->SetRecordSaveEnabled(r.SaveEnabled());
    const Long threshold = editor_->InputThreshold();
    const auto part = [](Long level) {
        // Turns a level into a fraction of the full scale. The cast makes the division a floating
        // point one: half of full scale gives 0.5, and a level above it is held at 1.
        return std::clamp(static_cast<double>(level) / kLevelFullScale, 0.0, 1.0);
    };
    // The colour depends on the level and the threshold together, while the two fractions give the
    // positions of the bar and of the threshold mark.
    WizardMirror->SetRecordLevel(LevelColour(r.InputLevel(), threshold), part(r.InputLevel()),
                                 part(threshold), r.QuarterMarkVisible());
}

forms::RecordDisplay frmRecord::Display() const {
    const recorder::Recorder& r = *recorder_;
    const recorder::MetronomeSettings& s = recorder_->Settings();
    // Most values come straight from the recorder. The key and the channel rows are read from the
    // widgets, so they show the state of the last refresh.
    forms::RecordDisplay d;
    d.recordEnabled = r.RecordEnabled();
    d.playEnabled = r.PlayEnabled();
    d.stopEnabled = r.StopEnabled();
    d.saveEnabled = r.SaveEnabled();
    d.levelMeterEnabled = r.LevelRunning();
    d.status = r.Status();
    d.testCaption = r.TestCaption();
    d.fileName = r.FileNameText();
    d.counter = r.Timing().Counter();
    d.counterRed = r.Timing().CounterRed();
    d.tempoText = s.TempoText();
    d.timeNumText = s.BeatsText();
    d.tempTempo = s.Tempo();
    d.dialValue = s.DialValue();
    d.beats = s.Beats();
    d.masterText = r.MasterText();
    // isHidden asks whether the label itself was hidden. isVisible would also be false whenever
    // the window around it is not shown.
    d.keyShown = !lblKey1->isHidden();
    d.keyName = lblKey1->text();
    for (int i = 0; i < lstChannels->count(); ++i)
        d.channels << lstChannels->item(i)->text();
    return d;
}

void frmRecord::txtTempo_GotFocus() {
    // Entering the box calls HoldTempo and leaving it calls LeaveTempo; the beats box has a
    // matching pair.
    recorder_->Settings().HoldTempo();
    nw::SelectAllDeferred(txtTempo);
}

void frmRecord::txtTempo_KeyPress(int& KeyAscii) {
    // A code of 0 drops the key. Both the point and the comma pass here, whereas the beats box
    // takes digits only.
    if (!nw::KeyPasses(KeyAscii, QStringLiteral("0123456789.,"))) KeyAscii = 0;
}

void frmRecord::txtTempo_Change(const QString& text) {
    Step(&recorder::MetronomeSettings::TypeTempo, text);
}

// Runs when the focus leaves the box and also on Enter, so it can run twice for one entry: once
// for the key and again on leaving.
void frmRecord::txtTempo_LostFocus() {
    Step(&recorder::MetronomeSettings::LeaveTempo);
}

void frmRecord::txtTimeNum_GotFocus() {
    recorder_->Settings().HoldBeats();
    nw::SelectAllDeferred(txtTimeNum);
}

void frmRecord::txtTimeNum_KeyPress(int& KeyAscii) {
    if (!nw::KeyPasses(KeyAscii, QStringLiteral("0123456789"))) KeyAscii = 0;
}

void frmRecord::txtTimeNum_Change(const QString& text) {
    Step(&recorder::MetronomeSettings::SetBeatsText, text);
}

void frmRecord::txtTimeNum_LostFocus() {
    Step(&recorder::MetronomeSettings::LeaveBeats);
}

void frmRecord::SetCountIn(bool countIn) {
    // The click toggles, so it is made only when the panel is not yet in the wanted state; asking
    // for the same state twice changes nothing.
    if (recorder_->Expanded() != countIn) cmdMetronome_Click();
}

void frmRecord::txtMasterFile_Change(const QString& text) {
    // Text the recorder already holds is ignored, which stops a change from going round between
    // the box and the recorder.
    if (text == recorder_->MasterText()) return;
    recorder_->SetMasterText(text);
    Refresh();
}

void frmRecord::CloseTake() {
    // BeginClose tells whether the take should be offered for saving. FinishClose comes after the
    // dialog and runs even if the user cancels it, so closing goes on either way.
    if (recorder_->BeginClose()) SaveThroughDialog();
    recorder_->FinishClose();
    Refresh();
}

void frmRecord::tmrTick_Timer() {
    // Each tick lets the recorder advance and then redraws, which is how the counter, the level
    // and the swing move without any click.
    Step(&recorder::Recorder::Tick);
}

void frmRecord::MMControl_RecordClick() {
    Step(&recorder::Recorder::RecordClick);
}

void frmRecord::MMControl_StopClick() {
    Step(&recorder::Recorder::StopClick);
}

void frmRecord::MMControl_PlayClick() {
    Step(&recorder::Recorder::PlayClick);
}

void frmRecord::SaveThroughDialog() {
    // The recorder prepares first, and the refresh shows the result behind the dialog. If the user
    // cancels, SaveTo is not called, but the window is refreshed all the same.
    const recorder::FileDialogSetup setup = recorder_->PrepareSave();
    Refresh();
    nw::FileDialogRequest request = RequestFor(setup);
    // These flags apply to saving alone; the master file dialog sets only the read-only one.
    request.overwritePrompt = true;
    request.hideReadOnly = true;
    request.pathMustExist = true;
    const std::optional<QString> chosen = nw::FileDialogs().Save(request, this);
    if (chosen) recorder_->SaveTo(*chosen);
    Refresh();
}

// A button reached by its access key leaves the focus in the box: its
// entry is checked first, as leaving the box would.
void frmRecord::LeaveBoxes() {
    // The tempo is checked wherever the focus is, the beats only while their box has it.
    recorder_->Settings().LeaveTempo();
    if (txtTimeNum->hasFocus()) recorder_->Settings().LeaveBeats();
}

void frmRecord::cmdSave_Click() {
    LeaveBoxes();
    SaveThroughDialog();
}

void frmRecord::cmdKeep_Click() {
    // The check must come first, so that the settings are kept with the entry as corrected and not
    // as half typed.
    LeaveBoxes();
    recorder_->KeepSettings();
    Refresh();
}

void frmRecord::cmdMetronome_Click() {
    // The recorder only flips its state here; the refresh that follows changes the caption, shows
    // or hides the frames and resizes the window.
    Step(&recorder::Recorder::ToggleMetronomePanel);
}

void frmRecord::cmdThres_Click() {
    Step(&recorder::Recorder::SetThreshold);
}

void frmRecord::cmdTest_Click() {
    Step(&recorder::Recorder::TestClick);
}

void frmRecord::cmdHelp_Click() {
    Global::ShowHelpTopic(125);
}

void frmRecord::cmdCDPlayer_Click() {
    nw::Message advice;
    advice.text =
        QStringLiteral("You should use the Direct CD Transfer feature rather than this window unless "
                       "Direct CD Transfer is incompatible with your CD drive.");
    advice.title = QStringLiteral("CD Player");
    advice.icon = nw::MsgIcon::Information;
    // The advice is shown first, and the program is started after it whatever the user answers.
    nw::Messages().Show(advice, this);
    // The configured program runs on its own, without a shell: its path is the whole command.
    if (Global::CDPlayer.isEmpty() || !QProcess::startDetached(Global::CDPlayer, {})) {
        // Reached in two cases: no program is configured, in which case nothing is started, or the
        // start itself failed.
        nw::Message failed;
        failed.text = QStringLiteral("Unable to open CD Player.");
        failed.title = QStringLiteral("CD Player");
        failed.icon = nw::MsgIcon::Stop;
        failed.helpContext = 144;
        nw::Messages().Show(failed, this);
    }
}

void frmRecord::cmdDevice_Click() {
    Global::OpenSoundControlPanel();
}

void frmRecord::cmdMixer_Click() {
    Global::OpenRecordingMixer();
}

void frmRecord::cmdMasterBrowse_Click() {
    const recorder::FileDialogSetup setup = recorder_->MasterBrowseSetup();
    nw::FileDialogRequest request = RequestFor(setup);
    request.hideReadOnly = true;
    const std::optional<QString> chosen = nw::FileDialogs().Open(request, this);
    // Cancelling leaves before anything is changed, so the present master file stays.
    if (!chosen) return;
    recorder_->ChooseMasterFile(*chosen);
    Refresh();
}

void frmRecord::cmdMasterEdit_Click() {
    // The editor is started by a call without arguments, so the path has to be in the global
    // before it.
    Global::EditMidiFile = recorder_->MasterFile();
    Global::RunMidiEditor();
}

void frmRecord::spnTempo_DownClick() {
    Step(&recorder::MetronomeSettings::TempoDown);
}

void frmRecord::spnTempo_UpClick() {
    Step(&recorder::MetronomeSettings::TempoUp);
}

void frmRecord::Form_Unload(bool& /*Cancel*/) {
    // The take is ended, with its save dialog if needed, before the ticks stop. The cancel flag is
    // left alone, so cancelling that dialog does not keep the window open.
    CloseTake();
    tmrTick.SetEnabled(false);
}

} // namespace media
