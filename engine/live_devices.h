// The sound devices of live mode (audio capture and MIDI output), reached
// through a table of functions.  The devices and the sound libraries behind
// them live in a module of their own that the engine loads only when a live
// conversion opens them, so that a file conversion starts without loading
// any sound library at all.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nw {
class Clock;
}

namespace nw::engine {

struct LiveDevices {
    // Audio capture: results as the platform's audio results (0 ok, 7 no
    // memory).  `clock` times the capture's stall limit.
    int (*capture_open)(int device, int channels, double ring_seconds, const nw::Clock& clock);
    void (*capture_close)();
    bool (*capture_is_open)();
    int (*capture_channels)();
    std::uint64_t (*capture_wait_for_frames)(std::uint64_t count, int timeout_ms);
    std::size_t (*capture_copy_newest)(std::int16_t* dest, std::size_t count);
    // 0 while the open input delivers; once it has failed or has delivered
    // nothing for the stall limit, why, as a result code.
    int (*capture_loss)();
    // MIDI output: results as the platform's MIDI results (0 ok).
    int (*midi_open)(int device);
    bool (*midi_is_open)();
    int (*midi_send)(std::uint32_t message);
    int (*midi_reset)();
    int (*midi_close)();
};

// The result that the table's open functions give for success, and for a
// capture buffer that cannot be allocated.
inline constexpr int live_device_ok = 0;
inline constexpr int live_device_no_memory = 7;

// The devices, loading their module on the first call; nullptr when the
// module cannot be loaded.
const LiveDevices* live_devices();

} // namespace nw::engine

// The module's one entry point.  A program that links the devices in (the
// engine's tests) has it already and loads nothing.
extern "C" const nw::engine::LiveDevices* nw_engine_live_devices();
