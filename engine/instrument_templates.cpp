#include "instrument_templates.h"

namespace nw::engine {

float instrument_template[template_tracks][template_notes][template_sections][template_sections][template_keys];

void load_instrument_filters() {}
void match_instrument_templates() {}
void reset_instrument_templates() {}
bool read_filter_file_index(const std::vector<std::uint8_t>&, FilterFileIndex&) { return false; }
bool decode_filter_stream(const std::uint8_t*, std::size_t, int, NoteTemplate*) { return false; }
std::vector<std::uint8_t> encode_filter_stream(const NoteTemplate*, int) { return {}; }
std::vector<std::uint8_t> build_filter_file(const std::vector<std::vector<std::uint8_t>>&) { return {}; }
InstrumentListEntry parse_instrument_list_line(const std::string&) { return {}; }

} // namespace nw::engine
