// What the capture and playback threads need of a device: the ALSA backend
// (alsa_pcm.cpp) and the fakes (fake_devices.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nw::audio {

class CaptureSource {
  public:
    virtual ~CaptureSource() = default;
    // Reads up to `max_frames` frames, waiting at most about 50 ms for them;
    // returns the frames read (0 when none arrived yet), or minus a result
    // code (-1 when no better one applies) when the device has failed (the
    // reason in `error`).
    virtual long read(std::int16_t* dest, std::size_t max_frames, std::string& error) = 0;
};

class PlaybackSink {
  public:
    virtual ~PlaybackSink() = default;
    // Plays up to `count` frames, waiting at most about 50 ms for room;
    // returns the frames taken (0 when there was no room), or -1 on failure.
    virtual long write(const std::int16_t* frames, std::size_t count, std::string& error) = 0;
    // Frames taken but not yet sounded.
    virtual std::uint64_t delay() = 0;
    // Throws away what has not sounded yet.
    virtual void drop() = 0;
};

struct AlsaDevice {
    std::string pcm;  // the ALSA name to open
    std::string name; // what the lists show
};
std::vector<AlsaDevice> alsa_devices(bool capture);
std::unique_ptr<CaptureSource> open_alsa_capture(const std::string& pcm, int channels, int& result,
                                                 std::string& error);
std::unique_ptr<PlaybackSink> open_alsa_playback(const std::string& pcm, int rate, int channels, int& result,
                                                 std::string& error);

// What a device number opens: the fake's file when the environment selects a
// fake, else an ALSA PCM.  Empty, with result and error set, when there is no
// such device or the fake is told to refuse.
struct DeviceChoice {
    bool fake = false;
    std::string target; // the fake's file or the ALSA PCM name
};
std::optional<DeviceChoice> choose_device(bool capture, int device, int& result, std::string& error);

// The fakes, when the environment selects them.
std::optional<std::string> fake_input_path();  // NOTEWRIGHTER_FAKE_AUDIO_INPUT
std::optional<std::string> fake_output_path(); // NOTEWRIGHTER_FAKE_AUDIO_OUTPUT
std::string fake_input_name();
std::string fake_output_name();
int fake_failure(const char* variable); // the code a *_FAIL variable asks for, 0 none
// What NOTEWRIGHTER_FAKE_AUDIO_INPUT_FAIL asks of an input that opened:
// "fail:<seconds>" or "stall:<seconds>" of input, then reads fail as an
// unplugged device's do, or deliver nothing from then on.
struct FakeInputBreak {
    enum class Kind { none, fail, stall };
    Kind kind = Kind::none;
    std::uint64_t after_frames = 0;
};
FakeInputBreak fake_input_break();
std::unique_ptr<CaptureSource> open_fake_capture(const std::string& wav, int channels, int& result,
                                                 std::string& error);
std::unique_ptr<PlaybackSink> open_fake_playback(const std::string& wav, int rate, int channels, int& result,
                                                 std::string& error);

} // namespace nw::audio
