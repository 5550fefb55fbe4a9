#include "live_input.h"

#include "config.h"
#include "driver.h"
#include "end_of_pass.h"
#include "stages.h"
#include "status_file.h"

#include "live_devices.h"
#include "nw_clock.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <vector>

namespace nw::engine {

namespace {

// The capture keeps this much of the newest input; a block reads only its window.
constexpr double ring_seconds = 4.0;
// How long a block waits at most for its new input when the device has
// stopped delivering.
constexpr int longest_wait_ms = 100;
// Result of open_live_input when the capture buffer cannot be allocated.
constexpr int capture_buffer_failure = 99;

// The live devices, loaded by the first open; until then nothing is open.
const LiveDevices* devices = nullptr;
bool capture_is_open() {
    return devices && devices->capture_is_open();
}
bool midi_output_is_open() {
    return devices && devices->midi_is_open();
}
// Result of an open when the devices module cannot be loaded: a device error.
constexpr int devices_missing = 1;
const nw::Clock* input_clock = &nw::system_clock();

std::vector<std::int16_t> window_frames; // the newest frames of the current block
std::size_t window_frame_count = 0;      // frames in it (fewer at the start of capture)
std::uint64_t newest_frame_end = 0;      // frames captured when the last block was read
bool block_is_empty = false;             // the current block found no new input
int last_block_peak = 0;                 // the larger side's peak of the last block

// A device's error detail as the status report carries it: a positive number below 1000.
int device_detail(int result) {
    return result > 0 && result < 1000 ? result : 1;
}

// The newest window of the capture, read once per block (on its first side);
// the second side of split stereo takes the other half of the same frames.
void read_newest_window() {
    const auto wanted = static_cast<std::size_t>(std::max(cfg.window_samples, 0));
    const std::size_t channels = static_cast<std::size_t>(devices->capture_channels());
    if (window_frames.size() != wanted * channels) {
        try {
            window_frames.assign(wanted * channels, 0);
        } catch (const std::bad_alloc&) {
            finish_pass(6, 1);
        }
    }
    const std::uint64_t captured =
        devices->capture_wait_for_frames(newest_frame_end + kLiveBlockFrames, longest_wait_ms);
    if (const int loss = devices->capture_loss()) {
        // The input was unplugged or stopped delivering: the run cannot go on
        // hearing nothing. It ends as an input that cannot be opened ends, and
        // the notes it left sounding are silenced before it goes.
        close_live_midi_output();
        close_live_input();
        finish_pass(11, device_detail(loss));
        return;
    }
    block_is_empty = captured <= newest_frame_end;
    if (block_is_empty) return;
    window_frame_count = devices->capture_copy_newest(window_frames.data(), wanted);
    newest_frame_end = captured;
}

// Stores one side of the window in the sample window: in time order from
// position 1 for a single instrument (Filter -1), otherwise newest first from
// position window_samples down.  Positions the window does not reach are 0.
int store_window(int side) {
    const int size = std::min(cfg.window_samples, static_cast<int>(sample_window.size()) - 1);
    if (size <= 0) return 0;
    const std::size_t channels = static_cast<std::size_t>(devices->capture_channels());
    const std::size_t offset = channels == 2 ? static_cast<std::size_t>(side) : 0;
    const int count = std::min(static_cast<int>(window_frame_count), size);
    std::fill(sample_window.begin() + 1, sample_window.begin() + size + 1, 0);
    int peak = 0;
    for (int i = 0; i < count; ++i) {
        const int sample = window_frames[static_cast<std::size_t>(i) * channels + offset];
        const int at = cfg.Filter == -1 ? 1 + i : size - i;
        sample_window[static_cast<std::size_t>(at)] = sample;
        peak = std::max(peak, std::abs(sample));
    }
    return peak;
}

void send_program_change(int channel, int patch) {
    // The drum channel always takes program 0.
    if (channel == 9) {
        send_live_midi(0xC9);
    } else {
        send_live_midi(static_cast<std::uint32_t>(0xC0 + channel) | static_cast<std::uint32_t>(patch & 0x7F)
                                                                        << 8);
    }
}

// A live hit is analysed once, as the last of the attack frames.
void analyse_live_drums(int peak) {
    if (!drum_hit_needs_spectrum(peak)) return;
    analyse_spectrum();
    attack_frame = 2;
    pick_notes();
}

} // namespace

int open_live_input(int device) {
    const int channels = cfg.side_count == 2 ? 2 : 1;
    if (!devices) devices = live_devices();
    if (!devices) return devices_missing;
    const int result = devices->capture_open(device, channels, ring_seconds, *input_clock);
    if (result == live_device_no_memory) return capture_buffer_failure;
    if (result != live_device_ok) return device_detail(result);
    start_live_input();
    return 0;
}

void set_live_input_clock(const nw::Clock& clock) {
    input_clock = &clock;
}

void start_live_input() {
    window_frame_count = 0;
    newest_frame_end = 0;
    block_is_empty = false;
    last_block_peak = 0;
}

int read_live_frame() {
    if (!capture_is_open()) return 0;
    if (current_side == 0) read_newest_window();
    // A block without new input reads nothing and counts as quiet.
    if (block_is_empty) return 0;
    return store_window(current_side);
}

void close_live_input() {
    if (devices) devices->capture_close();
    window_frames = {};
    start_live_input();
}

void use_live_devices(const LiveDevices* table) {
    devices = table;
}

int open_live_midi_output() {
    if (!devices) devices = live_devices();
    if (!devices) return devices_missing;
    const int result = devices->midi_open(cfg.MidiDevice);
    if (result != live_device_ok) return device_detail(result);
    for (int i = 0; i < cfg.active_count; ++i) {
        const auto track = static_cast<std::size_t>(cfg.active_list[static_cast<std::size_t>(i)]);
        const int channel = cfg.Channel[track];
        if (channel < 0) continue; // a muted track gets nothing
        send_program_change(channel, cfg.Patch[track]);
        const int pan = cfg.side_count == 2 ? std::clamp(cfg.Track[track] * 127, 0, 127) : 64;
        send_live_midi(static_cast<std::uint32_t>(0xB0 + channel) | 10u << 8 |
                       static_cast<std::uint32_t>(pan) << 16);
    }
    return 0;
}

void send_live_midi(std::uint32_t message) {
    // As with the system's own output, a message the device refuses is not an error of the run.
    if (midi_output_is_open()) devices->midi_send(message);
}

void close_live_midi_output() {
    if (!midi_output_is_open()) return;
    devices->midi_reset();
    devices->midi_close();
}

void run_live_block() {
    block_index = 0;
    int level = 0;
    for (current_side = 0; current_side < cfg.side_count; ++current_side) {
        int peak = read_audio_frame(0);
        block_peaks[0][static_cast<std::size_t>(current_side)] = peak;
        level = std::max(level, peak);
        if (cfg.PitchMode != 0) {
            // Live input is never read again as a stereo difference: the peak stays.
            analyse_pitched_block(peak);
        } else {
            analyse_live_drums(peak);
        }
        previous_peak = peak;
    }
    current_side = 0;
    // The input level of the block: the louder side when the sides are split.
    last_block_peak = level;
    engine_status.progress = static_cast<float>(level);
    detect_chord();
    track_notes(0);
}

void apply_live_command(int command, std::FILE* command_file) {
    if (command == 2) {
        cfg.InputThreshold = 2 * last_block_peak;
    } else if (command == 3) {
        int patch = 0;
        // Only a program number can be sent; anything else leaves the program as it is.
        if (std::fscanf(command_file, "%d", &patch) != 1 || patch < 0 || patch > 127) return;
        const auto track = static_cast<std::size_t>(cfg.live_patch_track);
        cfg.Patch[track] = patch;
        if (cfg.Channel[track] >= 0) send_program_change(cfg.Channel[track], patch);
    }
}

void reset_live_state() {
    close_live_midi_output();
    close_live_input();
}

} // namespace nw::engine
