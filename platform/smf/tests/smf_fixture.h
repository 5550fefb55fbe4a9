// Builds Standard MIDI Files byte by byte for the reader and player tests.
#pragma once

#include "smf/smf.h"

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace nw::smf::testing {

using Bytes = std::vector<std::uint8_t>;

inline void put_quantity(Bytes& out, std::uint32_t value) {
    std::uint8_t groups[5];
    int n = 0;
    do {
        groups[n++] = static_cast<std::uint8_t>(value & 0x7F);
        value >>= 7;
    } while (value != 0 && n < 5);
    while (n-- > 0)
        out.push_back(static_cast<std::uint8_t>(groups[n] | (n > 0 ? 0x80 : 0)));
}

inline void put_be(Bytes& out, std::uint32_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// One track's events: a delta time, then the event's bytes as given (running
// status is written by leaving the status byte out).
class Track {
  public:
    Track& event(std::uint32_t delta, std::initializer_list<int> bytes) {
        put_quantity(bytes_, delta);
        for (int b : bytes)
            bytes_.push_back(static_cast<std::uint8_t>(b));
        return *this;
    }
    // Bytes as they stand, with no delta time before them.
    Track& raw(std::initializer_list<int> bytes) {
        for (int b : bytes)
            bytes_.push_back(static_cast<std::uint8_t>(b));
        return *this;
    }
    Track& tempo(std::uint32_t delta, std::uint32_t micros_per_quarter) {
        event(delta, {0xFF, 0x51, 0x03});
        put_be(bytes_, micros_per_quarter, 3);
        return *this;
    }
    Track& end(std::uint32_t delta = 0) { return event(delta, {0xFF, 0x2F, 0x00}); }
    const Bytes& bytes() const { return bytes_; }

  private:
    Bytes bytes_;
};

// A file of the given tracks; `declared` tracks in the header (-1: as many as given).
inline Bytes smf_file(const std::vector<Track>& tracks, int division = 96, int format = 1,
                      int declared = -1) {
    Bytes out{'M', 'T', 'h', 'd'};
    put_be(out, 6, 4);
    put_be(out, static_cast<std::uint32_t>(format), 2);
    put_be(out, static_cast<std::uint32_t>(declared < 0 ? static_cast<int>(tracks.size()) : declared), 2);
    put_be(out, static_cast<std::uint32_t>(division), 2);
    for (const Track& track : tracks) {
        out.insert(out.end(), {'M', 'T', 'r', 'k'});
        put_be(out, static_cast<std::uint32_t>(track.bytes().size()), 4);
        out.insert(out.end(), track.bytes().begin(), track.bytes().end());
    }
    return out;
}

// Three tracks at 96 ticks a quarter note: a conductor track (3/4, C minor,
// 120 beats a minute, then 240 from 1 s, ending at 1.5 s), channel 1 with a
// program, a volume, notes in running status, a pan and a pitch bend, and
// channel 10 with one drum note.
//
//   0 s      C0 05, B0 07 50, 90 3C 64
//   0.5 s    90 40 64, 99 24 64
//   1 s      90 3C 00, 90 40 00, B0 0A 20, E0 00 50, 89 24 00
//   1.125 s  90 43 64
//   1.25 s   90 43 00
inline Bytes song() {
    Track conductor;
    conductor.event(0, {0xFF, 0x58, 0x04, 0x03, 0x02, 0x18, 0x08})
        .event(0, {0xFF, 0x59, 0x02, 0xFD, 0x01})
        .tempo(0, 500000)
        .tempo(192, 250000)
        .end(192);
    Track melody;
    melody.event(0, {0xC0, 0x05})
        .event(0, {0xB0, 0x07, 0x50})
        .event(0, {0x90, 0x3C, 0x64})
        .event(96, {0x40, 0x64})
        .event(96, {0x3C, 0x00})
        .event(0, {0x40, 0x00})
        .event(0, {0xB0, 0x0A, 0x20})
        .event(0, {0xE0, 0x00, 0x50})
        .event(48, {0x90, 0x43, 0x64})
        .event(48, {0x43, 0x00})
        .event(0, {0xFF, 0x59, 0x02, 0x01, 0x00}) // a later key does not count for the summary
        .end();
    Track drums;
    drums.event(96, {0x99, 0x24, 0x64}).event(96, {0x89, 0x24, 0x00}).end();
    return smf_file({conductor, melody, drums});
}

inline std::uint32_t msg(int status, int data1, int data2 = 0) {
    return static_cast<std::uint32_t>(status) | static_cast<std::uint32_t>(data1) << 8 |
           static_cast<std::uint32_t>(data2) << 16;
}

inline Sequence parsed(const Bytes& bytes) {
    Sequence sequence;
    parse(bytes.data(), bytes.size(), sequence);
    return sequence;
}

} // namespace nw::smf::testing
