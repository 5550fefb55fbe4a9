// Chord naming: the pitch-class profile of a chord buffer, correlated with
// major and minor triads (with an optional added note), named from the key of
// the conversion; the same profile feeds the key histogram.
#pragma once

#include <cstdint>

namespace nw::engine {

// The current chord name ("N/C" for none), at most 5 characters.
inline constexpr int kChordNameBytes = 6;
extern char chord_name[kChordNameBytes];

// Summed pitch-class profiles of the pass (64-bit: a long loud pass
// overflows 32 bits), read by the key detection at the end of the pass.
extern std::int64_t key_histogram[12];

// Names the chord of the buffered blocks 0 .. block_index (or chord_frames -
// 1) and adds the profile to key_histogram.
void detect_chord();

// Zeroes key_histogram (start of a pass).
void clear_key_histogram();

// chord_name = "N/C", key_histogram zeroed (start of a run; tests).
void reset_chord_namer();

} // namespace nw::engine
