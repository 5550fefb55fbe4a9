#include "driver.h"

#include "config.h"
#include "end_of_pass.h"
#include "midi_writer.h"
#include "request_reader.h"
#include "stages.h"
#include "status_file.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "nw_clock.h"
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
std::array<std::array<double, 2>, max_chord_frames> block_gains{};
std::vector<std::int32_t> block_taps;
std::vector<std::int32_t> sample_window;
std::vector<std::uint8_t> read_buffer;
std::vector<float> peak_array;
std::vector<std::int32_t> amplitude_array;
std::vector<float> fine_pitch_array;

namespace {

constexpr int no_more_taps = 0xFFFF;
constexpr int shortest_tap = 20; // ms: 3000 beats a minute

// Block timing of a pass.
double sample_accumulator = 0; // exact samples from start_byte to the next block
int tap_interval = 0;          // the current tapped interval, ms
int tap_step_counter = 0;      // blocks timed by the current interval
bool taps_ended = false;

// Progress of the run.
float progress_increment = 0;
float progress_total = 0;

template <typename T> void allocate(std::vector<T>& buffer, std::size_t entries, int detail) {
    try {
        buffer.assign(entries, T{});
    } catch (const std::bad_alloc&) {
        finish_pass(6, detail);
    }
}

// The number of passes of this run, known once the first request is read.
int passes_in_run() {
    if (three_passes) return 3;
    if (pass_number == 2) return 2;
    return 1 + (cfg.stereo_pass_mode >= 2 ? 1 : 0) + (cfg.drum_track != -1 && !cfg.live_mode ? 1 : 0);
}

// One controller message to every active track.
void send_to_all_tracks(int controller, int value) {
    for (int i = 0; i < cfg.active_count; ++i) {
        const int track = cfg.active_list[static_cast<std::size_t>(i)];
        std::int32_t counter = 0;
        emit_midi_event(counter, 0xB0, controller, value, cfg.Channel[static_cast<std::size_t>(track)]);
    }
}

void send_tuning_events() {
    send_to_all_tracks(101, 0);
    send_to_all_tracks(100, 2);
    send_to_all_tracks(6, 64); // coarse tuning 0
    const int t = fine_tuning_value(cfg.ReferencePitch);
    send_to_all_tracks(101, 0);
    send_to_all_tracks(100, 1);
    send_to_all_tracks(6, t / 128);
    send_to_all_tracks(38, t % 128);
    if (cfg.PitchBend) {
        send_to_all_tracks(101, 0);
        send_to_all_tracks(100, 0);
        send_to_all_tracks(6, 2); // bend range of 2 semitones
        send_to_all_tracks(38, 0);
    }
}

// One interval of the tap file: two bytes, low then high; the end of the file
// reads as no more taps.  So does an interval shorter than anybody taps
// (0 ms never moves on through the audio, 1 ms makes blocks of a few
// samples): the work stays bounded by the audio's length.
int read_tap() {
    if (!cfg.tap_file || taps_ended) return no_more_taps;
    const int low = std::fgetc(cfg.tap_file);
    const int high = std::fgetc(cfg.tap_file);
    if (low == EOF || high == EOF) return no_more_taps;
    const int interval = low | (high << 8);
    return interval < shortest_tap ? no_more_taps : interval;
}

} // namespace

int fine_tuning_value(double reference_pitch) {
    const double cents = 1200 * std::log2(reference_pitch / 440);
    return std::clamp(static_cast<int>(std::floor(8192 + cents * 8192 / 100 + 0.5)), 0, 16383);
}

void start_block_timing() {
    sample_accumulator = 0;
    tap_interval = 0;
    tap_step_counter = cfg.whole_steps_per_beat; // the first block reads a tap
    taps_ended = false;
}

double block_sample_position() {
    return sample_accumulator;
}

void advance_block_time() {
    if (!cfg.tap_file) {
        sample_accumulator += cfg.hop_samples;
        return;
    }
    const auto block = static_cast<std::size_t>(std::max(block_index, 0));
    const int w = cfg.whole_steps_per_beat;
    if (w >= 1) {
        if (tap_step_counter == w) {
            tap_interval = read_tap();
            tap_step_counter = 0;
        }
        if (tap_interval != no_more_taps) {
            const float samples_per_block = static_cast<float>(tap_interval) *
                                            static_cast<float>(cfg.sample_rate) / 1000.0f /
                                            static_cast<float>(w);
            ++tap_step_counter;
            if (block < block_taps.size()) block_taps[block] = tap_interval;
            sample_accumulator += samples_per_block;
        } else {
            taps_ended = true;
            sample_accumulator += cfg.hop_samples;
        }
        return;
    }
    // One block spans several beats; a group that meets the end of the taps ends them.
    int sum = 0;
    for (int i = 0; i < cfg.beats_per_block && !taps_ended; ++i) {
        const int interval = read_tap();
        if (interval == no_more_taps) taps_ended = true;
        sum += interval;
    }
    if (taps_ended) {
        sample_accumulator += cfg.hop_samples;
    } else {
        if (block < block_taps.size()) block_taps[block] = sum;
        sample_accumulator += sum * static_cast<double>(cfg.sample_rate) / 1000;
    }
}

StatusCadence::StatusCadence(const nw::Clock& clock) : clock_(&clock) {}

bool StatusCadence::due() {
    const auto now = clock_->now();
    if (started_ && now - last_ < interval) return false;
    started_ = true;
    last_ = now;
    return true;
}

StatusCadence status_cadence{nw::system_clock()};

namespace {

void allocate_pass_buffers() {
    const Config& c = cfg;
    // The longest filter window (the flat band of the key below window_key)
    // plus the two samples around it, and room for the attack search's hops.
    const double longest_filter =
        c.rhythm_mode
            ? 0
            : c.sample_rate / (std::pow(2.0, (c.window_key - 4.0 / 3.0 - 69) / 12.0) * c.ReferencePitch) *
                      17 +
                  0.5;
    const double three_hops = std::ceil(3 * c.hop_samples);
    const double samples = std::max({static_cast<double>(c.window_samples), longest_filter, three_hops}) + 3;
    if (!(samples < 1e9)) finish_pass(6, 1);
    allocate(sample_window, static_cast<std::size_t>(samples), 1);

    build_filter_bank();

    if (!c.live_mode) {
        const std::int64_t bytes =
            c.PitchMode != 0 ? std::int64_t{c.window_bytes} + 1
                             : std::max(std::int64_t{3} * c.hop_bytes, std::int64_t{c.window_bytes}) + 1;
        allocate(read_buffer, static_cast<std::size_t>(bytes), 40);
    }
    // Per-key arrays reach two keys beyond the highest analysed or reported note.
    const auto keys = static_cast<std::size_t>(std::max(c.high_key, c.note_top) + 3);
    allocate(peak_array, keys, 30);
    allocate(amplitude_array, keys, 43);
    allocate(fine_pitch_array, keys, 44);
    allocate(block_taps, static_cast<std::size_t>(c.chord_frames), 42);
}

void scan_input_gain() {
    input_gain = 1;
    if (cfg.live_mode || cfg.Compress) return;
    int largest = 0;
    bool scanned = false;
    const std::int64_t step = std::max(1, cfg.window_bytes);
    for (std::int64_t at = cfg.start_byte; at <= cfg.end_byte - cfg.window_bytes; at += step) {
        largest = std::max(largest, block_peak(at));
        scanned = true;
    }
    if (scanned && largest > 0) input_gain = 32767.0 / largest;
}

// The buffered blocks of the chord buffer go to the chord namer and the tracker.
void process_chord_buffer() {
    detect_chord();
    for (int b = 0; b < cfg.chord_frames; ++b) {
        block_index = b;
        track_notes(0);
    }
    block_index = -1;
}

void analyse_drum_block(int peak) {
    if (!drum_hit_needs_spectrum(peak)) return;
    const std::int64_t attack = find_attack_position(position);
    constexpr double attack_offsets[3] = {0, 0.04269, 0.25};
    for (int f = 0; f < 3; ++f) {
        attack_frame = f;
        const auto offset = static_cast<std::int64_t>(cfg.sample_rate * attack_offsets[f] + 0.5);
        read_audio_frame(attack + cfg.frame_bytes * offset);
        analyse_spectrum();
        pick_notes();
    }
}

bool block_is_quiet(int peak);

// A block read before its turn, and what its reading gave.
struct BlockAhead {
    bool held = false;
    std::int64_t position = 0;
    int peak = 0;
    double gain = 1;
};

// Pitched conversions of one side whose blocks follow the hop read each block
// that is analysed together with the next one, so that the filter bank
// measures both in one pass over its tables.  The blocks are still read (and
// their gain taken) in their order, so every result is the same.
bool reads_blocks_in_pairs() {
    return !cfg.live_mode && !cfg.rhythm_mode && cfg.PitchMode != 0 && cfg.side_count == 1 &&
           cfg.StereoMode != 2 && !cfg.tap_file;
}

// Holds the current block's samples, then reads the next block (where
// advance_block_time will put it) and holds its samples when it is loud
// enough to be analysed.
void read_next_block(BlockAhead& ahead) {
    hold_block_samples();
    const std::int64_t next =
        cfg.start_byte +
        cfg.frame_bytes * static_cast<std::int64_t>(sample_accumulator + cfg.hop_samples + 0.5);
    if (next >= cfg.end_byte) return;
    const double gain = window_gain;
    ahead.peak = read_audio_frame(next);
    ahead.gain = window_gain;
    ahead.position = next;
    ahead.held = true;
    window_gain = gain;
    if (ahead.peak > cfg.InputThreshold) hold_next_block_samples();
}

void run_file_blocks() {
    position = cfg.start_byte;
    const bool in_pairs = reads_blocks_in_pairs();
    BlockAhead ahead;
    while (position < cfg.end_byte) {
        ++block_index;
        if (block_index == 0) std::fill(block_taps.begin(), block_taps.end(), 0);
        for (current_side = 0; current_side < cfg.side_count; ++current_side) {
            difference_reading = 0;
            const bool read_before = ahead.held && ahead.position == position;
            ahead.held = false;
            int peak = 0;
            if (read_before) {
                peak = ahead.peak;
                window_gain = ahead.gain;
            } else {
                peak = read_audio_frame(position);
            }
            block_peaks[static_cast<std::size_t>(block_index)][static_cast<std::size_t>(current_side)] = peak;
            block_gains[static_cast<std::size_t>(block_index)][static_cast<std::size_t>(current_side)] =
                window_gain;
            if (cfg.PitchMode != 0) {
                if (in_pairs && !block_is_quiet(peak)) {
                    if (read_before) {
                        use_next_block();
                    } else {
                        read_next_block(ahead);
                    }
                }
                analyse_pitched_block(peak);
            } else {
                analyse_drum_block(peak);
            }
            previous_peak = peak;
        }
        current_side = 0;
        advance_block_time();
        position = cfg.start_byte + cfg.frame_bytes * static_cast<std::int64_t>(sample_accumulator + 0.5);
        if (block_index == cfg.chord_frames - 1) process_chord_buffer();
        progress_total += progress_increment;
        // Tapped blocks may take longer than the range foresaw: the run is
        // never reported further than complete before it ends.
        engine_status.progress = std::min(progress_total, 100.0f);
        if (status_cadence.due()) {
            poll_command_file();
            write_status();
        }
    }
}

void run_live_blocks() {
    for (;;) {
        run_live_block();
        if (status_cadence.due()) {
            write_status();
            poll_command_file();
        }
    }
}

void remove_file(const std::string& path) {
    std::remove(path.c_str());
}

void rename_file(const std::string& from, const std::string& to) {
    if (!may_replace(to)) finish_pass(3, output_not_a_file);
    if (!move_file(from, to)) finish_pass(5, 60);
}

void print_banner(std::FILE* out) {
    std::fprintf(out, "Notewrighter(R) %s MP3 to MIDI Converter\nVersion %s\n\n", NW_EDITION_NAME,
                 NW_VERSION);
    std::fprintf(out, "DO NOT RUN THIS PROGRAM DIRECTLY! -- RUN NWTMRS.EXE OR NWCMRS.EXE INSTEAD.\n");
}

bool block_is_quiet(int peak) {
    return peak <= cfg.InputThreshold || (cfg.PauseBetweenNotes && previous_peak > cfg.InputThreshold);
}

bool block_is_onset(int peak) {
    return peak > cfg.InputThreshold && (!cfg.PauseBetweenNotes || previous_peak <= cfg.InputThreshold) &&
           peak / 2 > previous_peak && !onset_flag;
}

void pick_without_onset() {
    onset_flag = 0;
    clear_analysis_arrays();
    if (cfg.rhythm_mode) {
        pick_monophonic_note();
    } else {
        attack_frame = 0;
        pick_notes();
    }
}

} // namespace

void analyse_pitched_block(int& peak) {
    if (block_is_quiet(peak)) {
        clear_analysis_arrays();
    } else {
        analyse_spectrum();
        if (cfg.StereoMode == 2) {
            difference_reading = 1;
            peak = read_audio_frame(position);
            block_peaks[static_cast<std::size_t>(block_index)][static_cast<std::size_t>(current_side)] = peak;
            analyse_spectrum();
        }
    }
    pick_notes();
}

bool drum_hit_needs_spectrum(int peak) {
    if (!block_is_onset(peak)) {
        pick_without_onset();
        return false;
    }
    onset_flag = 1;
    if (cfg.rhythm_mode) {
        detect_single_key(peak);
        pick_monophonic_note();
        return false;
    }
    return true;
}

std::string pass_file_name(int number) {
    return status_path + "~" + std::to_string(number) + ".mid";
}

void release_pass_buffers() {
    sample_window = {};
    read_buffer = {};
    peak_array = {};
    amplitude_array = {};
    fine_pitch_array = {};
    block_taps = {};
    cfg.key_mask = {};
    cfg.autotiming_buffer = {};
}

void poll_command_file() {
    // Only a regular file is a command: a pipe at its name must not hold up
    // the run, and a link is not followed.
    const int fd = ::open(command_path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    struct stat info {};
    std::FILE* file = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) ? ::fdopen(fd, "r") : nullptr;
    if (!file) {
        ::close(fd);
        return;
    }
    int command = 0;
    const bool read = std::fscanf(file, "%d", &command) == 1;
    if (!read) {
        // An empty file may be a command still being written: look again next block.
        const bool empty = std::ftell(file) == 0 && std::feof(file);
        std::fclose(file);
        if (!empty) remove_file(command_path);
        return;
    }
    last_command = command;
    if (cfg.live_mode && (command == 2 || command == 3)) apply_live_command(command, file);
    std::fclose(file);
    remove_file(command_path);
    if (command == 1) finish_pass(1, 0);
}

void run_conversion_pass(const std::string& request_path) {
    read_request_file(request_path);
    const Config& c = cfg;

    allocate_pass_buffers();
    scan_input_gain();
    if (c.Compress) reset_peak_history();
    build_harmonic_table();
    if (!c.live_mode) open_midi_output(c.MidiFile);
    if (pass_number == 1 || c.stereo_pass_mode > 1) send_tuning_events();

    if (!c.live_mode) {
        const double bytes_per_block = c.frame_bytes * c.hop_samples;
        progress_increment = static_cast<float>(
            bytes_per_block / (static_cast<double>(c.end_byte - c.start_byte) + bytes_per_block) * 100 /
            passes_in_run());
    }
    if (pass_number == 1) progress_total = 0;

    if (!c.live_mode) {
        block_index = -1;
        start_block_timing();
    } else {
        block_index = 0;
    }
    onset_flag = 0;
    previous_peak = 0;
    status_cadence.restart();

    track_notes(1);
    clear_spectrum_table();
    start_note_picking();
    clear_key_histogram();

    if (c.live_mode) {
        run_live_blocks();
    } else {
        run_file_blocks();
    }
    finish_pass(0, 0);
}

int engine_main(int argc, char** argv) {
    if (argc < 4) {
        print_banner(stderr);
        std::fprintf(stderr, "Usage: %s request-file status-file command-file\n",
                     argc > 0 ? argv[0] : NW_ENGINE_NAME);
        return 2;
    }
    status_path = argv[2];
    command_path = argv[3];
    const std::string request_path = argv[1];
    print_banner(stdout);
    std::fflush(stdout);

    reset_status();
    pass_number = 1;
    pass_kind = 1;
    three_passes = 0;
    write_status();

    cfg.drum_track = -1;
    cfg.stereo_pass_mode = 0;
    run_conversion_pass(request_path);

    const bool second_pass = cfg.stereo_pass_mode == 2 || cfg.stereo_pass_mode == 3 || cfg.drum_track != -1;
    if ((cfg.stereo_pass_mode == 2 || cfg.stereo_pass_mode == 3) && cfg.drum_track != -1) three_passes = 1;
    const std::string output_path = cfg.saved_output_path;
    const std::string master_path = cfg.MasterFile;
    const std::string first_file = pass_file_name(1);
    const std::string second_file = pass_file_name(2);
    // The merged passes wait here: the user's file is replaced only when the
    // whole run, master merge included, has succeeded.
    const std::string merged_file = pass_file_name(3);

    std::string result = first_file;
    if (second_pass) {
        pass_number = 2;
        run_conversion_pass(request_path);
        std::string a = first_file;
        merge_midi_files(a, second_file, merged_file);
        if (three_passes) {
            pass_kind = 3;
            cfg.drum_track = -1;
            run_conversion_pass(request_path);
            remove_file(first_file);
            rename_file(merged_file, first_file);
            a = first_file;
            merge_midi_files(a, second_file, merged_file);
        }
        remove_file(second_file);
        remove_file(first_file);
        result = merged_file;
    }

    if (!master_path.empty()) {
        std::string master = master_path;
        merge_midi_files(master, result, second_file);
        remove_file(result);
        result = second_file;
    }
    // The move replaces an older file of that name in one step.
    if (second_pass || !master_path.empty()) rename_file(result, output_path);

    // Reported only now: the MIDI file is in place when a reader sees it.
    engine_status.progress = 100000;
    engine_status.run_complete = true;
    return report_end_of_run();
}

} // namespace nw::engine
