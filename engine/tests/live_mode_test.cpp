// Live mode: the newest-window reading of the live input, the live MIDI
// output's set-up and commands, and whole live runs of the engine program with
// the WAV-backed fake input and the recording fake MIDI output.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "config.h"
#include "driver.h"
#include "end_of_pass.h"
#include "engine_runner.h"
#include "engine_state.h"
#include "live_input.h"
#include "midiout/recording.h"
#include "nw_clock.h"
#include "request_writer.h"
#include "status_file.h"
#include "wav_writer.h"

namespace nw::engine {
namespace {

using namespace nw::testsupport;
using Clock = std::chrono::steady_clock;
using midiout::RecordedCall;

constexpr const char* kFakeInput = "NOTEWRIGHTER_FAKE_AUDIO_INPUT";
constexpr const char* kFakeMidi = "NOTEWRIGHTER_FAKE_MIDI_OUT";

std::vector<std::vector<std::uint8_t>> short_messages(const std::vector<RecordedCall>& calls) {
    std::vector<std::vector<std::uint8_t>> messages;
    for (const auto& call : calls)
        if (call.kind == "short") messages.push_back(call.bytes);
    return messages;
}

class LiveTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* name : {kFakeInput, kFakeMidi, "NOTEWRIGHTER_FAKE_AUDIO_INPUT_FAIL",
                                 "NOTEWRIGHTER_FAKE_MIDI_OUT_FAIL", "NOTEWRIGHTER_FAKE_MIDI_OUT_DEVICES"})
            unsetenv(name);
        setenv(kFakeMidi, midi_log().c_str(), 1);
        cfg = Config{};
        current_side = 0;
    }
    void TearDown() override {
        reset_live_state();
        set_live_input_clock(nw::system_clock());
        sample_window = {};
    }

    std::string midi_log() const { return folder_.file("midi.log"); }
    std::vector<RecordedCall> recorded() const { return midiout::read_recording(midi_log()); }

    TempFolder folder_;
    // Outlives every capture a test opens on it (TearDown closes them).
    nw::FakeClock input_clock_;
};

// ---- The newest window ----------------------------------------------------------

// An input whose (left) sample is 1 + the frame number and whose right sample
// is its negative, so every stored sample names its frame and side.
std::string write_ramp_wav(const TempFolder& folder, int channels) {
    Signal left, right;
    for (int f = 0; f < 30000; ++f) {
        left.push_back((1 + f) / 32767.0);
        right.push_back(-(1 + f) / 32767.0);
    }
    const std::string path = folder.file("ramp.wav");
    write_wav(path, channels == 2 ? std::vector<Signal>{left, right} : std::vector<Signal>{left});
    return path;
}

TEST_F(LiveTest, SplitStereoSidesReadTheSameWholeFrames) {
    setenv(kFakeInput, write_ramp_wav(folder_, 2).c_str(), 1);
    cfg.side_count = 2;
    cfg.Filter = 0;
    cfg.window_samples = 300;
    sample_window.assign(310, 7);
    ASSERT_EQ(open_live_input(0), 0);

    current_side = 0;
    const int left_peak = read_live_frame();
    const std::vector<std::int32_t> left(sample_window.begin() + 1, sample_window.begin() + 301);
    current_side = 1;
    const int right_peak = read_live_frame();

    // From position window_samples down, oldest frame first; the peak is the newest frame's.
    const int oldest = left[299];
    EXPECT_EQ(left_peak, oldest + 299);
    EXPECT_EQ(right_peak, left_peak);
    for (int i = 0; i < 300; ++i) {
        ASSERT_EQ(left[static_cast<std::size_t>(299 - i)], oldest + i) << i;
        ASSERT_EQ(sample_window[static_cast<std::size_t>(300 - i)], -(oldest + i)) << i;
    }
}

TEST_F(LiveTest, WindowStartsAtTheFirstSampleAndWaitsForNewInput) {
    setenv(kFakeInput, write_ramp_wav(folder_, 1).c_str(), 1);
    cfg.side_count = 1;
    cfg.Filter = -1;
    cfg.window_samples = 20000;
    sample_window.assign(20010, 7);
    ASSERT_EQ(open_live_input(0), 0);

    // The first block comes before 20000 samples exist: it holds samples from
    // the first one on, in time order, and nothing after them.
    const int first_peak = read_live_frame();
    int count = 0;
    while (count < 20000 && sample_window[static_cast<std::size_t>(count + 1)] != 0)
        ++count;
    ASSERT_GE(count, 441);
    ASSERT_LT(count, 20000);
    for (int k = 1; k <= count; ++k)
        ASSERT_EQ(sample_window[static_cast<std::size_t>(k)], k) << k;
    for (int k = count + 1; k <= 20000; ++k)
        ASSERT_EQ(sample_window[static_cast<std::size_t>(k)], 0) << k;
    EXPECT_EQ(first_peak, count);

    // The next block waits for about 10 ms of new input.
    const int second_peak = read_live_frame();
    EXPECT_GE(second_peak - first_peak, 441);
}

TEST_F(LiveTest, MissingInputDeviceGivesItsCode) {
    setenv(kFakeInput, folder_.file("missing.wav").c_str(), 1);
    EXPECT_EQ(open_live_input(0), 6);
    setenv(kFakeInput, write_ramp_wav(folder_, 1).c_str(), 1);
    EXPECT_EQ(open_live_input(3), 2);
    setenv("NOTEWRIGHTER_FAKE_AUDIO_INPUT_FAIL", "4", 1);
    EXPECT_EQ(open_live_input(0), 4);
    // Whatever a device says, the detail stays a positive number below 1000.
    setenv("NOTEWRIGHTER_FAKE_AUDIO_INPUT_FAIL", "-3", 1);
    EXPECT_EQ(open_live_input(0), 1);
    setenv("NOTEWRIGHTER_FAKE_AUDIO_INPUT_FAIL", "5000", 1);
    EXPECT_EQ(open_live_input(0), 1);
}

TEST_F(LiveTest, InputLostDuringTheRunEndsItWithTheDevicesCodeAndSilencesTheOutput) {
    const struct {
        const char* how;
        bool stall;
    } cases[] = {{"fail:0.05", false}, {"stall:0.05", true}};
    for (const auto& c : cases) {
        std::filesystem::remove(midi_log());
        nw::testsupport::prepare_engine_run(folder_.file("status.txt"));
        cfg.live_mode = 1;
        cfg.side_count = 1;
        cfg.Filter = -1;
        cfg.window_samples = 300;
        cfg.MidiDevice = 0;
        sample_window.assign(310, 0);
        setenv(kFakeInput, write_ramp_wav(folder_, 1).c_str(), 1);
        setenv("NOTEWRIGHTER_FAKE_AUDIO_INPUT_FAIL", c.how, 1);
        nw::FakeClock& clock = input_clock_;
        set_live_input_clock(clock);
        ASSERT_EQ(open_live_midi_output(), 0);
        ASSERT_EQ(open_live_input(0), 0);

        std::optional<nw::testsupport::PassEnded> ended;
        const auto read = [&] {
            try {
                return read_live_frame();
            } catch (const nw::testsupport::PassEnded& end) {
                ended = end;
                return -1;
            }
        };
        // The ramp's newest sample names its frame: 2205 is the last frame before the break.
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        int peak = 0;
        while (!ended && peak != 2205 && Clock::now() < deadline)
            peak = read();
        if (c.stall) {
            ASSERT_EQ(peak, 2205) << c.how;
            ASSERT_FALSE(ended) << c.how;
            // Blocks without input are quiet blocks until the stall limit has passed.
            clock.advance(std::chrono::milliseconds(1999));
            EXPECT_EQ(read(), 0) << c.how;
            ASSERT_FALSE(ended) << c.how;
            clock.advance(std::chrono::milliseconds(1));
            read();
        } else {
            while (!ended && Clock::now() < deadline)
                read();
        }
        ASSERT_TRUE(ended) << c.how;
        EXPECT_EQ(ended->code, 11) << c.how;
        EXPECT_EQ(ended->detail, 6) << c.how;
        StatusFields fields;
        parse_status_line(read_text_file(folder_.file("status.txt")), fields);
        EXPECT_NEAR(fields.progress, -11.006, 1e-6) << c.how;
        // The output was silenced and let go before the run ended.
        const auto calls = recorded();
        ASSERT_GE(calls.size(), 2u) << c.how;
        EXPECT_EQ(calls[calls.size() - 2].kind, "reset") << c.how;
        EXPECT_EQ(calls.back().kind, "close") << c.how;
        unsetenv("NOTEWRIGHTER_FAKE_AUDIO_INPUT_FAIL");
        reset_live_state();
        set_live_input_clock(nw::system_clock());
    }
}

// ---- Live MIDI output --------------------------------------------------------------

void set_tracks(std::initializer_list<std::array<int, 4>> tracks) { // index, channel (0-based), patch, side
    cfg.active_count = 0;
    for (const auto& t : tracks) {
        const auto n = static_cast<std::size_t>(t[0]);
        cfg.active_list[static_cast<std::size_t>(cfg.active_count++)] = t[0];
        cfg.Active[n] = 1;
        cfg.Channel[n] = t[1];
        cfg.Patch[n] = t[2];
        cfg.Track[n] = t[3];
    }
}

TEST_F(LiveTest, SetUpSendsProgramAndPanToEveryUnmutedTrack) {
    cfg.MidiDevice = -1;
    cfg.side_count = 2;
    set_tracks({{0, 0, 24, 0}, {1, -1, 40, 1}, {2, 3, 73, 1}, {15, 9, 12, 0}});
    ASSERT_EQ(open_live_midi_output(), 0);
    close_live_midi_output();
    close_live_midi_output();

    const auto calls = recorded();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front().kind, "open");
    EXPECT_EQ(calls.front().device, 0);
    const std::vector<std::vector<std::uint8_t>> expected = {
        {0xC0, 24}, {0xB0, 10, 0},   // left
        {0xC3, 73}, {0xB3, 10, 127}, // right
        {0xC9, 0},  {0xB9, 10, 0},   // the drum part takes program 0
    };
    EXPECT_EQ(short_messages(calls), expected); // the muted track got nothing
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[calls.size() - 2].kind, "reset");
    EXPECT_EQ(calls.back().kind, "close");
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const auto& c) { return c.kind == "close"; }), 1);
}

TEST_F(LiveTest, WithoutSplitEveryPanIsCentred) {
    cfg.side_count = 1;
    set_tracks({{0, 2, 5, 1}});
    ASSERT_EQ(open_live_midi_output(), 0);
    close_live_midi_output();
    const std::vector<std::vector<std::uint8_t>> expected = {{0xC2, 5}, {0xB2, 10, 64}};
    EXPECT_EQ(short_messages(recorded()), expected);
}

TEST_F(LiveTest, MidiOutputOpenFailuresGiveTheirCodes) {
    cfg.MidiDevice = 2; // the recording fake has devices 0 and 1
    EXPECT_EQ(open_live_midi_output(), 2);
    cfg.MidiDevice = 1;
    setenv("NOTEWRIGHTER_FAKE_MIDI_OUT_FAIL", "4", 1);
    EXPECT_EQ(open_live_midi_output(), 4);
    EXPECT_TRUE(recorded().empty());
}

std::FILE* command_file(const TempFolder& folder, const std::string& rest) {
    const std::string path = folder.file("command.txt");
    write_text_file(path, rest);
    return std::fopen(path.c_str(), "r");
}

TEST_F(LiveTest, PatchCommandChangesTheFirstUnmutedTrack) {
    const struct {
        int channel;
        std::string rest;
        std::vector<std::vector<std::uint8_t>> sent;
        int patch_after;
    } cases[] = {
        {4, " 33", {{0xC4, 33}}, 33},
        {9, " 33", {{0xC9, 0}}, 33}, // the drum part keeps program 0
        {4, " -1", {}, 7},           // no program number: nothing changes
        {4, " 128", {}, 7},
        {4, "", {}, 7},
        {-1, " 33", {}, 33}, // a muted track sends nothing
    };
    for (const auto& c : cases) {
        std::filesystem::remove(midi_log());
        cfg = Config{};
        set_tracks({{1, c.channel, 7, 0}});
        cfg.live_patch_track = 1;
        ASSERT_EQ(open_live_midi_output(), 0);
        std::FILE* file = command_file(folder_, c.rest);
        apply_live_command(3, file);
        std::fclose(file);
        EXPECT_EQ(cfg.Patch[1], c.patch_after) << c.channel << " '" << c.rest << "'";
        const auto messages = short_messages(recorded());
        const std::size_t setup = c.channel >= 0 ? 2 : 0;
        ASSERT_GE(messages.size(), setup);
        EXPECT_EQ(std::vector(messages.begin() + static_cast<std::ptrdiff_t>(setup), messages.end()), c.sent)
            << c.channel << " '" << c.rest << "'";
        close_live_midi_output();
    }
}

// ---- Whole live runs -----------------------------------------------------------------

// Starts the engine on a live request and steers it as the live window does.
class LiveRun {
  public:
    LiveRun(const TempFolder& folder, const RequestWriter& request) : folder_(folder) {
        request.write(folder.file("live.npr"));
        run_ = std::async(std::launch::async,
                          [this] { return run_engine(folder_, folder_.file("live.npr"), 60); });
    }
    ~LiveRun() {
        if (run_.valid()) {
            write_text_file(folder_.file("command.txt"), "1");
            run_.wait();
        }
    }

    StatusFields status() const {
        StatusFields fields;
        fields.progress = -99999;
        parse_status_line(read_text_file(folder_.file("status.txt")), fields);
        return fields;
    }
    bool ended() const { return run_.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }

    // Waits until the condition holds or the run ends; false after 20 seconds.
    template <typename Condition> bool wait_for(Condition condition) const {
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        while (Clock::now() < deadline) {
            if (condition()) return true;
            if (ended()) return condition();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // Writes a command and waits until the engine has taken it.
    bool command(const std::string& text) {
        const std::string path = folder_.file("command.txt");
        write_text_file(path, text);
        return wait_for([&] { return !std::filesystem::exists(path); });
    }

    EngineRun finish() { return run_.get(); }

  private:
    const TempFolder& folder_;
    std::future<EngineRun> run_;
};

// Silence before a live melody. The fake input plays from the moment the engine
// opens it, and the engine only hears what comes after its set-up: on a loaded
// two-core machine that set-up has taken well over a second.
constexpr double kSetUpLead = 3.0;

std::vector<int> note_ons(const std::vector<RecordedCall>& calls) {
    std::vector<int> notes;
    for (const auto& m : short_messages(calls))
        if (m.size() == 3 && (m[0] & 0xF0) == 0x90 && m[2] > 0) notes.push_back(m[1]);
    return notes;
}

TEST_F(LiveTest, LiveRunPlaysTheMelodyAndObeysItsCommands) {
    // C E G C, then a long E the threshold command silences while it sounds.
    const int rate = 44100;
    const double lead = kSetUpLead;
    Signal input = silence(lead, rate);
    for (int note : {60, 64, 67, 72}) {
        input = concat(input, sine(note_frequency(note), 0.45, rate, 0.4));
        input = concat(input, silence(0.25, rate));
    }
    const double held_start = lead + 4 * 0.7;
    input = concat(input, sine(note_frequency(76), 4.0, rate, 0.4));
    input = concat(input, silence(0.5, rate));
    write_wav(folder_.file("melody.wav"), {input});
    setenv(kFakeInput, folder_.file("melody.wav").c_str(), 1);

    LiveRun run(folder_, RequestWriter::live());
    // The input level arrives in the status file while the melody plays.
    ASSERT_TRUE(run.wait_for([&] { return run.status().progress > 10000; }));
    EXPECT_LE(run.status().progress, 32768);

    ASSERT_TRUE(run.wait_for([&] {
        const auto notes = note_ons(recorded());
        return std::find(notes.begin(), notes.end(), 76) != notes.end();
    }));
    const double opened = recorded().front().seconds;
    ASSERT_TRUE(run.command("2"));
    ASSERT_TRUE(run.command("3 41"));
    ASSERT_TRUE(run.command("1"));
    const EngineRun result = run.finish();
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.status_line.substr(0, 7), "-1.000 ");

    const auto calls = recorded();
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(calls.front().kind, "open");
    EXPECT_EQ(calls[calls.size() - 2].kind, "reset");
    EXPECT_EQ(calls.back().kind, "close");

    // Every note of the melody, in order, each once.
    EXPECT_EQ(note_ons(calls), (std::vector<int>{60, 64, 67, 72, 76}));

    // The threshold command (twice the level of the held note) ends the held
    // note long before its sound ends.
    const auto off76 = std::find_if(calls.begin(), calls.end(), [](const RecordedCall& c) {
        return c.kind == "short" && c.bytes.size() == 3 && c.bytes[1] == 76 &&
               ((c.bytes[0] & 0xF0) == 0x80 || ((c.bytes[0] & 0xF0) == 0x90 && c.bytes[2] == 0));
    });
    ASSERT_NE(off76, calls.end());
    EXPECT_LT(off76->seconds - opened, held_start + 4.0 - 1.0);

    // The patch command's program change follows the notes.
    const auto messages = short_messages(calls);
    EXPECT_EQ(messages.front(), (std::vector<std::uint8_t>{0xC0, 0}));
    EXPECT_NE(std::find(messages.begin(), messages.end(), std::vector<std::uint8_t>{0xC0, 41}),
              messages.end());
}

// Plays `input` through a live run of `request` until `notes` notes have
// sounded and the input is quiet again; the notes played, in order.
std::vector<int> play_live(const TempFolder& folder, const Signal& input, const RequestWriter& request,
                           std::size_t notes, const std::string& midi_log) {
    const std::string wav = folder.file("live-input.wav");
    write_wav(wav, {input});
    setenv(kFakeInput, wav.c_str(), 1);
    const auto played = [&] { return note_ons(midiout::read_recording(midi_log)); };
    LiveRun run(folder, request);
    EXPECT_TRUE(run.wait_for([&] { return run.status().progress > 10000; }));
    run.wait_for([&] { return played().size() >= notes && run.status().progress == 0; });
    EXPECT_TRUE(run.command("1"));
    const EngineRun result = run.finish();
    EXPECT_EQ(result.exit_code, 0) << result.err;
    return played();
}

// Monophonic live input analyses from 19 semitones above the lowest note up;
// a note in that bank must not be taken for a lower note whose harmonics it
// shares, and a harmonic-rich note below the bank is still found.
TEST_F(LiveTest, MonophonicLiveRunPlaysTheNotesAboveAndBelowTheAnalysedRange) {
    const int rate = 44100;
    const struct {
        int key_min;
        std::vector<std::pair<int, bool>> melody; // key, with harmonics 2 to 4 (else a sine)
    } cases[] = {
        {41, {{60, false}, {64, false}, {60, true}, {45, true}}},
        {48, {{67, false}, {72, false}, {76, false}}}, // the bank starts at 67
    };
    for (const auto& c : cases) {
        std::filesystem::remove(midi_log());
        Signal input = silence(kSetUpLead, rate);
        std::vector<int> expected;
        for (const auto& [key, rich] : c.melody) {
            const double frequency = note_frequency(key);
            const Signal tone =
                rich ? chord({frequency, 2 * frequency, 3 * frequency, 4 * frequency}, 0.45, rate, 0.6)
                     : sine(frequency, 0.45, rate, 0.4);
            input = concat(input, tone);
            input = concat(input, silence(0.25, rate));
            expected.push_back(key);
        }
        input = concat(input, silence(0.5, rate));
        EXPECT_EQ(play_live(folder_, input,
                            RequestWriter::live().set("PitchMode", 1).set("KeyMin", c.key_min),
                            expected.size(), midi_log()),
                  expected)
            << "KeyMin " << c.key_min;
    }
}

// A tone whose level rises linearly over `attack` seconds and falls over the
// last 10 ms.
Signal attacked_tone(int key, double seconds, double attack, int rate) {
    Signal tone = sine(note_frequency(key), seconds, rate, 0.4);
    const double release = 0.01;
    for (std::size_t i = 0; i < tone.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        tone[i] *= std::min({1.0, t / attack, (seconds - t) / release});
    }
    return tone;
}

// Rising and falling intervals from a semitone to a fifth, with slow and fast
// attacks, one instrument at a time: every note is played on its own key,
// once, on every run, as a file conversion of the same input finds them.
TEST_F(LiveTest, LiveIntervalsArePlayedOnTheirOwnKeys) {
    const int rate = 44100;
    const std::vector<int> melody = {60, 61, 63, 66, 70, 75, 74, 72, 69, 65, 60};
    const struct {
        int pitch_mode;
        double attack;
    } cases[] = {{1, 0.005}, {1, 0.08}, {3, 0.005}, {3, 0.08}};
    for (const auto& c : cases) {
        std::filesystem::remove(midi_log());
        Signal input = silence(kSetUpLead, rate);
        for (int key : melody) {
            input = concat(input, attacked_tone(key, 0.4, c.attack, rate));
            input = concat(input, silence(0.15, rate));
        }
        input = concat(input, silence(0.5, rate));
        EXPECT_EQ(play_live(folder_, input,
                            RequestWriter::live().set("PitchMode", c.pitch_mode).set("KeyMin", 41),
                            melody.size(), midi_log()),
                  melody)
            << "PitchMode " << c.pitch_mode << ", attack " << c.attack;
    }
}

// A rising scale of tones with harmonics 2, 3 and 4 at every PitchMode,
// played with fast attacks and then again with slow ones, in real time: each
// note once, on its own key, and no octave or twelfth of one.
TEST_F(LiveTest, LiveTonesWithHarmonicsArePlayedWithoutTheirHarmonics) {
    const int rate = 44100;
    const std::vector<int> scale = {60, 62, 64, 65, 67, 69, 71, 72};
    Signal input = silence(kSetUpLead, rate);
    std::vector<int> expected;
    for (const double attack : {0.005, 0.08}) {
        for (const int key : scale) {
            input = concat(input, instrument_tone({key}, 0.45, attack, rate));
            input = concat(input, silence(0.05, rate));
            expected.push_back(key);
        }
        input = concat(input, silence(0.5, rate));
    }
    for (const int pitch_mode : {1, 2, 3, 4}) {
        std::filesystem::remove(midi_log());
        EXPECT_EQ(play_live(folder_, input, RequestWriter::live().set("PitchMode", pitch_mode),
                            expected.size(), midi_log()),
                  expected)
            << "PitchMode " << pitch_mode;
    }
}

TEST_F(LiveTest, DrumPartTakesProgramZeroOnChannelTen) {
    write_wav(folder_.file("quiet.wav"), {silence(0.2, 44100)});
    setenv(kFakeInput, folder_.file("quiet.wav").c_str(), 1);
    LiveRun run(folder_, RequestWriter::live().set("PitchMode", 0).set("MidiChan", 10).set("MidiPat", 38));
    ASSERT_TRUE(run.wait_for([&] { return !recorded().empty() && run.status().progress == 0; }));
    ASSERT_TRUE(run.command("3 5"));
    ASSERT_TRUE(run.command("1"));
    const EngineRun result = run.finish();
    EXPECT_EQ(result.status_line.substr(0, 7), "-1.000 ");
    const auto messages = short_messages(recorded());
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages[0], (std::vector<std::uint8_t>{0xC9, 0}));
    EXPECT_EQ(messages[1], (std::vector<std::uint8_t>{0xB9, 10, 64}));
    EXPECT_EQ(messages.back(), (std::vector<std::uint8_t>{0xC9, 0}));
}

TEST_F(LiveTest, DevicesThatCannotBeOpenedEndTheRunWithTheirCode) {
    write_wav(folder_.file("quiet.wav"), {silence(0.2, 44100)});
    const struct {
        int audio_device;
        int midi_device;
        const char* input;
        const char* report;
    } cases[] = {
        {5, 0, "quiet.wav", "-11.002 "},   // no such input
        {0, 7, "quiet.wav", "-10.002 "},   // no such MIDI output
        {0, 0, "missing.wav", "-11.006 "}, // the input cannot be reached
    };
    for (const auto& c : cases) {
        std::filesystem::remove(midi_log());
        setenv(kFakeInput, folder_.file(c.input).c_str(), 1);
        RequestWriter::live()
            .set("AudioDevice", c.audio_device)
            .set("MidiDevice", c.midi_device)
            .write(folder_.file("r.npr"));
        const EngineRun result = run_engine(folder_, folder_.file("r.npr"), 30);
        EXPECT_EQ(result.exit_code, 0) << result.err;
        EXPECT_EQ(result.status_line.substr(0, 8), c.report) << result.status_line;
        EXPECT_TRUE(recorded().empty()) << c.report; // nothing was opened or played
    }
}

} // namespace
} // namespace nw::engine
