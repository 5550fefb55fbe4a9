// The engine program as the bridge runs it: arguments, banner, status file,
// stop command, pass plans with their merges; and the block timing.
#include "config.h"
#include "driver.h"
#include "engine_runner.h"
#include "engine_state.h"
#include "midi_reader.h"
#include "nw_clock.h"
#include "request_writer.h"
#include "wav_writer.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "nw_edition.h"

namespace nw::engine {
namespace {

namespace ts = nw::testsupport;
using ts::RequestWriter;

// Everything on a status line after its first number, as it stands before a request has changed
// anything. It begins with a space, so a test puts the number's text in front, "0.000" or
// "-3.008", and compares the whole line.
constexpr const char* start_fields =
    " 128 -1 8 0 120.000000 -1.000000 0.000000 0 0 0 64.000000 440.000000 N/C";

// Ends right after the warning line, so it equals the whole standard output of a run with enough
// arguments, but only the beginning of standard error when the usage text follows it.
std::string banner() {
    return std::string("Notewrighter(R) ") + NW_EDITION_NAME + " MP3 to MIDI Converter\nVersion " +
           NW_VERSION + "\n\nDO NOT RUN THIS PROGRAM DIRECTLY! -- RUN NWTMRS.EXE OR NWCMRS.EXE INSTEAD.\n";
}

// Two seconds of piano-like C major: a melody, then a chord.
constexpr double melody_seconds = 2.0;
// The lengths add up to melody_seconds: four notes of 0.3 s, a chord of 0.6 s and 0.2 s of silence
// make 2.0 s. The drum tests use that constant for the length of their clicks, so change both
// together.
ts::Signal melody(int rate = 44100) {
    ts::Signal s;
    for (int note : {60, 64, 67, 72})
        s = ts::concat(s, ts::plucked_note(ts::note_frequency(note), 0.3, rate, 0.6));
    // Starts empty and takes the three notes by mixing, so they sound at once, whereas the loop
    // above puts its notes one after another.
    ts::Signal chord;
    for (int note : {60, 64, 67})
        chord = ts::mix(chord, ts::plucked_note(ts::note_frequency(note), 0.6, rate, 0.3));
    return ts::concat(ts::concat(s, chord), ts::silence(0.2, rate));
}

class EngineRunTest : public ::testing::Test {
  protected:
    // Must stay the first member: the paths below are initialised from it, and members are
    // initialised in the order of their declaration.
    ts::TempFolder folder;
    std::string wav = folder.file("in.wav");
    std::string midi = folder.file("out.mid");
    std::string request_path = folder.file("request.npr");

    // The key range 48 to 84 leaves room around the melody's notes, 60 to 72. The writer is
    // returned by value, so a test can set further fields without touching another run's request.
    RequestWriter request() const {
        return RequestWriter::basic(wav, midi).set("KeyMin", 48).set("KeyMax", 84);
    }
    // Base for requests with several parts: it drops the Active0 entry of the basic request, and
    // the tests then add their own parts with part(). Without NW_PROGRAM_DIR, ExePath becomes "/";
    // the null check is needed because a std::string must not be built from a null pointer.
    RequestWriter ensemble() const {
        const char* program_dir = std::getenv("NW_PROGRAM_DIR");
        return request()
            .set("Filter", 0)
            .set("ExePath", std::string(program_dir ? program_dir : "") + "/")
            .set("DrumKit", std::string("35,38,42,"))
            .remove("Active0");
    }
    // Writes to the same request path each time, so a test may call it twice in a row; the second
    // request replaces the first.
    ts::EngineRun run(const RequestWriter& r) {
        r.write(request_path);
        return ts::run_engine(folder, request_path);
    }
    static double progress(const ts::EngineRun& run) {
        ts::StatusFields f;
        EXPECT_TRUE(ts::parse_status_line(run.status_line, f)) << run.status_line;
        return f.progress;
    }
    // The output MIDI file, parsed; fails the test when it is not a valid file.
    ts::MidiFile output(const std::string& path) {
        // A parse error is recorded without ending the test, and whatever was parsed is still
        // returned. Callers therefore check the number of tracks, or use at(), before they read a
        // track.
        const ts::MidiParse parse = ts::read_midi_file(path);
        EXPECT_TRUE(parse.ok) << parse.error;
        return parse.file;
    }
    // Nothing of the run's temporary MIDI files is left beside the status file.
    void expect_no_pass_files() {
        for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
            EXPECT_EQ(entry.path().filename().string().find("status.txt~"), std::string::npos)
                << entry.path();
        }
    }
};

TEST_F(EngineRunTest, FewerThanThreeArgumentsGiveTheUsage) {
    // The second argument names a status file, yet none may appear: the argument count is checked
    // before that file is written.
    const ts::EngineRun r = ts::run_engine_with({"request.npr", "status.txt"}, "", folder.path());
    EXPECT_NE(r.exit_code, 0);
    EXPECT_EQ(r.err.substr(0, banner().size()), banner());
    EXPECT_NE(r.err.find("Usage:"), std::string::npos);
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(std::filesystem::exists(folder.file("status.txt")));
}

TEST_F(EngineRunTest, AMissingRequestIsReportedWithTheStartValues) {
    const ts::EngineRun r = ts::run_engine(folder, folder.file("missing.npr"));
    // A failed conversion still exits with 0. The caller learns of it from the negative number
    // that opens the status line.
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, banner());
    EXPECT_EQ(r.status_line, std::string("-3.008") + start_fields);
}

TEST_F(EngineRunTest, TheStartLineIsWrittenBeforeTheRequestIsRead) {
    // The request is a pipe: the engine waits at it with its start status written.
    ASSERT_EQ(mkfifo(request_path.c_str(), 0600), 0);
    // Declared before the thread, whose lambda writes to it by reference. It may be read only
    // after the join.
    ts::EngineRun result;
    std::thread engine([&] { result = ts::run_engine(folder, request_path, 30); });
    const std::string status = folder.file("status.txt");
    // Waits up to 3000 x 2 ms, about 6 s, so an engine that writes no status cannot hang the test
    // here. The line has to be read before the pipe is opened below, because the engine then goes
    // on and replaces it.
    for (int i = 0; i < 3000 && !std::filesystem::exists(status); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const std::string start_line = ts::read_text_file(status);
    {
        // Opening the pipe for writing waits until the engine has it open for reading. The inner
        // block closes it again, which gives the engine the end of file it needs to finish reading
        // the request.
        std::ofstream pipe(request_path);
        pipe << request().text(); // names an audio file that does not exist
    }
    engine.join();
    EXPECT_EQ(start_line, std::string("0.000") + start_fields);
    EXPECT_EQ(result.status_line.substr(0, 7), "-3.015 ");
}

TEST_F(EngineRunTest, AMissingAudioFileIsReported) {
    // No audio is written first, so the path in the request leads nowhere. The seven characters
    // compared include the space after the number, so a longer number cannot match.
    const ts::EngineRun r = run(request());
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.status_line.substr(0, 7), "-3.015 ");
    EXPECT_FALSE(std::filesystem::exists(midi));
}

TEST_F(EngineRunTest, AWavWithoutASampleRateIsRefused) {
    // The header gets a sample rate of 0 and 16 bits while the signal itself holds a second of
    // samples, so the refusal comes from the rate and not from missing audio.
    ts::write_bytes(wav, ts::wav_bytes({ts::silence(1.0, 8000)}, {0, 16}));
    EXPECT_EQ(run(request()).status_line.substr(0, 7), "-4.010 ");
    EXPECT_FALSE(std::filesystem::exists(midi));
}

TEST_F(EngineRunTest, AnOutputThatCannotBeCreatedIsReported) {
    ts::write_wav(wav, {melody()});
    // The audio is valid here, so the run gets past the input checks and fails only at the output
    // path, whose folder does not exist.
    const ts::EngineRun r = run(request().set("MidiFile", folder.file("no-such-folder/out.mid")));
    EXPECT_EQ(r.status_line.substr(0, 7), "-3.006 ");
}

TEST_F(EngineRunTest, AConversionEndsWithCompletionAndAMidiFile) {
    ts::write_wav(wav, {melody()});
    const ts::EngineRun r = run(request().set("ReferencePitch", 442.0));
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.status_line.substr(0, 11), "100000.000 ") << r.status_line;
    // Kept in a variable because the controller list below holds pointers to events, which must
    // not outlive the parsed file.
    const ts::MidiFile file = output(midi);
    ASSERT_EQ(file.tracks.size(), 1u);

    // The tuning set-up: coarse tuning 0, then fine tuning for 442 Hz
    // (+7.85 cents: 8192 + 643 = 69 x 128 + 3).
    const auto controllers = ts::channel_events(file.tracks[0], 0xB0);
    std::vector<std::pair<int, int>> setup;
    for (const ts::MidiEvent* e : controllers) {
        // Pan is skipped only until the first tuning controller has been stored; after that every
        // controller counts, up to the seven that are expected.
        if (setup.empty() && e->data[0] == 10) continue; // the header's pan
        if (setup.size() < 7) setup.emplace_back(e->data[0], e->data[1]);
    }
    // Controllers 101 and 100 select a registered parameter, 2 for coarse and 1 for fine tuning,
    // and 6 and 38 then set its high and low seven bits. The order matters, since a value goes to
    // the parameter selected last. 64 is the centre, no shift in semitones.
    const std::vector<std::pair<int, int>> expected = {{101, 0}, {100, 2}, {6, 64}, {101, 0},
                                                       {100, 1}, {6, 69},  {38, 3}};
    EXPECT_EQ(setup, expected);
    expect_no_pass_files();
}

TEST_F(EngineRunTest, AStopCommandEndsTheRunWithACompleteFile) {
    ts::write_wav(wav, {melody()});
    // The command is in place before the engine starts, so the stop does not depend on timing. The
    // engine deletes the file once it has taken the command.
    ts::write_text_file(folder.file("command.txt"), "1");
    const ts::EngineRun r = run(request());
    EXPECT_EQ(r.status_line.substr(0, 7), "-1.000 ");
    output(midi);
    EXPECT_FALSE(std::filesystem::exists(folder.file("command.txt")));
}

TEST_F(EngineRunTest, ACommandFileWithoutANumberIsDeletedWithoutEffect) {
    ts::write_wav(wav, {melody()});
    ts::write_text_file(folder.file("command.txt"), "stop");
    const ts::EngineRun r = run(request());
    EXPECT_EQ(r.status_line.substr(0, 11), "100000.000 ");
    EXPECT_FALSE(std::filesystem::exists(folder.file("command.txt")));
}

TEST_F(EngineRunTest, ADrumPartBesideAnotherConvertsInTwoPassesAndOneFile) {
    ts::write_wav(wav, {ts::mix(melody(), ts::clicks(0.5, melody_seconds, 44100, 0.5))});
    RequestWriter r = ensemble().set("PitchMode", 4).set("KeyMin", 48).set("KeyMax", 84);
    r.part(0, 1, 0, 0, 3).part(1, 10, 0, 0, 1);
    const ts::EngineRun result = run(r);
    EXPECT_EQ(result.status_line.substr(0, 11), "100000.000 ") << result.status_line;
    output(midi);
    expect_no_pass_files();
}

TEST_F(EngineRunTest, StereoRemovalWithADrumPartRunsThreePasses) {
    const ts::Signal left = melody();
    // Both sides carry the same melody and only the right one has clicks, so the clicks are the
    // whole difference between the channels.
    const ts::Signal right = ts::mix(melody(), ts::clicks(0.5, melody_seconds, 44100, 0.4));
    ts::write_wav(wav, {left, right});
    RequestWriter r = ensemble().set("PitchMode", 4).set("KeyMin", 48).set("KeyMax", 84).set("StereoMode", 3);
    r.part(0, 1, 0, 0, 3).part(1, 10, 0, 0, 1);
    const ts::EngineRun result = run(r);
    EXPECT_EQ(result.status_line.substr(0, 11), "100000.000 ") << result.status_line;
    output(midi);
    expect_no_pass_files();
}

TEST_F(EngineRunTest, AMasterFileIsMergedIntoTheOutput) {
    ts::write_wav(wav, {melody()});
    const std::string master = folder.file("master.mid");
    ASSERT_EQ(run(request().set("MidiFile", master)).status_line.substr(0, 11), "100000.000 ");
    // Counted from the first run rather than written as a number, so the test holds when note
    // detection changes. The second run converts the same audio with the same settings and finds
    // the same notes, hence exactly twice as many after the merge.
    const std::size_t master_notes = ts::note_events(output(master).tracks.at(0)).size();

    const ts::EngineRun r = run(request().set("MasterFile", master));
    EXPECT_EQ(r.status_line.substr(0, 11), "100000.000 ") << r.status_line;
    const ts::MidiFile merged = output(midi);
    ASSERT_EQ(merged.tracks.size(), 1u);
    EXPECT_EQ(ts::note_events(merged.tracks[0]).size(), 2 * master_notes);
    // The master belongs to the user and has to survive the merge, unlike the temporary files of
    // the passes.
    EXPECT_TRUE(std::filesystem::exists(master));
    expect_no_pass_files();
}

TEST_F(EngineRunTest, AFineGridUnderALongLowWindow) {
    // Low notes hold for many short blocks: the end of the pass flushes more
    // silent blocks than the chord buffer holds.
    ts::write_wav(wav, {ts::concat(ts::plucked_note(ts::note_frequency(24), 0.6, 44100, 0.6),
                                   ts::silence(0.1, 44100))});
    const ts::EngineRun r = run(request()
                                    .set("KeyMin", 21)
                                    .set("KeyMax", 60)
                                    .set("Resolution", 7)
                                    .set("Sensitivity", 3)
                                    .set("ChordRes", 1));
    EXPECT_EQ(r.status_line.substr(0, 11), "100000.000 ") << r.status_line;
    output(midi);
}

// ---- Block timing ------------------------------------------------------------

class BlockTimingTest : public ::testing::Test {
  protected:
    ts::TempFolder folder;
    void SetUp() override {
        // Comes first, so that the values below are set on top of the prepared state. They are
        // globals of the engine, which is why TearDown prepares again for the next test.
        ts::prepare_engine_run(folder.file("status.txt"));
        cfg.sample_rate = 44100;
        // 5512.5 samples are 125 ms at 44100 Hz. The half sample shows whether positions are kept
        // as fractions: three hops make 16537.5.
        cfg.hop_samples = 5512.5;
        block_taps.assign(16, 0);
        block_index = 0;
    }
    void TearDown() override { ts::prepare_engine_run(folder.file("status.txt")); }
    // The bytes are 16-bit tap lengths in milliseconds, low byte first: F4 01 is 0x01F4, 500. Call
    // this before positions(), which starts the timing; the file is left open for the timing code
    // to read.
    void use_taps(const std::vector<std::uint8_t>& bytes, int whole_steps_per_beat, int beats_per_block = 0) {
        const std::string path = folder.file("taps.tt");
        ts::write_bytes(path, bytes);
        cfg.tap_file = std::fopen(path.c_str(), "rb");
        ASSERT_NE(cfg.tap_file, nullptr);
        cfg.whole_steps_per_beat = whole_steps_per_beat;
        cfg.beats_per_block = beats_per_block;
    }
    // Sample positions after each of n blocks.
    std::vector<double> positions(int n) {
        start_block_timing();
        std::vector<double> p;
        for (int b = 0; b < n; ++b) {
            // The slot is chosen before the time advances, because the block's tap is stored in
            // block_taps at this index. The index wraps as in a ring buffer.
            block_index = b % static_cast<int>(block_taps.size());
            advance_block_time();
            p.push_back(block_sample_position());
        }
        return p;
    }
};

TEST_F(BlockTimingTest, WithoutTapsEveryBlockIsOneHop) {
    const auto p = positions(3);
    EXPECT_DOUBLE_EQ(p[2], 3 * 5512.5);
}

TEST_F(BlockTimingTest, ATapIsSharedByTheBlocksOfItsBeatAndTheEndOfTheTapsFallsBackToHops) {
    use_taps({0xF4, 0x01, 0xE8, 0x03}, 2); // 500 ms, 1000 ms; two blocks a beat
    const auto p = positions(6);
    // 500 ms are 22050 samples, and two blocks share them, 11025 each. The next two share the
    // 44100 samples of the second tap and end at 66150. Each block's slot keeps the full tap, not
    // its share, and 0 means the block had no tap.
    EXPECT_DOUBLE_EQ(p[0], 11025);
    EXPECT_DOUBLE_EQ(p[1], 22050);
    EXPECT_DOUBLE_EQ(p[3], 22050 + 44100);
    EXPECT_DOUBLE_EQ(p[4], 66150 + 5512.5);
    EXPECT_DOUBLE_EQ(p[5], 66150 + 2 * 5512.5);
    EXPECT_EQ(block_taps[0], 500);
    EXPECT_EQ(block_taps[3], 1000);
    EXPECT_EQ(block_taps[4], 0);
}

TEST_F(BlockTimingTest, ABlockSpanningSeveralBeatsAddsTheirTaps) {
    use_taps({0xF4, 0x01, 0xF4, 0x01, 0x2C, 0x01, 0x2C, 0x01, 0x64, 0x00}, 0, 2); // 500 500 300 300 100
    const auto p = positions(3);
    // Two taps go into each block: 500 + 500 ms give 44100 samples, 300 + 300 ms give 26460. For
    // the third block only the 100 is left, an incomplete pair, so it is dropped and the block
    // lasts one hop.
    EXPECT_DOUBLE_EQ(p[0], 44100);
    EXPECT_DOUBLE_EQ(p[1], 44100 + 26460);
    EXPECT_EQ(block_taps[1], 600);
    // The last group ends inside the taps: no more taps from there on.
    EXPECT_DOUBLE_EQ(p[2], 70560 + 5512.5);
    EXPECT_EQ(block_taps[2], 0);
}

TEST_F(BlockTimingTest, AnOddByteAtTheEndIsNoTap) {
    // One block a beat: the first two bytes are a tap of 500 ms, and the single byte left over
    // cannot form another, so the second block is a plain hop.
    use_taps({0xF4, 0x01, 0x10}, 1);
    const auto p = positions(2);
    EXPECT_DOUBLE_EQ(p[0], 22050);
    EXPECT_DOUBLE_EQ(p[1], 22050 + 5512.5);
}

TEST(StatusCadence, TheFirstBlockReportsThenAtMostOnceAnInterval) {
    nw::FakeClock clock;
    StatusCadence cadence(clock);
    EXPECT_TRUE(cadence.due());
    // A fast pass: many blocks within one interval report nothing more.
    for (int block = 0; block < 1000; ++block)
        EXPECT_FALSE(cadence.due());
    // Stops one millisecond short, so the next step lands exactly on the interval, which already
    // counts as due. The refused call in between does not restart the wait: time runs from the
    // last report.
    clock.advance(StatusCadence::interval - std::chrono::milliseconds(1));
    EXPECT_FALSE(cadence.due());
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(cadence.due());
    // A slow pass whose blocks take longer than the interval reports every block.
    for (int block = 0; block < 3; ++block) {
        clock.advance(std::chrono::milliseconds(80));
        EXPECT_TRUE(cadence.due());
    }
    // A new pass reports its first block at once.
    EXPECT_FALSE(cadence.due());
    cadence.restart();
    EXPECT_TRUE(cadence.due());
}

// The value is 8192 + 8192 x cents / 100, with cents = 1200 x log2(pitch / 440). 452.8 Hz is about
// 49.6 cents up, which adds 4067. 500 Hz is about 221 cents up and would pass the 14-bit range, so
// it is held at 16383.
TEST(FineTuning, EightThousandOneHundredNinetyTwoUnitsPerHundredCents) {
    EXPECT_EQ(fine_tuning_value(440), 8192);
    EXPECT_EQ(fine_tuning_value(442), 8835);
    EXPECT_EQ(fine_tuning_value(452.8), 8192 + 4067);
    EXPECT_EQ(fine_tuning_value(427.5), 8192 - 4087);
    EXPECT_EQ(fine_tuning_value(500), 16383);
}

} // namespace
} // namespace nw::engine
