// The status line, the error report and the atomic rewrite of the status file.
#include "driver.h"
#include "engine_runner.h"
#include "engine_state.h"
#include "status_file.h"

#include <cmath>
#include <filesystem>

#include <gtest/gtest.h>

namespace nw::engine {
namespace {

// SetUp puts the engine's globals back before each test, so a test may change engine_status,
// pass_number or status_path without spoiling the next one.
class StatusFileTest : public ::testing::Test {
  protected:
    testsupport::TempFolder folder;
    // Members are initialised in the order they are declared, so folder has to stay above path.
    std::string path = folder.file("status.txt");
    void SetUp() override { testsupport::prepare_engine_run(path); }
};

TEST_F(StatusFileTest, TheStartLine) {
    EXPECT_EQ(status_line("N/C"),
              "0.000 128 -1 8 0 120.000000 -1.000000 0.000000 0 0 0 64.000000 440.000000 N/C");
}

// error_report packs both numbers into one negative value, the code as the whole part and the
// detail as thousandths: code 3 with detail 15 gives -3.015. Each case checks the printed text and
// then takes the two apart again from the parsed value.
TEST_F(StatusFileTest, ErrorReportsKeepCodeAndDetail) {
    struct Case {
        int code;
        int detail;
        const char* progress;
    };
    const Case cases[] = {{1, 0, "-1.000"},  {3, 15, "-3.015"},   {3, 8, "-3.008"},  {6, 12, "-6.012"},
                          {5, 22, "-5.022"}, {11, 99, "-11.099"}, {10, 2, "-10.002"}};
    for (const Case& k : cases) {
        engine_status.progress = error_report(k.code, k.detail);
        const std::string line = status_line("N/C");
        EXPECT_EQ(line.substr(0, line.find(' ')), k.progress);
        testsupport::StatusFields f;
        ASSERT_TRUE(testsupport::parse_status_line(line, f));
        const int code = static_cast<int>(-f.progress);
        EXPECT_EQ(code, k.code);
        // Rounded, not cut, because the difference is inexact in binary: 15 thousandths may come
        // back as slightly less than 15 and would truncate to 14.
        EXPECT_EQ(static_cast<int>(std::lround((-f.progress - code) * 1000)), k.detail);
    }
    engine_status.progress = 100000;
    engine_status.run_complete = true;
    EXPECT_EQ(status_line("N/C").substr(0, 11), "100000.000 ");
}

TEST_F(StatusFileTest, FinePitchBeyondHalfASemitoneMovesTheNote) {
    struct Case {
        int note;
        float fine;
        int shown_note;
        const char* shown_fine;
    };
    // A semitone is 32 units and 64 is the centre, so note 60 with +20 would read 84 and is shown
    // as note 61 with 84 - 32 = 52. With -20 it is 44 + 32 = 76 on note 59. Exactly 16 stays on
    // its note, and the note 0 case shows plain 64.
    const Case cases[] = {{60, 20, 61, "52.000000"},
                          {60, -20, 59, "76.000000"},
                          {60, 16, 60, "80.000000"},
                          {60, -3.5f, 60, "60.500000"},
                          {0, 20, 0, "64.000000"}};
    for (const Case& k : cases) {
        engine_status.current_note = k.note;
        engine_status.current_fine_pitch = k.fine;
        testsupport::StatusFields f;
        const std::string line = status_line("C");
        ASSERT_TRUE(testsupport::parse_status_line(line, f));
        EXPECT_EQ(f.current_note, k.shown_note) << line;
        // The reference pitch is part of the searched text so that the match falls on the fine
        // pitch field just before it.
        EXPECT_NE(line.find(std::string(" ") + k.shown_fine + " 440.000000"), std::string::npos) << line;
    }
}

TEST_F(StatusFileTest, LaterPassesRepeatTheFirstPassValues) {
    engine_status.lowest_note = 40;
    engine_status.highest_note = 80;
    engine_status.key_signature = 2;
    engine_status.minor = 1;
    engine_status.tempo = 97.5;
    engine_status.reference_pitch = 442;
    engine_status.progress = 40;
    // Called for its effect, with the text dropped: on pass 1 it remembers the values that later
    // passes show. The globals are overwritten right after, so without this call 40, 80 and 97.5
    // would be lost.
    status_line("N/C");

    pass_number = 2;
    engine_status.lowest_note = 35;
    engine_status.highest_note = 57;
    engine_status.key_signature = 0;
    engine_status.minor = 0;
    engine_status.tempo = 120;
    engine_status.reference_pitch = 440;
    engine_status.progress = 75;
    engine_status.chord_resolution = 3;
    testsupport::StatusFields f;
    ASSERT_TRUE(testsupport::parse_status_line(status_line("Am"), f));
    EXPECT_EQ(f.lowest_note, 40);
    EXPECT_EQ(f.highest_note, 80);
    EXPECT_EQ(f.key_signature, 2);
    EXPECT_EQ(f.minor, 1);
    EXPECT_DOUBLE_EQ(f.tempo, 97.5);
    EXPECT_DOUBLE_EQ(f.reference_pitch, 442);
    EXPECT_DOUBLE_EQ(f.progress, 75); // the other fields show the current pass
    EXPECT_EQ(f.chord_resolution, 3);
    EXPECT_EQ(f.chord, "Am");
}

TEST_F(StatusFileTest, AFiveCharacterChordNameFits) {
    testsupport::StatusFields f;
    ASSERT_TRUE(testsupport::parse_status_line(status_line("C#mM7"), f));
    EXPECT_EQ(f.chord, "C#mM7");
}

TEST_F(StatusFileTest, TheFileIsReplacedWholeAndNothingElseIsLeft) {
    testsupport::write_text_file(path, "an older and much longer line that must go entirely");
    write_status();
    EXPECT_EQ(testsupport::read_text_file(path), status_line("N/C"));
    engine_status.progress = 12.5f;
    write_status();
    EXPECT_EQ(testsupport::read_text_file(path).substr(0, 7), "12.500 ");
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 1); // no temporary file stays behind
}

TEST_F(StatusFileTest, AStatusFileThatCannotBeWrittenIsNotAnError) {
    // The parent folder is not created here, so the file cannot be opened for writing.
    status_path = folder.file("missing-folder/status.txt");
    write_status(); // the engine goes on
    EXPECT_FALSE(std::filesystem::exists(status_path));
}

} // namespace
} // namespace nw::engine
