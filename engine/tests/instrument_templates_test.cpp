// Instrument templates: the InstrumentFilterFile format (streams, table,
// round trip, damaged files), the loader with its program-folder files, and
// the matching pursuit that explains a block as a sum of templates.
#include "instrument_templates.h"

#include "config.h"
#include "driver.h"
#include "end_of_pass.h"
#include "note_picker.h"

#include "engine_runner.h"
#include "request_writer.h"
#include "wav_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <random>

namespace nw::engine {
namespace {

using testsupport::TempFolder;

// Carries the two arguments of end_process from the point where the loader gives up to the catch
// in load(), so a test can compare them as a pair.
struct PassEnded {
    int code;
    int detail;
};

// Stands in for end_process during the loading tests. The hook must not return to its caller;
// throwing meets that and unwinds out of the loader while the test program keeps running.
[[noreturn]] void throw_pass_end(int code, int detail) {
    throw PassEnded{code, detail};
}

// A template table of `count` notes on the heap (each note is 4 KB).
std::unique_ptr<NoteTemplate[]> note_table(int count) {
    // Index 0 is the first note of whatever range the caller has in mind: note 21 for decoded
    // tables, but drum note 27 for tables that are encoded as percussion.
    auto table = std::make_unique<NoteTemplate[]>(static_cast<std::size_t>(count));
    std::memset(table.get(), 0, sizeof(NoteTemplate) * static_cast<std::size_t>(count));
    return table;
}

// ---- Streams and files -------------------------------------------------------------

TEST(FilterStream, RecordsStepAlongKeysSectionsAndNotes) {
    // A record is three bytes: step, whole part, and fraction in 256ths, so 1, 128 reads as 1.5. A
    // section spans the 107 keys 21 to 127; 21 + 110 = 131, and 131 - 107 = 24 is the key in the
    // next section.
    auto table = note_table(template_notes);
    // The first record's step is ignored; 110 from key 21 passes 127 into section (0, 1).
    const std::vector<std::uint8_t> stream{5, 1, 128, 110, 2, 0};
    ASSERT_TRUE(decode_filter_stream(stream.data(), stream.size(), template_first_note, table.get()));
    EXPECT_FLOAT_EQ(table[0][0][0][21], 1.5f);
    EXPECT_FLOAT_EQ(table[0][0][1][24], 2.0f);

    // Eight sections and 107 keys on: section (2, 2) of the first note, then
    // one more key past 127 goes to section (0, 0) of the next note.
    auto more = note_table(template_notes);
    std::vector<std::uint8_t> long_stream{0, 7, 0};
    // This makes four records of 214 places, two sections each, and their zero values only move
    // the position. They end on key 21 of section (2, 2), from where the step of 106 reaches key
    // 127.
    for (int i = 0; i < 8 * 107 / 214; ++i)
        long_stream.insert(long_stream.end(), {214, 0, 0});
    long_stream.insert(long_stream.end(), {106, 3, 64, 1, 4, 0});
    ASSERT_TRUE(
        decode_filter_stream(long_stream.data(), long_stream.size(), template_first_note, more.get()));
    EXPECT_FLOAT_EQ(more[0][2][2][127], 3.25f);
    EXPECT_FLOAT_EQ(more[1][0][0][21], 4.0f);
}

// The first-note argument shifts only where the stream begins. The table itself still starts at
// note 21, so the first percussion record lands at index 6.
TEST(FilterStream, PercussionStreamsStartAtDrumNote27) {
    auto table = note_table(template_notes);
    const std::vector<std::uint8_t> stream{0, 9, 0};
    ASSERT_TRUE(decode_filter_stream(stream.data(), stream.size(), drum_template_first_note, table.get()));
    EXPECT_FLOAT_EQ(table[27 - template_first_note][0][0][21], 9.0f);
}

// The fraction byte resolves 1/256, so rounding to the nearest step may move a value by at most
// half of that, the 1/512 allowed below. Random keys can repeat within a section; the later value
// then replaces the earlier one before encoding.
TEST(FilterStream, EncodingRoundTripsToTheNearestSixteenth) {
    constexpr int notes = 88;
    auto original = note_table(notes);
    std::mt19937 random(7);
    std::uniform_real_distribution<double> value(0.0, 200.0);
    std::uniform_int_distribution<int> key(template_low_key, template_high_key);
    for (int n = 0; n < notes; ++n)
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b)
                for (int i = 0; i < 12; ++i)
                    original[n][a][b][key(random)] = static_cast<float>(value(random));
    // A value in the very last place makes the encoder carry its steps through to the end of the
    // table, and its size tests the top of the range that a whole byte and a fraction byte can
    // hold.
    original[notes - 1][2][2][127] = 255.99f; // the largest value, at the very end of the stream
    // A note without any value in the middle: long runs of zero records.
    std::memset(original[40], 0, sizeof(NoteTemplate));

    // A step is one byte, so a gap of more than 255 places needs filler records with value 0. The
    // emptied note 40 alone spans 963 places and forces several of them.
    const std::vector<std::uint8_t> stream = encode_filter_stream(original.get(), notes);
    ASSERT_EQ(stream.size() % 3, 0U);
    auto decoded = note_table(template_notes);
    ASSERT_TRUE(decode_filter_stream(stream.data(), stream.size(), template_first_note, decoded.get()));
    for (int n = 0; n < notes; ++n)
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b)
                for (int k = 0; k < template_keys; ++k)
                    ASSERT_NEAR(decoded[n][a][b][k], original[n][a][b][k], 1.0 / 512)
                        << n << " " << a << b << " " << k;
}

TEST(FilterStream, StreamsThatBreakTheTableAreRefused) {
    auto table = note_table(template_notes);
    // Five bytes are one full record and two left over. The decoder has to refuse the stream and
    // not drop the tail.
    const std::vector<std::uint8_t> partial{0, 1, 0, 3, 1};
    EXPECT_FALSE(decode_filter_stream(partial.data(), partial.size(), template_first_note, table.get()));
    // 110 notes of 963 places each fit; one step more does not.
    std::vector<std::uint8_t> too_long{0, 1, 0};
    // 963 is 9 sections of 107 keys. Counting the places walked makes the loop stop at the first
    // step that reaches or passes the end: 416 steps of 255 give 106080, beyond the 105930 places
    // of 110 notes.
    std::int64_t place = 0;
    while (place < std::int64_t{template_notes} * 963) {
        too_long.insert(too_long.end(), {255, 0, 0});
        place += 255;
    }
    EXPECT_FALSE(decode_filter_stream(too_long.data(), too_long.size(), template_first_note, table.get()));
    // Drums start six notes later, so they run out sooner.
    std::vector<std::uint8_t> drums_too_long{0, 1, 0};
    // These 393 steps cover 100215 places, which would fit from note 21. Starting 6 x 963 = 5778
    // places later they reach 105993 and leave the table, so the refusal depends on the drum
    // offset.
    for (std::int64_t p = 0; p < std::int64_t{template_notes - 6} * 963; p += 255)
        drums_too_long.insert(drums_too_long.end(), {255, 0, 0});
    EXPECT_FALSE(decode_filter_stream(drums_too_long.data(), drums_too_long.size(), drum_template_first_note,
                                      table.get()));
}

// A filter file holds the streams end to end, then a four-byte start offset for each filter, then
// one byte with the count. Here that is 3 + 0 + 6 stream bytes, 12 table bytes and the count.
// Filters are numbered from 1, and end() is one past the last byte.
TEST(FilterFile, TableLocatesEveryFilter) {
    const std::vector<std::vector<std::uint8_t>> streams{{0, 1, 0}, {}, {0, 2, 0, 5, 3, 0}};
    const std::vector<std::uint8_t> file = build_filter_file(streams);
    ASSERT_EQ(file.size(), 9U + 3 * 4 + 1);
    EXPECT_EQ(file.back(), 3);
    FilterFileIndex index;
    ASSERT_TRUE(read_filter_file_index(file, index));
    EXPECT_EQ(index.begin(1), 0U);
    EXPECT_EQ(index.end(1), 3U);
    EXPECT_EQ(index.begin(2), index.end(2)); // an empty filter
    EXPECT_EQ(index.begin(3), 3U);
    EXPECT_EQ(index.end(3), 9U);
}

TEST(FilterFile, DamagedTablesAreRefused) {
    const std::vector<std::uint8_t> good = build_filter_file({{0, 1, 0}, {0, 2, 0}});
    // Changes one byte in a copy, so the cases stay independent. In the good file bytes 0 to 5 are
    // streams, 6 to 9 and 10 to 13 the two offsets with the low byte first, and 14 is the count.
    const auto with = [&](std::size_t at, std::uint8_t value) {
        auto bytes = good;
        bytes[at] = value;
        return bytes;
    };
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
    };
    const Case cases[] = {
        {"empty file", {}},
        {"no filters", {0}},
        {"count larger than the file", {0, 0, 0, 0, 9}},
        {"offsets descending", with(6, 4)},         // filter 1 would start after filter 2
        {"offset past the streams", with(10, 200)}, // filter 2 starts inside the table
        {"offset far beyond the file", with(13, 0xFF)},
    };
    for (const Case& c : cases) {
        FilterFileIndex index;
        EXPECT_FALSE(read_filter_file_index(c.bytes, index)) << c.what;
    }
    // The unchanged file must still be accepted; otherwise a reader that refuses everything would
    // pass the cases above.
    FilterFileIndex index;
    EXPECT_TRUE(read_filter_file_index(good, index));
}

// The program is the number that opens the line, and the three numbers follow the commas. A
// missing or non-numeric part reads as 0 without spoiling the fields after it: "x" loses the high
// note but the polyphony 4 survives.
TEST(InstrumentList, LinesGiveProgramRangeAndPolyphony) {
    struct Case {
        const char* line;
        InstrumentListEntry expected;
    };
    const Case cases[] = {
        {"0 - Acoustic Grand Piano,21,108,10", {0, 21, 108, 10}},
        {"73 - Flute,60,96,1", {73, 60, 96, 1}},
        {"127 - Gunshot,0,0,0", {127, 0, 0, 0}},
        {"19 - Church Organ", {19, 0, 0, 0}},
        {"Organ,36,x,4", {0, 36, 0, 4}},
    };
    for (const Case& c : cases) {
        const InstrumentListEntry e = parse_instrument_list_line(c.line);
        EXPECT_EQ(e.patch, c.expected.patch) << c.line;
        EXPECT_EQ(e.low, c.expected.low) << c.line;
        EXPECT_EQ(e.high, c.expected.high) << c.line;
        EXPECT_EQ(e.polyphony, c.expected.polyphony) << c.line;
    }
}

// ---- Loading from the program folder -------------------------------------------------

// One note's template with a single value.
std::vector<std::uint8_t> one_value_stream(int first_note, int note, int a, int b, int key, double value) {
    // The table ends at the wanted note, so the value sits in its last entry and the stream covers
    // first_note to note. The stream does not record first_note; the decoder must be given the
    // same one.
    const int count = note - first_note + 1;
    auto table = note_table(count);
    table[count - 1][a][b][key] = static_cast<float>(value);
    return encode_filter_stream(table.get(), count);
}

class TemplateLoading : public ::testing::Test {
  protected:
    // Tests also call this by hand to restore the configuration, because a load can change Filter,
    // KeyMin, KeyMax and PitchMode. The temporary folder is left alone, so files written earlier
    // in a test remain for its next load.
    void SetUp() override {
        cfg = Config{};
        end_process = throw_pass_end;
        cfg.ExePath = folder.path() + "/";
        cfg.Filter = 0;
        cfg.KeyMin = unset;
        cfg.KeyMax = unset;
        cfg.PitchMode = 8;
        for (std::size_t t = 0; t < 3; ++t) {
            cfg.Active[t] = 1;
            cfg.active_list[t] = static_cast<int>(t);
        }
        // Only the first two of the three listed tracks take part: ordinal 0 with patch 0 and
        // ordinal 1 with patch 2.
        cfg.active_count = 2;
        cfg.Patch[0] = 0;
        cfg.Patch[1] = 2;
    }

    void write_list(const std::string& text) {
        testsupport::write_text_file(folder.file("filter.txt"), text);
    }
    void write_file(const char* name, const std::vector<std::uint8_t>& bytes) {
        testsupport::write_bytes(folder.file(name), bytes);
    }
    // Turns both ways out of the loader into one value: (0, 0) when it returns normally, otherwise
    // the code and detail given to end_process.
    std::pair<int, int> load() {
        try {
            load_instrument_filters();
        } catch (const PassEnded& end) {
            return {end.code, end.detail};
        }
        return {0, 0};
    }

    TempFolder folder;
};

TEST_F(TemplateLoading, EachTrackGetsTheFilterOfItsPatchsLine) {
    // The position of a line in filter.txt selects the filter, so the Organ line, third in the
    // list, takes filter 3. The first index of instrument_template is the track's ordinal, not its
    // patch.
    write_list("0 - Piano,21,108,6\r\n1 - Other,0,0,0\r\n2 - Organ,36,96,4\r\n");
    write_file("filter.ifd", build_filter_file({one_value_stream(21, 60, 0, 0, 60, 10),
                                                one_value_stream(21, 61, 0, 0, 61, 20),
                                                one_value_stream(21, 62, 1, 2, 74, 30.5)}));
    ASSERT_EQ(load(), std::make_pair(0, 0));
    EXPECT_EQ(cfg.Filter, 0);
    EXPECT_FLOAT_EQ(instrument_template[0][60 - 21][0][0][60], 10);
    EXPECT_FLOAT_EQ(instrument_template[1][62 - 21][1][2][74], 30.5);
    EXPECT_FLOAT_EQ(instrument_template[1][61 - 21][0][0][61], 0); // filter 2 belongs to no track
    // The first track's line fills the values the request left unset.
    EXPECT_EQ(cfg.KeyMin, 21);
    EXPECT_EQ(cfg.KeyMax, 108);
    EXPECT_EQ(cfg.PitchMode, 8);

    // A second load starts from an empty table.
    cfg.Patch[0] = 2;
    // With one track left, patch 2 moves to ordinal 0. Ordinal 1 held the same filter after the
    // first load and must now read 0, which shows that unused tracks are cleared too.
    cfg.active_count = 1;
    ASSERT_EQ(load(), std::make_pair(0, 0));
    EXPECT_FLOAT_EQ(instrument_template[0][60 - 21][0][0][60], 0);
    EXPECT_FLOAT_EQ(instrument_template[1][62 - 21][1][2][74], 0);
    EXPECT_FLOAT_EQ(instrument_template[0][62 - 21][1][2][74], 30.5);
}

TEST_F(TemplateLoading, RequestValuesAndEmptyFieldsAreKept) {
    // Zeros in a list line mean that it offers no value, so the search goes on to the next track.
    // Organ then supplies KeyMin 36 and PitchMode 4, while its 96 must not replace the requested
    // KeyMax of 90.
    write_list("0 - Effect,0,0,0\n2 - Organ,36,96,4\n");
    write_file("filter.ifd", build_filter_file({{0, 1, 0}, {0, 1, 0}}));
    cfg.KeyMax = 90;
    cfg.PitchMode = unset;
    ASSERT_EQ(load(), std::make_pair(0, 0));
    EXPECT_EQ(cfg.KeyMin, 36); // from the second track: the first has none
    EXPECT_EQ(cfg.KeyMax, 90);
    EXPECT_EQ(cfg.PitchMode, 4);
}

// Absent templates are not an error: the loader returns normally and sets Filter to -1. Each stage
// calls SetUp first, because the stage before it has already switched Filter off.
TEST_F(TemplateLoading, MissingFilesOrPatchesTurnTemplatesOff) {
    EXPECT_EQ(load(), std::make_pair(0, 0));
    EXPECT_EQ(cfg.Filter, -1); // no filter.txt

    SetUp();
    write_list("0 - Piano,21,108,6\n");
    EXPECT_EQ(load(), std::make_pair(0, 0));
    EXPECT_EQ(cfg.Filter, -1); // no filter.ifd

    SetUp();
    // The list written in the previous stage is still in the folder, so both files exist now and
    // the lookup of the patch is what fails.
    write_file("filter.ifd", build_filter_file({one_value_stream(21, 60, 0, 0, 60, 10)}));
    cfg.Patch[0] = 5;
    EXPECT_EQ(load(), std::make_pair(0, 0));
    EXPECT_EQ(cfg.Filter, -1); // patch 5 has no line
}

TEST_F(TemplateLoading, DamagedFilesEndThePass) {
    write_list("0 - Piano,21,108,6\n1 - Other,0,0,0\n2 - Organ,36,96,4\n");
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
    };
    // Three streams of 3 bytes put the offset table at byte 9, and the second offset four bytes
    // later. Its low byte becomes 40, while the streams end at 9.
    auto bad_offset = build_filter_file({{0, 1, 0}, {0, 1, 0}, {0, 1, 0}});
    bad_offset[9 + 4] = 40; // filter 2 starts beyond the streams
    // In contrast to a missing file, a file that is present but broken ends the pass. The partial
    // record sits in the third filter because the second track, patch 2, needs that one, so its
    // stream does get decoded.
    const Case cases[] = {
        {"empty", {}},
        {"no filters", {0, 1, 0, 0}},
        {"fewer filters than list lines", build_filter_file({{0, 1, 0}, {0, 1, 0}})},
        {"offset outside the file", bad_offset},
        {"partial record", build_filter_file({{0, 1, 0}, {0, 1, 0}, {0, 1, 0, 7}})},
    };
    for (const Case& c : cases) {
        // A load that ended early may leave the configuration half changed, so every case starts
        // from a new one. The list file needs writing only once.
        SetUp();
        write_file("filter.ifd", c.bytes);
        EXPECT_EQ(load(), std::make_pair(2, damaged_template_file_detail)) << c.what;
    }
}

TEST_F(TemplateLoading, DrumKitWidensTheRangeToItsTemplates) {
    // PitchMode 0 selects the drum branch, which reads percussion.ifd and not the list and filter
    // pair. The key mask names the kit: drums 35 and 38.
    cfg.PitchMode = 0;
    cfg.active_count = 1;
    cfg.KeyMin = 35;
    cfg.key_mask.assign(128, 0);
    cfg.key_mask[35] = cfg.key_mask[38] = 1;
    // Drum 35 reaches keys 30..70, drum 36 (not in the kit) key 22, drum 38 key 90.
    auto table = note_table(12);
    // This table starts at drum note 27, whereas the loaded table starts at note 21; hence the
    // different subtractions here and in the last check on drum 36.
    table[35 - 27][0][0][30] = 5;
    table[35 - 27][2][1][70] = 1;
    table[36 - 27][0][0][22] = 8;
    table[38 - 27][1][1][90] = 2;
    write_file("percussion.ifd", build_filter_file({encode_filter_stream(table.get(), 12)}));
    ASSERT_EQ(load(), std::make_pair(0, 0));
    EXPECT_EQ(cfg.Filter, 0);
    // The range is the span of non-zero keys over the drums of the kit: 30 to 70 from drum 35
    // joined with 90 from drum 38. Drum 36 is loaded as well, but its key 22 must not pull the
    // lower end down.
    EXPECT_EQ(cfg.KeyMin, 30);
    EXPECT_EQ(cfg.KeyMax, 90);
    EXPECT_FLOAT_EQ(instrument_template[0][36 - 21][0][0][22], 8);

    // Without percussion.ifd the range stays as the kit gave it.
    std::filesystem::remove(folder.file("percussion.ifd"));
    SetUp();
    cfg.PitchMode = 0;
    cfg.KeyMin = 35;
    cfg.KeyMax = 57;
    ASSERT_EQ(load(), std::make_pair(0, 0));
    EXPECT_EQ(cfg.Filter, -1);
    EXPECT_EQ(cfg.KeyMax, 57);
}

// ---- Matching ---------------------------------------------------------------------------

// A spectrum of harmonics 1..5 of `note`, falling 1/n, for every section.
void harmonic_template(int ordinal, int note, double scale = 1, int top_harmonic = 5) {
    // Entry n is the distance of harmonic n from its fundamental in semitones, with entry 0
    // unused, so top_harmonic may be at most 8. Harmonics above the highest key are left out.
    static const int harmonic[] = {0, 0, 12, 19, 24, 28, 31, 34, 36};
    std::memset(instrument_template[ordinal][note - 21], 0, sizeof(NoteTemplate));
    // All nine sections get the same spectrum, so the expected amplitudes do not depend on which
    // section the matcher compares with.
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b)
            for (int n = 1; n <= top_harmonic; ++n) {
                const int key = note + harmonic[n];
                if (key <= template_high_key)
                    instrument_template[ordinal][note - 21][a][b][key] = static_cast<float>(scale * 60.0 / n);
            }
}

class TemplateMatching : public ::testing::Test {
  protected:
    // The templates, the spectrum table and the matcher's history are shared by all tests, so each
    // is cleared here. Templates are therefore added after this, in the test itself. Velocity gain
    // 1 lets the tests expect the level they put in.
    void SetUp() override {
        cfg = Config{};
        std::memset(instrument_template, 0, sizeof instrument_template);
        reset_instrument_templates();
        std::memset(spectrum_table, 0, sizeof spectrum_table);
        cfg.Filter = 0;
        cfg.PitchMode = 8;
        cfg.low_key = 36;
        cfg.note_top = 96;
        cfg.high_key = 127;
        cfg.velocity_gain = 1;
        cfg.key_mask.assign(128, 1);
        cfg.active_count = 1;
        cfg.active_list[0] = 0;
        cfg.PartKeyMin[0] = 21;
        cfg.PartKeyMax[0] = 108;
        cfg.Poly[0] = 6;
        peak_array.assign(131, 0.0f);
        fine_pitch_array.assign(131, 0.0f);
        block_index = 0;
        current_side = 0;
        attack_frame = 0;
    }

    // Puts a sum of templates of one ordinal into the peak array, as magnitudes.
    void sound(const std::vector<std::pair<int, double>>& notes, int ordinal = 0) {
        std::fill(peak_array.begin(), peak_array.end(), 0.0f);
        for (const auto& [note, level] : notes)
            for (int key = 0; key < template_keys; ++key)
                peak_array[static_cast<std::size_t>(key)] +=
                    static_cast<float>(level * instrument_template[ordinal][note - 21][0][0][key] / 127.0);
    }

    // A second track (ordinal 1) over the whole keyboard, on `side`.
    void add_second_track(int side) {
        cfg.active_count = 2;
        cfg.active_list[1] = 1;
        cfg.Track[1] = side;
        cfg.PartKeyMin[1] = 21;
        cfg.PartKeyMax[1] = 108;
        cfg.Poly[1] = 6;
    }

    // A drum conversion of these drums, analysing keys 30..100.
    void use_drum_kit(std::initializer_list<int> drums) {
        cfg.PitchMode = 0;
        cfg.low_key = 30;
        cfg.note_top = 57;
        cfg.high_key = 100;
        cfg.key_mask.assign(128, 0);
        for (int drum : drums)
            cfg.key_mask[static_cast<std::size_t>(drum)] = 1;
    }

    // Runs the matcher over three identical blocks, so the history is full.
    void match_steady() {
        for (int i = 0; i < 3; ++i)
            match_instrument_templates();
    }

    // Reads the side that is current at the time of the call, so a test has to set current_side
    // before it asks about the other side.
    int amplitude(int ordinal, int note) {
        return spectrum_cell(ordinal, note, block_index, current_side).amplitude;
    }
};

TEST_F(TemplateMatching, ASumOfTemplatesIsExplainedByItsNotes) {
    harmonic_template(0, 48);
    harmonic_template(0, 55);
    harmonic_template(0, 60);
    harmonic_template(0, 64);
    // The two notes overlap at key 76, harmonic 5 of 48 and harmonic 2 of 64, so that peak has to
    // be shared out. Note 55 is a decoy: its keys 67 and 83 sound as harmonics of the others, but
    // its fundamental is silent.
    sound({{48, 100}, {64, 40}});
    match_steady();
    EXPECT_NEAR(amplitude(0, 48), 100, 1);
    EXPECT_NEAR(amplitude(0, 64), 40, 1);
    EXPECT_EQ(amplitude(0, 55), 0);
    EXPECT_EQ(amplitude(0, 60), 0); // the octave of 48 is part of 48's template
}

TEST_F(TemplateMatching, GainScalesTheCellsAndFinePitchFollowsThePeak) {
    harmonic_template(0, 60);
    sound({{60, 50}});
    // The stored fine pitch drops the fraction toward zero: -3.7 becomes -3, where rounding to
    // nearest would give -4. The gain acts on the amplitude alone and turns level 50 into 100.
    fine_pitch_array[60] = -3.7f;
    cfg.velocity_gain = 2;
    match_steady();
    EXPECT_NEAR(amplitude(0, 60), 100, 1);
    EXPECT_EQ(spectrum_cell(0, 60, 0, 0).fine_pitch, -3);
}

TEST_F(TemplateMatching, EachNoteGoesToTheInstrumentWhoseTemplateFits) {
    // Two instruments with the same notes and different tone colours.
    add_second_track(0);
    // Every note exists in both tracks, so pitch cannot settle the assignment. Only the upper
    // harmonics differ: two of them in the first track, eight in the second.
    for (int note : {52, 57, 60}) {
        harmonic_template(0, note, 1, 2); // bright: strong octave
        harmonic_template(1, note, 1, 8); // rich: many harmonics
    }
    std::fill(peak_array.begin(), peak_array.end(), 0.0f);
    // The mixture is built by hand because sound() draws on the templates of a single ordinal.
    // Note 57 comes from the first track at level 90 and note 52 from the second at 70.
    for (int key = 0; key < template_keys; ++key)
        peak_array[static_cast<std::size_t>(key)] =
            static_cast<float>((90 * instrument_template[0][57 - 21][0][0][key] +
                                70 * instrument_template[1][52 - 21][0][0][key]) /
                               127.0);
    match_steady();
    EXPECT_NEAR(amplitude(0, 57), 90, 2);
    EXPECT_NEAR(amplitude(1, 52), 70, 2);
    EXPECT_EQ(amplitude(1, 57), 0);
    EXPECT_EQ(amplitude(0, 52), 0);
}

TEST_F(TemplateMatching, PolyphonyLimitsTheNotesOfATrack) {
    // Templates of a single harmonic occupy one key each, so the notes do not disturb one another
    // and nothing but the limit can remove one. The two strongest, 48 and 52, must be those that
    // stay.
    for (int note : {48, 52, 55, 60})
        harmonic_template(0, note, 1, 1);
    sound({{48, 90}, {52, 80}, {55, 70}, {60, 60}});
    cfg.Poly[0] = 2;
    match_steady();
    int notes = 0;
    for (int note = cfg.low_key; note <= cfg.note_top; ++note)
        notes += amplitude(0, note) != 0;
    EXPECT_EQ(notes, 2);
    EXPECT_NEAR(amplitude(0, 48), 90, 1);
    EXPECT_NEAR(amplitude(0, 52), 80, 1);
}

TEST_F(TemplateMatching, QuietPitchedBlocksGiveNothing) {
    harmonic_template(0, 60);
    // Level 1 gives a highest peak of 60 / 127, about 0.47. The cap below keeps every peak at one
    // half or less, and a pitched block that quiet must yield no notes even though a template fits
    // it exactly.
    sound({{60, 1}});
    for (float& peak : peak_array)
        peak = std::min(peak, 0.5f);
    match_steady();
    for (int note = cfg.low_key; note <= cfg.note_top; ++note)
        EXPECT_EQ(amplitude(0, note), 0) << note;
}

TEST_F(TemplateMatching, TracksOnlyTakeNotesOfTheirSideAndRange) {
    add_second_track(1); // on the right side
    cfg.PartKeyMax[0] = 59;
    harmonic_template(0, 60);
    harmonic_template(1, 60);
    sound({{60, 80}});
    match_steady();
    EXPECT_EQ(amplitude(0, 60), 0); // above track 0's range
    EXPECT_EQ(amplitude(1, 60), 0); // track 1 plays on the other side
    // From here amplitude() reads the right side's cells as well. The sound is unchanged, so the
    // note appears only because its track is now on the side being matched.
    current_side = 1;
    match_steady();
    EXPECT_NEAR(amplitude(1, 60), 80, 1);
}

TEST_F(TemplateMatching, TheHistoryOfEachSideIsKeptApart) {
    add_second_track(1);
    harmonic_template(0, 60);
    harmonic_template(1, 67);
    // Left and right blocks alternate, as in a split-stereo conversion.
    for (int block = 0; block < 3; ++block) {
        // The two sides carry different notes. A common history would blend 60 and 67 and never
        // hold three equal blocks, whereas separate ones each see a steady sound.
        current_side = 0;
        sound({{60, 80}}, 0);
        match_instrument_templates();
        current_side = 1;
        sound({{67, 50}}, 1);
        match_instrument_templates();
    }
    // Both sides are checked after the loop, so the side is passed explicitly; amplitude() would
    // look only at the right one, which was current last.
    EXPECT_NEAR(spectrum_cell(0, 60, 0, 0).amplitude, 80, 1);
    EXPECT_NEAR(spectrum_cell(1, 67, 0, 1).amplitude, 50, 1);
}

TEST_F(TemplateMatching, DrumsAreMatchedOnTheThirdAttackFrame) {
    use_drum_kit({36, 42});
    cfg.Poly[0] = 4;
    harmonic_template(0, 36);
    harmonic_template(0, 42, 1, 1);
    // Drum 36 spreads over keys 36, 48, 55, 60 and 64, none of which is key 42, so drum 42 finds
    // nothing to explain.
    sound({{36, 60}});
    attack_frame = 0;
    match_instrument_templates();
    attack_frame = 1;
    match_instrument_templates();
    // The first two attack frames must leave the cells empty; the result appears with frame 2,
    // counted from 0.
    EXPECT_EQ(amplitude(0, 36), 0);
    attack_frame = 2;
    match_instrument_templates();
    EXPECT_NEAR(amplitude(0, 36), 60, 1);
    EXPECT_EQ(amplitude(0, 42), 0);
}

TEST_F(TemplateMatching, DrumsWithTheSameTemplateEndOnTheStrongerOne) {
    use_drum_kit({38, 40, 45});
    cfg.Poly[0] = 4;
    harmonic_template(0, 38);
    // With identical templates the sound cannot tell drum 38 from drum 40. The test therefore
    // accepts either as the winner, but requires the other to be 0 and the full level of 50 to
    // survive on one drum.
    std::memcpy(instrument_template[0][40 - 21], instrument_template[0][38 - 21], sizeof(NoteTemplate));
    harmonic_template(0, 45, 1, 1);
    // Drum 38's template at level 50 and an unrelated drum 45.
    std::fill(peak_array.begin(), peak_array.end(), 0.0f);
    for (int key = 0; key < template_keys; ++key)
        peak_array[static_cast<std::size_t>(key)] =
            static_cast<float>((50 * instrument_template[0][38 - 21][0][0][key] +
                                30 * instrument_template[0][45 - 21][0][0][key]) /
                               127.0);
    // The loop counter is the global that the matcher itself reads, so each call sees the next
    // attack frame, and the third call is the one that matches.
    for (attack_frame = 0; attack_frame < 3; ++attack_frame)
        match_instrument_templates();
    attack_frame = 2;
    const int a38 = amplitude(0, 38);
    const int a40 = amplitude(0, 40);
    EXPECT_TRUE((a38 == 0) != (a40 == 0)) << a38 << " " << a40;
    EXPECT_NEAR(a38 + a40, 50, 1);
    EXPECT_NEAR(amplitude(0, 45), 30, 1);
}

TEST_F(TemplateMatching, NearlyEqualTemplatesStillEndThePursuit) {
    // Two templates that differ in one value leave the pursuit trading
    // amplitude between them in ever smaller steps; it must still end, with
    // the sound explained by the pair.
    harmonic_template(0, 60, 1, 8);
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b)
            instrument_template[0][60 - 21][a][b][61] = 30;
    // Note 61 receives note 60's spectrum unshifted, so the pair differs in a single value, 31
    // against 30, in section (0, 0). How the level divides between them is open; only the sum of
    // 70 is checked.
    std::memcpy(instrument_template[0][61 - 21], instrument_template[0][60 - 21], sizeof(NoteTemplate));
    instrument_template[0][61 - 21][0][0][61] = 31;
    sound({{60, 70}});
    match_steady();
    EXPECT_NEAR(amplitude(0, 60) + amplitude(0, 61), 70, 2);
}

// ---- Whole runs -------------------------------------------------------------------------

TEST(TemplateRun, ADamagedTemplateFileEndsTheRunWithItsError) {
    TempFolder folder;
    testsupport::write_text_file(folder.file("filter.txt"), "0 - Piano,21,108,6\n");
    // Four bytes are one whole record and one left over. The table around them is intact, so the
    // error arises only when the stream is decoded.
    testsupport::write_bytes(folder.file("filter.ifd"),
                             build_filter_file({{0, 1, 0, 7}})); // a partial record
    testsupport::write_wav(folder.file("tone.wav"), {testsupport::sine(440, 1, 44100)});
    testsupport::RequestWriter::basic(folder.file("tone.wav"), folder.file("tone.mid"))
        .set("ExePath", folder.path() + "/")
        .set("Filter", 0)
        .part(0, 1, 0, 0, 2, 36, 96)
        .write(folder.file("tone.npr"));
    const auto run = testsupport::run_engine(folder, folder.file("tone.npr"));
    testsupport::StatusFields status;
    ASSERT_TRUE(testsupport::parse_status_line(run.status_line, status)) << run.status_line;
    // A failed run reports a negative progress: the code is the whole part and the detail the
    // thousandths. Code 2 with a detail of 5, for example, would read -2.005.
    EXPECT_NEAR(status.progress, -(2 + damaged_template_file_detail / 1000.0), 1e-6);
}

TEST(TemplateRun, TheShippedTemplatesConvertAnEnsemble) {
    // A plain A4 tone, converted with the program folder's templates for a
    // piano part: the part gets the note.
    TempFolder folder;
    testsupport::write_wav(folder.file("tone.wav"), {testsupport::plucked_note(440, 2, 44100, 0.8)});
    const char* program_dir = std::getenv("NW_PROGRAM_DIR");
    testsupport::RequestWriter::basic(folder.file("tone.wav"), folder.file("tone.mid"))
        .set("ExePath", std::string(program_dir ? program_dir : "") + "/")
        .set("Filter", 0)
        .part(0, 1, 0, 0, 1, 36, 96)
        .write(folder.file("tone.npr"));
    const auto run = testsupport::run_engine(folder, folder.file("tone.npr"));
    testsupport::StatusFields status;
    ASSERT_TRUE(testsupport::parse_status_line(run.status_line, status)) << run.status_line;
    EXPECT_EQ(status.progress, 100000) << run.status_line;
    // 440 Hz is MIDI note 69. Requiring it as both the lowest and the highest note rules out extra
    // notes from the tone's harmonics, such as the octave at 81.
    EXPECT_EQ(status.lowest_note, 69);
    EXPECT_EQ(status.highest_note, 69);
}

} // namespace
} // namespace nw::engine
