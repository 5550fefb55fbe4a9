#include "audio_input.h"

namespace nw::engine {

std::FILE* audio_file = nullptr;
std::array<std::int32_t, peak_history_length> peak_history{};

int read_wav_header() { return 0; }
int read_audio_frame(std::int64_t) { return 0; }
int block_peak(std::int64_t) { return 0; }
std::int64_t find_attack_position(std::int64_t position) { return position; }
void reset_peak_history() { peak_history.fill(32767); }
void close_audio_file() {}

} // namespace nw::engine
