// The MIDI file writer: the exact bytes of a pass file, the event sink's
// rules, the header, the velocity normalisation, AutoTiming statistics, live
// output and failed writes.
#include "midi_writer.h"

#include "chord_namer.h"
#include "config.h"
#include "driver.h"
#include "engine_runner.h"
#include "engine_state.h"
#include "live_input.h"
#include "midi_reader.h"
#include "status_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace nw::engine {
namespace {

namespace fs = std::filesystem;
using nw::testsupport::from_hex;
using nw::testsupport::hex;
using nw::testsupport::PassEnded;
using nw::testsupport::read_file_bytes;

std::vector<std::uint32_t> live_messages;
void record_live(std::uint32_t message) {
    live_messages.push_back(message);
}

void set_chord(const char* name) {
    std::memset(chord_name, 0, sizeof chord_name);
    std::strncpy(chord_name, name, 5);
}

class MidiWriterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = folder.path();
        nw::testsupport::prepare_engine_run(folder.file("~qalstat.txt"));
        reset_midi_writer();
        set_chord("N/C");

        cfg.sample_rate = 44100;
        cfg.Tracks = 1;
        cfg.BitsPerSample = 16;
        cfg.frame_bytes = 2;
        cfg.hop_samples = 5512.5; // 120 beats a minute, sixteenth-note grid
        cfg.beats_per_second = 2;
        cfg.speed_factor = 1;
        cfg.substeps = 1;
        cfg.beat_unit = 4;
        cfg.beats_per_quarter = 1;
        cfg.tempo_scale = 1;
        cfg.TimeSignatureNumerator = 3;
        cfg.TimeSignatureDenominator = 2;
        cfg.steps_per_measure = 12;
        cfg.KeySignature = -3;
        cfg.MajorMinor = 1;
        cfg.PitchMode = 30;
        cfg.Compress = 1;
        cfg.VelocityOn = 1;
        cfg.VelocityOff = 1;
        cfg.fixed_velocity = 64;
        cfg.velocity_gain = 1;
        cfg.OutputThreshold = 5;
        cfg.low_key = 21;
        cfg.note_top = 108;
        cfg.drum_track = -1;
        // Track 0 on MIDI channel 1, left; track 1 on the drum channel,
        // right; track 2 muted.
        cfg.active_count = 3;
        cfg.active_list = {0, 1, 2};
        cfg.Channel = {0, 9, -1};
        cfg.Patch = {5, 33, 7};
        cfg.Track = {0, 1, 0};
        cfg.StereoMode = 1;
        cfg.track_setup_bytes = 14;
        out = dir + "/out.mid";
    }
    void TearDown() override {
        close_midi_output();
        live_midi_sink = send_live_midi;
    }

    // What finish_pass does with the writer at the end of a pass.
    void finish() {
        for (int b : {0x00, 0xFF, 0x2F, 0x00})
            put_midi_byte(b);
        write_midi_header();
        normalise_velocities();
    }

    std::vector<std::uint8_t> events_of(const std::vector<std::uint8_t>& file) const {
        const auto start = static_cast<std::ptrdiff_t>(midi_header_bytes + cfg.track_setup_bytes);
        return {file.begin() + start, file.end()};
    }

    std::vector<std::string> files_in_dir() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().string() != status_path) names.push_back(e.path().filename().string());
        return names;
    }

    nw::testsupport::TempFolder folder;
    std::string dir;
    std::string out;
    std::int32_t steps = 0;
};

TEST_F(MidiWriterTest, GoldenPassFile) {
    cfg.velocity_gain = 1.5;
    open_midi_output(out);
    // Set-up controllers at time 0: running status, a muted track dropped.
    emit_midi_event(steps, 0xB0, 101, 0, 0);
    emit_midi_event(steps, 0xB0, 100, 2, 0);
    emit_midi_event(steps, 0xB0, 6, 64, -1);
    emit_midi_event(steps, 0xB0, 6, 64, 9);
    // The first chord is held until the first note, 37 steps in: leading
    // whole measures (12 steps) are dropped, the note keeps its place.
    steps = 5;
    set_chord("Am");
    emit_midi_event(steps, 0xFF, 0, 0, 0);
    EXPECT_EQ(steps, 5);
    steps += 32;
    emit_midi_event(steps, 0x90, 60, 100, 0);
    EXPECT_EQ(steps, 0);
    emit_midi_event(steps, 0x90, 64, 200, 0); // note-ons always carry their status; velocity clamped
    steps = 1;
    emit_midi_event(steps, 0xB0, 11, 127, 0);
    // 88 steps = 2112 ticks, a delta of 90 40; under running status the
    // controller's bytes 07 64 follow, which a byte scan would take for a note-on.
    steps = 88;
    emit_midi_event(steps, 0xB0, 7, 100, 0);
    emit_midi_event(steps, 0xE0, 0, 64 + 200, 0); // data bytes stay 7-bit
    steps = 2;
    emit_midi_event(steps, 0x90, 130, 0, 0); // folds to 118; velocity 0 becomes 1
    emit_midi_event(steps, 0x80, -1, 0, 0);  // folds to 11
    steps = 4;
    set_chord("G7");
    emit_midi_event(steps, 0xFF, 0, 0, 0);
    emit_midi_event(steps, 0xB0, 7, 100, 0); // after a meta event the status is written again
    steps = 1;
    emit_midi_event(steps, 0x51, 600, 0, 0);
    emit_midi_event(steps, 0x80, 60, 50, 0);
    steps = 200;
    emit_midi_event(steps, 0x80, 64, 10, 0);
    finish();

    // Note-on velocities 100, 127 and 1 average 76; with Gain 150 the target
    // mean is 96, so velocities of notes 21..108 rise by 96 / 76.
    const auto expected = from_hex(R"(
        4D 54 68 64 00 00 00 06 00 00 00 01 00 60 4D 54 72 6B 00 00 00 B4
        00 FF 58 04 03 02 18 08
        00 FF 51 03 07 A1 20
        00 FF 59 02 FD 01
        00 FF 01 30 43 72 65 61 74 65 64 20 62 79 20 4E 6F 74 65 77 72 69 67 68 74 65 72 28 52 29
                    20 4D 50 33 20 74 6F 20 4D 49 44 49 20 43 6F 6E 76 65 72 74 65 72
        00 C0 05 00 B0 0A 00
        00 C9 00 00 B9 0A 7F
        00 B0 65 00 | 00 64 02 | 00 B9 06 40
        00 FF 06 02 41 6D 00 FF 7F 05 05 0F 16 41 6D
        18 90 3C 7E | 00 90 40 7F | 18 B0 0B 7F | 90 40 07 64 | 00 E0 00 7F
        30 90 76 01 | 00 80 0B 01
        60 FF 06 02 47 37 00 FF 7F 05 05 0F 16 47 37
        00 B0 07 64 | 18 FF 51 03 09 27 C0 | 00 80 3C 3F | A5 40 80 40 0D
        00 FF 2F 00)");
    const auto written = read_file_bytes(out);
    EXPECT_EQ(hex(written), hex(expected));
    EXPECT_EQ(files_in_dir(), std::vector<std::string>{"out.mid"});
    const auto parsed = nw::testsupport::parse_midi(written);
    EXPECT_TRUE(parsed.ok) << parsed.error;
}

TEST_F(MidiWriterTest, DeltaTimesAreVariableLengthQuantities) {
    const std::vector<std::pair<std::uint32_t, const char*>> cases = {
        {0, "00"},
        {0x7F, "7F"},
        {0x80, "81 00"},
        {0x2000, "C0 00"},
        {0x3FFF, "FF 7F"},
        {0x4000, "81 80 00"},
        {0x1FFFFF, "FF FF 7F"},
        {0x0FFFFFFF, "FF FF FF 7F"},
        {0xFFFFFFFF, "FF FF FF 7F"}, // beyond four bytes: the largest the format holds
    };
    for (const auto& [value, bytes] : cases) {
        open_midi_output(out);
        put_delta_time(value);
        EXPECT_EQ(event_bytes, static_cast<std::int64_t>(from_hex(bytes).size()));
        commit_midi_output();
        EXPECT_EQ(hex(events_of(read_file_bytes(out))), bytes) << value;
    }
}

struct NoteCase {
    const char* what;
    int pitch_mode, transpose, compress, velocity_on, velocity_off, fixed;
    int status, data1, data2, channel;
    int note, velocity;
};

TEST_F(MidiWriterTest, NoteAndVelocityRules) {
    const NoteCase cases[] = {
        {"transposed", 30, 2, 1, 1, 1, 64, 0x90, 60, 80, 0, 62, 80},
        {"above 127 folds by octaves", 30, 0, 1, 1, 1, 64, 0x90, 130, 80, 0, 118, 80},
        {"far above folds into 116..127", 30, 100, 1, 1, 1, 64, 0x90, 127, 80, 0, 119, 80},
        {"negative folds up", 30, 0, 1, 1, 1, 64, 0x90, -1, 80, 0, 11, 80},
        {"drum note kept on channel 10", 0, 5, 1, 1, 1, 64, 0x90, 35, 80, 9, 35, 80},
        {"drum note out of range becomes 38", 0, 5, 1, 1, 1, 64, 0x90, 90, 80, 9, 38, 80},
        {"drums on another channel play 60", 0, 5, 1, 1, 1, 64, 0x90, 35, 80, 3, 65, 80},
        {"compress off widens velocity", 30, 0, 0, 1, 1, 64, 0x90, 60, 32, 0, 60, 64},
        {"velocity above 127 clamped", 30, 0, 1, 1, 1, 64, 0x90, 60, 300, 0, 60, 127},
        {"velocity 0 becomes 1", 30, 0, 1, 1, 1, 64, 0x80, 60, 0, 0, 60, 1},
        {"fixed note-on velocity", 30, 0, 1, 0, 1, 96, 0x90, 60, 20, 0, 60, 96},
        {"fixed note-off velocity", 30, 0, 1, 1, 0, 96, 0x80, 60, 20, 0, 60, 96},
        {"note-off keeps its own with VelocityOn off", 30, 0, 1, 0, 1, 96, 0x80, 60, 20, 0, 60, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reset_midi_writer();
        first_event_pending = 0;
        cfg.PitchMode = c.pitch_mode;
        cfg.Transpose = c.transpose;
        cfg.Compress = c.compress;
        cfg.VelocityOn = c.velocity_on;
        cfg.VelocityOff = c.velocity_off;
        cfg.fixed_velocity = c.fixed;
        open_midi_output(out);
        steps = 0;
        emit_midi_event(steps, c.status, c.data1, c.data2, c.channel);
        commit_midi_output();
        const std::vector<std::uint8_t> want{0x00, static_cast<std::uint8_t>(c.status + c.channel),
                                             static_cast<std::uint8_t>(c.note),
                                             static_cast<std::uint8_t>(c.velocity)};
        EXPECT_EQ(hex(events_of(read_file_bytes(out))), hex(want));
    }
}

TEST_F(MidiWriterTest, FirstStereoPassWritesOnlyChordsAndTempo) {
    cfg.stereo_pass_mode = 2;
    first_event_pending = 0;
    open_midi_output(out);
    steps = 3;
    emit_midi_event(steps, 0x90, 60, 80, 0); // dropped: its time waits for the next event
    EXPECT_EQ(steps, 3);
    emit_midi_event(steps, 0xB0, 7, 80, 0);
    steps += 1;
    set_chord("C");
    emit_midi_event(steps, 0xFF, 0, 0, 0);
    emit_midi_event(steps, 0x51, 500, 0, 0);
    commit_midi_output();
    EXPECT_EQ(hex(events_of(read_file_bytes(out))),
              hex(from_hex("60 FF 06 01 43 00 FF 7F 04 05 0F 16 43 00 FF 51 03 07 A1 20")));

    // The second pass writes its notes.
    pass_number = 2;
    open_midi_output(out);
    steps = 0;
    emit_midi_event(steps, 0x90, 60, 80, 0);
    commit_midi_output();
    EXPECT_EQ(hex(events_of(read_file_bytes(out))), "00 90 3C 50");
}

TEST_F(MidiWriterTest, HeldChordKeepsTheFirstNoteInItsMeasure) {
    struct Case {
        int steps_per_measure;
        int pitch_mode;
        int channel;
        const char* events;
    };
    const Case cases[] = {
        // 37 steps with 16 a measure: the chord at 0, the note 5 steps (120 ticks) later.
        {16, 30, 0, "00 FF 06 01 44 00 FF 7F 04 05 0F 16 44 78 90 3C 50"},
        // A measure of 0 steps drops nothing.
        {0, 30, 0, "00 FF 06 01 44 00 FF 7F 04 05 0F 16 44 86 78 90 3C 50"},
        // Drum conversions write no held chord.
        {16, 0, 9, "86 78 99 3C 50"},
    };
    for (const auto& c : cases) {
        reset_midi_writer();
        cfg.steps_per_measure = c.steps_per_measure;
        cfg.PitchMode = c.pitch_mode;
        open_midi_output(out);
        set_chord("D");
        steps = 0;
        emit_midi_event(steps, 0xFF, 0, 0, 0);
        steps = 37;
        emit_midi_event(steps, 0x90, 60, 80, c.channel);
        commit_midi_output();
        EXPECT_EQ(hex(events_of(read_file_bytes(out))), hex(from_hex(c.events))) << c.steps_per_measure;
    }
}

TEST_F(MidiWriterTest, HeaderFollowsThePassAndTheSettings) {
    struct Case {
        const char* what;
        int pass;
        int drum_track;
        int stereo_mode;
        int track_setup_bytes;
        int key;
        int numerator;
        double speed;
        const char* tail; // bytes from offset 12 (division) and from 26
    };
    const Case cases[] = {
        {"first pass, split sides", 1, -1, 1, 14, 8, 3, 1,
         "00 60|03 02|00 00|00 C0 05 00 B0 0A 00 00 C9 00 00 B9 0A 7F"},
        {"mixed stereo: centred", 1, -1, 0, 14, 2, 3, 1,
         "00 60|03 02|02 00|00 C0 05 00 B0 0A 40 00 C9 00 00 B9 0A 40"},
        {"stereo second pass: no entries", 2, -1, 0, 0, -3, 3, 1, "00 60|03 02|FD 00|"},
        {"drum pass keeps entries", 2, 4, 0, 14, 8, 3, 1,
         "00 60|03 02|00 00|00 C0 05 00 B0 0A 40 00 C9 00 00 B9 0A 40"},
        {"numerator 0 written as 4", 1, -1, 0, 0, 8, 0, 1, "00 60|04 02|00 00|"},
        {"speed doubles the division, not the tempo", 1, -1, 0, 0, 8, 3, 2, "00 C0|03 02|00 00|"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        pass_number = c.pass;
        cfg.drum_track = c.drum_track;
        cfg.StereoMode = c.stereo_mode;
        cfg.track_setup_bytes = c.track_setup_bytes;
        cfg.KeySignature = c.key;
        cfg.MajorMinor = 0;
        cfg.TimeSignatureNumerator = c.numerator;
        cfg.speed_factor = c.speed;
        open_midi_output(out);
        first_event_pending = 0;
        steps = 0;
        emit_midi_event(steps, 0x90, 60, 80, 0);
        finish();
        const auto file = read_file_bytes(out);
        const auto parsed = nw::testsupport::parse_midi(file);
        ASSERT_TRUE(parsed.ok) << parsed.error;
        EXPECT_EQ(parsed.file.tracks[0].declared_length, file.size() - 22);
        const auto tempo = nw::testsupport::meta_events(parsed.file.tracks[0], 0x51);
        ASSERT_EQ(tempo.size(), 1u);
        EXPECT_EQ(hex(tempo[0]->data), "07 A1 20");
        std::string parts = hex({file.begin() + 12, file.begin() + 14}) + "|" +
                            hex({file.begin() + 26, file.begin() + 28}) + "|" +
                            hex({file.begin() + 41, file.begin() + 43}) + "|" +
                            hex({file.begin() + 95, file.begin() + 95 + c.track_setup_bytes});
        EXPECT_EQ(parts, c.tail);
    }
}

TEST_F(MidiWriterTest, DataBytesStayWithinTheirRange) {
    // Tempo marks: the beat interval in the tempo's unit, at most three bytes.
    const struct {
        int interval;
        double beats_per_quarter;
        const char* tempo;
    } marks[] = {{500, 1, "07 A1 20"}, {300, 0.5, "02 49 F0"}, {20000, 16, "FF FF FF"}};
    first_event_pending = 0;
    for (const auto& m : marks) {
        cfg.beats_per_quarter = m.beats_per_quarter;
        open_midi_output(out);
        steps = 0;
        emit_midi_event(steps, 0x51, m.interval, 0, 0);
        commit_midi_output();
        EXPECT_EQ(hex(events_of(read_file_bytes(out))), std::string("00 FF 51 03 ") + m.tempo);
    }
    // Pans of stereo sides outside 0 and 1 are kept to the data range.
    cfg.beats_per_quarter = 1;
    cfg.Track = {5, -1, 0};
    open_midi_output(out);
    finish();
    const auto file = read_file_bytes(out);
    EXPECT_EQ(hex({file.begin() + 95, file.begin() + 109}), "00 C0 05 00 B0 0A 7F 00 C9 00 00 B9 0A 00");
}

TEST_F(MidiWriterTest, NormalisationRaisesTowardsTheTargetMean) {
    struct Case {
        double gain;
        std::vector<int> velocities;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {1.0, {90, 10, 10, 10, 10, 10, 10, 10}, {127, 32, 32, 32, 32, 32, 32, 32}}, // mean 20: x 3.2
        {1.0, {90, 20, 20, 20, 20}, {127, 38, 38, 38, 38}},                         // mean 34: x 1.88
        {1.5, {60, 40}, {115, 77}},  // mean 50, Gain 150 aims at 96: x 1.92
        {1.0, {100, 80}, {100, 80}}, // mean 90: never lowered
        {1.0, {4, 4}, {4, 4}},       // below OutputThreshold 5: untouched
    };
    for (const auto& c : cases) {
        reset_midi_writer();
        first_event_pending = 0;
        cfg.velocity_gain = c.gain;
        cfg.track_setup_bytes = 0;
        open_midi_output(out);
        for (int v : c.velocities) {
            steps = 1;
            emit_midi_event(steps, 0x90, 60, v, 0);
        }
        finish();
        const auto parsed = nw::testsupport::read_midi_file(out);
        ASSERT_TRUE(parsed.ok) << parsed.error;
        std::vector<int> got;
        for (const auto& n : nw::testsupport::note_events(parsed.file.tracks[0]))
            got.push_back(n.velocity);
        EXPECT_EQ(got, c.expected);
    }
}

TEST_F(MidiWriterTest, AutoTimingStatistics) {
    cfg.AutoTiming = 1;
    cfg.hop_samples = 441;
    cfg.autotiming_buffer.assign(10, 0);
    open_midi_output(out);
    const struct {
        int steps;
        int status;
        int strength;
    } script[] = {
        {3, 0xB0, 0},  // before the first note: written at time 0
        {2, 0x90, 50}, // first note, 5 steps in: cell 0
        {4, 0x90, 30}, // cell 4; the first distance counts as a whole ring
        {4, 0x90, 20}, // cell 8
        {5, 0x90, 10}, // wraps to cell 3, clearing 9 and 0..3
        {25, 0x90, 5}, // beyond the ring twice over: counting stops
        {1, 0x90, 5},
    };
    const std::int64_t sums[][2] = {{0, 0},        {0, 0},        {25000, 2500}, {31000, 4000},
                                    {33400, 4600}, {34400, 4800}, {34400, 4800}};
    for (std::size_t i = 0; i < std::size(script); ++i) {
        steps = script[i].steps;
        emit_midi_event(steps, script[i].status, 60, script[i].strength, 0);
        EXPECT_EQ(beat_interval_sum, sums[i][0]) << i;
        EXPECT_EQ(beat_weight_sum, sums[i][1]) << i;
    }
    EXPECT_DOUBLE_EQ(engine_status.first_beat_time, 5 * 441.0 / 44100);
    commit_midi_output();
    // No held chord with AutoTiming; everything before the first note at 0.
    EXPECT_EQ(hex(events_of(read_file_bytes(out))),
              hex(from_hex(
                  "00 B0 3C 00 00 90 3C 32 60 90 3C 1E 60 90 3C 14 78 90 3C 0A 84 58 90 3C 05 18 90 3C 05")));
}

TEST_F(MidiWriterTest, LiveModeSendsShortMessages) {
    cfg.live_mode = 1;
    cfg.Transpose = 12;
    live_messages.clear();
    live_midi_sink = record_live;
    steps = 7;
    emit_midi_event(steps, 0x90, 60, 300, 2);
    EXPECT_EQ(steps, 0);
    emit_midi_event(steps, 0xB0, 7, 100, 3);
    emit_midi_event(steps, 0xC0, 5, -1, 3);   // negative data2: a two-byte message
    emit_midi_event(steps, 0x90, 60, 80, -1); // muted
    emit_midi_event(steps, 0xFF, 0, 0, 0);    // chord names and tempo marks are not played
    emit_midi_event(steps, 0x51, 500, 0, 0);
    EXPECT_EQ(live_messages, (std::vector<std::uint32_t>{0x7F4892, 0x6407B3, 0x05C3}));
}

TEST_F(MidiWriterTest, FailedWritesEndTheRunAndLeaveNoPartialFile) {
    // An earlier conversion of the same name stays whole.
    std::ofstream(out) << "old";
    open_midi_output(out);
    std::FILE* full = std::fopen("/dev/full", "wb");
    ASSERT_NE(full, nullptr);
    std::setvbuf(full, nullptr, _IONBF, 0);
    std::FILE* real = midi_file;
    midi_file = full;
    std::fclose(real);
    first_event_pending = 0;
    try {
        emit_midi_event(steps, 0x90, 60, 80, 0);
        FAIL() << "the write did not fail";
    } catch (const PassEnded& e) {
        EXPECT_EQ(e.code, 5);
        EXPECT_EQ(e.detail, 22);
    }
    EXPECT_EQ(midi_file, nullptr);
    EXPECT_EQ(files_in_dir(), std::vector<std::string>{"out.mid"});
    std::ifstream in(out);
    std::string text;
    in >> text;
    EXPECT_EQ(text, "old");

    try {
        open_midi_output(dir + "/missing/out.mid");
        FAIL() << "the output was created";
    } catch (const PassEnded& e) {
        EXPECT_EQ(e.code, 3);
        EXPECT_EQ(e.detail, 6);
    }
}

// A name the system can create is written, however near its limits: the
// partial file beside it is never longer than a folder's longest name (of a
// target at that limit it keeps a start cut between characters and a digest
// of the whole name, by which a stale one is found too) and is reached by its
// name in the folder alone, as the target's whole name may be as long as the
// system takes. A file of the user's that only shares the start of the name
// (".<start>.~notes1") is not taken for a partial file of it.
TEST_F(MidiWriterTest, ANameAtTheSystemsLimitsIsWritten) {
    // 4079 bytes of folders: a file's name of up to 15 bytes keeps the whole
    // name within the 4095 the system takes.
    std::string deep = dir;
    while (deep.size() < 4079 - 201)
        deep += "/" + std::string(200, 'd');
    deep += "/" + std::string(4079 - deep.size() - 1, 'e');
    ASSERT_EQ(deep.size(), 4079u);
    ASSERT_TRUE(fs::create_directories(deep));
    std::string accented = "n";
    for (int i = 0; i < 125; ++i)
        accented += "\xC3\xA9"; // é
    accented += ".mid";
    ASSERT_EQ(accented.size(), 255u);
    struct Case {
        std::string folder;
        std::string name;
        bool stale;             // a partial file a killed engine left for it
        std::string users_file; // a file of the user's beside it, or ""
    };
    const Case cases[] = {
        {dir, std::string(243, 'n') + ".mid", false, ""},
        {dir, std::string(251, 'n') + ".mid", true, "." + std::string(246, 'n') + ".~notes1"},
        {dir, accented, true, "." + accented.substr(0, 245) + ".~notes2"},
        {deep, "abc.mid", false, ""},
        {deep, std::string(11, 'a') + ".mid", true, ""},
    };
    const auto hidden = [](const std::string& where) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(where))
            if (entry.path().filename().string()[0] == '.') names.push_back(entry.path().filename().string());
        return names;
    };
    for (const Case& c : cases) {
        const std::string path = c.folder + "/" + c.name;
        SCOPED_TRACE(std::to_string(c.name.size()) + "-byte name, " + std::to_string(path.size()) +
                     " in all");
        ASSERT_LE(path.size(), 4095u);
        ASSERT_LE(c.name.size(), 255u);
        if (!c.users_file.empty()) std::ofstream(c.folder + "/" + c.users_file) << "notes";
        if (c.stale) {
            // What a killed engine leaves: a partial file of this name that nobody holds.
            open_midi_output(path);
            std::vector<std::string> partial = hidden(c.folder);
            std::erase(partial, c.users_file);
            close_midi_output();
            ASSERT_EQ(partial.size(), 1u);
            ASSERT_LE(partial[0].size(), 255u);
            std::ofstream(c.folder + "/" + partial[0].substr(0, partial[0].size() - 6) + "Stale1") << "stale";
        }
        open_midi_output(path);
        first_event_pending = 0;
        emit_midi_event(steps, 0x90, 60, 80, 0);
        finish();
        commit_midi_output();
        const std::vector<std::uint8_t> bytes = read_file_bytes(path);
        ASSERT_GT(bytes.size(), 4u);
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "MThd");
        EXPECT_EQ(hidden(c.folder),
                  c.users_file.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.users_file})
            << "left behind or removed";
        if (!c.users_file.empty()) fs::remove(c.folder + "/" + c.users_file);
        fs::remove(path);
    }
}

TEST_F(MidiWriterTest, MoveReplacesTheTargetAcrossFileSystems) {
    const std::string source = dir + "/a.mid";
    std::ofstream(source) << "new";
    std::ofstream(out) << "old";
    ASSERT_TRUE(move_file(source, out));
    EXPECT_FALSE(fs::exists(source));
    std::string text;
    std::ifstream(out) >> text;
    EXPECT_EQ(text, "new");
    EXPECT_FALSE(move_file(dir + "/none.mid", out));

    // /dev/shm is another file system than /tmp where both are mounted apart.
    char pattern[] = "/dev/shm/nw-move-XXXXXX";
    if (!mkdtemp(pattern)) GTEST_SKIP() << "no /dev/shm";
    const std::string other = std::string(pattern) + "/b.mid";
    std::ofstream(other) << "far";
    EXPECT_TRUE(move_file(other, out));
    EXPECT_FALSE(fs::exists(other));
    std::ifstream(out) >> text;
    EXPECT_EQ(text, "far");
    fs::remove_all(pattern);
    EXPECT_EQ(files_in_dir(), std::vector<std::string>{"out.mid"});
}

} // namespace
} // namespace nw::engine
