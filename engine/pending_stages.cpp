// Weak stand-ins for stage entry points whose own source has not landed yet.
// A stage's real definition replaces its stand-in at link time; delete the
// stand-in when the real one lands.
#include "stages.h"

namespace nw::engine {

// live_input.cpp: without it no live input can be opened, so a live run ends
// with the report of an input device that cannot be opened.
__attribute__((weak)) int open_live_input(int) { return 1; }
__attribute__((weak)) void start_live_input() {}
__attribute__((weak)) int read_live_frame() { return 0; }
__attribute__((weak)) void close_live_input() {}
__attribute__((weak)) int open_live_midi_output() { return 1; }
__attribute__((weak)) void send_live_midi(std::uint32_t) {}
__attribute__((weak)) void close_live_midi_output() {}
__attribute__((weak)) void run_live_block() {}
__attribute__((weak)) void apply_live_command(int, std::FILE*) {}

} // namespace nw::engine
