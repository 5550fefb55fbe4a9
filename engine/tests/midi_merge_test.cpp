// The MIDI file merge: a multi-track master folded and merged with a
// pass file at another division, byte for byte; the error reports of inputs
// it cannot use; and no temporary file left behind.
#include "midi_merge.h"

#include "config.h"
#include "driver.h"
#include "engine_runner.h"
#include "engine_state.h"
#include "midi_reader.h"
#include "midi_writer.h"
#include "status_file.h"
#include "wav_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace nw::engine {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using nw::testsupport::from_hex;
using nw::testsupport::hex;
using nw::testsupport::PassEnded;
using nw::testsupport::read_file_bytes;
using nw::testsupport::TempFolder;
using nw::testsupport::write_bytes;

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes chunk(const char* tag, const Bytes& body) {
    const auto n = static_cast<std::uint32_t>(body.size());
    return cat({Bytes(tag, tag + 4),
                {static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
                 static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)},
                body});
}

Bytes header(int format, int tracks, int division) {
    return chunk("MThd", {0, static_cast<std::uint8_t>(format), 0, static_cast<std::uint8_t>(tracks),
                          static_cast<std::uint8_t>(division >> 8), static_cast<std::uint8_t>(division)});
}

Bytes text_event(std::size_t length) {
    Bytes text(length, 'x');
    return cat({{0x00, 0xFF, 0x01}, nw::testsupport::vlq(static_cast<std::uint32_t>(length)), text});
}

// A three-track master at 96 ticks a quarter: a conductor track, a track on
// channel 1 with running status and a system-exclusive event (and two stray
// bytes after its end), an unknown chunk, and a track on channel 2 with a
// text whose length takes two bytes.
Bytes master_file() {
    return cat(
        {header(1, 3, 96),
         chunk("MTrk", from_hex("00 FF 51 03 07 A1 20 | 00 FF 58 04 04 02 18 08 | 83 00 FF 51 03 06 1A 80 |"
                                "00 FF 2F 00")),
         chunk("MTrk", from_hex("00 C0 05 | 60 90 3C 40 | 30 3E 40 | 30 80 3C 00 | 00 F0 03 43 12 F7 |"
                                "00 FF 2F 00 | AA BB")),
         chunk("XFIH", from_hex("01 02 03 04")),
         chunk("MTrk",
               cat({from_hex("81 40 91 40 50"), text_event(130), from_hex("60 81 40 00 00 FF 2F 00")}))});
}

// A pass file of the writer's layout at 192 ticks a quarter.
Bytes pass_file() {
    return cat({header(0, 1, 192),
                chunk("MTrk", from_hex("00 FF 58 04 03 02 18 08 | 00 FF 51 03 0F 42 40 | 00 90 30 64 |"
                                       "00 FF 06 01 43 | 81 00 B2 07 64 | 00 07 50 | 82 00 80 30 40 |"
                                       "83 00 92 45 60 | 00 FF 2F 00"))});
}

class MidiMergeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        nw::testsupport::prepare_engine_run(folder.file("~qalstat.txt"));
        reset_midi_writer();
        a = folder.file("master.mid");
        b = folder.file("pass.mid");
        out = folder.file("out.mid");
    }
    void TearDown() override { close_midi_output(); }

    // The files left in the folder, the status file aside.
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder.path()))
            if (e.path().string() != status_path) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::pair<int, int> merge_ending() {
        try {
            merge_midi_files(a, b, out);
        } catch (const PassEnded& e) {
            return {e.code, e.detail};
        }
        return {0, 0};
    }

    TempFolder folder;
    std::string a, b, out;
};

TEST_F(MidiMergeTest, FoldsTheMasterAndMergesThePassByTime) {
    write_bytes(a, master_file());
    write_bytes(b, pass_file());
    merge_midi_files(a, b, out);

    const Bytes expected =
        cat({from_hex("4D 54 68 64 00 00 00 06 00 00 00 01 00 60 4D 54 72 6B 00 00 00 D0"), from_hex(R"(
        00 FF 51 03 07 A1 20
        00 FF 58 04 04 02 18 08
        00 C0 05
        00 90 30 64
        40 B2 07 64 | 00 07 50
        20 90 3C 40 | 30 3E 40 | 30 80 3C 00
        00 F0 03 43 12 F7
        00 91 40 50)"),
             text_event(130), from_hex(R"(
        00 80 30 40
        60 81 40 00
        60 FF 51 03 06 1A 80
        00 92 45 60
        00 FF 2F 00)")});
    EXPECT_EQ(hex(read_file_bytes(out)), hex(expected));
    // Every folded copy is gone.
    EXPECT_EQ(files(), (std::vector<std::string>{"master.mid", "out.mid", "pass.mid"}));
    const auto parsed = nw::testsupport::read_midi_file(out);
    EXPECT_TRUE(parsed.ok) << parsed.error;
}

TEST_F(MidiMergeTest, OneStatusByteServesBothInputs) {
    // Controllers on one channel from A and B in turn; B's tempo is dropped.
    write_bytes(a,
                cat({header(0, 1, 96), chunk("MTrk", from_hex("00 B0 07 10 | 60 B0 07 30 | 00 FF 2F 00"))}));
    write_bytes(b, cat({header(0, 1, 96),
                        chunk("MTrk", from_hex("30 B0 07 20 | 00 FF 51 03 07 A1 20 | 00 FF 2F 00"))}));
    merge_midi_files(a, b, out);
    const Bytes file = read_file_bytes(out);
    EXPECT_EQ(hex(Bytes(file.begin() + 22, file.end())),
              hex(from_hex("00 B0 07 10 30 07 20 30 07 30 00 FF 2F 00")));
}

TEST_F(MidiMergeTest, InputsItCannotUseEndTheRun) {
    const Bytes good_a = cat({header(0, 1, 96), chunk("MTrk", from_hex("00 90 3C 40 00 FF 2F 00"))});
    struct Case {
        const char* what;
        Bytes a;
        Bytes b;
        std::pair<int, int> report;
    };
    const Case cases[] = {
        {"A shorter than a header", from_hex("4D 54 68 64 00 00 00 06"), pass_file(), {2, 49}},
        {"A not a MIDI file", cat({chunk("RIFF", Bytes(20, 0))}), pass_file(), {3, 55}},
        {"A header chunk too short",
         cat({chunk("MThd", from_hex("00 00 00 01")), chunk("MTrk", Bytes(12, 0))}),
         pass_file(),
         {3, 55}},
        {"A of format 2",
         cat({header(2, 1, 96), chunk("MTrk", from_hex("00 FF 2F 00"))}),
         pass_file(),
         {3, 56}},
        {"A with a time-code division",
         cat({header(0, 1, 0xE728), chunk("MTrk", from_hex("00 FF 2F 00"))}),
         pass_file(),
         {3, 57}},
        {"A track without an end",
         cat({header(0, 1, 96), chunk("MTrk", from_hex("00 90 3C 40 10 80 3C 00"))}),
         pass_file(),
         {2, 49}},
        {"A file cut inside an event", Bytes(good_a.begin(), good_a.end() - 6), pass_file(), {2, 49}},
        {"A track of running status without a status",
         cat({header(0, 1, 96), chunk("MTrk", from_hex("00 3C 40 00 FF 2F 00"))}),
         pass_file(),
         {2, 49}},
        {"A meta event longer than the file",
         cat({header(0, 1, 96), chunk("MTrk", from_hex("00 FF 01 8F 7F 41 00 FF 2F 00"))}),
         pass_file(),
         {2, 49}},
        {"A with fewer tracks than it declares",
         cat({header(1, 3, 96), chunk("MTrk", from_hex("00 FF 2F 00")),
              chunk("MTrk", from_hex("00 FF 2F 00"))}),
         pass_file(),
         {2, 52}},
        {"A's second track cut short",
         cat({header(1, 2, 96), chunk("MTrk", from_hex("00 FF 2F 00")),
              chunk("MTrk", from_hex("00 90 3C 40"))}),
         pass_file(),
         {2, 52}},
        {"B cut before its end of track",
         good_a,
         cat({header(0, 1, 96), chunk("MTrk", from_hex("00 90 3C 40 00 FF 51 03"))}),
         {2, 49}},
        {"B not a MIDI file", good_a, Bytes(40, 0x20), {3, 55}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_bytes(a, c.a);
        write_bytes(b, c.b);
        EXPECT_EQ(merge_ending(), c.report);
        EXPECT_EQ(files(), (std::vector<std::string>{"master.mid", "pass.mid"}));
    }
}

// Damaged masters (under the sanitizers this also shows that nothing is read
// outside the file): each merges or ends the run with a report, never hangs.
TEST_F(MidiMergeTest, DamagedFilesMergeOrEndTheRun) {
    write_bytes(b, pass_file());
    const Bytes good = master_file();
    std::uint32_t seed = 12345;
    const auto next = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int round = 0; round < 200; ++round) {
        Bytes damaged = good;
        const int changes = 1 + static_cast<int>(next() % 4);
        for (int i = 0; i < changes; ++i)
            damaged[next() % damaged.size()] = static_cast<std::uint8_t>(next());
        if (round % 3 == 0) damaged.resize(next() % damaged.size());
        write_bytes(a, damaged);
        const auto [code, detail] = merge_ending();
        EXPECT_TRUE(code == 0 || code == 2 || code == 3) << round << ": " << code << "." << detail;
        if (code == 0) {
            const auto parsed = nw::testsupport::read_midi_file(out);
            EXPECT_TRUE(parsed.ok) << round << ": " << parsed.error;
        }
    }
    EXPECT_EQ(files(), (std::vector<std::string>{"master.mid", "out.mid", "pass.mid"}));
}

TEST_F(MidiMergeTest, FilesItCannotOpenEndTheRun) {
    write_bytes(a, pass_file());
    write_bytes(b, pass_file());
    const std::string good_a = a;
    const std::string good_b = b;
    a = folder.file("none.mid");
    EXPECT_EQ(merge_ending(), std::make_pair(3, 46));
    a = good_a;
    b = folder.file("none.mid");
    EXPECT_EQ(merge_ending(), std::make_pair(3, 47));
    b = good_b;
    out = folder.file("missing/out.mid");
    EXPECT_EQ(merge_ending(), std::make_pair(3, 48));
}

TEST_F(MidiMergeTest, AnExistingOutputIsReplacedWhole) {
    write_bytes(a, pass_file());
    write_bytes(b, pass_file());
    write_bytes(out, Bytes(5000, 0x55));
    merge_midi_files(a, b, out);
    const auto parsed = nw::testsupport::read_midi_file(out);
    ASSERT_TRUE(parsed.ok) << parsed.error;
    EXPECT_EQ(parsed.file.tracks.size(), 1u);
    EXPECT_EQ(files(), (std::vector<std::string>{"master.mid", "out.mid", "pass.mid"}));
}

} // namespace
} // namespace nw::engine
