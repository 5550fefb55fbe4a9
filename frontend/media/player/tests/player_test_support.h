// Fixtures of the SyncPlayer tests: a recording MIDI sink and a recording
// audio device on the fake clock, a synthetic WAV file and a small MIDI file.
#pragma once

#include "testing/child_and_folder.h"

#include "audio/backend.h"
#include "nw_clock.h"
#include "smf/player.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace player_testing {

using Ms = std::chrono::milliseconds;

struct SentMidi {
    Ms at;
    std::uint32_t message;
    int status() const { return static_cast<int>(message & 0xFF); }
    int data1() const { return static_cast<int>((message >> 8) & 0x7F); }
    int data2() const { return static_cast<int>((message >> 16) & 0x7F); }
};

// Records each message with the clock's time since the sink was made.
class RecordingMidi final : public nw::smf::MidiSink {
  public:
    explicit RecordingMidi(nw::Clock& clock) : clock_(clock), origin_(clock.now()) {}
    void send(std::uint32_t message) override;
    std::vector<SentMidi> Sent() const;
    // Waits (real time, generously) until at least `count` messages have come.
    bool WaitFor(std::size_t count);
    void Clear();
    // The first note-on (velocity above 0), or -1 ms when none came.
    Ms FirstNoteOn() const;
    // Notes still sounding after every message sent.
    int Hanging() const;

  private:
    nw::Clock& clock_;
    nw::Clock::time_point origin_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<SentMidi> sent_;
};

// An audio device that holds up to `capacity` frames and sounds them only
// when the test says (Sound): what it has sounded is the recorded output.
struct AudioDeviceState {
    nw::Clock* clock = nullptr;
    nw::Clock::time_point origin{};
    std::mutex mutex;
    int channels = 1;
    int rate = 0;
    std::size_t capacity = 4096;
    std::vector<std::int16_t> buffered;
    std::vector<std::int16_t> sounded;
    Ms firstWrite{-1};
    int opens = 0;
    // Sounds up to `frames` buffered frames; returns how many.
    std::size_t Sound(std::size_t frames);
    // Waits (real time) until the device holds at least `frames` frames.
    bool WaitBuffered(std::size_t frames);
};

class RecordingAudio {
  public:
    explicit RecordingAudio(nw::Clock& clock);
    // The opener to give the player.
    std::function<std::unique_ptr<nw::audio::PlaybackSink>(int, int, int&, std::string&)> Opener();
    AudioDeviceState& Device() { return *state_; }

  private:
    std::shared_ptr<AudioDeviceState> state_;
};

// A mono 16-bit WAV file whose sample n is a ramp value unique in the file.
std::vector<std::int16_t> WriteRampWav(const std::string& path, int rate, std::size_t frames);
// A two-track MIDI file, 120 BPM, 480 ticks a beat: track 1 sets program 5 on
// channel 0 and plays four quarter notes (60, 62, 64, 65); track 2 sets
// program 40 on channel 1 and holds note 48 for the four beats.
void WriteSmallMidi(const std::string& path);
// A 16-bit WAV file of a plucked string (a few harmonics of `pitch` that die
// away, struck every half second), written a block at a time however long.
bool WritePluckedWav(const std::string& path, int rate, int channels, std::uint64_t frames,
                     double pitch = 220);

using nw::testing::FolderWatch;
using nw::testing::InChild;

} // namespace player_testing
