// The MIDI file writer: the engine's Standard MIDI File (format 0, one track)
// and the event sink through which every musical event of a pass goes, to
// the file or, in live mode, at once to the MIDI output.
//
// An output file is written under a temporary name in its own folder and
// moved over its real name only when it is complete, so a failed or stopped
// run never leaves half a file under the user's name, and an old file of that
// name stays whole until the new one replaces it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace nw::engine {

// Bytes at the start of a pass file that write_midi_header fills in at the
// end of the pass: the header chunk, the track chunk's header and four meta
// events, followed by track_setup_bytes of program and pan entries.
inline constexpr int midi_header_bytes = 95;

// ---- Writer state ------------------------------------------------------------

extern std::FILE* midi_file;     // the open output (pass file or merge output)
extern std::int64_t event_bytes; // bytes written since the reserved header space
extern int running_status;       // status byte last written, -1 none

// Engine-run state: kept across the passes of a run.
extern char held_first_chord[6];
extern int first_event_pending;    // no event but controllers written yet
extern int first_note_pending;     // AutoTiming: no note-on seen yet
extern std::int64_t note_on_count; // note-ons written, all passes
extern std::int64_t note_on_velocity_sum;

// AutoTiming beat statistics of the pass (cells of cfg.autotiming_buffer):
// the weighted sum of onset distances in blocks, and the sum of the weights.
extern std::int64_t beat_interval_sum;
extern std::int64_t beat_weight_sum;

// Live output: where emit_midi_event sends its short messages in live mode
// (status | data1 << 8 | data2 << 16).  It is the live MIDI output layer's
// send_live_midi; tests put a recorder here.
using LiveMidiSink = void (*)(std::uint32_t message);
extern LiveMidiSink live_midi_sink;

// ---- Entry points ------------------------------------------------------------

// The event sink.  counter: grid steps since the last event written, cleared
// when the event is written or sent (an event that is dropped leaves it).
// status 0x80 note off, 0x90 note on, 0xB0 controller, 0xE0 pitch bend,
// 0xFF chord name (the name is chord_name), 0x51 tempo (data1 = beat interval
// in ms); channel 0..15, -1 a muted track.
void emit_midi_event(std::int32_t& counter, int status, std::int32_t data1, std::int32_t data2, int channel);

// Writes the header into the reserved start of the pass's file.  Called once
// per pass after the end of track.
void write_midi_header();

// Raises the velocities of the finished pass file towards a mean of
// 64 x velocity_gain, then completes the file under its real name.
void normalise_velocities();

// One byte of the output, counted in event_bytes; a failed write ends the
// run with 5.22.
void put_midi_byte(int byte);

// A non-negative value as a variable-length quantity.
void put_delta_time(std::uint32_t value);

// The bytes of a variable-length quantity, each handed to `put`: four at
// most, larger values held at the largest that four bytes carry.
template <typename Put> void encode_variable_length(std::uint32_t value, Put&& put) {
    value = value < 0x0FFFFFFFu ? value : 0x0FFFFFFFu;
    int shift = 21;
    while (shift > 0 && (value >> shift) == 0)
        shift -= 7;
    for (; shift > 0; shift -= 7)
        put(static_cast<int>(0x80 | ((value >> shift) & 0x7F)));
    put(static_cast<int>(value & 0x7F));
}

// ---- Output files --------------------------------------------------------------

// Opens the pass's output for path (under a temporary name), reserves
// midi_header_bytes + cfg.track_setup_bytes of blank header space and starts
// the pass's writer state.  Failures end the pass: 3.6 (cannot create),
// 5.7 (cannot write the blanks).
void open_midi_output(const std::string& path);

// Opens an output for path under a temporary name with nothing reserved (the
// merge's output).  Returns false when it cannot be created, and says the
// system's reason on standard error.
bool create_midi_output(const std::string& path);

// Closes the output and moves it to its real name; a failure ends the run
// with 5.22 (the last bytes cannot be written) or 5.60 (it cannot be moved).
void commit_midi_output();

// Closes and deletes an output that was not completed (end of a failed
// pass).  Nothing happens when no output is open.
void close_midi_output();

// Per-file writer state: event byte count 0, no running status.
void begin_midi_output();

// Details of the report 3 for an output the engine will not write.
inline constexpr int output_is_an_input = 62; // the output is the audio, request or tap file
inline constexpr int output_not_a_file = 63;  // a link, pipe, device or folder stands at its name
inline constexpr int output_read_only = 64;   // an older file of its name is read-only

// True when nothing stands at path, or a regular file (not a symbolic link,
// a pipe, a device or a folder); also when the name cannot be looked at (its
// folder may not be searched), where making the file fails with its reason.
bool may_replace(const std::string& path);

// The user's output before anything is written: a file that is one of the
// inputs (the same file, whatever its path's spelling), anything but a
// regular file, or a read-only file is refused with its report 3.
void check_user_output(const std::string& output, const std::vector<std::string>& inputs);

// Moves a file, replacing the target, also across file systems (by copying
// to a temporary name beside the target).  Returns false on failure, with
// the target unchanged and the source kept.
bool move_file(const std::string& from, const std::string& to);

// Engine-start state of the writer (tests).
void reset_midi_writer();

} // namespace nw::engine
