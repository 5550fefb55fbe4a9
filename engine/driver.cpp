#include "driver.h"

#include "config.h"
#include "status_file.h"

#include <cstdio>

#include "nw_edition.h"

namespace nw::engine {

std::string status_path;
std::string command_path;
int pass_number = 1;
int pass_kind = 1;
int three_passes = 0;
std::int64_t position = 0;
int block_index = -1;
int current_side = 0;
int attack_frame = 0;
int difference_reading = 0;
int onset_flag = 0;
int previous_peak = 0;
double input_gain = 1;
int last_command = 0;
std::array<std::array<std::int32_t, 2>, max_chord_frames> block_peaks{};
std::vector<std::int32_t> block_taps;
std::vector<std::int32_t> sample_window;
std::vector<std::uint8_t> read_buffer;
std::vector<float> peak_array;
std::vector<std::int32_t> amplitude_array;
std::vector<float> fine_pitch_array;

int engine_main(int argc, char** argv) {
    (void)argc;
    (void)argv;
    std::printf("Notewrighter(R) %s MP3 to MIDI Converter\nVersion %s\n", NW_EDITION_NAME, NW_VERSION);
    return 0;
}

} // namespace nw::engine
