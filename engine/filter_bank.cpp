#include "filter_bank.h"

namespace nw::engine {

BandRecord band_records[kKeySlots];
double response_curve[kResponsePoints];
std::int32_t harmonic_table[12];
double magnitude_array[kKeySlots];
double detune_sum = 0.0;
double detune_weight = 0.0;

void build_filter_bank() {}
void build_harmonic_table() {}
double key_magnitude(int, int) { return 0.0; }
void analyse_spectrum() {}
double estimate_fine_pitch(int, double) { return 0.0; }
void clear_analysis_arrays() {}
void release_filter_bank() {}
void reset_filter_bank() {}

}  // namespace nw::engine
