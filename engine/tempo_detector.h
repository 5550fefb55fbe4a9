// Tempo, beat and meter detection: one scan of the audio for onsets, a
// histogram of the time between every pair of onsets, the beat as its
// strongest period, the meter, a metrical grid aligned with the onsets and
// the first downbeat, where the conversion then starts.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

namespace nw::engine {

// Onset times and lags are counted in ticks of 1/11025 second, whatever the
// file's sample rate (onsets found in another time unit are converted).
inline constexpr int tempo_ticks_per_second = 11025;
// The onset scan stops collecting when the list is full.
inline constexpr int max_onsets = 32768;

// Called once per pass in file mode by the analysis set-up, after start_byte,
// end_byte and beats_per_second are known.  Reads *resolution; may change
// *chord_res, cfg.Tempo, cfg.beats_per_second, the time signature and
// cfg.start_byte, and reports them in the status values.  Scans the pass's
// open audio file; ends the pass through finish_pass on the errors 2.037,
// 2.038, 2.059, 9.036 and 9.037.
void detect_tempo_and_meter(const float* resolution, int* chord_res);

// Onset scan of `audio` over start_byte .. end_byte: onset times in ticks
// from data_offset, ascending, at most max_onsets.
std::vector<std::int32_t> scan_onsets(std::FILE* audio);

// Everything after the scan, from a list of onset times in ticks.  `scanned`
// says whether a scan was made (without one the defaults apply).
void analyse_onsets(const std::vector<std::int32_t>& onsets, bool scanned, const float* resolution,
                    int* chord_res);

// Details of the last analysis, for diagnostics and tests.
struct TempoAnalysis {
    int beat_period = 0;              // ticks per beat after folding, 0 when none was found
    int measure_beats = 0;            // b: beats of the measure
    int grid_positions = 0;           // h: positions of one grid period
    int best_phase = 0;               // grid position of the first onset
    bool ternary_subdivision = false; // an automatic subdivision level was ternary and kept
    int onset_count = 0;
};
extern TempoAnalysis tempo_analysis;

} // namespace nw::engine
