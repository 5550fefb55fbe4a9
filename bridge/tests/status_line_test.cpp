/*
 * Checks how a status line of text becomes a StatusRecord and which progress values end a run. The
 * reading tests start from a record filled with a marker pattern, so a field the reader failed to
 * set shows up as a wrong value, and a field it should have left alone can be compared byte for
 * byte. Good lines go through expect_record; bad ones run as a parameterised suite that also
 * states how far the reader got.
 */
#include "bridge_test_support.h"
#include "status_line.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <string>

using nw::bridge::is_end_of_run;
using nw::bridge::read_status_line;
using nw::bridge::start_status;

namespace {

// A record whose every field is a value no status line of the tests holds.
StatusRecord marked() {
    StatusRecord record;
    // Filling bytes instead of assigning fields also marks any padding, which the memcmp checks
    // below rely on.
    std::memset(&record, 0x5a, sizeof record);
    return record;
}

const StatusRecord kMarked = marked();

void expect_record(const StatusRecord& got, float progress, int lowest, int highest, int key, int mode,
                   float tempo, float resolution, float first_beat, int chord_res, int numerator, int note,
                   float fine, float reference, const char* chord) {
    EXPECT_FLOAT_EQ(got.progress, progress);
    EXPECT_EQ(got.lowest_note, lowest);
    EXPECT_EQ(got.highest_note, highest);
    EXPECT_EQ(got.key_signature, key);
    EXPECT_EQ(got.mode, mode);
    EXPECT_FLOAT_EQ(got.tempo, tempo);
    EXPECT_FLOAT_EQ(got.resolution, resolution);
    EXPECT_FLOAT_EQ(got.first_beat_time, first_beat);
    EXPECT_EQ(got.chord_resolution, chord_res);
    EXPECT_EQ(got.time_signature_numerator, numerator);
    EXPECT_EQ(got.current_note, note);
    EXPECT_FLOAT_EQ(got.fine_pitch, fine);
    EXPECT_FLOAT_EQ(got.reference_pitch, reference);
    EXPECT_STREQ(got.chord_name, chord);
}

TEST(StatusLine, StartLineGivesTheStartRecord) {
    StatusRecord record = kMarked;
    ASSERT_EQ(read_status_line(
                  "0.000 128 -1 8 0 120.000000 -1.000000 0.000000 0 0 0 64.000000 440.000000 N/C", record),
              NW_BRIDGE_OK);
    expect_record(record, 0.0f, 128, -1, 8, 0, 120.0f, -1.0f, 0.0f, 0, 0, 0, 64.0f, 440.0f, "N/C");
    const StatusRecord start = start_status();
    // The comparison stops at the end of chord_name, since bytes after it would still hold the
    // marker in one record and not necessarily in the other.
    EXPECT_EQ(std::memcmp(&record, &start, offsetof(StatusRecord, chord_name) + sizeof start.chord_name), 0);
}

TEST(StatusLine, EveryFieldLandsInItsPlace) {
    StatusRecord record = kMarked;
    ASSERT_EQ(read_status_line(
                  "-5.022 40 84 -2 1 97.500000 3.000000 1.250000 2 12 61 52.000000 441.500000 C#mM7", record),
              NW_BRIDGE_OK);
    expect_record(record, -5.022f, 40, 84, -2, 1, 97.5f, 3.0f, 1.25f, 2, 12, 61, 52.0f, 441.5f, "C#mM7");
}

TEST(StatusLine, BlanksAndLineEndsAroundFieldsAreSkipped) {
    StatusRecord record = kMarked;
    ASSERT_EQ(read_status_line("  100000.000\t1 2 3 0 60.0 2.0 0.5 1 4 0 64.0 440.0   Am7\r\n", record),
              NW_BRIDGE_OK);
    expect_record(record, 100000.0f, 1, 2, 3, 0, 60.0f, 2.0f, 0.5f, 1, 4, 0, 64.0f, 440.0f, "Am7");
}

TEST(StatusLine, ChordNameTakesAtMostFiveCharacters) {
    StatusRecord record = kMarked;
    // The numbers 1 to 12, with the 0 for the mode, fill the thirteen numeric fields; the name is
    // then cut after five characters and the rest of the line is ignored without an error.
    ASSERT_EQ(read_status_line("1 2 3 4 0 5 6 7 8 9 10 11 12 ABCDEFGH more", record), NW_BRIDGE_OK);
    EXPECT_STREQ(record.chord_name, "ABCDE");
}

// Lines that fail: how many leading fields still reach the record.
struct Unreadable {
    const char* name;
    const char* line;
    // Counts numeric fields from the start of the record, so 4 means progress, lowest note,
    // highest note and key signature.
    std::size_t fields_written;
};

// Found by GoogleTest through argument-dependent lookup; failures then show the case name instead
// of the raw bytes of the struct.
void PrintTo(const Unreadable& line, std::ostream* out) {
    *out << line.name;
}

class UnreadableLine : public ::testing::TestWithParam<Unreadable> {};

TEST_P(UnreadableLine, ReportsNoStatusWithTheFieldsBeforeTheFault) {
    const Unreadable& c = GetParam();
    StatusRecord record = kMarked;
    EXPECT_EQ(read_status_line(c.line, record), NW_BRIDGE_NO_STATUS);
    // Relies on each numeric field taking four bytes with no gaps. For CutInTheMiddle, 4 fields
    // give 16, and everything from byte 16 on must still carry the marker.
    const std::size_t written = c.fields_written * 4;
    const StatusRecord full = marked();
    // The fields past the fault are untouched.
    EXPECT_EQ(std::memcmp(reinterpret_cast<const char*>(&record) + written,
                          reinterpret_cast<const char*>(&full) + written, sizeof record - written),
              0);
    // With thirteen numbers and no chord name the line still fails, yet the last number must have
    // arrived.
    if (c.fields_written == 13) {
        EXPECT_FLOAT_EQ(record.reference_pitch, 440.0f);
    }
}

// The counts follow from where parsing stops. "12,500" yields 12 for progress, then the comma
// cannot start an integer, so 1 field. "1.5" yields 1 for the lowest note and leaves ".5", which
// is no integer for the highest, so 2 fields. The out-of-range integer is not stored, which leaves
// just the progress.
INSTANTIATE_TEST_SUITE_P(
    Lines, UnreadableLine,
    ::testing::Values(
        Unreadable{"Empty", "", 0}, Unreadable{"OnlyBlanks", " \r\n", 0},
        Unreadable{"ThirteenFields",
                   "0.000 128 -1 8 0 120.000000 -1.000000 0.000000 0 0 0 64.000000 440.000000", 13},
        Unreadable{"CutInTheMiddle", "12.500 40 84 -2", 4},
        Unreadable{"CommaDecimal", "12,500 40 84 -2 1 97.5 3 1.25 2 3 61 52 441.5 C", 1},
        Unreadable{"RealWhereIntegerBelongs", "1.0 1.5 84 -2 1 97.5 3 1.25 2 3 61 52 441.5 C", 2},
        Unreadable{"IntegerOutOfRange", "1.0 99999999999 84 -2 1 97.5 3 1.25 2 3 61 52 441.5 C", 1},
        Unreadable{"Words", "Initializing", 0}),
    [](const ::testing::TestParamInfo<Unreadable>& line) { return std::string(line.param.name); });

TEST(StatusLine, CommaLocaleOfTheCallerDoesNotChangeTheReading) {
    nw::bridge::testing::TempFolder folder("nw-bridge-locale");
    ASSERT_TRUE(nw::bridge::testing::use_comma_locale(folder.path()))
        << "the comma locale did not take effect";
    StatusRecord record = kMarked;
    const int result = read_status_line(
        "42.125 40 84 -2 1 97.500000 3.000000 1.250000 2 3 61 52.000000 441.500000 G", record);
    // Restored before the assertion on the result, because a failing ASSERT returns at once and
    // would leave the comma locale to later tests.
    nw::bridge::testing::use_c_locale();
    ASSERT_EQ(result, NW_BRIDGE_OK);
    expect_record(record, 42.125f, 40, 84, -2, 1, 97.5f, 3.0f, 1.25f, 2, 3, 61, 52.0f, 441.5f, "G");
}

TEST(StatusLine, EndOfRun) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float progress;
        bool end;
    };
    // The end lies at 100000 with a little room above: 100000.5 counts, 100001 does not. Values
    // below zero end a run too, but negative zero does not, as it compares equal to zero. NaN and
    // infinity never end one.
    for (const Case c :
         {Case{100000.0f, true}, Case{100000.5f, true}, Case{99999.99f, false}, Case{100001.0f, false},
          Case{-0.001f, true}, Case{-1.0f, true}, Case{-12.009f, true}, Case{0.0f, false}, Case{-0.0f, false},
          Case{99.9f, false}, Case{nan, false}, Case{inf, false}})
        EXPECT_EQ(is_end_of_run(c.progress), c.end) << c.progress;
}

} // namespace
