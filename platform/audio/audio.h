// Audio devices on ALSA, numbered the same way for the engine's live input
// and the front end's lists: device 0 is the system's default, devices 1 and
// up the sound cards' own capture (or playback) devices, -1 the default.
// Results are the Windows multimedia codes the system's messages are made for.
// README.md beside this file lists the fake devices and how to select them.
#pragma once

#include <string>
#include <vector>

namespace nw::audio {

enum Result : int {
    ok = 0,                 // MMSYSERR_NOERROR
    error = 1,              // MMSYSERR_ERROR: unspecified failure
    bad_device_id = 2,      // MMSYSERR_BADDEVICEID: no device of that number
    allocated = 4,          // MMSYSERR_ALLOCATED: the device is busy
    invalid_handle = 5,     // MMSYSERR_INVALHANDLE: nothing is open
    no_driver = 6,          // MMSYSERR_NODRIVER: the device cannot be reached
    no_memory = 7,          // MMSYSERR_NOMEM
    invalid_parameter = 11, // MMSYSERR_INVALPARAM
    bad_format = 32,        // WAVERR_BADFORMAT: the device cannot take the format
};

constexpr int default_device = -1;
constexpr int sample_rate = 44100; // every capture runs at this rate, 16-bit

// Audio input devices: how many, one's name (empty when out of range; -1
// names device 0), and all names in device order.
int input_device_count();
std::string input_device_name(int device);
std::vector<std::string> input_device_names();

// Audio output devices, numbered alike.
int output_device_count();
std::string output_device_name(int device);
std::vector<std::string> output_device_names();

} // namespace nw::audio
