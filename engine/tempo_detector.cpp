#include "tempo_detector.h"

namespace nw::engine {

TempoAnalysis tempo_analysis;

void detect_tempo_and_meter(const float*, int*) {}
std::vector<std::int32_t> scan_onsets(std::FILE*) { return {}; }
void analyse_onsets(const std::vector<std::int32_t>&, bool, const float*, int*) {}

} // namespace nw::engine
