// The recording fake MIDI output.  When NOTEWRIGHTER_FAKE_MIDI_OUT names a
// file (or use_recording_fake was called), every device is a recorder that
// appends one line per call to that file, with the time it happened:
//
//     <seconds> <pid> open <device>
//     <seconds> <pid> short <the message's bytes in hex, as a device gets them>
//     <seconds> <pid> reset
//     <seconds> <pid> close
//
// Seconds are CLOCK_MONOTONIC, so the lines of several processes (the front
// end and the engine) order correctly in one file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace nw::midiout {

// Makes this process record to `path` instead of using real devices; an
// empty path goes back to what NOTEWRIGHTER_FAKE_MIDI_OUT says.
void use_recording_fake(const std::string& path);

struct RecordedCall {
    double seconds = 0;
    long pid = 0;
    std::string kind;                // "open", "short", "reset" or "close"
    int device = 0;                  // for "open"
    std::vector<std::uint8_t> bytes; // for "short": status and data bytes
};

// Reads a recording; lines it cannot read are skipped.
std::vector<RecordedCall> read_recording(const std::string& path);

} // namespace nw::midiout
