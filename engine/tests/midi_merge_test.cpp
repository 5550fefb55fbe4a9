// The MIDI file merge: a multi-track master folded and merged with a
// pass file at another division, byte for byte; generated masters of 1 to
// 2,000 tracks against the order their events must take; the error reports
// of inputs it cannot use; the temporary space a large master needs; a stop
// during a merge; and no temporary file left behind.
#include "midi_merge.h"

#include "config.h"
#include "driver.h"
#include "engine_runner.h"
#include "engine_state.h"
#include "midi_reader.h"
#include "midi_writer.h"
#include "nw_clock.h"
#include "status_file.h"
#include "wav_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <dlfcn.h>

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
    return chunk("MThd", {0, static_cast<std::uint8_t>(format), static_cast<std::uint8_t>(tracks >> 8),
                          static_cast<std::uint8_t>(tracks), static_cast<std::uint8_t>(division >> 8),
                          static_cast<std::uint8_t>(division)});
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
    void TearDown() override {
        close_midi_output();
        status_cadence = StatusCadence(nw::system_clock());
    }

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

// ---- Masters of many tracks ------------------------------------------------

// A master made up by a seeded generator, and what folding it must give: its
// events in time order, the earlier track first at equal times, each track in
// its own order.
struct GeneratedMaster {
    Bytes file;
    struct Event {
        std::uint64_t time;
        std::size_t track;
        Bytes bytes; // status (explicit), meta type and length, data
    };
    std::vector<Event> events;
};

struct MasterPlan {
    const char* what;
    int tracks;
    int events_per_track; // of every track but the empty ones
    std::uint32_t seed;
    int zero_delta_percent = 30; // events at the time of the one before: ties across tracks
    int empty_every = 0;         // every n-th track (from the second) holds only its end
    bool format_one = true;
};

// Channel events with and without running status (also running on after a
// meta or system-exclusive event), meta events whose length takes one or two
// bytes, system-exclusive events, delta times written with a superfluous
// leading byte, bytes after a track's end and unknown chunks between tracks.
GeneratedMaster generate_master(const MasterPlan& plan) {
    std::uint32_t seed = plan.seed;
    const auto next = [&seed](std::uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    GeneratedMaster g;
    Bytes body = header(plan.format_one ? 1 : 0, plan.tracks, 96);
    for (int t = 0; t < plan.tracks; ++t) {
        Bytes track;
        std::uint64_t time = 0;
        int running = 0;
        const bool empty = plan.empty_every > 0 && t > 0 && t % plan.empty_every == 0;
        for (int i = 0; i < (empty ? 0 : plan.events_per_track); ++i) {
            std::uint32_t delta = 0;
            if (static_cast<int>(next(100)) >= plan.zero_delta_percent)
                delta = next(8) == 0 ? 200 + next(40000) : 1 + next(60);
            time += delta;
            Bytes d = nw::testsupport::vlq(delta);
            if (delta < 0x4000 && next(10) == 0) d.insert(d.begin(), 0x80); // the same value, one byte longer
            track.insert(track.end(), d.begin(), d.end());
            Bytes event;
            const std::uint32_t kind = next(20);
            if (kind < 2) {
                const std::uint8_t type = std::array<std::uint8_t, 5>{0x01, 0x06, 0x51, 0x58, 0x7F}[next(5)];
                const std::uint32_t length = next(4) == 0 ? 128 + next(200) : next(12);
                event = cat({{0xFF, type}, nw::testsupport::vlq(length), Bytes(length, 0x41)});
                track.insert(track.end(), event.begin(), event.end());
            } else if (kind == 2) {
                const std::uint32_t length = 1 + next(6);
                event = cat({{0xF0}, nw::testsupport::vlq(length), Bytes(length - 1, 0x10), {0xF7}});
                track.insert(track.end(), event.begin(), event.end());
            } else {
                int status = 0x80 + static_cast<int>(next(7)) * 0x10 + static_cast<int>(next(4));
                if (running != 0 && next(2) == 0) status = running; // a run of one status
                const int kind_bits = status & 0xF0;
                const Bytes data =
                    (kind_bits == 0xC0 || kind_bits == 0xD0)
                        ? Bytes{static_cast<std::uint8_t>(next(128))}
                        : Bytes{static_cast<std::uint8_t>(next(128)), static_cast<std::uint8_t>(next(128))};
                if (status != running || next(4) == 0) track.push_back(static_cast<std::uint8_t>(status));
                track.insert(track.end(), data.begin(), data.end());
                running = status;
                event = cat({{static_cast<std::uint8_t>(status)}, data});
            }
            g.events.push_back({time, static_cast<std::size_t>(t), event});
        }
        track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});
        if (next(4) == 0) track.insert(track.end(), {0x90, 0x3C}); // stray bytes after the end
        const Bytes track_chunk = chunk("MTrk", track);
        body.insert(body.end(), track_chunk.begin(), track_chunk.end());
        if (next(6) == 0) {
            const Bytes unknown = chunk("XUNK", Bytes(next(9), 0x7E));
            body.insert(body.end(), unknown.begin(), unknown.end());
        }
    }
    std::stable_sort(g.events.begin(), g.events.end(), [](const auto& x, const auto& y) {
        return x.time != y.time ? x.time < y.time : x.track < y.track;
    });
    g.file = body;
    return g;
}

// A one-track file of the generated events in their expected order (every
// status written out): what the merge must make of the master.
Bytes expected_fold(const GeneratedMaster& g, bool folded) {
    Bytes track;
    std::uint64_t time = 0;
    for (const auto& e : g.events) {
        const Bytes d = nw::testsupport::vlq(static_cast<std::uint32_t>(e.time - time));
        time = e.time;
        track.insert(track.end(), d.begin(), d.end());
        track.insert(track.end(), e.bytes.begin(), e.bytes.end());
    }
    track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});
    // A folded master is written as format 0; a master of one track keeps its format.
    return cat({header(folded ? 0 : g.file[9], 1, 96), chunk("MTrk", track)});
}

// A pass file with notes, controllers on one channel and a tempo, at 192
// ticks a quarter, whose events fall among and on the times of the master's.
Bytes busy_pass_file(int events) {
    Bytes track;
    for (int i = 0; i < events; ++i) {
        const Bytes d = nw::testsupport::vlq(i % 3 == 0 ? 0 : 40 + 7 * (i % 5));
        track.insert(track.end(), d.begin(), d.end());
        if (i % 4 == 0)
            track.insert(track.end(), {0xB1, 0x07, static_cast<std::uint8_t>(i % 128)});
        else if (i % 9 == 0)
            track.insert(track.end(), {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20});
        else
            track.insert(track.end(), {static_cast<std::uint8_t>(i % 2 ? 0x91 : 0x81), 0x40, 0x50});
    }
    track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});
    return cat({header(0, 1, 192), chunk("MTrk", track)});
}

// Where two files first differ, for a failure message that stays short.
std::string first_difference(const Bytes& actual, const Bytes& expected) {
    const auto mismatch = std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
    if (mismatch.first == actual.end() && mismatch.second == expected.end()) return "the same";
    return "first difference at offset " + std::to_string(mismatch.first - actual.begin()) + " of " +
           std::to_string(actual.size()) + " bytes (" + std::to_string(expected.size()) + " expected)";
}

TEST_F(MidiMergeTest, AMasterMergesAsItsEventsInTimeOrderTrackByTrack) {
    const MasterPlan plans[] = {
        {"one track", 1, 60, 11},
        {"one track of format 0", 1, 60, 12, 30, 0, false},
        {"two tracks", 2, 80, 21},
        {"three tracks, many ties", 3, 120, 31, 70},
        {"three tracks, no ties", 3, 120, 32, 0},
        {"seventeen tracks", 17, 90, 171},
        {"seventeen tracks, every third empty", 17, 90, 172, 50, 3},
        {"seventeen tracks declared as format 0", 17, 40, 173, 40, 0, false},
        {"sixty-four short tracks, mostly ties", 64, 6, 641, 90},
    };
    const Bytes pass = busy_pass_file(300);
    for (const MasterPlan& plan : plans) {
        SCOPED_TRACE(plan.what);
        const GeneratedMaster g = generate_master(plan);
        write_bytes(b, pass);
        write_bytes(a, expected_fold(g, plan.tracks > 1));
        ASSERT_EQ(merge_ending(), std::make_pair(0, 0));
        const Bytes expected = read_file_bytes(out);
        write_bytes(a, g.file);
        ASSERT_EQ(merge_ending(), std::make_pair(0, 0));
        EXPECT_EQ(first_difference(read_file_bytes(out), expected), "the same");
        EXPECT_EQ(files(), (std::vector<std::string>{"master.mid", "out.mid", "pass.mid"}));
    }
}

// The size of the temporary folder is taken just before any file of this
// program is deleted or renamed (these definitions stand in front of the C
// library's for the engine's calls): between those moments the engine's
// files, each made new, only grow, so the largest of these sizes is the
// folder's peak, whatever the merge does with temporary files.
namespace temp_space {
std::string watched; // the folder measured; none when empty
std::uintmax_t peak = 0;

void measure() {
    if (watched.empty()) return;
    std::uintmax_t total = 0;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(watched, error)) {
        std::error_code size_error;
        const auto size = entry.is_regular_file(size_error) ? entry.file_size(size_error) : 0;
        if (!size_error) total += size;
    }
    peak = std::max(peak, total);
}

template <typename F> F real(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}
} // namespace temp_space

} // namespace
} // namespace nw::engine

extern "C" int remove(const char* path) noexcept {
    nw::engine::temp_space::measure();
    static const auto real_remove = nw::engine::temp_space::real<int (*)(const char*)>("remove");
    return real_remove(path);
}
extern "C" int unlink(const char* path) noexcept {
    nw::engine::temp_space::measure();
    static const auto real_unlink = nw::engine::temp_space::real<int (*)(const char*)>("unlink");
    return real_unlink(path);
}
extern "C" int rename(const char* from, const char* to) noexcept {
    nw::engine::temp_space::measure();
    static const auto real_rename = nw::engine::temp_space::real<int (*)(const char*, const char*)>("rename");
    return real_rename(from, to);
}

namespace nw::engine {
namespace {

TEST_F(MidiMergeTest, AMasterOfTwoThousandTracksNeedsLittleTemporarySpace) {
    // A first track of about 1 MB and 1,999 empty ones; the master lies in
    // the user's folder, the pass file and the output in the temporary one.
    const MasterPlan plan{"", 2000, 106000, 2001, 30, 1};
    const GeneratedMaster g = generate_master(plan);
    ASSERT_GT(g.file.size(), 1000000u);
    TempFolder user;
    const std::string master = user.file("master.mid");
    write_bytes(master, g.file);
    write_bytes(a, expected_fold(g, true));
    write_bytes(b, pass_file());
    ASSERT_EQ(merge_ending(), std::make_pair(0, 0));
    const Bytes expected = read_file_bytes(out);
    fs::remove(a);
    fs::remove(out);

    temp_space::measure(); // (nothing watched yet)
    temp_space::watched = folder.path();
    temp_space::peak = 0;
    temp_space::measure();
    const std::uintmax_t before = temp_space::peak;
    a = master;
    const auto ending = merge_ending();
    temp_space::measure();
    temp_space::watched.clear();

    ASSERT_EQ(ending, std::make_pair(0, 0));
    EXPECT_EQ(first_difference(read_file_bytes(out), expected), "the same");
    EXPECT_LE(temp_space::peak - before, 3 * g.file.size())
        << "the folder grew by " << temp_space::peak - before << " bytes for a master of " << g.file.size();
    EXPECT_EQ(files(), (std::vector<std::string>{"out.mid", "pass.mid"}));
}

// A clock under the merge's look at the command file: every look is due, and
// at the given look the bridge's stop command arrives.
class StopAtLook final : public nw::Clock {
  public:
    explicit StopAtLook(int look) : look_(look) {}
    time_point now() const override {
        if (++looks_ == look_) nw::testsupport::write_text_file(command_path, "1");
        return time_point{} + std::chrono::hours(looks_);
    }
    void sleep_until(time_point) override {}
    int looks() const { return looks_; }

  private:
    int look_;
    mutable int looks_ = 0;
};

TEST_F(MidiMergeTest, AStopDuringAMergeLeavesTheOutputAsItWas) {
    struct Case {
        const char* what;
        MasterPlan master;
        int look;
    };
    const Case cases[] = {
        {"at the start of a fold", {"", 3, 5000, 301}, 1},
        {"within the fold of three tracks", {"", 3, 5000, 302}, 3},
        {"within the fold of 2,000 tracks", {"", 2000, 30, 303}, 4},
        {"while a one-track master is merged", {"", 1, 20000, 304}, 3},
    };
    const Bytes before(3000, 0x55);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_bytes(a, generate_master(c.master).file);
        write_bytes(b, busy_pass_file(2000));
        write_bytes(out, before);
        StopAtLook clock(c.look);
        status_cadence = StatusCadence(clock);
        EXPECT_EQ(merge_ending(), std::make_pair(1, 0));
        status_cadence = StatusCadence(nw::system_clock());
        EXPECT_GE(clock.looks(), c.look);
        EXPECT_EQ(first_difference(read_file_bytes(out), before), "the same");
        EXPECT_EQ(files(), (std::vector<std::string>{"master.mid", "out.mid", "pass.mid"}));
        EXPECT_EQ(nw::testsupport::read_text_file(status_path).substr(0, 7), "-1.000 ");
    }
}

} // namespace
} // namespace nw::engine
