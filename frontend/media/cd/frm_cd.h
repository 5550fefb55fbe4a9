// The Direct CD Transfer window: chooses a CD drive, lists the disc's tracks
// with their lengths, plays them with a row of transport buttons, and
// transfers one track to a WAV file that becomes the project editor's audio
// file (FromCD tells the editor). Drive and disc queries run on a thread of
// their own and a 500 ms poll takes their answers, so a slow drive never
// blocks the window. Loaded hidden by the wizard, it mirrors its display into
// the wizard's CD step through WizardMirror while WizardMode is set.
#pragma once

#include "cd/player.h"
#include "cd/queries.h"
#include "cd/ripper.h"
#include "core/global_state.h"
#include "forms/media_windows.h"
#include "toolkit/form_timer.h"
#include "toolkit/transport_bar.h"

#include <QStringList>
#include <chrono>
#include <memory>
#include <thread>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QToolButton;

namespace media {

// What the window works with; tests replace the drives, the disc query, the
// clock of the stall watch and the track reader.
struct CdWindowParts {
    nw::cd::CdQueries::DiscQuery discQuery = nw::cd::query_disc;
    nw::cd::CdQueries::DriveQuery driveQuery = nw::cd::list_drives;
    nw::Clock* clock = &nw::system_clock();
    nw::Clock::duration stallLimit = std::chrono::seconds(4);
    nw::cd::TrackOpener opener = nw::cd::open_paranoia_track;
    int outputDevice = -1;
};

class frmCD final : public forms::Dialog, public forms::frmCD {
    Q_OBJECT
  public:
    explicit frmCD(QWidget* parent = nullptr, CdWindowParts parts = {});
    ~frmCD() override;

    QLabel* lblPosition;
    nw::TransportBar* mmCD;
    QProgressBar* pbPlay;
    QToolButton* cmdMixer;
    QLabel* lblDrives;
    QPushButton* cmdOK;
    QPushButton* cmdRip;
    QPushButton* cmdHelp;
    QLabel* lblCurrWaveFile;
    QLineEdit* lblFileName;
    QStatusBar* StatusBar;
    QProgressBar* ProgressBar;
    nw::FormTimer tmrStatus;

    // Window state.
    Global::Long ActiveDrive = -1;
    Global::Long SelectedTrack = 0;
    // The track the running (or last) transfer reads: the status names it
    // whatever the list's selection does meanwhile.
    Global::Long FirstTrack = 0;
    Global::Long DiscWasPresent = 0;
    Global::Long DriveChanged = 0;
    Global::Long TransferAborted = 0;
    Global::Long TransferPercent = 0;
    Global::Flag ProgressShown = 0;

    void cboDrives_Click() override;
    void cmdMixer_Click() override;
    void cmdRip_Click() override;
    void lstTracks_Click() override;
    void mmCD_PrevClick(bool& Cancel) override;
    void mmCD_NextClick(bool& Cancel) override;
    void mmCD_PlayClick(bool& Cancel) override;
    void mmCD_StopClick(bool& Cancel) override;
    void mmCD_EjectClick(bool& Cancel) override;
    void UpdateWizardTrackList() override;
    QString StatusText() const override;
    QString FileNameText() const override;
    bool Transferring() const override;
    void cmdOK_Click();
    void cmdHelp_Click();

    // The status poll, as the timer runs it.
    void tmrStatus_Timer();
    // Takes the answers of the query thread that have come (the drive list).
    void TakeAnswers();

    // The transfer's target file ("" before the first transfer).
    QString TargetFile() const { return target_; }
    nw::cd::Ripper& Ripper() { return *ripper_; }
    nw::cd::CdQueries& Queries() { return *queries_; }
    const nw::cd::Player& CdPlayer() const { return player_; }
    // Set while no drive can be used: the poll is off.
    bool NoDriveState() const { return noDrive_; }

  protected:
    void Form_Load() override;
    void Form_Unload(bool& Cancel) override;

  private:
    bool Mirroring() const;
    void EnableTransport(bool enabled);
    void SetStatus(const QString& text);
    void ShowListLines(const QStringList& lines, bool enabled);
    void EnterNoDriveState(const QStringList& lines);
    void FillDrives(const std::vector<nw::cd::Drive>& drives);
    void DriveProblem(const nw::cd::Problem& problem);
    void DiscCame(const nw::cd::DiscInfo& disc);
    void DiscGone();
    void TransferStep();
    void ShowPlayPosition();
    void SelectListEntry(int index);
    void WatchStall();
    void EndTransfer();
    void Tray(bool load);
    QString Device() const;

    CdWindowParts parts_;
    std::unique_ptr<nw::cd::CdQueries> queries_;
    std::unique_ptr<nw::cd::Ripper> ripper_;
    nw::cd::Player player_;
    std::vector<nw::cd::Drive> drives_;
    nw::cd::DiscInfo disc_; // the newest answer for the active drive
    bool haveDisc_ = false; // an answer for the active drive has come
    bool noDrive_ = false;
    bool stallReported_ = false;
    bool inPoll_ = false;
    QString target_;
    QLabel* statusText_;
    std::thread tray_;
};

} // namespace media
