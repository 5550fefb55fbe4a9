#include "midi_writer.h"

namespace nw::engine {

std::FILE* midi_file = nullptr;
std::int64_t event_bytes = 0;
int running_status = -1;
char held_first_chord[6] = {};
int first_event_pending = 1;
int first_note_pending = 1;
std::int64_t note_on_count = 0;
std::int64_t note_on_velocity_sum = 0;
std::int64_t beat_interval_sum = 0;
std::int64_t beat_weight_sum = 0;

void emit_midi_event(std::int32_t& counter, int, std::int32_t, std::int32_t, int) { counter = 0; }
void write_midi_header() {}
void normalise_velocities() {}
void put_midi_byte(int) {}
void put_delta_time(std::uint32_t) {}
void open_midi_output(const std::string&) {}
bool create_midi_output(const std::string&) { return false; }
void commit_midi_output() {}
void close_midi_output() {}
void begin_midi_output() {}
bool move_file(const std::string&, const std::string&) { return false; }
void reset_midi_writer() {}

} // namespace nw::engine
