/*
 * Turns a device number into a name to show or a target to open. Names and targets follow the same
 * order, a selected fake alone at 0 or else the list from alsa_devices(), so a number from the
 * name list opens the device of that name. The list is built anew on each call, so a number holds
 * only while the cards stay the same.
 */
#include "audio/audio.h"
#include "audio/backend.h"

namespace nw::audio {

namespace {

std::vector<std::string> names_of(bool capture) {
    if (capture ? fake_input_path().has_value() : fake_output_path().has_value())
        return {capture ? fake_input_name() : fake_output_name()};
    std::vector<std::string> names;
    for (auto& device : alsa_devices(capture))
        names.push_back(std::move(device.name));
    return names;
}

std::string name_of(bool capture, int device) {
    if (device == default_device) device = 0;
    const auto names = names_of(capture);
    // Only -1 was mapped to 0; -2 or a number past the end gives an empty name.
    if (device < 0 || device >= static_cast<int>(names.size())) return {};
    return names[static_cast<std::size_t>(device)];
}

} // namespace

std::optional<DeviceChoice> choose_device(bool capture, int device, int& result, std::string& error) {
    if (device == default_device) device = 0;
    const char* kind = capture ? "input" : "output";
    const auto fake = capture ? fake_input_path() : fake_output_path();
    std::vector<AlsaDevice> devices;
    // With a fake selected the sound cards are not searched at all.
    if (!fake) devices = alsa_devices(capture);
    const int count = fake ? 1 : static_cast<int>(devices.size());
    if (device < 0 || device >= count) {
        result = bad_device_id;
        error = std::string("no audio ") + kind + " device " + std::to_string(device);
        return std::nullopt;
    }
    if (!fake) return DeviceChoice{false, devices[static_cast<std::size_t>(device)].pcm};
    const char* refusal =
        capture ? "NOTEWRIGHTER_FAKE_AUDIO_INPUT_FAIL" : "NOTEWRIGHTER_FAKE_AUDIO_OUTPUT_FAIL";
    // A plain number such as 4 refuses the open with that code. "fail:3" yields 0 here, so the
    // input opens and breaks later, through fake_input_break().
    if (const int code = fake_failure(refusal)) {
        result = code;
        error = std::string("the fake audio ") + kind + " refuses to open (" + refusal + ")";
        return std::nullopt;
    }
    return DeviceChoice{true, *fake};
}

std::vector<std::string> input_device_names() {
    return names_of(true);
}
int input_device_count() {
    return static_cast<int>(names_of(true).size());
}
std::string input_device_name(int device) {
    return name_of(true, device);
}

std::vector<std::string> output_device_names() {
    return names_of(false);
}
int output_device_count() {
    return static_cast<int>(names_of(false).size());
}
std::string output_device_name(int device) {
    return name_of(false, device);
}

} // namespace nw::audio
