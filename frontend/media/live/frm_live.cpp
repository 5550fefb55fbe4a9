/*
 * Runs the live panel from engine start to engine end. Form_Load() prepares the display and the
 * instrument list, then Initialize() starts the engine and the status timer. Each tick reads one
 * status record and either updates the meter and the note display, or finds that the run is over
 * and unloads the panel. A user's request to close does not unload anything itself: it sends the
 * stop command, repeated by tmrClose, until the poll reads the end. running_ and finished_ record
 * how far this has gone, and Form_Unload() stops the timers and removes the request files.
 */
#include "media/live/frm_live.h"

#include "core/global_state.h"
#include "forms/main_window.h"
#include "forms/registry.h"
#include "nw_edition.h"
#include "outside/outside_tools.h"
#include "toolkit/services.h"
#include "toolkit/twips.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QStatusBar>
#include <QStyle>
#include <algorithm>

namespace media {

using namespace Global;
using nw::PlaceTwips;

namespace {

constexpr int kStatusInterval = 56; // ms: the engine's own rate of status writes
constexpr int kCloseInterval = 250; // ms between repeats of the stop command
constexpr int kHelpLive = 159;
constexpr int kHelpConverter = 98;

// Layout in twips.
constexpr int kWidth = 7320;
constexpr int kBodyHeight = 3735;
constexpr int kStatusHeight = 300;
constexpr int kNoteLeft = 120;
constexpr int kNoteTop = 600;
constexpr int kNoteWide = 1095;
constexpr int kNoteNarrow = 615;
constexpr int kNoteHeight = 375;
constexpr int kDrumSize = 480;
constexpr int kPatchRowLeft = 600;
constexpr int kPatchCaptionWidth = 1500;
constexpr int kPatchListLeft = 2160;
constexpr int kPatchRowRight = 5640;
constexpr int kPatchRowGap = 60;

// Also serves as a state: tmrStatus_Timer() compares the status text with it to recognise the
// first level that arrives.
const QString kInitializing = QStringLiteral("Initializing...");

const QString kInstructions = QStringLiteral(
    "Live MIDI is now being generated from your audio source. You should set the proper recording volume by "
    "playing your instrument or singing and observing the meter on the left.  Adjust the recording level as "
    "needed by clicking on the Adjust Recording Level button and selecting the audio source.  Adjust the "
    "sliders "
    "in the recording mixer so that the meter's level is just high enough to be green most of the time. "
    "When "
    "you have set an appropriate recording level, stop playing your instrument and click the Set Threshold "
    "button "
    "to automatically adjust the minimum input level.");

// A snare drum seen from the side, with two sticks.
QPixmap DrumPicture(int size) {
    // All coordinates are fractions of the size. The drum head is painted last, so it covers the
    // tips of the sticks and the open top of the shell.
    QPixmap picture(size, size);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    painter.setPen(QPen(QColor(90, 50, 20), s / 16, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(s * 0.15, s * 0.05), QPointF(s * 0.45, s * 0.35));
    painter.drawLine(QPointF(s * 0.85, s * 0.05), QPointF(s * 0.55, s * 0.35));
    const QRectF top(s * 0.1, s * 0.3, s * 0.8, s * 0.2);
    QPainterPath shell;
    shell.moveTo(top.left(), top.center().y());
    shell.lineTo(top.left(), s * 0.8);
    // Starts at the left end and sweeps 180 degrees counter-clockwise through the bottom. The box
    // is centred on 0.8 of the size, where the left side ends, so the curve joins it without a
    // step.
    shell.arcTo(QRectF(top.left(), s * 0.7, top.width(), top.height()), 180, 180);
    shell.lineTo(top.right(), top.center().y());
    shell.closeSubpath();
    painter.setPen(QPen(Qt::black, s / 32));
    painter.setBrush(QColor(200, 30, 30));
    painter.drawPath(shell);
    painter.setBrush(QColor(245, 240, 225));
    painter.drawEllipse(top);
    return picture;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption, int left, int width) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    // Push buttons in a QDialog are auto-default, so without this the Enter key could press one of
    // them, Close included.
    button->setAutoDefault(false);
    PlaceTwips(button, left, 3180, width, 375);
    return button;
}

void RemoveRequestFiles() {
    // Either may be missing; nothing here is worth a message.
    QFile::remove(TempProfile);
    QFile::remove(TempTaps);
}

} // namespace

// Builds and places the widgets and connects the signals, but starts neither the engine nor a
// timer. The meter, the note frame and the frame's contents begin hidden; Form_Load() and the
// first status readings decide what appears.
frmLive::frmLive(EngineBridge& bridge, QWidget* parent)
    : forms::Dialog(parent), lblLive(new QLabel(kInstructions, this)), fraLevel(new LevelMeter(this)),
      fraNote(new QGroupBox(QStringLiteral("Current Note"), this)), lblNote(new QLabel(fraNote)),
      sldNote(new QSlider(Qt::Vertical, fraNote)), imgDrum(new QLabel(fraNote)),
      lblPatch(new QLabel(QStringLiteral("Current Patch:"), this)), cboPatch(new QComboBox(this)),
      cmdThres(MakeButton(this, "cmdThres", QStringLiteral("Set &Threshold"), 600, 1455)),
      cmdMixer(MakeButton(this, "cmdMixer", QString(), 2160, 495)),
      cmdHelp(MakeButton(this, "cmdHelp", QStringLiteral("&Help"), 4905, 1095)),
      cmdClose(MakeButton(this, "cmdClose", QStringLiteral("&Close"), 6105, 1095)),
      StatusBar(new QStatusBar(this)), bridge_(bridge), statusText_(new QLabel(StatusBar)) {
    setObjectName(QStringLiteral("frmLive"));
    setWindowTitle(QStringLiteral("Real Time Control Panel"));
    setFixedSize(nw::Twips(kWidth), nw::Twips(kBodyHeight + kStatusHeight));

    lblLive->setObjectName(QStringLiteral("lblLive"));
    lblLive->setWordWrap(true);
    lblLive->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    PlaceTwips(lblLive, 600, 120, 5040, 2400);

    fraLevel->setObjectName(QStringLiteral("fraLevel"));
    PlaceTwips(fraLevel, 0, 120, 495, 3495);
    // LevelMeter::Layout() reads this geometry, so it has to be set before Form_Load() runs.
    PlaceTwips(fraLevel->shpBackground, 180, 60, 135, 3375);
    fraLevel->hide();

    fraNote->setObjectName(QStringLiteral("fraNote"));
    PlaceTwips(fraNote, 5760, 120, 1440, 1680);
    fraNote->hide();
    lblNote->setObjectName(QStringLiteral("lblNote"));
    lblNote->setAlignment(Qt::AlignCenter);
    QFont noteFont = lblNote->font();
    noteFont.setPointSize(12);
    noteFont.setBold(true);
    lblNote->setFont(noteFont);
    PlaceTwips(lblNote, kNoteLeft, kNoteTop, kNoteWide, kNoteHeight);
    lblNote->hide();
    sldNote->setObjectName(QStringLiteral("sldNote"));
    sldNote->setToolTip(QStringLiteral("Pitch Bend"));
    sldNote->setSingleStep(1);
    sldNote->setPageStep(4);
    sldNote->setTickInterval(16);
    sldNote->setTickPosition(QSlider::TicksBothSides);
    // The lowest value at the top, so a sharp note raises the pointer.
    sldNote->setInvertedAppearance(true);
    // A pointer only: the engine's pitch moves it, not the user.
    sldNote->setAttribute(Qt::WA_TransparentForMouseEvents);
    sldNote->setFocusPolicy(Qt::NoFocus);
    PlaceTwips(sldNote, 840, 240, 480, 1320);
    sldNote->hide();
    imgDrum->setObjectName(QStringLiteral("imgDrum"));
    imgDrum->setPixmap(DrumPicture(nw::Twips(kDrumSize)));
    // Centred over the full-width note label: 120 + (1095 - 480) / 2 = 427 twips from the frame's
    // left edge.
    PlaceTwips(imgDrum, kNoteLeft + (kNoteWide - kDrumSize) / 2, 240, kDrumSize, kDrumSize);
    imgDrum->hide();

    lblPatch->setObjectName(QStringLiteral("lblPatch"));
    PlaceTwips(lblPatch, kPatchRowLeft, 2640, kPatchCaptionWidth, 255);
    cboPatch->setObjectName(QStringLiteral("cboPatch"));
    PlaceTwips(cboPatch, kPatchListLeft, 2595, kPatchRowRight - kPatchListLeft, 315);
    connect(cboPatch, &QComboBox::currentIndexChanged, this, &frmLive::cboPatch_Click);

    connect(cmdThres, &QPushButton::clicked, this, &frmLive::cmdThres_Click);
    cmdMixer->setToolTip(QStringLiteral("Adjust Recording Level"));
    cmdMixer->setIcon(style()->standardIcon(QStyle::SP_MediaVolume));
    connect(cmdMixer, &QPushButton::clicked, this, &frmLive::cmdMixer_Click);
    connect(cmdHelp, &QPushButton::clicked, this, &frmLive::cmdHelp_Click);
    connect(cmdClose, &QPushButton::clicked, this, &frmLive::cmdClose_Click);

    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    StatusBar->setToolTip(QStringLiteral("Recognition Status"));
    StatusBar->setSizeGripEnabled(false);
    StatusBar->addWidget(statusText_, 1);
    PlaceTwips(StatusBar, 0, kBodyHeight, kWidth, kStatusHeight);

    tmrStatus.setObjectName(QStringLiteral("tmrStatus"));
    tmrStatus.setInterval(kStatusInterval);
    connect(&tmrStatus, &QTimer::timeout, this, &frmLive::tmrStatus_Timer);
    tmrClose.setObjectName(QStringLiteral("tmrClose"));
    tmrClose.setInterval(kCloseInterval);
    connect(&tmrClose, &QTimer::timeout, this, &frmLive::tmrClose_Timer);
}

// The unload has to happen in this destructor: once it has finished, virtual calls no longer reach
// this class's Form_QueryUnload(), which sends the stop command for a released panel.
frmLive::~frmLive() {
    // A panel released while its engine still runs stops it.
    if (Loaded()) Unload(forms::UnloadMode::Released);
}

QString frmLive::StatusText() const {
    return statusText_->text();
}

void frmLive::SetStatusText(const QString& text) {
    statusText_->setText(text);
}

void frmLive::SetMainStatus(const QString& text) const {
    // The main window may not be loaded; the text is then dropped.
    if (forms::frmMain* main = forms::Forms().Get<forms::frmMain>()) main->SetStatusText(text);
}

QString frmLive::ValToKey(Long Value) const {
    // The qualifier is needed: inside the class the plain name would find this one-argument method
    // instead of the function that also takes the key.
    return media::ValToKey(Value, KeySignature);
}

// ---- Load ------------------------------------------------------------------------

void frmLive::Form_Load() {
    LayOutNoteDisplay();
    if (!FillPatchList()) {
        // Nothing was started: the panel goes without a word of its own, and
        // its opener tells the user why.
        Unload();
        // Unload() does not leave this function; without the return the engine would be started
        // for a panel that has already gone.
        return;
    }
    // The scale and both marks must be in place before the engine starts, because the poll moves
    // only the bar and the threshold mark.
    fraLevel->Layout(InputThreshold);
    Initialize();
}

void frmLive::LayOutNoteDisplay() {
    mode_ = ChooseNoteDisplay(BeatDetect, PitchMode, StereoMode);
    // The poll passes this copy to NoteViewFor(), so the display keeps the project settings that
    // were in force at loading.
    display_ = {BeatDetect, PitchMode, StereoMode, KeySignature, PitchPointerRange(Constrain)};
    PlaceTwips(lblNote, kNoteLeft, kNoteTop, kNoteWide, kNoteHeight);
    fraNote->setTitle(NoteFrameCaption(mode_));
    fraNote->setVisible(mode_ != NoteDisplayMode::None);
    if (mode_ == NoteDisplayMode::Note) {
        // Makes room for the slider, which begins at 840 twips: the narrow label ends at 120 + 615
        // = 735, while the full-width one would reach 1215.
        PlaceTwips(lblNote, kNoteLeft, kNoteTop, kNoteNarrow, kNoteHeight);
        sldNote->setRange(display_.range.minimum, display_.range.maximum);
    } else if (mode_ == NoteDisplayMode::Drum) {
        // Moves the picture down from its designed top to the row of the label; its horizontal
        // place is kept.
        imgDrum->move(imgDrum->x(), lblNote->y());
    }
}

bool frmLive::FillPatchList() {
    // A hidden list is not a failure, so this path returns true and the engine still starts. False
    // means that the list was needed and could not be read.
    if (!PatchListShown(ExePath, Filter, TempActive)) {
        lblPatch->hide();
        cboPatch->hide();
        return true;
    }
    const std::optional<PatchList> list = ReadPatchList(ExePath, MidiChan, loadError_);
    if (!list) return false;
    lblPatch->setText(list->title);
    PlacePatchRow();
    {
        // Adding items to an empty combo box selects the first one, which would run
        // cboPatch_Click() for an entry nobody chose. Going back to -1 while signals are blocked
        // makes the selection after this block a real change, even when it is entry 0.
        const QSignalBlocker quiet(cboPatch);
        cboPatch->clear();
        cboPatch->addItems(list->entries);
        cboPatch->setCurrentIndex(-1);
    }
    // Its Click runs now; the engine is not started yet and the bridge refuses the command.
    cboPatch->setCurrentIndex(PatchEntryFor(list->entries, MidiPat));
    return true;
}

// The caption keeps its whole text ("Current Percussion:" is longer than the
// designed box); the list takes the rest of the row.
void frmLive::PlacePatchRow() {
    // In twips, a caption of up to 1500 leaves the list at 600 + 1500 + 60 = 2160, its designed
    // place. A caption of 1800 pushes it to 2460 and narrows it to 3180, so the right edge stays
    // at 5640.
    const int captionWidth = std::max(nw::Twips(kPatchCaptionWidth), lblPatch->sizeHint().width());
    lblPatch->setGeometry(nw::Twips(kPatchRowLeft), lblPatch->y(), captionWidth, lblPatch->height());
    const int listLeft =
        std::max(nw::Twips(kPatchListLeft), lblPatch->x() + captionWidth + nw::Twips(kPatchRowGap));
    cboPatch->setGeometry(listLeft, cboPatch->y(), nw::Twips(kPatchRowRight) - listLeft, cboPatch->height());
}

void frmLive::Initialize() {
    // A missing bridge closes just the panel, whereas a start that the bridge refuses, further
    // down, closes the main window as well.
    if (!bridge_.Available()) {
        nw::MsgBox(QStringLiteral("Unable to run converter. Invalid install."), nw::MsgIcon::Stop,
                   nw::MsgButtons::OK, QStringLiteral("Converter"), kHelpConverter, this);
        Unload();
        return;
    }
    const std::int32_t started = bridge_.BeginConvert(TempProfile);
    if (started == NW_BRIDGE_OK) {
        // Set only after a successful start. A released panel reads it to decide whether there is
        // a run to cancel.
        running_ = true;
        tmrStatus.start();
        SetMainStatus(QStringLiteral("Converting..."));
        SetStatusText(kInitializing);
        return;
    }
    nw::MsgBox(QStringLiteral("Unable to run converter. Error: ") + QString::number(started) +
                   QStringLiteral("\n" NW_PRODUCT_NAME " must now close. Please try again."),
               nw::MsgIcon::Stop, nw::MsgButtons::OK, QStringLiteral("Converter"), kHelpConverter, this);
    Unload();
    // The panel has unloaded by now. The main window is looked up at this point and skipped if it
    // is not loaded.
    if (forms::frmMain* main = forms::Forms().Get<forms::frmMain>()) main->Unload();
}

void frmLive::Deinitialize() {
    // Form_Unload() also comes here after a failed start, when the timer never ran; stopping an
    // idle QTimer does nothing.
    tmrStatus.stop();
    SetMainStatus(QStringLiteral("Ready"));
}

// ---- Polling ---------------------------------------------------------------------

void frmLive::tmrStatus_Timer() {
    // One poll. Results are sorted from the outside in: first whether the bridge still has a run,
    // then whether a record was read, then what its progress value means. Only a level goes on to
    // the display code below the switch.
    StatusRecord record{};
    const std::int32_t result = bridge_.GetStatus(record);
    if (result == NW_BRIDGE_NOT_RUNNING) {
        // The bridge has no run any more, so no end will ever be read: the
        // engine is gone. The panel must not wait for it.
        ReportEngineError(-static_cast<float>(NW_BRIDGE_ENGINE_STOPPED));
        return;
    }
    if (result != NW_BRIDGE_OK) return; // no status yet

    const LiveProgress reading = ReadLiveProgress(record.progress);
    switch (reading.kind) {
    case LiveProgress::Kind::NoLevel:
        return;
    case LiveProgress::Kind::RunEnded:
    case LiveProgress::Kind::QuietEnd:
        // The end has been read, so the flag is cleared before unloading and no stop command is
        // sent for a finished run.
        running_ = false;
        Unload();
        return;
    case LiveProgress::Kind::EngineError:
        ReportEngineError(record.progress);
        return;
    case LiveProgress::Kind::Level:
        break;
    }

    InputLevel = reading.level;
    // An unchanged level leaves the whole panel as it is, the note included. LastLevel starts at
    // 0, so the change to "Active" waits for the first level other than 0.
    if (InputLevel == LastLevel) return;
    LastLevel = InputLevel;
    // True once per run, since the text is replaced at once. After "Closing..." it no longer
    // matches, so a late level does not bring the meter back.
    if (StatusText().compare(kInitializing, Qt::CaseInsensitive) == 0) {
        SetStatusText(QStringLiteral("Active"));
        fraLevel->show();
        // Sets a first threshold without a click. It works from InputLevel, which therefore has to
        // be stored before this call.
        cmdThres_Click();
    }
    // Both ends, 0 and 32768, are drawn. A value outside them is remembered in LastLevel but
    // leaves the bar and the note alone.
    if (InputLevel < 0 || InputLevel > kLevelFullScale) return;
    fraLevel->ShowLevel(InputLevel, InputThreshold);
    ShowNoteView(
        NoteViewFor(display_, record.current_note, record.fine_pitch, ChordNameOf(record.chord_name)));
}

void frmLive::ShowNoteView(const NoteView& view) {
    imgDrum->setVisible(view.drum);
    if (view.label) {
        lblNote->setText(view.caption);
        // A view without a colour keeps the one set by an earlier view.
        if (view.colour) {
            QPalette palette = lblNote->palette();
            palette.setColor(QPalette::WindowText, *view.colour);
            lblNote->setPalette(palette);
        }
    }
    lblNote->setVisible(view.label);
    // The value is set before the slider is shown, so it does not appear with the previous note's
    // pitch. A view without a pointer leaves the old value in the hidden slider.
    if (view.pointer) sldNote->setValue(view.pointerValue);
    sldNote->setVisible(view.pointer);
}

void frmLive::ReportEngineError(float progress) {
    // Cleared first, because the message box below runs its own event loop and the panel can be
    // reached while it is open.
    running_ = false;
    // No tick may read the ended run while the message is open.
    tmrStatus.stop();
    tmrClose.stop();
    // The message text is built from the raw progress value; the decoded code and detail are
    // needed here for the help topic.
    const LiveProgress reading = ReadLiveProgress(progress);
    // Stays only while the message is open: Unload() leads to Deinitialize(), which writes
    // "Ready".
    SetMainStatus(QStringLiteral("Error"));
    nw::MsgBox(LiveErrorText(progress), nw::MsgIcon::Stop, nw::MsgButtons::OK,
               QStringLiteral("Conversion error"), LiveErrorFor(reading.code, reading.detail).helpContext,
               this);
    Unload();
}

// ---- Commands --------------------------------------------------------------------

void frmLive::cmdThres_Click() {
    const std::optional<Long> threshold = ThresholdFromLevel(InputLevel);
    bridge_.SetThreshold(); // the engine takes twice its own current peak
    // Without a usable level the engine has still received its command, but the panel keeps its
    // threshold and its mark.
    if (!threshold) return;
    // The global is updated as well as the mark, because the next poll passes it to ShowLevel() to
    // choose the bar's colour.
    InputThreshold = *threshold;
    fraLevel->ShowThreshold(InputThreshold);
}

void frmLive::cboPatch_Click(int index) {
    // The index is -1 when nothing is selected. An entry from which no patch number can be read
    // sends no command either.
    if (index < 0) return;
    if (const std::optional<std::int16_t> patch = PatchNumberOf(cboPatch->itemText(index)))
        bridge_.SetPatch(*patch);
}

void frmLive::cmdClose_Click() {
    // Reached from the button, from Escape and the close box, and from tmrClose, so it has to bear
    // repeated calls. Once the panel has unloaded there is nothing left to stop.
    if (finished_) return;
    cmdClose->setEnabled(false);
    fraLevel->hide();
    // Calling start() on a running QTimer begins its interval again, so the repeats are started
    // once and then keep their own 250 ms rhythm.
    if (!tmrClose.isActive()) tmrClose.start();
    SetStatusText(QStringLiteral("Closing..."));
    imgDrum->hide();
    lblNote->hide();
    bridge_.CancelConvert();
}

// The stop command again, until the poll reads the engine's end.
void frmLive::tmrClose_Timer() {
    cmdClose_Click();
}

void frmLive::cmdMixer_Click() {
    OpenRecordingMixer();
}

void frmLive::cmdHelp_Click() {
    nw::RunHelp(kHelpLive);
}

// ---- Unload ----------------------------------------------------------------------

void frmLive::Form_QueryUnload(bool& Cancel, forms::UnloadMode mode) {
    // Decides by cause whether the panel may go now. Closing by code passes unhindered; this is
    // how the poll closes the panel after the engine's end.
    switch (mode) {
    case forms::UnloadMode::CloseBox:
    case forms::UnloadMode::Escape:
        cmdClose_Click();
        // Keeps the panel open and polling, since the engine has only been asked to stop.
        Cancel = true;
        break;
    case forms::UnloadMode::Released:
        // A released panel cannot wait for the engine's end, so it sends the stop command once and
        // lets the unload continue.
        if (running_) bridge_.CancelConvert();
        break;
    case forms::UnloadMode::Code:
        break;
    }
}

void frmLive::Form_Unload(bool&) {
    // Set first, so that from here on cmdClose_Click() returns without restarting tmrClose.
    finished_ = true;
    tmrClose.stop();
    // The error text is filled only by a failed read of the instrument list, which happens before
    // Initialize(). It therefore tells this case from a run that ended or a start that failed.
    if (!loadError_.isEmpty()) {
        // Nothing was started, and the main window's status stays as it was.
        RemoveRequestFiles();
        return;
    }
    Deinitialize();
    RemoveRequestFiles();
}

} // namespace media
