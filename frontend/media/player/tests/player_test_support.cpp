/*
 * Backs the player tests with recorders on the test's clock and with writers of small input files.
 * MIDI messages are stamped and listed as they arrive, and tests read copies of that list. Audio
 * takes a longer path: the opener hands the player a DeviceSink, which appends frames to a shared
 * state's buffered samples up to its capacity, and they stay there until a test calls Sound, which
 * moves them to the sounded record. A test must therefore keep sounding frames for a long
 * recording to go on. The waits run in real time, since the writing side works beside the test.
 */
#include "player_test_support.h"

#include "decoders/pcm_wav_writer.h"
#include "smf/tests/smf_fixture.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace player_testing {

void RecordingMidi::send(std::uint32_t message) {
    // Stamping and appending happen under one lock, so the list keeps the order in which messages
    // were stamped.
    std::lock_guard lock(mutex_);
    sent_.push_back({std::chrono::duration_cast<Ms>(clock_.now() - origin_), message});
    changed_.notify_all();
}

bool RecordingMidi::WaitFor(std::size_t count) {
    // The condition is looked at before any waiting, so messages already listed count. The 30
    // seconds are real time, not the recorder's clock; running out gives false. Clear starts the
    // count from 0 again.
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return sent_.size() >= count; });
}

std::vector<SentMidi> RecordingMidi::Sent() const {
    std::lock_guard lock(mutex_);
    return sent_;
}

void RecordingMidi::Clear() {
    std::lock_guard lock(mutex_);
    sent_.clear();
}

Ms RecordingMidi::FirstNoteOn() const {
    // Sent returns a copy, so the loop runs without the lock while further messages may arrive.
    for (const SentMidi& s : Sent())
        if ((s.status() & 0xF0) == 0x90 && s.data2() > 0) return s.at;
    return Ms(-1);
}

int RecordingMidi::Hanging() const {
    // Holds 1 or 0 for each channel and key, not a tally, so a note struck twice is ended by one
    // release. Note-ons for key 60 on channel 0 and key 48 on channel 1, then controller 123 on
    // channel 0, give 1.
    std::map<std::pair<int, int>, int> on;
    for (const SentMidi& s : Sent()) {
        const int kind = s.status() & 0xF0;
        const int channel = s.status() & 0x0F;
        // Velocity 0 in a note-on means release, so only a positive velocity marks the key; a 0x90
        // that reaches the next branch has velocity 0.
        if (kind == 0x90 && s.data2() > 0)
            on[{channel, s.data1()}] = 1;
        else if (kind == 0x80 || kind == 0x90)
            on[{channel, s.data1()}] = 0;
        else if (kind == 0xB0 && (s.data1() == 123 || s.data1() == 120))
            for (auto& [key, count] : on)
                if (key.first == channel) count = 0;
    }
    int hanging = 0;
    for (const auto& [key, count] : on)
        hanging += count;
    return hanging;
}

std::size_t AudioDeviceState::Sound(std::size_t frames) {
    std::lock_guard lock(mutex);
    // The vectors hold interleaved samples while callers count frames. With 2 channels, 10
    // buffered samples and 8 frames asked for, n is 5 and 10 samples move. An empty device gives
    // 0, which the tests take as the sign to sleep briefly.
    const std::size_t n = std::min(frames, buffered.size() / static_cast<std::size_t>(channels));
    const auto samples = static_cast<std::ptrdiff_t>(n * static_cast<std::size_t>(channels));
    sounded.insert(sounded.end(), buffered.begin(), buffered.begin() + samples);
    buffered.erase(buffered.begin(), buffered.begin() + samples);
    return n;
}

bool AudioDeviceState::WaitBuffered(std::size_t frames) {
    // At least five seconds of one-millisecond sleeps, each outside the lock so that the sink can
    // write meanwhile. Asking for more frames than the capacity ends in false, because the sink
    // never fills beyond it.
    for (int i = 0; i < 5000; ++i) {
        {
            std::lock_guard lock(mutex);
            if (buffered.size() / static_cast<std::size_t>(channels) >= frames) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

namespace {

// Shares ownership of the state, so what was recorded can still be read after the player has
// closed its sink.
class DeviceSink final : public nw::audio::PlaybackSink {
  public:
    explicit DeviceSink(std::shared_ptr<AudioDeviceState> state) : state_(std::move(state)) {}
    long write(const std::int16_t* frames, std::size_t count, std::string&) override {
        std::size_t take = 0;
        {
            std::lock_guard lock(state_->mutex);
            const std::size_t held = state_->buffered.size() / static_cast<std::size_t>(state_->channels);
            // Takes what fits: with room for 4096 frames and 4000 held, a write of 1024 takes 96.
            // The inner min keeps the unsigned subtraction from wrapping below zero.
            take = std::min(count, state_->capacity - std::min(held, state_->capacity));
            // Still -1 until a write is accepted; a later write or a new opening does not change
            // it.
            if (take > 0 && state_->firstWrite.count() < 0)
                state_->firstWrite = std::chrono::duration_cast<Ms>(state_->clock->now() - state_->origin);
            state_->buffered.insert(state_->buffered.end(), frames,
                                    frames + take * static_cast<std::size_t>(state_->channels));
        }
        // A full device answers 0 frames, not an error. The pause comes after the lock is
        // released, so Sound can make room, and it slows a caller that tries again at once.
        if (take == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return static_cast<long>(take);
    }
    std::uint64_t delay() override {
        std::lock_guard lock(state_->mutex);
        return state_->buffered.size() / static_cast<std::size_t>(state_->channels);
    }
    void drop() override {
        std::lock_guard lock(state_->mutex);
        // Frames not yet sounded are lost; those already in sounded stay on record.
        state_->buffered.clear();
    }

  private:
    std::shared_ptr<AudioDeviceState> state_;
};

} // namespace

RecordingAudio::RecordingAudio(nw::Clock& clock) : state_(std::make_shared<AudioDeviceState>()) {
    state_->clock = &clock;
    state_->origin = clock.now();
}

std::function<std::unique_ptr<nw::audio::PlaybackSink>(int, int, int&, std::string&)>
RecordingAudio::Opener() {
    // The opener captures the shared state and not this object, so it may be called after the
    // RecordingAudio is gone.
    auto state = state_;
    return [state](int rate, int channels, int&, std::string&) -> std::unique_ptr<nw::audio::PlaybackSink> {
        {
            std::lock_guard lock(state->mutex);
            state->rate = rate;
            state->channels = channels;
            ++state->opens;
            // A new opening starts with an empty device but keeps sounded, so a test that opens
            // several times clears that itself.
            state->buffered.clear();
        }
        return std::make_unique<DeviceSink>(state);
    };
}

std::vector<std::int16_t> WriteRampWav(const std::string& path, int rate, std::size_t frames) {
    std::vector<std::int16_t> samples(frames);
    // Values run from 1 to 30000 and start again, so none is 0 and each fits 16 bits: sample 29999
    // is 30000, sample 30000 is 1.
    for (std::size_t i = 0; i < frames; ++i)
        samples[i] = static_cast<std::int16_t>(i % 30000 + 1);
    nw::decoders::PcmWavWriter writer;
    writer.open(path, rate, 1);
    writer.write(samples.data(), frames);
    writer.close();
    return samples;
}

void WriteSmallMidi(const std::string& path) {
    using nw::smf::testing::Track;
    // Event times are deltas, so each note-on follows the previous note-off at once. Four notes of
    // 480 ticks make 1920, the length of the held note, and at half a second a beat last 2
    // seconds. Four channel messages fall on tick 0: two program changes and two note-ons.
    Track one;
    one.tempo(0, 500000).event(0, {0xC0, 5});
    const int keys[] = {60, 62, 64, 65};
    for (int key : keys)
        one.event(0, {0x90, key, 100}).event(480, {0x80, key, 0});
    one.end();
    Track two;
    two.event(0, {0xC1, 40}).event(0, {0x91, 48, 90}).event(1920, {0x81, 48, 0}).end();
    const auto bytes = nw::smf::testing::smf_file({one, two}, 480);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

bool WritePluckedWav(const std::string& path, int rate, int channels, std::uint64_t frames, double pitch) {
    nw::decoders::PcmWavWriter writer;
    if (!writer.open(path, rate, channels)) return false;
    constexpr std::size_t kBlock = 65536;
    std::vector<std::int16_t> block(kBlock * static_cast<std::size_t>(channels));
    for (std::uint64_t done = 0; done < frames;) {
        // The last block is shorter: 7938000 frames make 121 full blocks and one of 8144.
        const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, frames - done));
        for (std::size_t i = 0; i < count; ++i) {
            // Time is taken from the frame's place in the whole file, so block borders leave no
            // mark; the remainder by 0.5 starts the decay afresh at each stroke.
            const double t = std::fmod(static_cast<double>(done + i) / rate, 0.5);
            for (int c = 0; c < channels; ++c) {
                double v = 0;
                // The four harmonics add up to at most (1 + 1/2 + 1/3 + 1/4) / 1.6, about 1.31, so
                // the factor 16000 stays near 20900 and within 16 bits. Adding c to the phase
                // makes the channels differ.
                for (int h = 1; h <= 4; ++h)
                    v += std::sin(2 * 3.14159265358979 * pitch * h * t + c) * std::exp(-t * 6.0 * h) /
                         (h * 1.6);
                block[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] =
                    static_cast<std::int16_t>(std::lround(v * 16000));
            }
        }
        if (!writer.write(block.data(), count)) return false;
        done += count;
    }
    return writer.close();
}

} // namespace player_testing
