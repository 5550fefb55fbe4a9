// The live devices module: the platform's audio capture and MIDI output
// behind the engine's table of device functions.
#include "live_devices.h"

#include "audio/audio.h"
#include "audio/capture.h"
#include "midiout/midiout.h"

namespace {

using nw::engine::LiveDevices;

// Built on the first call, so loading the module or fetching the table creates no capture object.
// Every capture entry of the table shares this one instance.
nw::audio::Capture& capture() {
    static nw::audio::Capture instance;
    return instance;
}

nw::midiout::Output& midi_output() {
    static nw::midiout::Output instance;
    return instance;
}

// Entries fill the fields of LiveDevices by position, so their order must follow its declaration;
// the two is_open entries look alike, and a swap could still compile.
const LiveDevices devices = {
    [](int device, int channels, double ring_seconds, const nw::Clock& clock) {
        return capture().open(device, channels, ring_seconds, clock);
    },
    [] { capture().close(); },
    [] { return capture().is_open(); },
    [] { return capture().channels(); },
    [](std::uint64_t count, int timeout_ms) { return capture().wait_for_frames(count, timeout_ms); },
    [](std::int16_t* dest, std::size_t count) { return capture().copy_newest(dest, count); },
    [] { return capture().loss_result(); },
    [](int device) { return midi_output().open(device); },
    [] { return midi_output().is_open(); },
    [](std::uint32_t message) { return midi_output().send(message); },
    [] { return midi_output().reset(); },
    [] { return midi_output().close(); },
};

// Result codes pass through the table untranslated, so the engine's values must equal those of
// both libraries.
static_assert(nw::engine::live_device_ok == nw::audio::ok && nw::engine::live_device_ok == nw::midiout::ok);
static_assert(nw::engine::live_device_no_memory == nw::audio::no_memory);

} // namespace

// C linkage keeps the symbol name unmangled for lookup by name. The table has static storage:
// callers must not free it.
extern "C" __attribute__((visibility("default"))) const LiveDevices* nw_engine_live_devices() {
    return &devices;
}
