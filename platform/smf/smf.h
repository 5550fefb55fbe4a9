// Standard MIDI Files read as untrusted input: every length is checked against
// the file, a damaged track is read up to the damage, and the tracks are merged
// into one timeline with a tempo map that gives each tick its time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nw::smf {

enum class ReadError {
    none,
    cannot_open, // the file cannot be opened or read
    not_midi,    // no MIDI header, or one that cannot be used (no ticks per quarter note)
    bad_format,  // format 2 or an unknown format
    smpte,       // SMPTE time division
    too_large,   // larger than any MIDI file we play, or with more events
};

// Files above this size are refused rather than read into memory.
constexpr std::size_t kMaxFileSize = 16u << 20;
// So are files whose timeline (channel events, tempos, time and key
// signatures) would hold more entries than this: some 32 MiB, far more than
// any piece of music needs, while two bytes of a file can make one event.
constexpr std::size_t kMaxTimelineEntries = std::size_t{1} << 20;
// Times are held in microseconds and stop growing here (about 285 years).
constexpr std::int64_t kMaxMicros = std::int64_t{1} << 53;

// A channel message of a track: status 0x80..0xEF and its one or two data bytes.
struct ChannelEvent {
    std::uint64_t tick = 0;
    std::int64_t micros = 0; // from the start, by the tempo map
    std::uint32_t order = 0; // where it stands in the file: track by track, event by event
    std::uint16_t track = 0;
    std::uint8_t status = 0;
    std::uint8_t data1 = 0;
    std::uint8_t data2 = 0;

    int channel() const { return status & 0x0F; }
    int kind() const { return status & 0xF0; }
    // Packed as status | data1 << 8 | data2 << 16, the way nw::midiout::Output sends it.
    std::uint32_t message() const;
};

// Until the first tempo event a file plays at 120 quarter notes a minute.
constexpr std::uint32_t kDefaultMicrosPerQuarter = 500000;

struct Tempo {
    std::uint64_t tick = 0;
    std::int64_t micros = 0;
    std::uint32_t order = 0;
    std::uint32_t micros_per_quarter = kDefaultMicrosPerQuarter;
};

struct TimeSignature {
    std::uint64_t tick = 0;
    std::uint16_t track = 0;
    std::uint8_t numerator = 4;
    std::uint8_t denominator_power = 2; // the denominator is 2 to this power
    std::uint8_t clocks_per_click = 24;
    std::uint8_t thirty_seconds_per_quarter = 8;
};

struct KeySignature {
    std::uint64_t tick = 0;
    std::uint16_t track = 0;
    std::int8_t sharps = 0; // -7 (seven flats) to 7 (seven sharps)
    std::uint8_t minor = 0; // 0 major, 1 minor
};

struct Sequence {
    int format = 0;
    int division = 0; // ticks per quarter note
    int declared_tracks = 0;
    int tracks = 0;                   // track chunks read
    bool damaged = false;             // a track ran past the file or held a malformed event: read up to there
    std::vector<ChannelEvent> events; // every track, merged in time order (at one time, in file order)
    std::vector<Tempo> tempos;        // the file's tempo events (0 dropped), in time order
    std::vector<TimeSignature> time_signatures; // in file order, values outside their ranges dropped
    std::vector<KeySignature> key_signatures;   // in file order, values outside their ranges dropped
    std::uint64_t end_tick = 0;                 // the latest end of a track
    std::int64_t end_micros = 0;

    // The time of a tick by the tempo map, at most kMaxMicros.
    std::int64_t micros_at(std::uint64_t tick) const;
};

// Reads a file; `out` is reset first.  A file that is a MIDI file but damaged
// (a track cut short, a malformed event, fewer tracks than the header says) is
// read up to the damage and marked `damaged`.
ReadError read_file(const std::string& path, Sequence& out);
ReadError parse(const std::uint8_t* data, std::size_t size, Sequence& out);

// What the recorder shows of a master file: the channels it uses with their
// first programs, and its first tempo, time signature and key signature, each
// "first" in file order (track by track).
struct Summary {
    std::array<bool, 16> channel_used{};             // index 0 is MIDI channel 1
    std::array<int, 16> first_program{};             // -1 where the channel has no program change
    std::optional<std::uint32_t> micros_per_quarter; // first tempo other than 0
    std::optional<TimeSignature> time_signature;
    std::optional<KeySignature> key_signature;
};
Summary summarize(const Sequence& sequence);

} // namespace nw::smf
