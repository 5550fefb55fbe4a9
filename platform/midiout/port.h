// What every kind of MIDI output device offers the layer.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nw::midiout {

class Port {
  public:
    virtual ~Port() = default;
    // Sends the `length` (1..3) bytes of one short message; returns a result code.
    virtual int send(const std::uint8_t* bytes, int length) = 0;
    // All notes and the sustain pedal off on every channel.
    virtual int reset() = 0;
};

// Built-in synthesizer (synth.cpp).
std::unique_ptr<Port> open_synth_port(int& result, std::string& error);
const char* synth_name();

// ALSA sequencer writable ports (alsa_seq.cpp): their names in device order
// (devices 1 and up), and opening the one at `index` of that list.
std::vector<std::string> sequencer_port_names();
std::unique_ptr<Port> open_sequencer_port(int index, int& result, std::string& error);

// Recording fake (recording.cpp): empty when no fake is selected.
struct FakeConfig {
    std::string path;
    int devices = 2;
    int fail = 0;
};
std::optional<FakeConfig> fake_config();
std::string fake_device_name(int device);
std::unique_ptr<Port> open_fake_port(int device, int& result, std::string& error);

// Silences ALSA library chatter on standard error (no sound card is normal for us).
void quiet_alsa_errors();

} // namespace nw::midiout
