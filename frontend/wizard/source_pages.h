// The wizard's steps that obtain audio from the recorder or from a CD:
// "Set Metronome for Recording" (2), "Record Audio File" (3), "Transfer Audio
// from CD" (13) and "Select Master File" (17). Their controls are copies of
// the hidden recorder's and CD window's: each control forwards the user's
// action to the hidden window and then copies back what that window shows;
// while WizardMode is set the windows also write their running displays
// (counter, level meter, status, transfer progress) into these copies. When
// the wizard leaves the recorder or the CD branch, the new file is handed to
// the project editor.
#pragma once

#include "forms/media_windows.h"
#include "wizard/step_engine.h"

#include <QString>
#include <QStringList>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QToolButton;
class QWidget;

namespace forms {
class Registry;
class frmProperties;
} // namespace forms

namespace nw {
class GaugeDial;
class TransportBar;
class UpDown;
} // namespace nw

namespace wizard {

class LevelBar;

// What the source pages need of the wizard window.
class SourcePagesHost {
  public:
    virtual ~SourcePagesHost() = default;
    virtual QWidget* DialogParent() = 0;        // the wizard window, owner of messages/dialogs
    virtual forms::frmProperties* Editor() = 0; // the hidden project editor (loaded at form start)
    virtual Source CurrentSource() const = 0;   // step 1's choice
};

// Steps 2, 3, 13 and 17: their controls, the hidden recorder and CD windows
// they drive, and the finish of those branches.
class SourcePages : public forms::CdWizardMirror, public forms::RecordWizardMirror {
  public:
    SourcePages(SourcePagesHost& host, forms::Registry& registry);
    ~SourcePages() override;
    SourcePages(const SourcePages&) = delete;
    SourcePages& operator=(const SourcePages&) = delete;

    // Creates the step's controls inside the step's inner panel.
    void Build(int step, QWidget* panel);
    // The step's entry and exit work (steps 2, 3, 13, 17 only; other steps are ignored).
    void Enter(int step);
    void Leave(int step);
    // The recorder branch: entering it loads the recorder hidden and copies
    // its displays; finishing it unloads the recorder and registers its take.
    void SyncRecordPanel();
    void FinishRecordStep();
    // What the step engine reads and runs.
    QString CdStatusText() const;
    bool CdTransferEnabled() const;
    bool CdTransferring() const;
    void StartCdTransfer();
    void AbortCdTransfer();
    void CloseRecorderForNext();
    // What step 17's box shows: the master file's name, or "<NONE>".
    QString MasterFileText() const;
    // Run by the recorder when its playback ends in wizard mode.
    void MMControl_StopClick() override;
    // The form's end: the CD and recorder windows unloaded and released, without registration.
    void Unload();

    // The copy the wizard keeps of the recorder's working tempo.
    Global::Single MetronomeTempo = 120;
    // The editor's time range when the recorder branch was entered.
    QString SavedStartPoint;
    QString SavedEndPoint;

    // ---- Step 2 ----
    QGroupBox* fraMetronome = nullptr;
    nw::GaugeDial* gauTempo = nullptr;
    QLineEdit* txtTempo = nullptr;
    nw::UpDown* spnTempo = nullptr;
    QLineEdit* txtTimeNum = nullptr;
    nw::UpDown* spnTimeNum = nullptr;
    QPushButton* cmdTest = nullptr;
    QLabel* picMetronome = nullptr;
    // ---- Step 3 ----
    QLabel* lblCounter = nullptr;
    nw::TransportBar* MMControl = nullptr;
    QToolButton* cmdDevice = nullptr;
    QToolButton* cmdCDPlayer = nullptr;
    QToolButton* cmdMixer = nullptr;
    QPushButton* cmdSave = nullptr;
    QLabel* picMetronome1 = nullptr;
    QWidget* fraLevel = nullptr; // the input level meter
    QLineEdit* lblFileName = nullptr;
    QStatusBar* StatusBar = nullptr;
    QLabel* statusText = nullptr;
    // ---- Step 13 ----
    QLabel* lblPosition = nullptr;
    nw::TransportBar* mmCD = nullptr;
    QProgressBar* pbPlay = nullptr;
    QComboBox* cboDrives = nullptr;
    QToolButton* cmdMixerCD = nullptr;
    QListWidget* lstTracks = nullptr;
    QPushButton* cmdRip = nullptr;
    QLineEdit* lblFileNameCD = nullptr;
    QStatusBar* StatusBarCD = nullptr;
    QLabel* statusTextCD = nullptr;
    QProgressBar* ProgressBar = nullptr;
    // ---- Step 17 ----
    QGroupBox* fraMasterFile = nullptr;
    QLineEdit* txtMasterFile = nullptr;
    QToolButton* cmdMasterBrowse = nullptr;
    QToolButton* cmdMasterEdit = nullptr;
    QLabel* lblKey = nullptr;
    QLabel* lblKey1 = nullptr;
    QListWidget* lstChannels = nullptr;

    // ---- The CD window writes these while WizardMode is set ----
    void SetFileName(const QString& text) override;
    void SetDrives(const QStringList& drives) override;
    void SetTrackList(const QStringList& entries, bool enabled) override;
    void SelectTrack(int index) override;
    void SetPosition(const QString& text) override;
    void SetPlayBar(bool shown, int percent) override;
    void SetRipButton(bool enabled, const QString& caption) override;
    void SetStatus(const QString& text) override;
    void SetProgress(bool shown, int percent) override;
    void SetTransportEnabled(bool enabled) override;
    void SetTransportButtons(bool play, bool stop, bool prev, bool next) override;

    // ---- The recorder writes these while WizardMode is set ----
    void SetRecordCounter(const QString& text, bool red) override;
    void SetRecordStatus(const QString& text) override;
    void SetRecordSaveEnabled(bool enabled) override;
    void SetMetronomeLamp(const QPixmap& picture) override;
    void SetRecordLevel(const QColor& colour, double level, double threshold, bool quarterMark) override;

    // ---- The controls' handlers ----
    void txtTempo_Change();
    void txtTempo_LostFocus();
    void spnTempo_DownClick();
    void spnTempo_UpClick();
    void txtTimeNum_Change();
    void txtTimeNum_LostFocus();
    void spnTimeNum_Click(int value);
    void cmdTest_Click();
    void MMControl_PlayClick();
    void MMControl_RecordClick();
    void cmdSave_Click();
    void cmdDevice_Click();
    void cmdMixer_Click();
    void cmdCDPlayer_Click();
    void cboDrives_Click(int index);
    void lstTracks_Click(int row);
    void cmdRip_Click();
    void cmdMixerCD_Click();
    void cmdMasterBrowse_Click();
    void cmdMasterEdit_Click();
    void txtMasterFile_Change();

  private:
    void Build2(QWidget* panel);
    void Build3(QWidget* panel);
    void Build13(QWidget* panel);
    void Build17(QWidget* panel);
    forms::frmRecord* Recorder() const;
    forms::frmCD* Cd() const;
    void LoadCdWindow();
    void FinishCdStep();
    // Copies the recorder's displays of steps 2, 3 and 17.
    void MirrorRecorder();
    void MirrorTempo(const forms::RecordDisplay& shown);
    void MirrorMaster(const forms::RecordDisplay& shown);
    void ResetCdPanel();

    LevelBar* levelBar_ = nullptr; // fraLevel
    SourcePagesHost& host_;
    forms::Registry& registry_;
    bool mirroring_ = false; // set while code writes a copy: its change handling is skipped
};

} // namespace wizard
