/*
 * Plays audio CDs and saves their tracks as wave files, driven by a status poll. Loading asks the
 * query thread for the drives; the answer fills the drive list, and choosing a drive starts the
 * poll. Each tick either takes a disc answer and follows the player, or watches and advances a
 * transfer. The button handlers mostly start or cancel work and leave the display to the next
 * tick. Captions and status texts also serve as state, and the flags use -1 for true. In wizard
 * mode the display is copied to WizardMirror.
 */
#include "media/cd/frm_cd.h"

#include "core/procedures.h"
#include "forms/project_editor.h"
#include "forms/registry.h"
#include "media/cd/cd_window_logic.h"
#include "outside/outside_tools.h"
#include "toolkit/fit_text.h"
#include "toolkit/layout_table.h"
#include "toolkit/services.h"
#include "toolkit/twips.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QStyle>
#include <QToolButton>
#include <algorithm>
#include <array>

namespace media {

using namespace Global;
using nw::TransportButton;

namespace {

// These sizes are in twips and go through TwipsRect or PlaceTwips. The body height leaves out the
// status bar, which is placed directly below it: the window is 4260 + 360 = 4620 high.
constexpr int kWidth = 5520;
constexpr int kBodyHeight = 4260;
constexpr int kStatusHeight = 360;
constexpr int kProgressWidth = 2400;
constexpr int kProgressLeast = 600;
constexpr int kPollInterval = 500;
constexpr int kHelpCd = 200;

const QString kTitle = QStringLiteral("Direct CD Transfer");
const QString kTransferCaption = QStringLiteral("&Transfer Track");
// This caption is also the mark of a running transfer: Transferring compares the button's text
// with it, so it must differ from the transfer caption.
const QString kAbortCaption = QStringLiteral("&Abort Transfer");
// The status texts from here on are compared as well as shown. The poll reads the status line back
// to learn whether there is a disc, and whether a transfer has just ended.
const QString kNoCd = QStringLiteral("No CD");
const QString kPlaying = QStringLiteral("Playing...");
const QString kReady = QStringLiteral("Ready");
const QString kError = QStringLiteral("Error");
const QString kAborted = QStringLiteral("Aborted Transfer");
const QString kCompleted = QStringLiteral("Completed Transfer");

using nw::ControlKind;
// The constructor fetches every control by the name in its row, so a name changed here must be
// changed there too.
constexpr std::array<nw::ControlRow, 12> kLayout{{
    {ControlKind::Label, "lblPosition", "", 120, 120, 2640, 600},
    {ControlKind::TransportBar, "mmCD", "", 2880, 120, 2520, 600},
    {ControlKind::ProgressBar, "pbPlay", "", 120, 780, 5280, 150},
    {ControlKind::ListBox, "lstTracks", "Please wait...", 120, 1020, 4680, 1800},
    {ControlKind::PictureButton, "cmdMixer", "", 4920, 1020, 480, 480},
    {ControlKind::Label, "lblDrives", "CD Drive:", 120, 2985, 1860, 285},
    {ControlKind::ComboBox, "cboDrives", "", 2040, 2940, 3360, 345},
    {ControlKind::Label, "lblCurrWaveFile", "Current Audio File:", 120, 3435, 1860, 285},
    {ControlKind::TextBox, "lblFileName", "<NONE>", 2040, 3390, 3360, 345},
    {ControlKind::Button, "cmdOK", "&Close", 120, 3840, 1680, 375},
    {ControlKind::Button, "cmdRip", "&Transfer Track", 1920, 3840, 1680, 375},
    {ControlKind::Button, "cmdHelp", "&Help", 3720, 3840, 1680, 375},
}};

// Null while the project editor is not loaded. It is looked up at each use and not kept, since the
// editor can close while this window is open.
forms::frmProperties* Editor() {
    return forms::Forms().Get<forms::frmProperties>();
}

} // namespace

// The player is built from parts_ after the parameter has been moved into it. Members are
// initialised in the order of their declaration, so parts_ has to be declared before player_.
frmCD::frmCD(QWidget* parent, CdWindowParts parts)
    : forms::Dialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      parts_(std::move(parts)), player_(parts_.outputDevice), statusText_(new QLabel(this)) {
    setObjectName(QStringLiteral("frmCD"));
    setWindowTitle(kTitle);
    setFixedSize(nw::TwipsRect(0, 0, kWidth, kBodyHeight + kStatusHeight).size());

    const nw::FormLayout layout(this, kLayout);
    lblPosition = layout.Get<QLabel>(QStringLiteral("lblPosition"));
    mmCD = layout.Get<nw::TransportBar>(QStringLiteral("mmCD"));
    pbPlay = layout.Get<QProgressBar>(QStringLiteral("pbPlay"));
    lstTracks = layout.Get<QListWidget>(QStringLiteral("lstTracks"));
    cmdMixer = layout.Get<QToolButton>(QStringLiteral("cmdMixer"));
    lblDrives = layout.Get<QLabel>(QStringLiteral("lblDrives"));
    cboDrives = layout.Get<QComboBox>(QStringLiteral("cboDrives"));
    lblCurrWaveFile = layout.Get<QLabel>(QStringLiteral("lblCurrWaveFile"));
    lblFileName = layout.Get<QLineEdit>(QStringLiteral("lblFileName"));
    cmdOK = layout.Get<QPushButton>(QStringLiteral("cmdOK"));
    cmdRip = layout.Get<QPushButton>(QStringLiteral("cmdRip"));
    cmdHelp = layout.Get<QPushButton>(QStringLiteral("cmdHelp"));

    lblPosition->setAlignment(Qt::AlignCenter);
    lblPosition->setFrameShape(QFrame::Box);
    lblPosition->setStyleSheet(QStringLiteral("QLabel { background-color: black; color: rgb(0, 255, 0); }"));
    QFont big = lblPosition->font();
    big.setPointSize(18);
    lblPosition->setFont(big);
    lblPosition->setToolTip(QStringLiteral("Current Track & Time"));

    mmCD->ShowOnly({TransportButton::Prev, TransportButton::Next, TransportButton::Play,
                    TransportButton::Stop, TransportButton::Eject});
    mmCD->setToolTip(QStringLiteral("Prev - Next - Play - Stop - Eject"));
    // Each button does the window's own work; the strip's action never runs.
    connect(
        mmCD, &nw::TransportBar::WillClick, this,
        [this](TransportButton button, bool* cancel) {
            // The handlers answer through the strip's cancel pointer, so they must run inside the
            // signal. With a queued connection the strip would go on before the flag was set.
            switch (button) {
            case TransportButton::Prev:
                mmCD_PrevClick(*cancel);
                break;
            case TransportButton::Next:
                mmCD_NextClick(*cancel);
                break;
            case TransportButton::Play:
                mmCD_PlayClick(*cancel);
                break;
            case TransportButton::Stop:
                mmCD_StopClick(*cancel);
                break;
            case TransportButton::Eject:
                mmCD_EjectClick(*cancel);
                break;
            default:
                break;
            }
        },
        Qt::DirectConnection);

    pbPlay->setRange(0, 100);
    pbPlay->setTextVisible(false);
    pbPlay->hide();

    lstTracks->setToolTip(QStringLiteral("Track List"));
    lstTracks->setEnabled(false);
    lstTracks->setWordWrap(true);
    // Listens to the current row, not to clicks, so a selection made by code also reaches the
    // handler. Row -1, an emptied selection, is no track and is dropped.
    connect(lstTracks, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0) lstTracks_Click();
    });

    cmdMixer->setToolTip(QStringLiteral("Adjust Playback Level"));
    cmdMixer->setIcon(style()->standardIcon(QStyle::SP_MediaVolume));
    cmdMixer->setIconSize(nw::TwipsRect(0, 0, 360, 360).size());
    connect(cmdMixer, &QToolButton::clicked, this, &frmCD::cmdMixer_Click);

    connect(cboDrives, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0) cboDrives_Click();
    });

    lblFileName->setReadOnly(true);
    cmdRip->setEnabled(false);
    cmdRip->setDefault(true);
    // Escape is Close's key: greyed during a transfer, it leaves the window open.
    SetCancelButton(cmdOK);
    connect(cmdOK, &QPushButton::clicked, this, &frmCD::cmdOK_Click);
    connect(cmdRip, &QPushButton::clicked, this, &frmCD::cmdRip_Click);
    connect(cmdHelp, &QPushButton::clicked, this, &frmCD::cmdHelp_Click);

    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    StatusBar->setToolTip(QStringLiteral("Recording Status"));
    StatusBar->setSizeGripEnabled(false);
    StatusBar->addWidget(statusText_, 1);
    ProgressBar = new QProgressBar(StatusBar);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setRange(0, 100);
    ProgressBar->setFixedWidth(nw::TwipsRect(0, 0, kProgressWidth, 0).width());
    StatusBar->addPermanentWidget(ProgressBar);
    ProgressBar->hide();
    nw::PlaceTwips(StatusBar, 0, kBodyHeight, kWidth, kStatusHeight);
    // Measures with the longest transfer text, "Transferring track 99... 100% complete.", as an
    // audio CD has at most 99 tracks. The progress bar can give way down to its least width.
    nw::KeepStatusTextWhole(StatusBar, statusText_, ProgressBar, TransferStatusText(99, 100),
                            nw::TwipsRect(0, 0, kProgressLeast, 0).width());

    tmrStatus.setObjectName(QStringLiteral("tmrStatus"));
    tmrStatus.SetInterval(kPollInterval);
    connect(&tmrStatus, &nw::FormTimer::Timer, this, &frmCD::tmrStatus_Timer);

    queries_ = std::make_unique<nw::cd::CdQueries>(parts_.discQuery, parts_.driveQuery);
    // The answer is taken on the UI thread; a window already gone drops the call.
    queries_->set_notify(
        [this] { QMetaObject::invokeMethod(this, &frmCD::TakeAnswers, Qt::QueuedConnection); });
    // The clock is dereferenced here, so the parts must always bring one.
    ripper_ = std::make_unique<nw::cd::Ripper>(*parts_.clock, parts_.stallLimit, parts_.opener);
}

// The timer stops first so that no poll meets half-removed members. The tray thread has to be
// joined, because destroying a joinable std::thread ends the program. The queries go while the
// window they notify still exists.
frmCD::~frmCD() {
    tmrStatus.SetEnabled(false);
    if (tray_.joinable()) tray_.join();
    ripper_.reset(); // aborts a transfer and removes its partial file
    queries_.reset();
    player_.close();
}

// ---- Opening --------------------------------------------------------------------

void frmCD::Form_Load() {
    forms::Filling filling(*this);
    // Without an editor the line reads "<NONE>". An editor whose file list is missing counts as
    // listing no files.
    const forms::frmProperties* editor = Editor();
    lblFileName->setText(editor ? CurrentFileText(editor->txtWaveFile,
                                                  editor->cboAudioFile ? editor->cboAudioFile->count() : 0)
                                : CurrentFileText(QString(), 0));
    if (Mirroring()) WizardMirror->SetFileName(lblFileName->text());
    ActiveDrive = -1;
    // Listing the drives opens every candidate node: the answer comes from the query thread.
    queries_->request_drives();
}

void frmCD::TakeAnswers() {
    // The notification carries no data, so the answer is fetched here, and nothing happens if
    // there is none to take.
    if (auto drives = queries_->take_drives()) FillDrives(*drives);
}

void frmCD::FillDrives(const std::vector<nw::cd::Drive>& drives) {
    drives_ = drives;
    if (drives_.empty()) {
        EnterNoDriveState({QStringLiteral("No CD drives found"), QStringLiteral("on your computer.")});
        return;
    }
    QStringList names;
    for (const nw::cd::Drive& drive : drives_)
        names << QString::fromStdString(drive.name);
    if (Mirroring()) WizardMirror->SetDrives(names);
    {
        // Qt selects the first item by itself when items are added to an empty combo box. With
        // signals blocked and the index put back to -1, the setCurrentIndex(0) below is a real
        // change and opens the first drive through cboDrives_Click.
        const QSignalBlocker blocker(cboDrives);
        cboDrives->clear();
        cboDrives->addItems(names);
        cboDrives->setCurrentIndex(-1);
    }
    // Makes index 0 count as a new choice. If the first drive were still noted as active,
    // cboDrives_Click would return without opening it.
    ActiveDrive = -1;
    cboDrives->setCurrentIndex(0);
}

// Puts the window at rest: the poll stops and noDrive_ turns away a tick that still arrives. Only
// choosing another drive in cboDrives_Click ends this state.
void frmCD::EnterNoDriveState(const QStringList& lines) {
    noDrive_ = true;
    EnableTransport(false);
    tmrStatus.SetEnabled(false);
    SetStatus(kError);
    ShowListLines(lines, false);
    UpdateWizardTrackList();
    if (Mirroring()) WizardMirror->SetStatus(StatusText());
}

// ---- Choosing a drive -------------------------------------------------------------

void frmCD::cboDrives_Click() {
    const int selected = cboDrives->currentIndex();
    // Choosing the active drive again changes nothing, so its playback goes on.
    if (selected < 0 || selected == ActiveDrive || selected >= static_cast<int>(drives_.size())) return;
    if (Transferring()) {
        // Opening another drive would give the greyed transport back while the
        // transfer still reads this one: the choice waits for its end.
        const QSignalBlocker blocker(cboDrives);
        cboDrives->setCurrentIndex(ActiveDrive);
        return;
    }
    if (ActiveDrive != -1) player_.close();
    ActiveDrive = selected;
    disc_ = {};
    haveDisc_ = false;
    noDrive_ = false;
    EnableTransport(true);
    // Makes the next poll with an answer treat the disc as new. Without it, going from one drive
    // with a disc to another would look like no change, and the old track list would stay.
    DriveChanged = -1;
    queries_->request_disc(Device().toStdString());
    tmrStatus.SetEnabled(true);
}

// Empty when no drive is chosen. Tray relies on this to do nothing.
QString frmCD::Device() const {
    if (ActiveDrive < 0 || ActiveDrive >= static_cast<int>(drives_.size())) return {};
    return QString::fromStdString(drives_[static_cast<std::size_t>(ActiveDrive)].device);
}

// The window is put at rest before the box opens, because a message box lets timer ticks and
// clicks through.
void frmCD::DriveProblem(const nw::cd::Problem& problem) {
    const DriveLines lines = LinesForProblem(problem);
    EnterNoDriveState(lines.lines);
    if (!lines.message.isEmpty())
        nw::MsgBox(lines.message, nw::MsgIcon::Exclamation, nw::MsgButtons::OK, kTitle, 0, this);
}

// ---- The status poll ------------------------------------------------------------

void frmCD::tmrStatus_Timer() {
    // A message box opened by the poll lets further ticks in: they wait for it.
    if (inPoll_ || noDrive_) return;
    inPoll_ = true;
    // Clears the flag on every way out, including the early returns below. A flag left set would
    // stop the poll for good.
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{inPoll_};

    // Read once for the whole tick. TransferStep can end the transfer and change the caption
    // halfway, and the rest of the tick must still treat it as a transfer tick.
    const bool transferring = Transferring();
    if (transferring) {
        WatchStall();
    } else {
        // Greyed at each idle tick and given back below only if a disc is present and the list is
        // enabled. A tick that returns early leaves it greyed.
        cmdRip->setEnabled(false);
        cmdOK->setDefault(true);
        // An answer for another device is a late one from the drive chosen before, and is dropped
        // so that its tracks do not appear under the new drive.
        if (auto answer = queries_->take_disc();
            answer && QString::fromStdString(answer->disc.device) == Device()) {
            disc_ = answer->disc;
            haveDisc_ = true;
        }
        // The next answer is ready for the next poll; a transfer is never disturbed by queries.
        queries_->request_disc(Device().toStdString());
        if (!haveDisc_) return;
        // A missing disc or a data disc does not stop the polling, so the tick goes on and the
        // window notices when another disc is put in.
        if (LinesForProblem(disc_.problem).stopsPolling) {
            DriveProblem(disc_.problem);
            return;
        }
    }

    // No disc queries are made during a transfer, so disc_ is old by then and the disc counts as
    // present.
    const bool present = transferring || disc_.present();
    if (present && lstTracks->isEnabled()) {
        cmdRip->setEnabled(true);
        cmdRip->setDefault(true);
    }
    int transferPercent = 0;
    bool skipToEnd = false;
    // Acts on the change, not on the state: a disc that was present at the last tick is not opened
    // again, which would restart its first track. A changed drive counts as a change either way.
    if (present && (DiscWasPresent == 0 || DriveChanged == -1) && !transferring) {
        DiscCame(disc_);
        skipToEnd = !disc_.has_audio();
    } else if (!present && (DiscWasPresent == -1 || DriveChanged == -1)) {
        DiscGone();
    }

    if (!skipToEnd) {
        const int current = player_.current_track();
        if (StatusText() != kNoCd && present) {
            // The selection follows Next, Prev and the end of a track; no track yet is no entry.
            if (current > 0 && current <= lstTracks->count() && lstTracks->currentRow() + 1 != current)
                SelectListEntry(current - 1);
            // TransferStep writes its own status, so the rest is skipped: the general status below
            // would replace the percentage with "Ready".
            if (transferring) {
                TransferStep();
                transferPercent = TransferPercent;
                skipToEnd = true;
            } else {
                ShowPlayPosition();
            }
        } else {
            lblPosition->clear();
            pbPlay->hide();
        }
    }
    if (!skipToEnd) {
        const QString status = StatusText();
        // The result of a transfer stays readable: "Aborted Transfer" and "Completed Transfer" are
        // not overwritten here with "Ready" or "Playing...".
        if (status != kNoCd && status != kAborted && status != kCompleted) {
            // The Stop button is part of the state. Play and a newly come disc enable it and Stop
            // greys it, so after Stop the status becomes "Ready" even if the player still reports
            // playing.
            const bool playing =
                mmCD->ButtonEnabled(TransportButton::Stop) && player_.is_playing() && disc_.has_audio();
            SetStatus(playing ? kPlaying : kReady);
        }
        const bool noCd = StatusText() == kNoCd;
        for (TransportButton button : {TransportButton::Prev, TransportButton::Next, TransportButton::Play})
            mmCD->SetButtonEnabled(button, !noCd);
        mmCD->SetButtonEnabled(TransportButton::Stop, !noCd && StatusText() == kPlaying);
    }

    // Recorded only at the end. A tick that returned early, with no answer yet, leaves both flags
    // alone, so the change is still handled when the answer comes.
    DiscWasPresent = present ? -1 : 0;
    DriveChanged = 0;
    if (Mirroring()) {
        WizardMirror->SetPosition(lblPosition->text());
        WizardMirror->SetPlayBar(!lblPosition->text().isEmpty(), pbPlay->value());
        WizardMirror->SetRipButton(cmdRip->isEnabled(), cmdRip->text());
        WizardMirror->SetStatus(StatusText());
        WizardMirror->SetProgress(ProgressShown != 0, transferPercent);
        WizardMirror->SetFileName(lblFileName->text());
        WizardMirror->SetTransportButtons(
            mmCD->ButtonEnabled(TransportButton::Play), mmCD->ButtonEnabled(TransportButton::Stop),
            mmCD->ButtonEnabled(TransportButton::Prev), mmCD->ButtonEnabled(TransportButton::Next));
    }
}

// The player is opened before the list is filled, because selecting the first entry at the end
// already plays it.
void frmCD::DiscCame(const nw::cd::DiscInfo& disc) {
    player_.open(disc);
    // A data disc gets the status "No CD", which makes the poll grey the play buttons and makes
    // Eject work as a load command.
    if (!disc.has_audio()) {
        ShowListLines(LinesForProblem({nw::cd::Trouble::not_audio, {}}).lines, false);
        UpdateWizardTrackList();
        SetStatus(kNoCd);
        lblPosition->clear();
        pbPlay->hide();
        if (Mirroring()) {
            WizardMirror->SetPosition(QString());
            WizardMirror->SetPlayBar(false, 0);
            WizardMirror->SelectTrack(-1);
        }
        return;
    }
    QStringList entries;
    for (const nw::cd::Track& track : disc.tracks)
        entries << QString::fromStdString(nw::cd::track_list_entry(track.number, track.seconds()));
    ShowListLines(entries, true);
    mmCD->SetButtonEnabled(TransportButton::Stop, true);
    UpdateWizardTrackList();
    SetStatus(kPlaying);
    // A disc that has just come starts playing its first track.
    SelectListEntry(0);
}

void frmCD::DiscGone() {
    ShowListLines(LinesForProblem({nw::cd::Trouble::no_disc, {}}).lines, false);
    UpdateWizardTrackList();
    SetStatus(kNoCd);
    player_.stop();
}

// Setting the row runs lstTracks_Click, which starts the track unless the player is already on it.
// The poll can therefore follow the player from track 2 to 3 without restarting track 3.
void frmCD::SelectListEntry(int index) {
    lstTracks->setCurrentRow(index);
    if (Mirroring()) WizardMirror->SelectTrack(index);
}

void frmCD::ShowPlayPosition() {
    const int current = player_.current_track();
    if (!mmCD->isEnabled() || current <= 0) return;
    const int seconds = player_.position_seconds();
    lblPosition->setText(QString::fromStdString(nw::cd::position_text(current, seconds)));
    int length = 0;
    // The length is read back from the text of the list entry, so the entries must keep a form
    // that seconds_of_entry can parse. A track number beyond the list leaves the length 0.
    if (current <= lstTracks->count())
        length = nw::cd::seconds_of_entry(lstTracks->item(current - 1)->text().toStdString());
    // At 50 seconds of a 200 second track this gives 5000 / 200 = 25. A length of 0 gives 0
    // instead of a division by zero, and a position past the end stays at 100.
    const int percent = length > 0 ? std::min(100, seconds * 100 / length) : 0;
    pbPlay->setValue(percent);
    pbPlay->show();
    if (Mirroring()) WizardMirror->SetPlayBar(true, percent);
}

// ---- Transfers ------------------------------------------------------------------

bool frmCD::Transferring() const {
    // The button's caption is the only record of a transfer. It changes after a successful start
    // and back in TransferStep, so an aborted transfer still counts as running until the next
    // poll.
    return cmdRip->text() == kAbortCaption;
}

void frmCD::cmdRip_Click() {
    cmdRip->setDefault(true);
    if (Transferring()) {
        // Stops the worker and removes the partial file; the next poll ends the transfer.
        TransferAborted = -1;
        ripper_->cancel();
        return;
    }
    // Track numbers start at 1, so 0 or less means that no track has been selected.
    if (SelectedTrack <= 0) return;
    nw::FileDialogRequest request;
    request.title = QStringLiteral("Save Wave File As");
    request.filter = QStringLiteral("Wave Files (*.wav)|*.wav|All Files (*.*)|*.*");
    request.fileName = ProposedFileName(SelectedTrack);
    request.initialDir = LastAudioDir;
    request.defaultExt = QStringLiteral("wav");
    request.overwritePrompt = true;
    request.hideReadOnly = true;
    request.pathMustExist = true;
    const std::optional<QString> chosen = nw::FileDialogs().Save(request, this);
    // Leaving the dialog without a name changes nothing, and the track that plays goes on, since
    // the player is stopped only after this.
    if (!chosen || chosen->isEmpty()) return;

    // The player must let go before the transfer starts, so that the disc has one reader.
    player_.stop();
    target_ = *chosen;
    stallReported_ = false;
    // Keeps the track being transferred, because code may select another one meanwhile and the
    // status line must go on naming this one.
    FirstTrack = SelectedTrack;
    // A failed start returns before any control is greyed or any caption changed, so there is
    // nothing to put back.
    if (!ripper_->start(Device().toStdString(), FirstTrack, target_.toStdString())) {
        const nw::cd::Problem problem = ripper_->status().problem;
        if (problem)
            nw::MsgBox(QString::fromStdString(problem.message), nw::MsgIcon::Exclamation, nw::MsgButtons::OK,
                       kTitle, 0, this);
        return;
    }
    EnableTransport(false);
    // The wizard's list is greyed with this one: a track chosen there would
    // play, a second reader of the disc the transfer reads.
    lstTracks->setEnabled(false);
    UpdateWizardTrackList();
    lblPosition->clear();
    if (Mirroring()) WizardMirror->SetPlayBar(false, 0);
    TransferAborted = 0;
    ProgressShown = -1;
    ProgressBar->setValue(0);
    ProgressBar->show();
    TransferPercent = 0;
    cmdRip->setText(kAbortCaption);
    // Close is also the cancel button, so greying it takes Escape away during the transfer. The
    // close box remains, and Form_Unload cancels the transfer then.
    cmdOK->setEnabled(false);
}

// Called once a tick while a transfer runs. It either shows the progress or, once the worker has
// ended or the user has aborted, gives the controls back and reports the result.
void frmCD::TransferStep() {
    const nw::cd::Ripper::Status status = ripper_->status();
    TransferPercent = status.percent;
    // An abort ends the transfer for the window at once, even if the worker still reports running.
    if (status.state == nw::cd::Ripper::State::running && TransferAborted == 0) {
        SetStatus(TransferStatusText(FirstTrack, TransferPercent));
        ProgressBar->setValue(TransferPercent);
        return;
    }
    // The controls and the caption are restored before any message box opens, so the window behind
    // the box is already back in its idle state.
    EnableTransport(true);
    lstTracks->setEnabled(true);
    UpdateWizardTrackList();
    ProgressShown = 0;
    ProgressBar->hide();
    cmdRip->setText(kTransferCaption);
    cmdRip->setDefault(true);
    cmdOK->setEnabled(true);
    // Abort wins: if the worker completes just as the user aborts, the file is not handed to the
    // editor and the status reads "Aborted Transfer".
    if (TransferAborted == 0 && status.state == nw::cd::Ripper::State::completed) {
        lblFileName->setText(FileTitleOf(target_));
        SetStatus(kCompleted);
        FromCD = -1;
        LastAudioDir = PathOf(target_);
        // Without a loaded editor the finished file is still named in this window, but its path is
        // passed to nobody. Only in wizard mode is it also added to the editor's file list.
        if (forms::frmProperties* editor = Editor()) {
            editor->txtWaveFile = target_;
            if (WizardMode) editor->AddToFileList();
        }
        return;
    }
    SetStatus(kAborted);
    // A user who aborted knows why the transfer ended, so the box appears only for a problem of
    // the worker's own.
    if (TransferAborted == 0 && status.problem)
        nw::MsgBox(QString::fromStdString(status.problem.message), nw::MsgIcon::Exclamation,
                   nw::MsgButtons::OK, kTitle, 0, this);
}

void frmCD::WatchStall() {
    const nw::cd::Ripper::Status status = ripper_->status();
    if (!status.stalled || stallReported_) return;
    // Once per transfer: the transfer goes on waiting and the user may abort it.
    stallReported_ = true;
    QString text = QString::fromStdString(status.problem.message);
    // disc_ holds the last answer from before the transfer. Its problem is added as a further
    // hint, except for a data disc, which says nothing about a drive that stalls.
    if (disc_.problem && disc_.problem.trouble != nw::cd::Trouble::not_audio)
        text += QStringLiteral("\n\n") + QString::fromStdString(disc_.problem.message);
    text += QStringLiteral("\n\nChoose Abort Transfer to stop waiting for the drive.");
    nw::MsgBox(text, nw::MsgIcon::Exclamation, nw::MsgButtons::OK, kTitle, 0, this);
}

// ---- Tracks and transport ---------------------------------------------------------

void frmCD::lstTracks_Click() {
    const int current = player_.current_track();
    const int row = lstTracks->currentRow();
    if (row < 0) return;
    // Rows count from 0 and tracks from 1: the third row is track 3. The number is kept even when
    // nothing is played, for Play and for the transfer.
    SelectedTrack = row + 1;
    // The greyed list takes no clicks, but code (the wizard's list) may still
    // select: during a transfer the disc has one reader, the transfer.
    if (current != SelectedTrack && !Transferring()) player_.play_track(SelectedTrack);
}

// The strip is greyed during a transfer; called from code (the wizard's
// strip), its commands leave the disc and its tray to the transfer too.
void frmCD::mmCD_PlayClick(bool& Cancel) {
    // Set before the transfer check, so the strip's own action is suppressed even when this
    // handler does nothing. The other strip handlers follow the same order.
    Cancel = true;
    if (Transferring()) return;
    mmCD->SetButtonEnabled(TransportButton::Stop, true);
    if (SelectedTrack > 0) player_.play_track(SelectedTrack);
}

void frmCD::mmCD_StopClick(bool& Cancel) {
    Cancel = true;
    mmCD->SetButtonEnabled(TransportButton::Stop, false);
    player_.stop();
}

void frmCD::mmCD_NextClick(bool& Cancel) {
    Cancel = true;
    if (Transferring()) return;
    player_.next();
}

void frmCD::mmCD_PrevClick(bool& Cancel) {
    Cancel = true;
    if (Transferring()) return;
    player_.previous();
}

void frmCD::mmCD_EjectClick(bool& Cancel) {
    Cancel = true;
    if (Transferring()) return;
    // The one button works both ways: with the status "No CD" it loads the tray, otherwise it
    // ejects.
    Tray(StatusText() == kNoCd);
}

// A second command waits for the first one to finish, which holds up the window for that time. The
// wait is needed, since assigning to a thread that is still joinable ends the program.
void frmCD::Tray(bool load) {
    const std::string device = Device().toStdString();
    if (device.empty()) return;
    if (!load) player_.stop();
    // Moving the tray takes a moment: the window goes on meanwhile.
    if (tray_.joinable()) tray_.join();
    // The device and the direction are copied into the thread, so it touches no member of the
    // window.
    tray_ = std::thread([device, load] { load ? nw::cd::load_disc(device) : nw::cd::eject_disc(device); });
}

void frmCD::cmdMixer_Click() {
    OpenPlaybackMixer();
}

void frmCD::cmdHelp_Click() {
    nw::RunHelp(kHelpCd);
}

void frmCD::cmdOK_Click() {
    Unload();
}

// ---- Display ----------------------------------------------------------------------

bool frmCD::Mirroring() const {
    // Both parts are needed: WizardMirror may be null in wizard mode, so it is used only behind
    // this check.
    return WizardMode != 0 && WizardMirror != nullptr;
}

void frmCD::EnableTransport(bool enabled) {
    mmCD->setEnabled(enabled);
    if (Mirroring()) WizardMirror->SetTransportEnabled(enabled);
}

void frmCD::SetStatus(const QString& text) {
    // The text set here decides what the next poll does, since StatusText reads it back.
    statusText_->setText(text);
}

QString frmCD::StatusText() const {
    return statusText_->text();
}

QString frmCD::FileNameText() const {
    return lblFileName->text();
}

void frmCD::ShowListLines(const QStringList& lines, bool enabled) {
    {
        // Without the block, filling the list could move the current row and start a track through
        // lstTracks_Click. The list ends up with no row selected.
        const QSignalBlocker blocker(lstTracks);
        lstTracks->clear();
        lstTracks->addItems(lines);
        lstTracks->setCurrentRow(-1);
    }
    lstTracks->setEnabled(enabled);
}

// Sends the whole list with its enabled state, so it has to be called again after either of them
// changes.
void frmCD::UpdateWizardTrackList() {
    if (!Mirroring()) return;
    QStringList entries;
    for (int i = 0; i < lstTracks->count(); ++i)
        entries << lstTracks->item(i)->text();
    WizardMirror->SetTrackList(entries, lstTracks->isEnabled());
}

// ---- Closing ----------------------------------------------------------------------

void frmCD::Form_Unload(bool&) {
    // The poll stops first, so no tick reports the cancelled transfer in a window that is closing.
    // The unload is never refused here: the bool that could cancel it is left alone.
    tmrStatus.SetEnabled(false);
    // A transfer does not outlive the window: its worker ends and its partial file goes.
    if (Transferring()) {
        TransferAborted = -1;
        ripper_->cancel();
    }
    player_.close();
}

} // namespace media
