// Live runs of the engine fed block by block: the live input delivers
// exactly the frames each block waits for, so a run is the same on every
// machine however loaded, and the MIDI output keeps what the run played.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "config.h"
#include "driver.h"
#include "engine_runner.h"
#include "engine_state.h"
#include "live_devices.h"
#include "live_input.h"
#include "note_picker.h"
#include "note_tracker.h"
#include "nw_clock.h"
#include "request_writer.h"
#include "wav_writer.h"

namespace nw::engine {
namespace {

using namespace nw::testsupport;

// Live devices whose input arrives exactly as fast as the engine asks for it
// (a live run on a machine that always keeps up) and whose MIDI output keeps
// every message.  The status cadence runs on a clock that the input moves on
// by the frames it delivers; once the input and some silence after it have
// been delivered, a stop command ends the run.
class SteppedLiveRun {
  public:
    SteppedLiveRun(const TempFolder& folder, const Signal& input, double tail_seconds)
        : folder_(folder), input_(input.size()) {
        for (std::size_t i = 0; i < input.size(); ++i)
            input_[i] = static_cast<std::int16_t>(std::lround(std::clamp(input[i], -1.0, 1.0) * 32767));
        end_frame_ = input_.size() + static_cast<std::uint64_t>(tail_seconds * kRate);
    }

    // Runs `request` as a fresh engine process would, until the stop; the
    // short messages it sent.
    std::vector<std::uint32_t> run(const RequestWriter& request) {
        const std::string request_path = folder_.file("stepped.npr");
        request.write(request_path);
        prepare_engine_run(folder_.file("stepped-status.txt"));
        reset_note_picker();
        clear_note_tracker();
        current_ = this;
        status_cadence = StatusCadence(clock_);
        use_live_devices(&devices_);
        int code = -1;
        try {
            run_conversion_pass(request_path);
        } catch (const PassEnded& ended) {
            code = ended.code;
        }
        use_live_devices(nullptr);
        status_cadence = StatusCadence(nw::system_clock());
        current_ = nullptr;
        EXPECT_EQ(code, 1) << "the run ends with the stop command";
        return sent_;
    }

  private:
    static constexpr int kRate = 44100;
    static SteppedLiveRun* current_; // the run the devices' functions reach
    static const LiveDevices devices_;

    std::uint64_t wait_for_frames(std::uint64_t count) {
        if (count > delivered_) {
            clock_.advance(std::chrono::microseconds((count - delivered_) * 1000000 / kRate));
            delivered_ = count;
        }
        if (delivered_ >= end_frame_ && !stopped_) {
            write_text_file(command_path, "1");
            stopped_ = true;
        }
        return delivered_;
    }
    std::size_t copy_newest(std::int16_t* dest, std::size_t count) const {
        const std::uint64_t n = std::min<std::uint64_t>(count, delivered_);
        const std::uint64_t first = delivered_ - n;
        for (std::uint64_t f = 0; f < n; ++f)
            dest[f] = first + f < input_.size() ? input_[static_cast<std::size_t>(first + f)] : 0;
        return static_cast<std::size_t>(n);
    }

    const TempFolder& folder_;
    nw::FakeClock clock_;
    std::vector<std::int16_t> input_;
    std::uint64_t end_frame_ = 0;
    std::uint64_t delivered_ = 0;
    bool stopped_ = false;
    std::vector<std::uint32_t> sent_;
};

SteppedLiveRun* SteppedLiveRun::current_ = nullptr;
const LiveDevices SteppedLiveRun::devices_ = {
    [](int, int channels, double, const nw::Clock&) { return channels == 1 ? live_device_ok : 1; },
    [] {},
    [] { return current_ != nullptr; },
    [] { return 1; },
    [](std::uint64_t count, int) { return current_->wait_for_frames(count); },
    [](std::int16_t* dest, std::size_t count) { return current_->copy_newest(dest, count); },
    [] { return live_device_ok; },
    [](int) { return live_device_ok; },
    [] { return current_ != nullptr; },
    [](std::uint32_t message) {
        current_->sent_.push_back(message);
        return live_device_ok;
    },
    [] { return live_device_ok; },
    [] { return live_device_ok; },
};

std::vector<int> stepped_note_ons(const std::vector<std::uint32_t>& messages) {
    std::vector<int> notes;
    for (const std::uint32_t m : messages)
        if ((m & 0xF0) == 0x90 && ((m >> 16) & 0x7F) != 0) notes.push_back(static_cast<int>((m >> 8) & 0x7F));
    return notes;
}

// A melody or a chord sequence of instrument tones, 0.45 s each and 0.5 s
// apart, after 0.3 s of silence.
struct Piece {
    const char* name;
    std::vector<std::vector<int>> chords; // one key for a melody note
};

Signal play_piece(const Piece& piece, double attack) {
    const int rate = 44100;
    Signal input = silence(0.3, rate);
    for (const std::vector<int>& keys : piece.chords) {
        input = concat(input, instrument_tone(keys, 0.45, attack, rate));
        input = concat(input, silence(0.05, rate));
    }
    return input;
}

// The notes played, chord by chord in the order played (the notes of one
// chord in any order), or what was played instead.
std::string heard_as_played(const std::vector<int>& notes, const Piece& piece) {
    std::string all;
    for (const int n : notes)
        all += " " + std::to_string(n);
    std::size_t at = 0;
    for (const std::vector<int>& keys : piece.chords) {
        if (at + keys.size() > notes.size()) return "too few notes:" + all;
        std::vector<int> chord(notes.begin() + static_cast<std::ptrdiff_t>(at),
                               notes.begin() + static_cast<std::ptrdiff_t>(at + keys.size()));
        std::vector<int> expected = keys;
        std::sort(chord.begin(), chord.end());
        std::sort(expected.begin(), expected.end());
        if (chord != expected) return "heard:" + all;
        at += keys.size();
    }
    return at == notes.size() ? "" : "heard:" + all;
}

// Tones with harmonics at every PitchMode, with fast and slow attacks, in
// melodies and in chords of as many notes as the part has voices: every note
// played sounds once, and nothing else (no octave, twelfth or neighbour of a
// note that has just ended or is just starting).  The input reaches the engine
// block by block, 441 new frames each, as on a machine that keeps up.
TEST(LiveBlockByBlockTest, TonesWithHarmonicsArePlayedAsTheNotesAndChordsPlayed) {
    const std::vector<Piece> pieces = {
        {"rising scale", {{60}, {62}, {64}, {65}, {67}, {69}, {71}, {72}}},
        {"falling scale", {{72}, {71}, {69}, {67}, {65}, {64}, {62}, {60}}},
        {"octaves and twelfths", {{60}, {72}, {67}, {79}, {64}, {76}, {55}, {67}}},
        {"low scale", {{48}, {50}, {52}, {53}, {55}, {57}, {59}, {60}}},
        {"thirds and sixths", {{60, 64}, {62, 65}, {64, 67}, {60, 69}, {65, 72}}},
        {"triads", {{60, 64, 67}, {62, 65, 69}, {57, 60, 64}, {55, 59, 62}, {53, 57, 60}}},
        {"seventh chords", {{60, 64, 67, 71}, {57, 60, 64, 67}, {53, 57, 60, 64}, {55, 59, 62, 65}}},
    };
    TempFolder folder;
    for (const Piece& piece : pieces) {
        std::size_t voices = 1;
        for (const std::vector<int>& keys : piece.chords)
            voices = std::max(voices, keys.size());
        for (const int pitch_mode : {1, 2, 3, 4}) {
            if (static_cast<std::size_t>(pitch_mode) < voices) continue;
            for (const int attack_ms : {5, 80})
                for (const int key_min : {48, 36}) {
                    SteppedLiveRun run(folder, play_piece(piece, attack_ms / 1000.0), 0.5);
                    const std::vector<int> notes = stepped_note_ons(
                        run.run(RequestWriter::live().set("PitchMode", pitch_mode).set("KeyMin", key_min)));
                    EXPECT_EQ(heard_as_played(notes, piece), "")
                        << piece.name << ", PitchMode " << pitch_mode << ", attack " << attack_ms
                        << " ms, KeyMin " << key_min;
                }
        }
    }
}

} // namespace
} // namespace nw::engine
