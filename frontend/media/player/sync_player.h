// The SyncPlayer's two outputs on one time line: a recording (a WAV file on
// an audio playback) and a MIDI file (on the MIDI file player), each alone or
// both lined up. Both are started, paused, moved and stopped in the same call
// so they stay together; a MIDI file that should lead the recording starts
// the recording from Poll() once the clock says the lead has passed. The
// volumes are this player's own: a gain on the audio stream and the MIDI
// player's channel volume; no device-wide level is touched.
#pragma once

#include "audio/backend.h"
#include "audio/playback.h"
#include "nw_clock.h"
#include "smf/player.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace media {

// Scales the frames written to a device by a gain that may change while playing.
class GainSink final : public nw::audio::PlaybackSink {
  public:
    GainSink(std::unique_ptr<nw::audio::PlaybackSink> device, std::shared_ptr<std::atomic<double>> gain);
    long write(const std::int16_t* frames, std::size_t count, std::string& error) override;
    std::uint64_t delay() override { return device_->delay(); }
    void drop() override { device_->drop(); }
    void SetChannels(int channels) { channels_ = channels; }

  private:
    std::unique_ptr<nw::audio::PlaybackSink> device_;
    std::shared_ptr<std::atomic<double>> gain_;
    std::vector<std::int16_t> scaled_;
    int channels_ = 1;
};

class SyncPlayer {
  public:
    // Opens the device a recording plays on; tests give a recording sink.
    using AudioDeviceOpener = std::function<std::unique_ptr<nw::audio::PlaybackSink>(
        int rate, int channels, int& result, std::string& error)>;
    // The default opener: the program's audio output (device 0 or a fake).
    static AudioDeviceOpener DefaultAudioDevice();

    // The sink and the clock must outlive the player.
    SyncPlayer(nw::smf::MidiSink& midi, nw::Clock& clock, AudioDeviceOpener openAudio = DefaultAudioDevice());
    ~SyncPlayer();
    SyncPlayer(const SyncPlayer&) = delete;
    SyncPlayer& operator=(const SyncPlayer&) = delete;

    // Opens the WAV file and the audio device for it, to play from startMs
    // to endMs (each cut to the recording's length; endMs <= startMs plays to
    // the end). The recording is read as it plays, a window at a time. False
    // with the reason in `error`, also where memory runs out.
    bool OpenAudio(const std::string& path, std::int64_t startMs, std::int64_t endMs, std::string& error);
    // Reads the MIDI file (untrusted: the reader checks every length). False with the reason.
    bool OpenMidi(const std::string& path, std::string& error);
    void Close(); // stops and closes both sides

    bool AudioOpen() const { return audio_.is_open(); }
    bool MidiOpen() const { return midiOpen_; }

    // Starts both open sides from their beginnings. With a lead above 0 the
    // MIDI file starts now and the recording once the lead has passed (Poll).
    void Play(std::chrono::milliseconds midiLead = std::chrono::milliseconds(0));
    // Pauses both sides where they are; Resume goes on from there.
    void Pause();
    void Resume();
    bool Paused() const { return paused_; }
    // Stops both sides and goes back to the beginning.
    void Stop();
    // Moves both sides to a time of the common time line (the recording's
    // time from its start point), playing on when they were playing.
    void Seek(std::chrono::milliseconds position);
    // Where the time line stands: the recording's position when it plays, else the MIDI file's.
    std::chrono::milliseconds Position() const;

    // Starts the delayed recording when its time has come; true while the player plays.
    bool Poll();
    bool Playing() const { return playing_; }
    bool AudioWaiting() const { return audioWaiting_; }
    // Whether the side has played to its end; the recording also where it
    // could no longer be read or its device failed (AudioFailure says why).
    bool AudioFinished() const;
    std::string AudioFailure() const; // "" unless the recording ended on a failure
    // The length of the recording's range that plays.
    std::chrono::milliseconds AudioLength() const;
    bool MidiFinished() const;

    // The two volumes, 0 (silent) to 1.
    void SetAudioGain(double gain);
    void SetMidiGain(double gain);
    double AudioGain() const { return audioGain_->load(); }
    double MidiGain() const { return midi_.gain(); }

  private:
    void StartAudio();

    nw::Clock& clock_;
    AudioDeviceOpener openAudio_;
    std::shared_ptr<std::atomic<double>> audioGain_;
    nw::audio::Playback audio_;
    nw::smf::Player midi_;
    bool midiOpen_ = false;
    bool playing_ = false;
    bool paused_ = false;
    bool audioWaiting_ = false;
    bool audioStarted_ = false;
    std::chrono::milliseconds lead_{0};
    nw::Clock::duration waitLeft_{}; // of the lead, while paused before the recording started
    nw::Clock::time_point audioDue_{};
};

} // namespace media
