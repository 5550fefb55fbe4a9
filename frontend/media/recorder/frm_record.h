// The audio recorder window: takes one recording at a time from the sound
// card, plays it back, saves it into the project and hands the tempo, meter,
// key and master file over to the project editor. Around the take: the
// counter, the metronome with its count-in, the input level meter with its
// threshold line and the master MIDI file playing along. The rules live in
// media::recorder::Recorder; this window binds its controls to them and
// ticks it from a 1 ms timer.
#pragma once

#include "forms/media_windows.h"
#include "media/level_meter.h"
#include "media/recorder/recorder.h"
#include "toolkit/form_timer.h"

#include <memory>

class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QStatusBar;
class QToolButton;

namespace nw {
class GaugeDial;
class NegatedSlider;
class TransportBar;
class UpDown;
} // namespace nw

namespace media {

using Global::Single;

// The project editor as the recorder sees it: the loaded frmProperties, or
// plain defaults when no editor is loaded.
class ProjectEditorLink final : public recorder::RecorderEditor {
  public:
    Single TempTempo() const override;
    void SetTempTempo(Single tempo) override;
    void SetTempoText(const QString& text) override;
    QString TimeNumText() const override;
    void SetTimeNumText(const QString& text) override;
    int TimeDenomEntry() const override;
    void SetTimeDenomEntry(int entry) override;
    int KeyEntry() const override;
    void SetKeyEntry(int entry) override;
    int MajorMinor() const override;
    void SetMajorMinor(int mode) override;
    QString WaveFile() const override;
    void SetWaveFile(const QString& path) override;
    int AudioFileCount() const override;
    QString MidiFile() const override;
    void SetMidiFile(const QString& path) override;
    bool AutoName() const override;
    Long InputThreshold() const override;
    void SetInputThreshold(Long threshold) override;
    void SetTempoDetect(bool checked) override;
    void InspectAudio(const QString& path) override;
    void AddToFileList() override;
};

class frmRecord final : public forms::Dialog, public forms::frmRecord {
    Q_OBJECT
  public:
    struct Setup {
        recorder::RecorderEditor* editor = nullptr; // default: ProjectEditorLink
        recorder::Recorder::Devices devices;        // master default: the SMF player on MidiDevice
    };
    explicit frmRecord(QWidget* parent = nullptr);
    frmRecord(Setup setup, QWidget* parent);
    ~frmRecord() override;

    nw::TransportBar* MMControl;
    QLabel* lblCounter;
    QStatusBar* StatusBar;
    QLabel* statusText;
    QPushButton* cmdOK;
    QPushButton* cmdSave;
    QPushButton* cmdMetronome;
    QPushButton* cmdThres;
    QPushButton* cmdHelp;
    QToolButton* cmdCDPlayer;
    QToolButton* cmdDevice;
    QToolButton* cmdMixer;
    QLineEdit* lblFileName;
    LevelMeter* fraLevel;
    QGroupBox* fraMetronome;
    QLineEdit* txtTempo;
    nw::UpDown* spnTempo;
    nw::GaugeDial* gauTempo;
    QLineEdit* txtTimeNum;
    nw::UpDown* spnTimeNum;
    nw::NegatedSlider* sldVolume;
    QPushButton* cmdTest;
    QPushButton* cmdKeep;
    QLabel* picMetronome;
    QGroupBox* fraMasterFile;
    QLineEdit* txtMasterFile;
    QToolButton* cmdMasterBrowse;
    QToolButton* cmdMasterEdit;
    QLabel* lblKey;
    QLabel* lblKey1;
    QLabel* lblChannels;
    QListWidget* lstChannels;
    nw::FormTimer tmrTick;

    recorder::Recorder& Logic() { return *recorder_; }

    void MMControl_RecordClick() override;
    void MMControl_StopClick() override;
    void MMControl_PlayClick() override;
    void cmdSave_Click() override;
    void cmdKeep_Click() override;
    void cmdMetronome_Click();
    void cmdThres_Click();
    void cmdTest_Click() override;
    void cmdHelp_Click();
    void cmdCDPlayer_Click() override;
    void cmdDevice_Click() override;
    void cmdMixer_Click() override;
    void cmdMasterBrowse_Click() override;
    void cmdMasterEdit_Click() override;
    void spnTempo_DownClick() override;
    void spnTempo_UpClick() override;
    forms::RecordDisplay Display() const override;
    void txtTempo_GotFocus() override;
    void txtTempo_KeyPress(int& KeyAscii) override;
    void txtTempo_Change(const QString& text) override;
    void txtTempo_LostFocus() override;
    void txtTimeNum_GotFocus() override;
    void txtTimeNum_KeyPress(int& KeyAscii) override;
    void txtTimeNum_Change(const QString& text) override;
    void txtTimeNum_LostFocus() override;
    void SetCountIn(bool countIn) override;
    void txtMasterFile_Change(const QString& text) override;
    void CloseTake() override;
    void tmrTick_Timer();
    // Shows what the logic holds in every control.
    void Refresh();

  protected:
    void Form_Load() override;
    void Form_Unload(bool& Cancel) override;

  private:
    // Runs one step of the recorder's logic (a member of the recorder or of its
    // metronome settings) with these arguments, then shows the result.
    template <class Owner, class... Params, class... Args>
    void Step(void (Owner::*step)(Params...), Args&&... args);
    void LeaveBoxes();
    void CentreForFullSize();
    void Build();
    void ShowMaster();
    void ShowSettings();
    void SaveThroughDialog();
    // The wizard's recorder steps are written while WizardMode is set.
    bool Mirroring() const;
    void MirrorDisplays();

    std::unique_ptr<recorder::RecorderEditor> ownEditor_;
    recorder::RecorderEditor* editor_ = nullptr;
    std::unique_ptr<recorder::MasterPlayer> ownMaster_;
    std::unique_ptr<recorder::Recorder> recorder_;
    bool expanded_ = false;
    int shownImage_ = 0;
};

} // namespace media
