// The stage entry points that the driver and the end of a pass call.  Each
// stage's own header is used when it exists; until then the declarations
// below stand in, and pending_stages.cpp holds weak definitions of them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace nw::engine {

inline constexpr int spectrum_tracks = 16;
inline constexpr int spectrum_keys = 128;
inline constexpr int spectrum_blocks = 384;
inline constexpr int spectrum_sides = 2;

} // namespace nw::engine

#if __has_include("audio_input.h")
#include "audio_input.h"
#else
namespace nw::engine {
int read_wav_header();                                  // 1 WAV, 0 raw samples
int read_audio_frame(std::int64_t position);            // fills the sample window; the peak
int block_peak(std::int64_t position);                  // peak of the window at a position
std::int64_t find_attack_position(std::int64_t position); // attack within the hop
void reset_peak_history();                              // adaptive gain history to 32767
void close_audio_file();
} // namespace nw::engine
#endif

#if __has_include("live_input.h")
#include "live_input.h"
#else
namespace nw::engine {
int open_live_input(int device); // 0, or the device's error
void close_live_input();         // stops capture and frees the buffer
void run_live_block();           // one block of the live loop
void apply_live_command(int command, std::FILE* command_file);
int open_live_midi_output();     // 0, or the device's error
void send_live_midi(std::uint32_t message);
void close_live_midi_output();   // resets and closes the device
} // namespace nw::engine
#endif

#if __has_include("filter_bank.h")
#include "filter_bank.h"
#else
namespace nw::engine {
void build_filter_bank();
void build_harmonic_table();
void analyse_spectrum();
void clear_analysis_arrays();
void release_filter_bank();
extern double detune_sum;
extern double detune_weight;
} // namespace nw::engine
#endif

#if __has_include("single_key.h")
#include "single_key.h"
#else
namespace nw::engine {
void detect_single_key(int peak);
} // namespace nw::engine
#endif

#if __has_include("note_picker.h")
#include "note_picker.h"
#else
namespace nw::engine {
struct SpectrumCell {
    std::int32_t amplitude;
    std::int32_t fine_pitch;
    std::int32_t brightness;
};
// By track ordinal, key, buffered block and side.
extern SpectrumCell spectrum_table[spectrum_tracks][spectrum_keys][spectrum_blocks][spectrum_sides];
void clear_spectrum_table();
void pick_notes();
void pick_monophonic_note();
} // namespace nw::engine
#endif

#if __has_include("note_tracker.h")
#include "note_tracker.h"
#else
namespace nw::engine {
void track_notes(int start);
} // namespace nw::engine
#endif

#if __has_include("chord_namer.h")
#include "chord_namer.h"
#else
namespace nw::engine {
void detect_chord();
void clear_key_histogram();
extern char chord_name[6];
extern std::int64_t key_histogram[12];
} // namespace nw::engine
#endif

#if __has_include("tempo_detector.h")
#include "tempo_detector.h"
#else
namespace nw::engine {
void detect_tempo_and_meter(const float* resolution, int* chord_res);
} // namespace nw::engine
#endif

#if __has_include("instrument_templates.h")
#include "instrument_templates.h"
#else
namespace nw::engine {
void load_instrument_filters();
} // namespace nw::engine
#endif

#if __has_include("midi_writer.h")
#include "midi_writer.h"
#else
namespace nw::engine {
extern std::FILE* midi_file;       // the pass's output, opened by the driver
extern std::int32_t event_bytes;   // bytes written after the reserved header
extern std::int32_t beat_interval_sum; // AutoTiming: weighted beat intervals
extern std::int32_t beat_weight_sum;   // AutoTiming: their weights
void begin_midi_output();          // per-file writer state, after the header space
void emit_midi_event(std::int32_t& counter, int status, std::int32_t data1, std::int32_t data2, int channel);
void put_midi_byte(int byte);
void write_midi_header();
void normalise_velocities();
} // namespace nw::engine
#endif

#if __has_include("midi_merge.h")
#include "midi_merge.h"
#else
namespace nw::engine {
// A is replaced by the name of its flattened copy when it has several tracks.
void merge_midi_files(std::string& a_path, const std::string& b_path, const std::string& output_path);
} // namespace nw::engine
#endif
