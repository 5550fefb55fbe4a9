// The status file: one line that the engine rewrites whole while it runs and
// that the engine bridge reads into the caller's status record.
#pragma once

#include <string>

namespace nw::engine {

// The values the status line reports.  Stages write their own fields; the
// line is formatted from them by write_status.
struct Status {
    float progress = 0;           // percent, live input peak, 100000 done, -(code + detail/1000)
    int lowest_note = 128;        // note tracker
    int highest_note = -1;        // note tracker
    int key_signature = 8;        // -7..7, 8 none
    int minor = 0;                // 0 major, 1 minor
    double tempo = 120;           // beats per minute
    double resolution = -1;       // log2 of grid steps per whole note
    double first_beat_time = 0;   // seconds from the start of the audio
    int chord_resolution = 0;     // beats
    int numerator = 0;            // time signature, 0 automatic
    int current_note = 0;         // note of the latest note event of the first side
    float current_fine_pitch = 0; // its fine pitch in 1/32 semitone, before the carry
    double reference_pitch = 440; // Hz
    bool run_complete = false;    // only the end of a successful run reports 100000
};

extern Status engine_status;

// Start values of every field, and forgets the copy of pass 1.
void reset_status();

// The line for the current values (pass_number decides whether the pass-1
// fields repeat their copies), with the chord name given.
std::string status_line(const char* chord);

// Rewrites the status file atomically: a reader never sees a partial line.
// When no temporary file can be written beside it (a full disk), the line is
// written in place instead.  A failed write does not stop the engine; the
// result says whether the line was written.
bool write_status();

// Exit status of an engine whose final status could not be written (the
// bridge's NW_ENGINE_EXIT_UNREPORTED).
inline constexpr int exit_unreported = 3;

// The final status of the run: written, or else said on standard error.
// Returns the process's exit status: 0, or exit_unreported.
int report_end_of_run();

// -(code + detail / 1000) as the progress field holds it.
float error_report(int code, int detail);

} // namespace nw::engine
