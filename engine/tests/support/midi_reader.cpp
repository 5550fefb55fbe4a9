/*
 * Reads a Standard MIDI File strictly, so that tests can look at its events and learn what is
 * malformed. parse_midi walks the chunks with one Cursor and gives each MTrk chunk to parse_track
 * with a second Cursor that ends where the chunk ends. A failed read returns false, that false
 * travels up through the callers, and the message becomes the error of the result. The remaining
 * functions load files, select events from a parsed track or convert between bytes, hex text and
 * variable-length quantities.
 */
#include "midi_reader.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace nw::testsupport {
namespace {

struct Cursor {
    // A reference, not a copy, so the vector must outlive the Cursor. pos counts from the start of
    // the whole file even for a track, which makes the offsets in messages file offsets.
    const std::vector<std::uint8_t>& bytes;
    std::size_t pos;
    std::size_t end;
    std::string error;

    bool fail(const std::string& what) {
        // Only the first message is kept, since it names the place where reading first went wrong.
        if (error.empty()) error = what + " at offset " + std::to_string(pos);
        return false;
    }
    bool byte(std::uint8_t& out) {
        if (pos >= end) return fail("unexpected end of data");
        out = bytes[pos++];
        return true;
    }
    bool u16(int& out) {
        std::uint8_t a = 0, b = 0;
        if (!byte(a) || !byte(b)) return false;
        out = (a << 8) | b;
        return true;
    }
    bool u32(std::uint32_t& out) {
        out = 0;
        for (int i = 0; i < 4; ++i) {
            std::uint8_t b = 0;
            if (!byte(b)) return false;
            out = (out << 8) | b;
        }
        return true;
    }
    // At most four bytes, as the file format allows.
    bool varlen(std::uint32_t& out) {
        // Each byte gives seven bits, highest first, and a set top bit means another follows: 81
        // 48 gives 1 * 128 + 72 = 200.
        out = 0;
        for (int i = 0; i < 4; ++i) {
            std::uint8_t b = 0;
            if (!byte(b)) return false;
            out = (out << 7) | (b & 0x7Fu);
            if (!(b & 0x80)) return true;
        }
        return fail("variable-length quantity longer than four bytes");
    }
    bool take(std::size_t n, std::vector<std::uint8_t>& out) {
        // Compared by subtraction because pos + n could wrap for a huge n; this relies on pos not
        // passing end.
        if (end - pos < n) return fail("data runs past the end of its chunk");
        out.assign(bytes.begin() + static_cast<std::ptrdiff_t>(pos),
                   bytes.begin() + static_cast<std::ptrdiff_t>(pos + n));
        pos += n;
        return true;
    }
};

int channel_data_length(std::uint8_t status) {
    switch (status & 0xF0) {
    // Program change and channel pressure carry one data byte, the other channel messages two.
    case 0xC0:
    case 0xD0:
        return 1;
    default:
        return 2;
    }
}

// Success needs an end-of-track event that is also the last thing in the chunk; a chunk that stops
// without one fails at the next varlen.
bool parse_track(Cursor& c, MidiTrack& track) {
    std::uint32_t now = 0;
    std::uint8_t running = 0;
    for (;;) {
        MidiEvent ev;
        if (!c.varlen(ev.delta)) return false;
        now += ev.delta;
        ev.tick = now;
        std::uint8_t first = 0;
        if (!c.byte(first)) return false;
        if (first < 0x80) {
            if (running == 0) return c.fail("data byte without a running status");
            ev.status = running;
            ev.running_status = true;
            // This byte is already the first data byte, so it is put back for take to read.
            --c.pos;
        } else {
            ev.status = first;
        }
        if (ev.is_channel()) {
            running = ev.status;
            if (!c.take(static_cast<std::size_t>(channel_data_length(ev.status)), ev.data)) return false;
            for (auto b : ev.data)
                if (b & 0x80) return c.fail("channel data byte with bit 7 set");
        } else if (ev.status == 0xFF) {
            // Meta events and system exclusives cancel running status, so the next channel event
            // must state its own status byte.
            running = 0;
            std::uint32_t len = 0;
            if (!c.byte(ev.meta_type) || !c.varlen(len) || !c.take(len, ev.data)) return false;
            if (ev.meta_type >= 0x80) return c.fail("meta type with bit 7 set");
            if (ev.meta_type == 0x2F) {
                if (len != 0) return c.fail("end of track with data");
                track.events.push_back(std::move(ev));
                if (c.pos != c.end) return c.fail("bytes after the end of track inside the chunk");
                return true;
            }
        } else if (ev.status == 0xF0 || ev.status == 0xF7) {
            running = 0;
            std::uint32_t len = 0;
            if (!c.varlen(len) || !c.take(len, ev.data)) return false;
        } else {
            return c.fail("system status that a file may not hold");
        }
        track.events.push_back(std::move(ev));
    }
}

} // namespace

MidiParse parse_midi(const std::vector<std::uint8_t>& bytes) {
    MidiParse result;
    Cursor c{bytes, 0, bytes.size(), {}};
    auto failed = [&]() {
        result.ok = false;
        result.error = c.error;
        return result;
    };
    std::vector<std::uint8_t> tag;
    std::uint32_t header_length = 0;
    if (!c.take(4, tag)) return failed();
    if (std::string(tag.begin(), tag.end()) != "MThd") {
        c.fail("no MThd at the start");
        return failed();
    }
    if (!c.u32(header_length)) return failed();
    if (header_length < 6) {
        c.fail("header chunk shorter than 6");
        return failed();
    }
    const std::size_t header_end = c.pos + header_length;
    if (header_end > bytes.size()) {
        c.fail("header chunk runs past the end of the file");
        return failed();
    }
    if (!c.u16(result.file.format) || !c.u16(result.file.track_count) || !c.u16(result.file.division))
        return failed();
    // Skips extra header bytes: a header length of 8 leaves two unread after division.
    c.pos = header_end;
    while (c.pos < bytes.size()) {
        std::uint32_t length = 0;
        if (!c.take(4, tag) || !c.u32(length)) return failed();
        if (bytes.size() - c.pos < length) {
            c.fail("chunk runs past the end of the file");
            return failed();
        }
        const std::size_t chunk_end = c.pos + length;
        if (std::string(tag.begin(), tag.end()) == "MTrk") {
            MidiTrack track;
            track.declared_length = length;
            track.offset = c.pos;
            Cursor tc{bytes, c.pos, chunk_end, {}};
            if (!parse_track(tc, track)) {
                // Written directly because tc.error already carries its offset; tracks count from
                // 1.
                c.error = "track " + std::to_string(result.file.tracks.size() + 1) + ": " + tc.error;
                return failed();
            }
            result.file.tracks.push_back(std::move(track));
        }
        // A chunk with another tag is stepped over without its content being read.
        c.pos = chunk_end;
    }
    if (static_cast<int>(result.file.tracks.size()) != result.file.track_count) {
        c.fail("header declares " + std::to_string(result.file.track_count) + " tracks, file holds " +
               std::to_string(result.file.tracks.size()));
        return failed();
    }
    result.ok = true;
    return result;
}

std::vector<std::uint8_t> read_file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

MidiParse read_midi_file(const std::string& path) {
    // Probed first because read_file_bytes returns no bytes for a missing file, which would then
    // be reported as a short file.
    std::ifstream probe(path, std::ios::binary);
    if (!probe) {
        MidiParse r;
        r.error = "cannot open " + path;
        return r;
    }
    return parse_midi(read_file_bytes(path));
}

std::vector<NoteEvent> note_events(const MidiTrack& track) {
    std::vector<NoteEvent> out;
    // Both data bytes are there for a note event, as parse_track takes two for these statuses.
    for (const auto& ev : track.events)
        if (ev.is_note_on() || ev.is_note_off())
            out.push_back({ev.tick, ev.channel(), ev.data[0], ev.data[1], ev.is_note_on()});
    return out;
}

// The pointers lead into track.events and hold only while the track lives and its event list is
// unchanged.
std::vector<const MidiEvent*> meta_events(const MidiTrack& track, std::uint8_t type) {
    std::vector<const MidiEvent*> out;
    for (const auto& ev : track.events)
        if (ev.is_meta() && ev.meta_type == type) out.push_back(&ev);
    return out;
}

std::vector<const MidiEvent*> channel_events(const MidiTrack& track, int kind) {
    std::vector<const MidiEvent*> out;
    for (const auto& ev : track.events)
        if (ev.is_channel() && ev.kind() == kind) out.push_back(&ev);
    return out;
}

// Builds the bytes from the low end, putting each higher group in front with its top bit set: 200
// gives 48, then 81 48. Zero gives the single byte 00, and a value above 0FFFFFFF gives five
// bytes, one more than varlen accepts.
std::vector<std::uint8_t> vlq(std::uint32_t value) {
    std::vector<std::uint8_t> out{static_cast<std::uint8_t>(value & 0x7F)};
    while (value >>= 7)
        out.insert(out.begin(), static_cast<std::uint8_t>(0x80 | (value & 0x7F)));
    return out;
}

std::string hex(const std::vector<std::uint8_t>& bytes) {
    std::string out;
    char buf[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(buf, sizeof buf, "%02X", bytes[i]);
        if (i) out += (i % 16 == 0) ? '\n' : ' ';
        out += buf;
    }
    return out;
}

std::vector<std::uint8_t> from_hex(const std::string& text) {
    std::vector<std::uint8_t> out;
    // -1 means no half byte is waiting. Separators leave it alone, so a pair is joined even across
    // a space.
    int nibble = -1;
    for (char ch : text) {
        int v;
        if (ch >= '0' && ch <= '9')
            v = ch - '0';
        else if (ch >= 'a' && ch <= 'f')
            v = ch - 'a' + 10;
        else if (ch >= 'A' && ch <= 'F')
            v = ch - 'A' + 10;
        else if (ch == ' ' || ch == '\n' || ch == '\t' || ch == '|')
            continue;
        else
            throw std::invalid_argument(std::string("not a hex digit: ") + ch);
        if (nibble < 0) {
            nibble = v;
        } else {
            out.push_back(static_cast<std::uint8_t>(nibble * 16 + v));
            nibble = -1;
        }
    }
    return out;
}

} // namespace nw::testsupport
