/*
 * Numbers the MIDI output devices and sends short messages to the one that is open. Device 0 in
 * the name list is the built-in synthesizer and the sequencer ports follow it, unless a fake
 * configuration replaces the whole list. Output holds at most one port: open() picks the kind by
 * number, and send() and reset() pass on to it until close() drops it.
 */
#include "midiout/midiout.h"

#include "midiout/port.h"

#include <alsa/asoundlib.h>

#include <mutex>

namespace nw::midiout {

namespace {

void silent_alsa_handler(const char*, int, const char*, int, const char*, ...) {}

} // namespace

// The handler is set for the whole process, so once is enough, and call_once() lets several
// threads ask at the same time.
void quiet_alsa_errors() {
    static std::once_flag once;
    std::call_once(once, [] { snd_lib_error_set_handler(silent_alsa_handler); });
}

// Gives the number of data bytes after a status byte: 0x90 (note on) has 2, 0xC5 (program change)
// 1 and 0xF8 (clock) none.
int data_length(std::uint8_t status) {
    if (status < 0x80) return 0; // not a status byte: nothing is sent
    switch (status & 0xF0) {
    case 0xC0:
    case 0xD0:
        return 1;
    case 0xF0:
        switch (status) {
        case 0xF1:
        case 0xF3:
            return 1;
        case 0xF2:
            return 2;
        default:
            return 0;
        }
    default:
        return 2;
    }
}

std::vector<std::string> device_names() {
    if (const auto fake = fake_config()) {
        std::vector<std::string> names;
        for (int k = 0; k < fake->devices; ++k)
            names.push_back(fake_device_name(k));
        return names;
    }
    std::vector<std::string> names{synth_name()};
    for (auto& name : sequencer_port_names())
        names.push_back(std::move(name));
    return names;
}

int device_count() {
    // Counts by listing anew, so the number may change between calls as ports come and go.
    return static_cast<int>(device_names().size());
}

std::string device_name(int device) {
    if (device == default_device) device = synthesizer_device;
    const auto names = device_names();
    if (device < 0 || device >= static_cast<int>(names.size())) return {};
    return names[static_cast<std::size_t>(device)];
}

Output::Output() = default;

Output::~Output() {
    close();
}

int Output::open(int device) {
    // The old port goes first, so a failed open leaves the output closed rather than on the former
    // device.
    close();
    last_error_.clear();
    if (device == default_device) device = synthesizer_device;
    int result = ok;
    if (fake_config()) {
        port_ = open_fake_port(device, result, last_error_);
    } else if (device == synthesizer_device) {
        port_ = open_synth_port(result, last_error_);
    } else if (device > 0) {
        // Device 1 is the first sequencer port, index 0, matching its place after the synthesizer
        // in device_names().
        port_ = open_sequencer_port(device - 1, result, last_error_);
    } else {
        result = bad_device_id;
        last_error_ = "no MIDI output device " + std::to_string(device);
    }
    // An opener that gives no port but leaves the result at ok must still count as a failure.
    if (!port_ && result == ok) result = error;
    return result;
}

int Output::send(std::uint32_t message) {
    if (!port_) return invalid_handle;
    // A data byte never carries bit 7: a device would take it for a status.
    const std::uint8_t bytes[3] = {static_cast<std::uint8_t>(message & 0xFF),
                                   static_cast<std::uint8_t>((message >> 8) & 0x7F),
                                   static_cast<std::uint8_t>((message >> 16) & 0x7F)};
    if (bytes[0] < 0x80) return invalid_parameter;
    return port_->send(bytes, 1 + data_length(bytes[0]));
}

int Output::reset() {
    if (!port_) return invalid_handle;
    return port_->reset();
}

int Output::close() {
    // This is the smart pointer's own reset, which drops the port, and not the port's reset() used
    // above. Closing twice does no harm.
    port_.reset();
    return ok;
}

} // namespace nw::midiout
