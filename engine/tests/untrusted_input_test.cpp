// Requests and files that an attacker or an unlucky user may hand the engine:
// outputs that would replace an input or something that is not a file,
// values far outside their range, sample rates and taps that would make the
// work unbounded, master files with odd headers, a full disk, and the
// partial files of a killed engine.
#include "config.h"
#include "driver.h"
#include "end_of_pass.h"
#include "engine_runner.h"
#include "engine_state.h"
#include "midi_reader.h"
#include "request_reader.h"
#include "request_writer.h"
#include "status_file.h"
#include "wav_writer.h"

#include <chrono>
#include <climits>
#include <cmath>
#include <filesystem>
#include <string>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace nw::engine {
namespace {

namespace fs = std::filesystem;
namespace ts = nw::testsupport;
using ts::RequestWriter;

ts::Signal tune(double seconds = 1.0, int rate = 44100) {
    ts::Signal s;
    for (int note : {60, 64, 67})
        s = ts::concat(s, ts::plucked_note(ts::note_frequency(note), seconds / 3, rate, 0.6));
    return s;
}

class UntrustedInputTest : public ::testing::Test {
  protected:
    ts::TempFolder folder;
    std::string wav = folder.file("in.wav");
    std::string midi = folder.file("out.mid");
    std::string request_path = folder.file("request.npr");

    RequestWriter request() const {
        return RequestWriter::basic(wav, midi).set("KeyMin", 48).set("KeyMax", 84);
    }
    // Two parts, one of them drums: a run of two passes and a merge.
    RequestWriter two_pass_request() const {
        const char* program_dir = std::getenv("NW_PROGRAM_DIR");
        RequestWriter r = request()
                              .set("Filter", 0)
                              .set("ExePath", std::string(program_dir ? program_dir : "") + "/")
                              .set("DrumKit", std::string("35,38,42,"))
                              .set("PitchMode", 4)
                              .remove("Active0");
        r.part(0, 1, 0, 0, 3).part(1, 10, 0, 0, 1);
        return r;
    }
    ts::EngineRun run(const RequestWriter& r, int timeout_seconds = 60) {
        r.write(request_path);
        return ts::run_engine(folder, request_path, timeout_seconds);
    }
    static std::string report(const ts::EngineRun& run) {
        return run.status_line.substr(0, run.status_line.find(' '));
    }
};

// ---- Outputs the engine must not write -----------------------------------------

TEST_F(UntrustedInputTest, AnOutputThatIsOneOfTheInputsIsRefusedAndTheInputKept) {
    ts::write_wav(wav, {tune()});
    const std::string taps = folder.file("taps.tt");
    ts::write_bytes(taps, {0xF4, 0x01, 0xF4, 0x01});
    fs::create_directory(folder.file("sub"));
    struct Case {
        const char* what;
        std::string output;
        std::string input; // the file that must stay as it was
    };
    const Case cases[] = {
        {"the audio file", wav, wav},
        {"the audio file spelt another way", folder.file("sub/../in.wav"), wav},
        {"the request", request_path, request_path},
        {"the tap file", taps, taps},
    };
    for (const Case& c : cases) {
        RequestWriter r = request().set("MidiFile", c.output);
        if (c.input == taps) r.set("TempoFile", taps).set("Tempo", 120.0);
        r.write(request_path);
        const std::vector<std::uint8_t> before = ts::read_file_bytes(c.input);
        const ts::EngineRun result = ts::run_engine(folder, request_path);
        EXPECT_EQ(report(result), "-3.062") << c.what << ": " << result.status_line;
        EXPECT_EQ(ts::read_file_bytes(c.input), before) << c.what;
    }
}

TEST_F(UntrustedInputTest, OnlyARegularFileOrANewNameIsWritten) {
    ts::write_wav(wav, {tune()});
    const std::string fifo = folder.file("pipe.mid");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string target = folder.file("target.mid");
    ts::write_text_file(target, "the user's own file");
    const std::string link = folder.file("link.mid");
    fs::create_symlink(target, link);
    const std::string dangling = folder.file("dangling.mid");
    fs::create_symlink(folder.file("nowhere.mid"), dangling);
    const std::string dir = folder.file("folder.mid");
    fs::create_directory(dir);

    for (const std::string& output : {fifo, link, dangling, dir}) {
        const ts::EngineRun result = run(request().set("MidiFile", output));
        EXPECT_EQ(report(result), "-3.063") << output << ": " << result.status_line;
    }
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(fifo)));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
    EXPECT_EQ(ts::read_text_file(target), "the user's own file");
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dangling)));
    EXPECT_FALSE(fs::exists(folder.file("nowhere.mid")));
    EXPECT_TRUE(fs::is_directory(dir));

    // A new name and an older regular file are written.
    EXPECT_EQ(report(run(request())), "100000.000");
    EXPECT_EQ(report(run(request())), "100000.000");
}

// ---- Inputs that are not regular files ------------------------------------------

// A FIFO would block a plain open until somebody writes to it: every input is
// refused as a file that cannot be opened, and the run ends at once.
TEST_F(UntrustedInputTest, AFifoAsAnInputFailsInsteadOfBlocking) {
    ts::write_wav(wav, {tune()});
    const std::string fifo = folder.file("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        const char* what;
        RequestWriter request;
        const char* report;
    };
    const Case cases[] = {
        {"the audio file", request().set("AudioFile", fifo), "-3.015"},
        {"the master file", request().set("MasterFile", fifo), "-3.046"},
        // Taps that cannot be read leave the tempo as the request gives it.
        {"the tap file", request().set("TempoFile", fifo).set("Tempo", 120.0), "100000.000"},
    };
    for (const Case& c : cases) {
        const ts::EngineRun result = run(c.request, 60);
        EXPECT_EQ(report(result), c.report) << c.what << ": " << result.status_line;
    }
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(fifo)));
}

TEST_F(UntrustedInputTest, AReadOnlyOutputIsRefusedAndKept) {
    ts::write_wav(wav, {tune()});
    ts::write_text_file(midi, "an older, read-only file");
    ASSERT_EQ(chmod(midi.c_str(), 0444), 0);
    EXPECT_EQ(report(run(request())), "-3.064");
    EXPECT_EQ(ts::read_text_file(midi), "an older, read-only file");
}

// ---- A run that fails keeps the user's older file ---------------------------------

TEST_F(UntrustedInputTest, AFailingMasterMergeAfterThePassMergesKeepsTheOlderFile) {
    ts::write_wav(wav, {ts::mix(tune(), ts::clicks(0.5, 1.0, 44100, 0.5))});
    ts::write_text_file(midi, "the user's earlier conversion");
    const ts::EngineRun result = run(two_pass_request().set("MasterFile", folder.file("missing-master.mid")));
    EXPECT_EQ(report(result), "-3.046") << result.status_line;
    EXPECT_EQ(ts::read_text_file(midi), "the user's earlier conversion");
    for (const auto& entry : fs::directory_iterator(folder.path()))
        EXPECT_EQ(entry.path().filename().string().find("status.txt~"), std::string::npos) << entry.path();
}

TEST_F(UntrustedInputTest, ATwoPassRunWithAMasterStillReplacesTheOlderFileWhenItSucceeds) {
    ts::write_wav(wav, {ts::mix(tune(), ts::clicks(0.5, 1.0, 44100, 0.5))});
    const std::string master = folder.file("master.mid");
    ASSERT_EQ(report(run(request().set("MidiFile", master))), "100000.000");
    ts::write_text_file(midi, "the user's earlier conversion");
    const ts::EngineRun result = run(two_pass_request().set("MasterFile", master));
    EXPECT_EQ(report(result), "100000.000") << result.status_line;
    const ts::MidiParse parse = ts::read_midi_file(midi);
    EXPECT_TRUE(parse.ok) << parse.error;
}

// ---- Master files ---------------------------------------------------------------

TEST_F(UntrustedInputTest, AMasterThatIsAlsoTheOutputOfATwoPassRunBecomesTheMergedScore) {
    ts::write_wav(wav, {ts::mix(tune(), ts::clicks(0.5, 1.0, 44100, 0.5))});
    const std::string master = folder.file("master.mid");
    // The master's part plays on channel 5, the new parts on 1 and 10.
    ASSERT_EQ(report(run(request().set("MidiFile", master).set("MidiChan", 5))), "100000.000");
    auto notes_on_channel_5 = [&] {
        const ts::MidiParse parse = ts::read_midi_file(master);
        EXPECT_TRUE(parse.ok) << parse.error;
        std::size_t n = 0;
        for (const ts::NoteEvent& e : ts::note_events(parse.file.tracks.at(0)))
            n += e.channel == 4;
        return n;
    };
    const std::size_t master_notes = notes_on_channel_5();
    ASSERT_GT(master_notes, 0u);

    // The score builder's own case: the new part is added to the master itself.
    const ts::EngineRun result = run(two_pass_request().set("MidiFile", master).set("MasterFile", master));
    EXPECT_EQ(report(result), "100000.000") << result.status_line;
    EXPECT_EQ(notes_on_channel_5(), master_notes) << "the master's part was lost";
}

// A format-0 file of one empty track whose header declares `declared` tracks.
std::vector<std::uint8_t> master_declaring(int declared) {
    return {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0,    0,    0, static_cast<std::uint8_t>(declared), 0, 96, 'M',
            'T', 'r', 'k', 0,   0, 0, 4, 0, 0xFF, 0x2F, 0};
}

TEST_F(UntrustedInputTest, AMasterThatDeclaresNoTracksGivesAValidOneTrackFile) {
    ts::write_wav(wav, {tune()});
    const std::string master = folder.file("master.mid");
    ts::write_bytes(master, master_declaring(0));
    const ts::EngineRun result = run(request().set("MasterFile", master));
    ASSERT_EQ(report(result), "100000.000") << result.status_line;
    const ts::MidiParse parse = ts::read_midi_file(midi);
    ASSERT_TRUE(parse.ok) << parse.error;
    EXPECT_EQ(parse.file.track_count, 1);
    EXPECT_EQ(parse.file.tracks.size(), 1u);
}

// ---- Work bounded by the audio --------------------------------------------------

TEST_F(UntrustedInputTest, ASampleRateNoRecordingHasIsRefusedAtOnce) {
    // 70 KB that claim 2 samples a second: hours of fine-grained blocks.
    ts::write_bytes(wav, ts::wav_bytes({ts::sine(440, 35000.0 / 44100, 44100)}, {2, 16}));
    const auto start = std::chrono::steady_clock::now();
    const ts::EngineRun result = run(request().set("AutoTiming", 1).set("Sensitivity", 7), 30);
    EXPECT_EQ(report(result), "-4.010") << result.status_line;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_FALSE(fs::exists(midi));

    // Millions of samples a second: windows of a million samples each.
    ts::write_bytes(wav, ts::wav_bytes({ts::sine(440, 1.0, 44100)}, {8388608, 16}));
    EXPECT_EQ(report(run(request(), 30)), "-4.010");

    // The lowest rate a recording may have is converted.
    ts::write_wav(wav, {tune(1.0, 4000)}, {4000, 16});
    EXPECT_EQ(report(run(request().set("KeyMax", 70))), "100000.000");
}

TEST_F(UntrustedInputTest, TapsEndAtAnIntervalShorterThanAnyoneTaps) {
    ts::write_wav(wav, {tune(0.6)});
    const std::string taps = folder.file("taps.tt");
    ts::write_bytes(taps, std::vector<std::uint8_t>(20000, 0)); // 10000 intervals of 0 ms
    const ts::EngineRun result = run(request().set("TempoFile", taps).set("Tempo", 120.0), 30);
    EXPECT_EQ(report(result), "100000.000") << result.status_line;

    // In the block timing: the blocks after a zero interval advance by hops.
    ts::prepare_engine_run(folder.file("status.txt"));
    cfg.sample_rate = 44100;
    cfg.hop_samples = 5512.5;
    cfg.whole_steps_per_beat = 1;
    block_taps.assign(4, 0);
    ts::write_bytes(taps, {0xF4, 0x01, 0x13, 0x00, 0xF4, 0x01}); // 500 ms, 19 ms, 500 ms
    cfg.tap_file = std::fopen(taps.c_str(), "rb");
    ASSERT_NE(cfg.tap_file, nullptr);
    start_block_timing();
    for (int b = 0; b < 3; ++b) {
        block_index = b;
        advance_block_time();
    }
    EXPECT_DOUBLE_EQ(block_sample_position(), 22050 + 2 * 5512.5);
    ts::prepare_engine_run(folder.file("status.txt"));
}

TEST_F(UntrustedInputTest, OnlyTheEndOfASuccessfulRunReportsTheEndProgress) {
    ts::prepare_engine_run(folder.file("status.txt"));
    engine_status.progress = 106916;
    EXPECT_EQ(status_line("N/C").substr(0, 10), "99999.000 ");
    engine_status.progress = 100000;
    EXPECT_EQ(status_line("N/C").substr(0, 10), "99999.000 ");
    engine_status.run_complete = true;
    EXPECT_EQ(status_line("N/C").substr(0, 11), "100000.000 ");
    ts::prepare_engine_run(folder.file("status.txt"));
}

// ---- Values far out of range ------------------------------------------------------

TEST_F(UntrustedInputTest, HugeRequestValuesAreClampedBeforeAnyArithmetic) {
    // Clicks enough for the beat scan to find a beat period.
    ts::write_wav(wav, {ts::mix(tune(), ts::clicks(0.25, 3.0, 44100, 0.5))});
    struct Case {
        const char* what;
        RequestWriter request;
    };
    const Case cases[] = {
        {"a huge resolution", request().set("Resolution", std::string("1e15"))},
        {"a huge resolution with the meter to detect",
         request().set("Resolution", std::string("1e15")).set("TimeSignatureNumerator", 0)},
        {"a huge resolution with the tempo to detect",
         request().set("Resolution", std::string("1e15")).set("TempoDetect", 1).set("Tempo", 0.0)},
        {"a huge negative KeyMax of an ensemble with drums",
         two_pass_request().set("KeyMax", std::string("-99999999999"))},
        {"a huge KeyMin", request().set("KeyMin", std::string("99999999999"))},
        {"huge part ranges and polyphony", two_pass_request()
                                               .set("KeyMin0", std::string("-99999999999"))
                                               .set("Poly0", std::string("99999999999"))},
        {"a huge minimum length", request().set("MinimumLength", std::string("99999999999"))},
        {"a huge virtual sample rate", two_pass_request().set("VirtualSR", std::string("-99999999999"))},
        {"a huge tempo", request().set("Tempo", std::string("1e300"))},
    };
    for (const Case& c : cases) {
        const ts::EngineRun result = run(c.request, 60);
        EXPECT_EQ(result.exit_code, 0) << c.what << "\n" << result.err;
        ts::StatusFields fields;
        ASSERT_TRUE(ts::parse_status_line(result.status_line, fields))
            << c.what << ": " << result.status_line;
        EXPECT_TRUE(fields.progress == 100000 || fields.progress < 0) << c.what << ": " << result.status_line;
    }

    ts::prepare_engine_run(folder.file("status.txt"));
    request().set("Resolution", std::string("1e15")).write(request_path);
    read_request_file(request_path);
    EXPECT_LE(cfg.resolution, 7.0f);
    ts::prepare_engine_run(folder.file("status.txt"));
}

TEST(TempoCorrectionOfAnyMeasure, StaysFiniteAndPositive) {
    // A measured tempo far slower or faster than the request.
    for (const auto& [requested, measured] : {std::pair{1000.0, 1e-9}, std::pair{1e-9, 1000.0}}) {
        const double scale = tempo_correction(requested, measured);
        EXPECT_TRUE(std::isfinite(scale) && scale > 0) << requested << " " << measured << ": " << scale;
    }
}

// ---- The status file --------------------------------------------------------------

TEST_F(UntrustedInputTest, TheEndIsWrittenInPlaceWhenNoFileCanBeMadeBesideTheStatusFile) {
    ts::write_wav(wav, {tune()});
    // A name of the longest length: no temporary name can be made from it,
    // as when the disk is too full for one.
    const std::string status = folder.file(std::string(NAME_MAX, 's'));
    request().write(request_path);
    const ts::EngineRun result =
        ts::run_engine_with({request_path, status, folder.file("command.txt")}, status, folder.path(), 60);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.status_line.substr(0, 11), "100000.000 ");
    EXPECT_TRUE(fs::exists(midi));
}

TEST_F(UntrustedInputTest, AnEndThatCannotBeWrittenIsSaidOnStandardErrorAndInTheExitStatus) {
    ts::write_wav(wav, {tune()});
    const std::string status = folder.file("no-such-folder/status.txt");
    request().write(request_path);
    const ts::EngineRun done =
        ts::run_engine_with({request_path, status, folder.file("command.txt")}, "", folder.path(), 60);
    EXPECT_EQ(done.exit_code, exit_unreported);
    EXPECT_NE(done.err.find("100000.000"), std::string::npos) << done.err;

    const ts::EngineRun failed = ts::run_engine_with(
        {folder.file("missing.npr"), status, folder.file("command.txt")}, "", folder.path(), 60);
    EXPECT_EQ(failed.exit_code, exit_unreported);
    EXPECT_NE(failed.err.find("-3.008"), std::string::npos) << failed.err;
}

// ---- Partial files of a killed engine ----------------------------------------------

TEST_F(UntrustedInputTest, AStalePartialFileOfTheOutputIsRemovedAndALiveOneKept) {
    ts::write_wav(wav, {tune()});
    const std::string stale = folder.file(".out.mid.~a1B2c3");
    const std::string live = folder.file(".out.mid.~LiVe42");
    const std::string other = folder.file(".other.mid.~a1B2c3");
    for (const std::string& path : {stale, live, other})
        ts::write_text_file(path, "partial");
    // Another engine still writes this one: it holds its lock.
    const int held = open(live.c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);

    EXPECT_EQ(report(run(request())), "100000.000");
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(live));
    EXPECT_TRUE(fs::exists(other));
    close(held);
}

} // namespace
} // namespace nw::engine
