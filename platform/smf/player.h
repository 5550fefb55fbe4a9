// Plays a Standard MIDI File on a MIDI output, paced by the clock interface:
// play, pause, resume, seek, stop, the position, a volume for this player's
// channels (MIDI channel volume, never the device's own volume) and channel mute.
// Pause, stop and seek leave no note sounding; seek sends each channel's
// program and controllers as they stand at the new position.
#pragma once

#include "nw_clock.h"
#include "smf/smf.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace nw::midiout {
class Output;
}

namespace nw::smf {

// Where the player's messages go.  The player calls it from its own thread and
// from its callers' threads, one call at a time, and it must not call back
// into the player.
class MidiSink {
  public:
    virtual ~MidiSink() = default;
    // A short message packed as status | data1 << 8 | data2 << 16.
    virtual void send(std::uint32_t message) = 0;
};

// The sink of an open nw::midiout::Output.
class OutputSink final : public MidiSink {
  public:
    explicit OutputSink(nw::midiout::Output& output) : output_(output) {}
    void send(std::uint32_t message) override;

  private:
    nw::midiout::Output& output_;
};

class Player {
  public:
    using micros = std::chrono::microseconds;

    // The sink and the clock must outlive the player.
    explicit Player(MidiSink& sink, Clock& clock = system_clock());
    ~Player(); // stops (silencing what sounds) and ends the worker
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // Stops what plays and takes a new sequence, at position 0.
    void load(Sequence sequence);
    // Starts or resumes at the position (from the beginning when at the end),
    // sending the channels' programs and controllers first when resuming.
    void play();
    void pause(); // keeps the position
    void stop();  // pauses and goes back to the beginning
    // Moves to a time (at most the end), playing on when it was playing.
    void seek(micros position);

    bool is_playing() const; // playing and not yet at the end
    bool at_end() const;     // reached the end (cleared by play and seek)
    micros position() const;
    micros length() const;

    // 0 to 1: every channel's volume controller is sent scaled by it (a channel
    // that never set one counts as the usual 100).
    void set_gain(double gain);
    double gain() const;
    // Channel 0 to 15: a muted channel sounds no notes; its other messages go on.
    void set_channel_muted(int channel, bool muted);
    bool channel_muted(int channel) const;

  private:
    // A channel's state as the events up to the position left it.
    struct ChannelState {
        int program = -1;
        std::array<int, 128> controllers;
        int pitch_bend = -1; // 14-bit value
        int pressure = -1;
        ChannelState() { controllers.fill(-1); }
    };

    void run();
    micros length_locked() const;
    micros position_locked(Clock::time_point now) const;
    void start_locked();
    void halt_locked();                    // stops playing at the position, silencing what sounds
    void catch_up_locked(micros position); // events before the position, silently
    void apply_locked(const ChannelEvent& event, bool send);
    void silence_locked();
    void silence_channel_locked(int channel);
    // Sends each channel's state; a held sustain pedal only when `pedals`.
    void send_state_locked(bool pedals);
    void send_volume_locked(int channel);
    // Every message goes out here, so that the pedals as the output holds them are known.
    void send_locked(std::uint32_t message);
    // Lifts every sustain pedal the output holds down.
    void release_pedals_locked();
    // Stops playing, silencing what sounds, and lifts the pedals in any state.
    void quiet_locked();

    MidiSink& sink_;
    Clock& clock_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::thread worker_;
    bool quit_ = false;

    Sequence sequence_;
    std::size_t next_ = 0;       // next event to play
    micros paused_at_{0};        // the position while not playing
    Clock::time_point anchor_{}; // while playing: when the position was anchor_position_
    micros anchor_position_{0};
    bool playing_ = false;
    bool at_end_ = false;
    bool resend_state_ = false; // the output lacks the pedals or the state: playing sends the state again
    double gain_ = 1.0;
    std::array<bool, 16> muted_{};
    std::array<bool, 16> used_{}; // channels the sequence has events on
    std::array<ChannelState, 16> channels_;
    std::array<std::array<std::uint8_t, 128>, 16> sounding_{}; // notes on, by channel and key
    std::array<bool, 16> pedal_down_{};                        // the sustain pedal as last sent, by channel
};

} // namespace nw::smf
