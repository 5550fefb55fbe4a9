// The filter bank: three tuned correlators per key (a centre band and two side
// bands a third of a semitone either side), each 17 periods of its frequency
// long, and the spectrum analysis of one block built on them.
#pragma once

#include <cstdint>
#include <vector>

namespace nw::engine {

// Keys a per-key array must hold: the bank reaches one key beyond high_key
// (at most 127 + 1) and the pickers touch one more above that.
inline constexpr int kKeySlots = 130;

// One band record per key; sub-band 0 is a third of a semitone flat, 1 the
// key itself, 2 a third of a semitone sharp.
struct BandRecord {
    double period[3];              // samples per cycle
    std::int32_t table_offset[3];  // first entry in sine_table / cosine_table
    std::int32_t window_length[3]; // L: 17 periods to the nearest sample
    std::int32_t hold_frames;      // blocks a note of this key lasts before it sounds
    double normaliser[3];          // (L + 1) x 32767^2
};

// Band records of keys 0 .. kKeySlots - 1; keys window_key - 1 .. high_key + 1
// are filled for the current pass.
extern BandRecord band_records[kKeySlots];

// Centre-band magnitude of key window_key - 1 for a full-scale sine h/33
// semitone below it, at index h + 114 (h = -114 .. 143).
inline constexpr int kResponsePoints = 258;
extern double response_curve[kResponsePoints];

// Semitones from a fundamental to its harmonic n, at index n = 1 .. 11
// (index 0 unused): 0, 12, 19, 24, 28, 31, 34, 36, 38, 40, 42.
extern std::int32_t harmonic_table[12];

// Centre-band magnitude of the current block, by key.  The peak and fine
// pitch arrays that analyse_spectrum also fills are pass buffers of the driver
// (peak_array, fine_pitch_array in driver.h).
extern double magnitude_array[kKeySlots];

// Detune of the whole pass (semitones weighted by magnitude); the end of the
// pass tunes ReferencePitch by 2^(detune_sum / detune_weight / 12).
extern double detune_sum;
extern double detune_weight;

inline int hold_frames(int key) {
    return band_records[key].hold_frames;
}

// Builds the band records, the sine and cosine tables, the hold frames and the
// response curve for the pass.  Needs the sample window allocated.  A failed
// table allocation ends the pass with finish_pass(6, 14).  Also zeroes the
// detune sums.
void build_filter_bank();

// Fills harmonic_table from ReferencePitch.
void build_harmonic_table();

// Magnitude of sub-band 0..2 of `key` over the current sample window
// (about 127 for a full-scale sine on the band's frequency).
double key_magnitude(int key, int sub_band);

// Measures the centre bands of the current block, picks the peaks, estimates
// their fine pitch and adds to the detune sums.  On the difference reading of
// StereoMode 2 it subtracts the second reading's magnitudes instead.
void analyse_spectrum();

// Two blocks per pass over the tables, for a file conversion whose blocks are
// read one after the other: hold_block_samples takes the current block's
// samples from the sample window before the next block is read into it, and
// hold_next_block_samples then takes the next block's.  The next
// analyse_spectrum measures both blocks' centre bands in one pass and keeps
// the next block's magnitudes; use_next_block, when that block's turn comes,
// makes its samples and magnitudes the current ones (its analyse_spectrum then
// reads no table for them).  The magnitudes are those of a block measured on
// its own.
void hold_block_samples();
void hold_next_block_samples();
void use_next_block();

// The part of analyse_spectrum after the measurement, on magnitude_array as
// it stands: drums flatten harmonic tones, then the peaks are picked (and, on
// a first reading of pitched input, their fine pitch estimated).
void pick_spectrum_peaks();

// Fine offset, in semitones, of a peak at `key` with centre magnitude
// `magnitude`, from its side bands against the response curve.
double estimate_fine_pitch(int key, double magnitude);

// Clears the peak, amplitude and fine pitch entries of low_key .. high_key
// (the block loop's treatment of a block too quiet to analyse).
void clear_analysis_arrays();

// The code that computes the band sums: the fastest the processor has is
// chosen at start; tests select each in turn (all give the same bits).
// False when the processor lacks it.
enum class DotKernel { portable, sse2, avx2, avx512 };
bool select_dot_kernel(DotKernel kernel);

// Tests: build the tables and the response curve's test tone with the C
// library's sin and cos for every entry (the values the quicker set-up must
// equal), and read the tables built.
void use_exact_table_sines(bool exact);
std::vector<std::int16_t> filter_sine_table();
std::vector<std::int16_t> filter_cosine_table();

// Frees the pass's sine and cosine tables (end of pass).  Safe to call twice.
void release_filter_bank();

// Forgets everything of the previous pass (tests call it between cases).
void reset_filter_bank();

} // namespace nw::engine
