#include "chord_namer.h"

namespace nw::engine {

char chord_name[kChordNameBytes] = "N/C";
std::int64_t key_histogram[12];

void detect_chord() {}
void clear_key_histogram() {}
void reset_chord_namer() {}

}  // namespace nw::engine
