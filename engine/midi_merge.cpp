#include "midi_merge.h"

namespace nw::engine {

void merge_midi_files(std::string&, const std::string&, const std::string&) {}
void flatten_tracks(const std::string&, int) {}
std::string merge_temp_name(int) { return {}; }
void remove_temporary_midi_files() {}

} // namespace nw::engine
