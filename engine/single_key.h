// The single-key detector of rhythm_mode: the loudness of an onset block is
// taken as the strength of a hit on the one drum note, without a filter bank.
#pragma once

namespace nw::engine {

// Writes amplitude_array[single key] = block_peak / 256 and its fine pitch 0.
// `block_peak` is the block's peak on the 16-bit scale, before gain.
void detect_single_key(int block_peak);

} // namespace nw::engine
