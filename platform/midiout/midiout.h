// The process-wide MIDI output layer shared by the engine's live mode and the
// front end.  Device 0 is the built-in software synthesizer, devices 1 and up
// are the ALSA sequencer's writable ports, -1 is the default (device 0).
// Results are the Windows multimedia codes the system's messages are made for.
// README.md beside this file lists the fake devices and how to select them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace nw::midiout {

enum Result : int {
    ok = 0,                 // MMSYSERR_NOERROR
    error = 1,              // MMSYSERR_ERROR: unspecified failure
    bad_device_id = 2,      // MMSYSERR_BADDEVICEID: no device of that number
    allocated = 4,          // MMSYSERR_ALLOCATED: the device is held elsewhere
    invalid_handle = 5,     // MMSYSERR_INVALHANDLE: the output is not open
    no_memory = 7,          // MMSYSERR_NOMEM
    invalid_parameter = 11, // MMSYSERR_INVALPARAM
    not_ready = 67,         // MIDIERR_NOTREADY: the device did not take the message
    no_device = 68,         // MIDIERR_NODEVICE: the device cannot be used
};

constexpr int default_device = -1;
constexpr int synthesizer_device = 0;

// Number of MIDI output devices (at least 1: the synthesizer).
int device_count();
// Product name of a device, empty when the number is out of range; -1 names device 0.
std::string device_name(int device);
// Names of devices 0 .. device_count() - 1, in device order.
std::vector<std::string> device_names();

class Port;

// One open MIDI output, like a Windows MIDI output handle.  Not copyable;
// closes itself when destroyed.
class Output {
  public:
    Output();
    ~Output();
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    // Opens `device` (-1 = default), closing what this output held first.
    int open(int device);
    bool is_open() const { return port_ != nullptr; }
    // Sends a short message packed as status | data1 << 8 | data2 << 16; the
    // bytes that follow the status byte's message length are ignored.
    int send(std::uint32_t message);
    // Turns every note and the sustain pedal off on all sixteen channels.
    int reset();
    // Closes the output; closing one that is not open does nothing and returns ok.
    int close();
    // Words about the last failure of open, for logs and messages.
    const std::string& last_error() const { return last_error_; }

  private:
    std::unique_ptr<Port> port_;
    std::string last_error_;
};

// Number of data bytes that follow a status byte in a short message (0..2).
int data_length(std::uint8_t status);

} // namespace nw::midiout
