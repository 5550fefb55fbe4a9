// A small, strict Standard MIDI File reader for the tests. It is written
// independently of the engine's writer and merge so that a test can check
// what the engine produced without trusting the engine's own idea of the
// format: every chunk length, variable-length quantity, running status and
// end of track is verified, and any defect is reported as text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace nw::testsupport {

struct MidiEvent {
    std::uint32_t tick = 0;         // absolute time in ticks from the start of the track
    std::uint32_t delta = 0;        // delta time as stored
    std::uint8_t status = 0;        // 0x80..0xEF channel status, 0xF0/0xF7 sysex, 0xFF meta
    std::uint8_t meta_type = 0;     // for meta events
    bool running_status = false;    // the status byte was omitted in the file
    std::vector<std::uint8_t> data; // data bytes (meta and sysex: the payload after the length)

    bool is_meta() const { return status == 0xFF; }
    bool is_channel() const { return status >= 0x80 && status < 0xF0; }
    int kind() const { return status & 0xF0; }
    int channel() const { return status & 0x0F; }
    bool is_note_on() const { return kind() == 0x90 && data.size() == 2 && data[1] != 0; }
    bool is_note_off() const {
        return kind() == 0x80 || (kind() == 0x90 && data.size() == 2 && data[1] == 0);
    }
    std::string text() const { return std::string(data.begin(), data.end()); }
};

struct MidiTrack {
    std::uint32_t declared_length = 0; // the chunk's length field
    std::size_t offset = 0;            // file offset of the chunk's first event byte
    std::vector<MidiEvent> events;     // ends with the end-of-track meta event
};

struct MidiFile {
    int format = 0;
    int track_count = 0; // as declared in the header
    int division = 0;
    std::vector<MidiTrack> tracks;
};

struct MidiParse {
    bool ok = false;
    std::string error; // empty when ok
    MidiFile file;
};

// Parses a whole file image. Unknown chunks are skipped by their length.
MidiParse parse_midi(const std::vector<std::uint8_t>& bytes);
MidiParse read_midi_file(const std::string& path);

std::vector<std::uint8_t> read_file_bytes(const std::string& path);

// Convenience views over one track.
struct NoteEvent {
    std::uint32_t tick;
    int channel;
    int note;
    int velocity;
    bool on;
};
std::vector<NoteEvent> note_events(const MidiTrack& track);
std::vector<const MidiEvent*> meta_events(const MidiTrack& track, std::uint8_t type);
std::vector<const MidiEvent*> channel_events(const MidiTrack& track, int kind);

// Encodes a value as a variable-length quantity (for hand-made fixtures).
std::vector<std::uint8_t> vlq(std::uint32_t value);

// Hex text "4D 54 68 64 ..." of a byte range, for readable failure messages.
std::string hex(const std::vector<std::uint8_t>& bytes);
// Bytes from hex text; blanks, newlines and "|" separators are ignored,
// anything else throws.
std::vector<std::uint8_t> from_hex(const std::string& text);

} // namespace nw::testsupport
