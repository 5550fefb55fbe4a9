// Live mode: the audio input that feeds the analysis with the newest samples,
// the MIDI output that plays the recognised notes at once, and the live block
// loop with its threshold and patch commands.
#pragma once

#include <cstdint>
#include <cstdio>

namespace nw {
class Clock;
}

namespace nw::engine {

struct LiveDevices;

// ---- Live audio input ------------------------------------------------------

// New input each live block waits for (10 ms at the capture rate of 44100
// frames a second): the live hop, when the engine keeps up.
inline constexpr int kLiveBlockFrames = 441;

// Opens audio input `device` (44100 Hz, 16-bit; two channels when the tracks
// are split by stereo side, else one) and starts capture.  Returns 0, the
// device's result code (a positive number below 1000) when it cannot be
// opened, or 99 when the capture buffer cannot be allocated.  The request
// reader turns a non-zero result into finish_pass(11, result).
int open_live_input(int device);

// Clears the window bookkeeping and starts (or restarts) capture.
void start_live_input();

// Fills the sample window with the newest `window_samples` samples (for the
// current stereo side) and returns their peak, before gain.  Waits for about
// 10 ms of new input first, so the block rate follows the input, not the CPU.
// Called by read_audio_frame for every block and side in live mode.  An input
// that has failed, or has delivered nothing for the capture's stall limit,
// ends the run as finish_pass(11, its result code), the notes silenced first.
int read_live_frame();

// The clock that times the input's stall limit: the program's steady clock
// unless a test sets another (before open_live_input).
void set_live_input_clock(const nw::Clock& clock);

// Stops capture and releases the input.  Safe to call when nothing is open.
void close_live_input();

// Uses `table` for the sound devices from the next open on, instead of the
// devices module (tests drive live runs through devices of their own);
// nullptr goes back to the module.
void use_live_devices(const LiveDevices* table);

// ---- Live MIDI output ------------------------------------------------------

// Opens MIDI output `MidiDevice` of the request and sends a program change
// and a pan controller to every active, unmuted track.  Returns 0 or the
// device's result code; the request reader turns a non-zero result into
// finish_pass(10, result).
int open_live_midi_output();

// Sends one short message (status | data1 << 8 | data2 << 16) at once.
// Does nothing when the output is not open.
void send_live_midi(std::uint32_t message);

// Silences every note, then closes the output.  Safe to call repeatedly.
void close_live_midi_output();

// ---- Live block loop -------------------------------------------------------

// One block of the live loop: reads each side, analyses it, sets the status
// progress value to the input level, then detect_chord and track_notes(0).
void run_live_block();

// Applies live command 2 (threshold = twice the last block's peak) or 3 (the
// patch number that follows in `command_file` becomes the program of the
// live patch track, sent at once).  Other commands are ignored; the caller
// handles the stop command and deletes the file.
void apply_live_command(int command, std::FILE* command_file);

// Resets every live value (tests call it between cases).
void reset_live_state();

} // namespace nw::engine
