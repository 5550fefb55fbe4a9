// Whole engine runs through the pass plans: one pass, a drum pass, two
// stereo passes and three passes, each with and without a master file; every
// sample layout; and what a stopped or failed run leaves behind.
#include "engine_runner.h"
#include "midi_reader.h"
#include "request_writer.h"
#include "wav_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace nw::testsupport {
namespace {

namespace fs = std::filesystem;

constexpr int conversion_division = 96; // a sixteenth-note grid at 100 % speed
constexpr int master_division = 480;

std::string program_folder() {
    const char* dir = std::getenv("NW_PROGRAM_DIR");
    return dir ? std::string(dir) + "/" : std::string();
}

// A C major chord with a click track: notes for the pitched passes, hits for
// the drum pass.
Signal music(int rate, double amplitude = 0.4) {
    const Signal tones =
        concat(silence(0.2, rate),
               chord({note_frequency(60), note_frequency(64), note_frequency(67)}, 1.3, rate, amplitude));
    return mix(tones, clicks(0.5, 1.6, rate, 0.5));
}

// A two-track master at 480 ticks a quarter: tempo and name, and one note on
// MIDI channel 2 a quarter note in.
std::vector<std::uint8_t> master_file() {
    const auto track = [](const std::string& hex_events) {
        const auto body = from_hex(hex_events);
        auto chunk = from_hex("4D 54 72 6B 00 00 00 00");
        chunk[7] = static_cast<std::uint8_t>(body.size()); // short tracks only
        for (auto b : body)
            chunk.push_back(b);
        return chunk;
    };
    auto file = from_hex("4D 54 68 64 00 00 00 06 00 01 00 02 01 E0");
    for (const auto& t : {track("00 FF 03 06 4D 61 73 74 65 72 | 00 FF 51 03 09 27 C0 | 00 FF 2F 00"),
                          track("00 C1 0A | 83 60 91 48 50 | 83 60 81 48 40 | 00 FF 2F 00")})
        file.insert(file.end(), t.begin(), t.end());
    return file;
}

struct Plan {
    const char* name;
    int channels;
    int bits;
    int stereo_mode;
    bool drum_part;
    // Programs set in the output, by channel (0-based), and how many tuning
    // sets (controller 101) each channel receives.
    std::map<int, int> programs;
    std::map<int, int> tuning_sets;
};

std::ostream& operator<<(std::ostream& os, const Plan& p) {
    return os << p.name;
}

const Plan plans[] = {
    {"OnePass", 1, 16, 0, false, {{0, 0}}, {{0, 2}}},
    // The drum pass of a run without stereo passes sends no tuning.
    {"DrumPass", 1, 16, 0, true, {{0, 0}, {9, 0}}, {{0, 2}}},
    // The first stereo pass writes only chord names and tempo: the tuning
    // and the notes come from the second.
    {"StereoIsolate", 2, 16, 2, false, {{0, 0}}, {{0, 2}}},
    {"StereoRemove", 2, 16, 3, false, {{0, 0}}, {{0, 2}}},
    // The drum pass tunes the drum channel once; the third pass leaves the
    // drum part to it.
    {"ThreePasses", 2, 16, 3, true, {{0, 0}, {9, 0}}, {{0, 2}, {9, 2}}},
};

class PassPlanTest : public ::testing::TestWithParam<Plan> {
  protected:
    void SetUp() override {
        const Plan& p = GetParam();
        const int rate = 22050;
        const Signal left = music(rate);
        std::vector<Signal> channels{left};
        if (p.channels == 2) channels.push_back(mix(silence(1.6, rate), clicks(0.25, 1.6, rate, 0.6)));
        write_wav(folder.file("audio.wav"), channels, {rate, p.bits});
        write_bytes(folder.file("master.mid"), master_file());
    }

    RequestWriter request(bool with_master) const {
        const Plan& p = GetParam();
        RequestWriter r = RequestWriter::basic(folder.file("audio.wav"), folder.file("out.mid"));
        r.set("StereoMode", p.stereo_mode).set("ExePath", program_folder());
        if (p.drum_part) {
            r.set("Filter", 0)
                .set("DrumKit", "35,38,42,")
                .part(0, 1, 0, 0, 4, 48, 84)
                .part(1, 10, 0, 0, 1, 35, 42);
        }
        if (with_master) r.set("MasterFile", folder.file("master.mid"));
        return r;
    }

    MidiFile run(bool with_master) {
        request(with_master).write(folder.file("request.npr"));
        const EngineRun result = run_engine(folder, folder.file("request.npr"));
        EXPECT_EQ(result.exit_code, 0) << result.err;
        StatusFields status;
        EXPECT_TRUE(parse_status_line(result.status_line, status)) << result.status_line;
        EXPECT_EQ(status.progress, 100000) << result.status_line;
        // No pass file or other temporary file remains.
        std::set<std::string> midi_files;
        for (const auto& e : fs::directory_iterator(folder.path())) {
            const std::string name = e.path().filename().string();
            EXPECT_EQ(name.find('~'), std::string::npos) << name;
            if (name.find(".mid") != std::string::npos) midi_files.insert(name);
        }
        EXPECT_EQ(midi_files, (std::set<std::string>{"master.mid", "out.mid"}));
        const MidiParse parsed = read_midi_file(folder.file("out.mid"));
        EXPECT_TRUE(parsed.ok) << parsed.error;
        EXPECT_EQ(parsed.file.tracks.size(), 1u);
        return parsed.file;
    }

    TempFolder folder;
};

std::map<int, int> programs_of(const MidiTrack& t) {
    std::map<int, int> programs;
    for (const auto* e : channel_events(t, 0xC0))
        programs[e->channel()] = e->data[0];
    return programs;
}

std::map<int, int> tuning_sets_of(const MidiTrack& t) {
    std::map<int, int> sets;
    for (const auto* e : channel_events(t, 0xB0))
        if (e->data[0] == 101) ++sets[e->channel()];
    return sets;
}

TEST_P(PassPlanTest, PassesMergeIntoOneFile) {
    const Plan& p = GetParam();
    const MidiFile file = run(false);
    ASSERT_EQ(file.tracks.size(), 1u);
    const MidiTrack& track = file.tracks[0];
    EXPECT_EQ(file.format, 0);
    EXPECT_EQ(file.division, conversion_division);
    // The first pass file's header events, once: the later passes' are dropped.
    EXPECT_EQ(meta_events(track, 0x58).size(), 1u);
    EXPECT_EQ(meta_events(track, 0x59).size(), 1u);
    ASSERT_EQ(meta_events(track, 0x01).size(), 1u);
    EXPECT_EQ(meta_events(track, 0x01)[0]->text(), "Created by Notewrighter(R) MP3 to MIDI Converter");
    EXPECT_EQ(programs_of(track), p.programs);
    EXPECT_EQ(tuning_sets_of(track), p.tuning_sets);
    // Events of every pass stand in time order.
    EXPECT_TRUE(std::is_sorted(track.events.begin(), track.events.end(),
                               [](const MidiEvent& a, const MidiEvent& b) { return a.tick < b.tick; }));
    if (p.stereo_mode == 0) {
        EXPECT_FALSE(note_events(track).empty());
    }
}

TEST_P(PassPlanTest, MasterFileTakesTheConversion) {
    const MidiFile alone = run(false);
    const MidiFile merged = run(true);
    ASSERT_EQ(merged.tracks.size(), 1u);
    const MidiTrack& track = merged.tracks[0];
    // The master's header and meta events; none of the conversion's.
    EXPECT_EQ(merged.format, 0);
    EXPECT_EQ(merged.division, master_division);
    ASSERT_EQ(meta_events(track, 0x51).size(), 1u);
    EXPECT_EQ(hex(meta_events(track, 0x51)[0]->data), "09 27 C0");
    EXPECT_EQ(meta_events(track, 0x03).size(), 1u);
    EXPECT_TRUE(meta_events(track, 0x01).empty());
    EXPECT_TRUE(meta_events(track, 0x58).empty());

    // The conversion's channel events, five times later (480 / 96 ticks),
    // beside the master's note on channel 2.
    std::vector<NoteEvent> converted;
    std::vector<NoteEvent> master_notes;
    for (const auto& n : note_events(track))
        (n.channel == 1 ? master_notes : converted).push_back(n);
    ASSERT_EQ(master_notes.size(), 2u);
    EXPECT_EQ(master_notes[0].tick, 480u);
    EXPECT_EQ(master_notes[1].tick, 960u);
    const auto expected = note_events(alone.tracks[0]);
    ASSERT_EQ(converted.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(converted[i].tick, expected[i].tick * 5) << i;
        EXPECT_EQ(converted[i].note, expected[i].note) << i;
        EXPECT_EQ(converted[i].velocity, expected[i].velocity) << i;
    }
    std::map<int, int> programs = GetParam().programs;
    programs[1] = 10;
    EXPECT_EQ(programs_of(track), programs);
    EXPECT_EQ(tuning_sets_of(track), GetParam().tuning_sets);
}

INSTANTIATE_TEST_SUITE_P(Plans, PassPlanTest, ::testing::ValuesIn(plans),
                         [](const ::testing::TestParamInfo<Plan>& plan) {
                             return std::string(plan.param.name);
                         });

struct Layout {
    const char* name;
    int channels;
    int bits;
    int stereo_mode;
};

std::ostream& operator<<(std::ostream& os, const Layout& l) {
    return os << l.name;
}

class SampleLayoutTest : public ::testing::TestWithParam<Layout> {};

TEST_P(SampleLayoutTest, ConvertsToAValidFile) {
    const Layout& l = GetParam();
    TempFolder folder;
    const int rate = 22050;
    std::vector<Signal> channels{music(rate)};
    if (l.channels == 2) channels.push_back(music(rate, 0.2));
    write_wav(folder.file("audio.wav"), channels, {rate, l.bits});
    RequestWriter::basic(folder.file("audio.wav"), folder.file("out.mid"))
        .set("StereoMode", l.stereo_mode)
        .write(folder.file("request.npr"));
    const EngineRun result = run_engine(folder, folder.file("request.npr"));
    StatusFields status;
    ASSERT_TRUE(parse_status_line(result.status_line, status)) << result.status_line;
    EXPECT_EQ(status.progress, 100000);
    const MidiParse parsed = read_midi_file(folder.file("out.mid"));
    ASSERT_TRUE(parsed.ok) << parsed.error;
    EXPECT_EQ(parsed.file.tracks[0].declared_length, read_file_bytes(folder.file("out.mid")).size() - 22);
    // The chord's notes come through whatever the layout.
    std::set<int> notes;
    for (const auto& n : note_events(parsed.file.tracks[0]))
        if (n.on) notes.insert(n.note);
    EXPECT_TRUE(notes.count(60) && notes.count(64) && notes.count(67)) << l.name;
}

const Layout layouts[] = {
    {"Mono8", 1, 8, 0},        {"Mono16", 1, 16, 0},      {"Mono24", 1, 24, 0},
    {"Mono32", 1, 32, 0},      {"Stereo8Mix", 2, 8, 0},   {"Stereo16Split", 2, 16, 1},
    {"Stereo24Mix", 2, 24, 0}, {"Stereo32Mix", 2, 32, 0},
};

INSTANTIATE_TEST_SUITE_P(Layouts, SampleLayoutTest, ::testing::ValuesIn(layouts),
                         [](const ::testing::TestParamInfo<Layout>& layout) {
                             return std::string(layout.param.name);
                         });

// A run that ends early leaves no temporary MIDI file; an earlier output of
// the same name survives a failure whole.
TEST(RunEndTest, StoppedAndFailedRunsLeaveNoPassFiles) {
    struct Case {
        const char* what;
        bool stop;
        bool bad_master;
        bool drum_part;
        double report;
        bool output_is_new;
    };
    const Case cases[] = {
        {"stop in a one-pass run keeps the converted part", true, false, false, -1, true},
        {"stop in the first of two passes", true, false, true, -1, false},
        {"unusable master file", false, true, false, -3.056, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        write_wav(folder.file("audio.wav"), {music(22050)}, {22050, 16});
        write_text_file(folder.file("out.mid"), "earlier");
        RequestWriter r = RequestWriter::basic(folder.file("audio.wav"), folder.file("out.mid"));
        r.set("ExePath", program_folder());
        if (c.drum_part)
            r.set("Filter", 0)
                .set("DrumKit", "35,38,")
                .part(0, 1, 0, 0, 4, 48, 84)
                .part(1, 10, 0, 0, 1, 35, 42);
        if (c.bad_master) {
            write_bytes(folder.file("master.mid"), from_hex("4D 54 68 64 00 00 00 06 00 02 00 01 00 60"
                                                            "4D 54 72 6B 00 00 00 04 00 FF 2F 00"));
            r.set("MasterFile", folder.file("master.mid"));
        }
        r.write(folder.file("request.npr"));
        if (c.stop) write_text_file(folder.file("command.txt"), "1");
        const EngineRun result = run_engine(folder, folder.file("request.npr"));
        StatusFields status;
        ASSERT_TRUE(parse_status_line(result.status_line, status)) << result.status_line;
        EXPECT_NEAR(status.progress, c.report, 1e-6);
        for (const auto& e : fs::directory_iterator(folder.path()))
            EXPECT_EQ(e.path().filename().string().find('~'), std::string::npos) << e.path();
        if (c.output_is_new) {
            const MidiParse parsed = read_midi_file(folder.file("out.mid"));
            EXPECT_TRUE(parsed.ok) << parsed.error;
        } else {
            EXPECT_EQ(read_text_file(folder.file("out.mid")), "earlier");
        }
    }
}

} // namespace
} // namespace nw::testsupport
