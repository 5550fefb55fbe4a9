// The SyncPlayer window: plays a project's recording, the MIDI file made from
// it, or both lined up, with a transport (play, pause, stop), a playing-time
// counter, one slider that balances the two volumes against each other, and
// buttons that open the pair in the outside audio and MIDI editors.
//
// Each pair is prepared in the temporary folder: a WAV recording is copied to
// "~temp.wav" and a compressed one decoded there through the decoder window of
// its own extension; the MIDI file is played from a copy, "~temp.mid".
#pragma once

#include "core/global_state.h"
#include "core/player_copy.h"
#include "forms/media_windows.h"
#include "media/player/sync_player.h"
#include "toolkit/control_array.h"
#include "toolkit/form_timer.h"
#include "toolkit/layout_table.h"
#include "toolkit/transport_bar.h"

#include <memory>

class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSlider;
class QToolButton;

namespace nw::midiout {
class Output;
}

namespace media {

// Where the player's MIDI messages and audio go, and its clock; the program's
// own outputs and the system clock where they are empty.
struct PlayerOutputs {
    nw::smf::MidiSink* midi = nullptr;
    SyncPlayer::AudioDeviceOpener audio;
    nw::Clock* clock = nullptr;
};

class frmPlayer final : public forms::Dialog, public forms::frmPlayer {
    Q_OBJECT
  public:
    // The modes, the index of each option.
    enum Mode { Both = 0, AudioOnly = 1, MidiOnly = 2, NoMode = -1 };

    using Outputs = PlayerOutputs;
    explicit frmPlayer(QWidget* parent = nullptr, Outputs outputs = Outputs());
    ~frmPlayer() override;

    QLabel* lblPosition;
    nw::TransportBar* mmControl;
    QPushButton* cmdHelp;
    QPushButton* cmdClose;
    QGroupBox* fraSelect;
    nw::ControlArray<QRadioButton> optSelect;
    QComboBox* cboAudioFile;
    QComboBox* cboMidiFile;
    QToolButton* cmdAudioEdit;
    QToolButton* cmdMidiEdit;
    QSlider* sldVolume;
    nw::FormTimer tmrPosition; // the playing-time counter, once a second
    nw::FormTimer tmrPoll;     // the delayed recording and the end of playing

    QString TempMidiFile;
    Global::Long StartMs = 0;
    Global::Long EndMs = 0;
    Global::Long SecondsPlayed = 0;

    void OpenDevices();
    void CloseDevices();
    void PlayMusic();
    void StopMusic();
    void ShowPosition();
    void CheckFiles();

    void cboAudioFile_Click();
    void cboMidiFile_Click();
    void optSelect_Click(int index);
    void cmdPause();
    void cmdStop();
    void sldVolume_Scroll();
    void cmdAudioEdit_Click();
    void cmdMidiEdit_Click();
    void cmdHelp_Click();
    void tmrPoll_Timer();

    Mode SelectedMode() const;
    SyncPlayer& Player() { return *player_; }

  protected:
    void Form_Load() override;
    void Form_Unload(bool& Cancel) override;

  private:
    bool PrepareAudio(int n);
    bool DecodeAudio(const QString& file);
    bool SyncAllowed() const;
    void ApplyAvailability();
    void SelectMode(Mode mode);
    void SetTransport(bool playing, bool pauseAllowed);

    nw::FormLayout layout_;
    std::unique_ptr<nw::midiout::Output> midiOutput_;
    std::unique_ptr<nw::smf::MidiSink> ownSink_;
    nw::smf::MidiSink* midiSink_;
    nw::Clock* clock_;
    std::unique_ptr<SyncPlayer> player_;
    QString audioToPlay_; // the prepared WAV file, "" when the audio side is missing
    // Why the recording played last could not be read to its end: said again
    // when a later Play ends there again.
    Global::PlayFailureMemory playFailure_;
    bool midiReady_ = false;
    bool volumeMoved_ = false; // the volumes are left alone until the slider moves
};

} // namespace media
