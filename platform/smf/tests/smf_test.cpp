/*
 * Drives the Standard MIDI File reader with byte sequences built in memory and checks the Sequence
 * it fills. Most tests hand bytes to parse() or parsed() and compare event times, tempo data and
 * the damaged flag; two go through read_file() on real paths. A refused file gives a ReadError and
 * an empty event list, while damage inside a track still gives ReadError::none, with the events
 * before it kept.
 */
#include "smf/smf.h"
#include "smf_fixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using namespace nw::smf;
using namespace nw::smf::testing;

namespace {

struct Expected {
    std::int64_t micros;
    std::uint32_t message;
};

// Keeps the order of the sequence, so comparing the result also checks how events at the same time
// are ordered.
std::vector<Expected> timeline(const Sequence& sequence) {
    std::vector<Expected> out;
    for (const ChannelEvent& e : sequence.events)
        out.push_back({e.micros, e.message()});
    return out;
}

// Sits in the same unnamed namespace as Expected, so that std::vector's comparison finds it by
// argument-dependent lookup, as GoogleTest finds PrintTo.
bool operator==(const Expected& a, const Expected& b) {
    return a.micros == b.micros && a.message == b.message;
}
void PrintTo(const Expected& e, std::ostream* os) {
    *os << e.micros << "us:" << std::hex << e.message;
}

} // namespace

TEST(SmfReader, MergesTracksIntoOneTimelineByTheTempoMap) {
    const Bytes bytes = song();
    Sequence s;
    ASSERT_EQ(parse(bytes.data(), bytes.size(), s), ReadError::none);
    EXPECT_EQ(s.format, 1);
    EXPECT_EQ(s.division, 96);
    EXPECT_EQ(s.tracks, 3);
    EXPECT_FALSE(s.damaged);
    // With 96 ticks to the quarter, 500000 us per quarter puts tick 96 at 500000 and tick 192 at
    // 1000000. From there 250000 us per quarter applies: tick 240 is 48 ticks later, half a
    // quarter, so 1000000 + 125000 = 1125000. Events that share a time must also come in the
    // listed order.
    const std::vector<Expected> expected{
        {0, msg(0xC0, 0x05)},
        {0, msg(0xB0, 0x07, 0x50)},
        {0, msg(0x90, 0x3C, 0x64)},
        {500000, msg(0x90, 0x40, 0x64)},
        {500000, msg(0x99, 0x24, 0x64)},
        {1000000, msg(0x90, 0x3C, 0x00)},
        {1000000, msg(0x90, 0x40, 0x00)},
        {1000000, msg(0xB0, 0x0A, 0x20)},
        {1000000, msg(0xE0, 0x00, 0x50)},
        {1000000, msg(0x89, 0x24, 0x00)},
        {1125000, msg(0x90, 0x43, 0x64)},
        {1250000, msg(0x90, 0x43, 0x00)},
    };
    EXPECT_EQ(timeline(s), expected);
    EXPECT_EQ(s.end_tick, 384u);
    // From tick 192 to 384 are two quarters of 250000 us, so 1000000 + 500000. The end lies after
    // the last event, which is at 1250000.
    EXPECT_EQ(s.end_micros, 1500000);
    EXPECT_EQ(s.micros_at(240), 1125000);
}

TEST(SmfReader, SummaryListsChannelsProgramsAndTheFirstTempoMeterAndKey) {
    const Summary summary = summarize(parsed(song()));
    // Channels are indexed from 0 and traced from 1. Index 9 plays notes without a program change,
    // so it is used but its first program stays -1.
    for (int c = 0; c < 16; ++c) {
        SCOPED_TRACE(c + 1);
        EXPECT_EQ(summary.channel_used[static_cast<std::size_t>(c)], c == 0 || c == 9);
        EXPECT_EQ(summary.first_program[static_cast<std::size_t>(c)], c == 0 ? 5 : -1);
    }
    ASSERT_TRUE(summary.micros_per_quarter.has_value());
    EXPECT_EQ(*summary.micros_per_quarter, 500000u); // the first tempo, not the later 250000
    ASSERT_TRUE(summary.time_signature.has_value());
    EXPECT_EQ(summary.time_signature->numerator, 3);
    EXPECT_EQ(summary.time_signature->denominator_power, 2);
    ASSERT_TRUE(summary.key_signature.has_value());
    EXPECT_EQ(summary.key_signature->sharps, -3);
    EXPECT_EQ(summary.key_signature->minor, 1);

    // The first program in file order counts, and a sysex marks no channel.
    Track a, b;
    // Track a's program comes at tick 100 and track b's at tick 0, so choosing by time instead of
    // file order would give 0x20.
    a.event(100, {0xC3, 0x10}).event(0, {0xF0, 0x02, 0x7E, 0xF7}).end();
    b.event(0, {0xC3, 0x20}).end();
    const Summary two = summarize(parsed(smf_file({a, b})));
    EXPECT_EQ(two.first_program[3], 0x10);
    // The low four bits of the sysex status 0xF0 are 0, so taking them for a channel number would
    // mark channel 0.
    EXPECT_FALSE(two.channel_used[0]);
    EXPECT_FALSE(two.micros_per_quarter.has_value());
}

TEST(SmfReader, RefusesWhatIsNotAPlayableMidiFile) {
    Bytes header_only = smf_file({});
    // The header chunk's length is big-endian in bytes 4 to 7: changing byte 7 makes it 2, and
    // changing byte 4 makes it far larger than the file.
    Bytes short_header = header_only;
    short_header[7] = 2; // a header chunk of 2 bytes
    Bytes huge_header = header_only;
    huge_header[4] = 0x7F; // a header chunk longer than the file
    struct Case {
        const char* what;
        Bytes bytes;
        ReadError error;
    };
    // The header is 14 bytes long, so the cut one lacks its last byte. A division with its top bit
    // set, such as 0xE728, counts SMPTE frames instead of ticks per quarter; a division of 0 would
    // leave no tick length to compute.
    const Case cases[] = {
        {"empty", {}, ReadError::not_midi},
        {"text", Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 0, 0}, ReadError::not_midi},
        {"cut header", Bytes(header_only.begin(), header_only.begin() + 13), ReadError::not_midi},
        {"short header", short_header, ReadError::not_midi},
        {"huge header", huge_header, ReadError::not_midi},
        {"format 2", smf_file({Track().end()}, 96, 2), ReadError::bad_format},
        {"smpte", smf_file({Track().end()}, 0xE728), ReadError::smpte},
        {"no ticks", smf_file({Track().end()}, 0), ReadError::not_midi},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sequence s;
        EXPECT_EQ(parse(c.bytes.data(), c.bytes.size(), s), c.error);
        EXPECT_TRUE(s.events.empty());
    }
}

// Damage inside the tracks is read up to where it begins; nothing is read from
// beyond the file, whatever a length says.
TEST(SmfReader, DamagedTracksAreReadUpToTheDamage) {
    auto one_track = [](Track t, int declared = -1) { return smf_file({t}, 96, 0, declared); };
    Bytes long_chunk = one_track(Track().event(0, {0x90, 0x3C, 0x64}).end());
    // Byte 18 is the top byte of the track's length: 14 bytes of header, then the four of the
    // chunk name.
    long_chunk[18] = 0x7F; // the track claims far more bytes than the file holds
    struct Case {
        const char* what;
        Bytes bytes;
        std::size_t events; // read before the damage
        bool damaged;
    };
    // Where a good note-on comes first, a count of 1 shows that it survives the damage after it.
    // The length 8F FF FF 7F is valid in form but means 33554431 bytes, with one present. Lengths
    // and deltas may take four bytes at most, so a fifth is damage. A missing end of track is
    // tolerated, and a track beyond the declared count is skipped without being called damage.
    const Case cases[] = {
        {"track longer than the file", long_chunk, 1, true},
        {"meta longer than the track",
         one_track(Track().event(0, {0x90, 0x3C, 0x64}).event(0, {0xFF, 0x01, 0x8F, 0xFF, 0xFF, 0x7F, 'x'})),
         1, true},
        {"sysex longer than the track",
         one_track(Track().event(0, {0x90, 0x3C, 0x64}).event(0, {0xF0, 0x7F, 1})), 1, true},
        {"five-byte length",
         one_track(Track().event(0, {0x90, 0x3C, 0x64}).event(0, {0xFF, 0x01, 0x81, 0x80, 0x80, 0x80, 0x00})),
         1, true},
        {"five-byte delta",
         one_track(Track().event(0, {0x90, 0x3C, 0x64}).raw({0x81, 0x80, 0x80, 0x80, 0x00, 0x80, 0x3C, 0})),
         1, true},
        {"data byte with no status", one_track(Track().event(0, {0x3C, 0x64}).end()), 0, true},
        {"sysex ends running status",
         one_track(Track().event(0, {0x90, 0x3C, 0x64}).event(0, {0xF0, 0x01, 0xF7}).event(0, {0x3C, 0x00})),
         1, true},
        {"system message in a track", one_track(Track().event(0, {0xF2, 0x01, 0x02}).end()), 0, true},
        {"status byte as data", one_track(Track().event(0, {0x90, 0x3C, 0x90}).end()), 0, true},
        {"event cut by the chunk", one_track(Track().event(0, {0x90, 0x3C})), 0, true},
        {"no end of track", one_track(Track().event(0, {0x90, 0x3C, 0x64}).event(10, {0x80, 0x3C, 0x00})), 2,
         false},
        {"fewer tracks than declared", one_track(Track().event(0, {0x90, 0x3C, 0x64}).end(), 500), 1, true},
        {"tracks beyond the declared count",
         smf_file({Track().end(), Track().event(0, {0x90, 1, 1}).end()}, 96, 1, 1), 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sequence s;
        // Damage is reported by the flag and not by the return value, so a caller that looks only
        // at the error would miss it.
        ASSERT_EQ(parse(c.bytes.data(), c.bytes.size(), s), ReadError::none);
        EXPECT_EQ(s.events.size(), c.events);
        EXPECT_EQ(s.damaged, c.damaged);
    }
}

TEST(SmfReader, EveryCutOfAFileIsRefusedOrReadSafely) {
    const Bytes bytes = song();
    // The upper bound is included, so the last round reads the whole file and is the one that must
    // not be marked damaged.
    for (std::size_t size = 0; size <= bytes.size(); ++size) {
        // Copied to a buffer of its own size, so that a read past the cut leaves the allocation,
        // where a memory checker can notice it.
        const Bytes cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
        Sequence s;
        const ReadError error = parse(cut.data(), cut.size(), s);
        if (error != ReadError::none) continue;
        EXPECT_LE(s.events.size(), 12u);
        EXPECT_EQ(s.damaged, size < bytes.size()) << size;
        // Starts at 1 because each step looks back one event; an empty or single-event list passes
        // without a comparison.
        for (std::size_t i = 1; i < s.events.size(); ++i)
            EXPECT_LE(s.events[i - 1].micros, s.events[i].micros);
    }
}

TEST(SmfReader, MetaValuesThatCannotBeUsedAreIgnored) {
    Track t;
    t.tempo(0, 0)                                             // a tempo of 0 would stop time
        .event(0, {0xFF, 0x51, 0x02, 0x07, 0xA1})             // a tempo of the wrong length
        .event(0, {0xFF, 0x58, 0x04, 0x00, 0x02, 0x18, 0x08}) // 0 beats
        .event(0, {0xFF, 0x58, 0x04, 0x04, 0x09, 0x18, 0x08}) // a denominator of 2^9
        .event(0, {0xFF, 0x59, 0x02, 0x09, 0x00})             // nine sharps
        .event(0, {0xFF, 0x59, 0x02, 0x00, 0x02})             // neither major nor minor
        .event(96, {0x90, 0x3C, 0x64})
        .end();
    // The note comes 96 ticks in, which is one quarter at this division, so its time equals the
    // tempo in force. Had a rejected tempo been applied, the 500000 below would differ.
    const Sequence s = parsed(smf_file({t}, 96, 0));
    EXPECT_TRUE(s.tempos.empty());
    EXPECT_TRUE(s.time_signatures.empty());
    EXPECT_TRUE(s.key_signatures.empty());
    ASSERT_EQ(s.events.size(), 1u);
    EXPECT_EQ(s.events[0].micros, 500000); // the default tempo
}

TEST(SmfReader, EnormousTimesStopGrowingInsteadOfOverflowing) {
    Track t;
    // The largest tempo 24 bits can hold, 16777215 us per quarter. With one tick to the quarter,
    // each delta below adds 268435455 quarters, about 4.5e15 us, and 2000 of them come to about
    // 9.0e18, close to the signed 64-bit limit of about 9.2e18.
    t.tempo(0, 0xFFFFFF);
    for (int i = 0; i < 2000; ++i)
        t.event(0x0FFFFFFF, {0x90, 0x3C, 0x01});
    t.end();
    const Sequence s = parsed(smf_file({t}, 1, 0));
    ASSERT_EQ(s.events.size(), 2000u);
    EXPECT_EQ(s.end_micros, kMaxMicros);
    EXPECT_EQ(s.events.back().micros, kMaxMicros);
    // The largest tick there is: multiplied by the tempo it no longer fits 64 bits, so the limit
    // has to apply before the product wraps.
    EXPECT_EQ(s.micros_at(~std::uint64_t{0}), kMaxMicros);
}

TEST(SmfReader, ReadsFilesAndSaysWhenOneCannotBeRead) {
    std::string pattern = (fs::temp_directory_path() / "nw-smf-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's, so the string must be modifiable and is the
    // folder's path afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path dir = pattern;
    const Bytes bytes = song();
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before it is read back.
    std::ofstream(dir / "song.mid", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    Sequence s;
    EXPECT_EQ(read_file((dir / "song.mid").string(), s), ReadError::none);
    EXPECT_EQ(s.events.size(), 12u);
    // The sequence still holds the 12 events of the read before, so finding it empty shows that a
    // failed read clears it.
    EXPECT_EQ(read_file((dir / "missing.mid").string(), s), ReadError::cannot_open);
    EXPECT_TRUE(s.events.empty());
    EXPECT_EQ(read_file(dir.string(), s), ReadError::cannot_open); // a folder
    fs::remove_all(dir);
}

// Two bytes of a file can make an event of the timeline: a dense file is
// refused beyond the entry limit, and the timeline of one within it is
// allocated once, to the entry, so memory stays a small multiple of the file.
TEST(SmfReader, DenseFilesStayWithinTheTimelineLimit) {
    // The tempo and the first program change are two entries and the loop adds the rest, so the
    // events number entries - 1. Each looped event takes two bytes: a delta of 0 and the program
    // number.
    auto dense = [](std::size_t entries) {
        Track t;
        t.tempo(0, 400000); // one entry of the limit
        t.event(0, {0xC0, 0x01});
        for (std::size_t i = 2; i < entries; ++i)
            t.event(0, {0x02}); // a program change in running status
        t.end();
        return smf_file({t}, 96, 0);
    };
    const Bytes within = dense(kMaxTimelineEntries - 1);
    Sequence s;
    ASSERT_EQ(parse(within.data(), within.size(), s), ReadError::none);
    EXPECT_EQ(s.tempos.size(), 1u);
    EXPECT_EQ(s.events.size(), kMaxTimelineEntries - 2);
    // Growing the vector step by step would normally leave spare capacity; equality shows that the
    // events were counted before the allocation.
    EXPECT_EQ(s.events.capacity(), s.events.size());
    EXPECT_EQ(s.tempos.capacity(), 1u);

    const Bytes beyond = dense(kMaxTimelineEntries + 1);
    EXPECT_EQ(parse(beyond.data(), beyond.size(), s), ReadError::too_large);
    EXPECT_TRUE(s.events.empty());
    // Clearing a vector keeps its memory, so a capacity of 0 shows that the earlier timeline's
    // storage was released too.
    EXPECT_EQ(s.events.capacity(), 0u);
}

// A FIFO at the path is refused at once instead of waiting for a writer.
TEST(SmfReader, AFifoIsRefusedWithoutBlocking) {
    std::string pattern = (fs::temp_directory_path() / "nw-smf-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path fifo = fs::path(pattern) / "song.mid";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    Sequence s;
    // A plain open of a FIFO for reading waits for a writer. None ever comes here, so a blocking
    // open would show as a hang, not a failed check.
    EXPECT_EQ(read_file(fifo.string(), s), ReadError::cannot_open);
    fs::remove_all(pattern);
}
