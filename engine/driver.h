// The top of the engine: the pass plan, one pass's set-up and its block loop.
// The values here are the driver's own; later stages read them.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace nw {
class Clock;
}

namespace nw::engine {

inline constexpr int max_chord_frames = 384;

extern std::string status_path;  // argument 2
extern std::string command_path; // argument 3

extern int pass_number;  // 1 in the first pass, 2 in the second and third
extern int pass_kind;    // 3 while the third pass runs, else 1
extern int three_passes; // set after the first pass when a third follows

// Block state of a pass.
extern std::int64_t position;  // byte position of the current block in the audio file
extern int block_index;        // block within the chord buffer; -1 before the first (file mode)
extern int current_side;       // 0 left, 1 right
extern int attack_frame;       // 0..2, the attack frame given to note picking
extern int difference_reading; // a block read again as the stereo difference
extern int onset_flag;         // the previous drum block was an onset
extern int previous_peak;      // the peak read before the current one
extern double input_gain;      // scales the loudest block of the range to full scale
extern int last_command;       // the last command read from the command file

// Per-block records, by buffered block and side.
extern std::array<std::array<std::int32_t, 2>, max_chord_frames> block_peaks;
// The gain each buffered block's window was scaled by (file mode), so that
// the note tracker can compare a key's level across blocks without the
// adaptive gain's changes.
extern std::array<std::array<double, 2>, max_chord_frames> block_gains;
extern std::vector<std::int32_t> block_taps; // tapped interval (ms) per buffered block, 0 none

// Working buffers of a pass, allocated by the pass set-up and freed by the end
// of the pass.  The sample window holds samples at 1..window_samples (0 unused)
// and has room for the longest filter window and for three hops.
extern std::vector<std::int32_t> sample_window;
extern std::vector<std::uint8_t> read_buffer;     // bytes of one read
extern std::vector<float> peak_array;             // per key: magnitude of the picked peaks
extern std::vector<std::int32_t> amplitude_array; // per key: picked amplitude
extern std::vector<float> fine_pitch_array;       // per key: fine pitch, 1/32 semitone

// The engine's entry: argv[1] request, argv[2] status file, argv[3] command file.
int engine_main(int argc, char** argv);

// One conversion pass; returns only after a normal end of the audio range.
void run_conversion_pass(const std::string& request_path);

// Reads and obeys the command file (stop; live threshold and patch).
void poll_command_file();

// When a pass writes its status and looks at the command file: at the first
// block, then whenever `interval` has passed since the last time, so that a
// fast conversion does not spend its time on file system calls and a slow one
// still reports about eighteen times a second.
class StatusCadence {
  public:
    static constexpr std::chrono::milliseconds interval{55};

    explicit StatusCadence(const nw::Clock& clock);
    // A new pass: the next block is due.
    void restart() { started_ = false; }
    // True when the block just done should report; then the interval starts again.
    bool due();

  private:
    const nw::Clock* clock_;
    bool started_ = false;
    std::chrono::steady_clock::time_point last_{};
};

// The cadence of the block loops (the program's steady clock; tests set another).
extern StatusCadence status_cadence;

// The pass file of the given number, built on the status file's path.
std::string pass_file_name(int number);

// Analysis of one block and side, shared by the file and the live block loops.
// Pitched input: the spectrum (or cleared arrays when the block is too quiet),
// then the notes picked from it; a block read again as the stereo difference
// updates `peak`.
void analyse_pitched_block(int& peak);
// Drum input: a block that is no hit, or a hit in rhythm mode, has its notes
// picked here; true when the block is a hit whose spectrum the caller analyses.
bool drum_hit_needs_spectrum(int peak);

// Frees the working buffers of a pass.
void release_pass_buffers();

// ---- Block timing ----------------------------------------------------------------
// Each block advances an exact sample count from start_byte: hop_samples, or
// with a tap file the tapped interval shared by the blocks of its beat.

// Start of a pass: no samples yet, and the first block reads a tap.
void start_block_timing();
// Advances by the block at block_index (and notes its tap in block_taps).
void advance_block_time();
// Samples from start_byte to the next block.
double block_sample_position();

// The fine-tuning value (registered parameter 1) for a reference pitch:
// 8192 in tune, 8192 units per 100 cents, 0..16383.
int fine_tuning_value(double reference_pitch);

} // namespace nw::engine
