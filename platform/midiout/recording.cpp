/*
 * Fake MIDI outputs that write each call as a text line to a file, and a parser that turns such a
 * file back into calls. The path set by use_recording_fake wins over the environment variable, and
 * both are looked up again on each open. A port exists only once its "open" line has been written;
 * from then on it owns the descriptor and appends its messages, resets and final "close" there. A
 * failed append is reported as not_ready.
 */
#include "midiout/recording.h"

#include "midiout/midiout.h"
#include "midiout/port.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <locale>
#include <mutex>
#include <sstream>

namespace nw::midiout {

namespace {

// Guards override_path; fake_config copies the path under it and uses the copy after unlocking.
std::mutex override_mutex;
std::string override_path;

// The whole text must be a decimal number: "3" gives 3, while "3x", "+3" or a number too large for
// int gives the fallback.
int env_int(const char* name, int fallback) {
    const char* text = std::getenv(name);
    if (!text || !*text) return fallback;
    int value = fallback;
    const auto [end, ec] = std::from_chars(text, text + std::char_traits<char>::length(text), value);
    return ec == std::errc() && *end == '\0' ? value : fallback;
}

double monotonic_seconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// One line per call, written with a single append so that several processes
// may share the file.
bool append_line(int fd, const std::string& what) {
    // Numbers in the C locale whatever the process's locale says.
    char seconds[32];
    const auto end =
        std::to_chars(seconds, seconds + sizeof seconds, monotonic_seconds(), std::chars_format::fixed, 6)
            .ptr;
    const std::string line = std::string(seconds, end) + " " + std::to_string(getpid()) + " " + what + "\n";
    // A short write counts as a failure, since part of a line would be lost.
    return write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
}

class RecordingPort final : public Port {
  public:
    explicit RecordingPort(int fd) : fd_(fd) {}
    // The line has to be written while the descriptor is still open. A failure here goes
    // unreported, as a destructor has no result to return.
    ~RecordingPort() override {
        append_line(fd_, "close");
        ::close(fd_);
    }

    int send(const std::uint8_t* bytes, int length) override {
        std::string what = "short";
        // Exactly a space, two hex digits and the terminating zero.
        char hex[4];
        for (int i = 0; i < length; ++i) {
            std::snprintf(hex, sizeof hex, " %02x", bytes[i]);
            what += hex;
        }
        return append_line(fd_, what) ? ok : not_ready;
    }

    int reset() override { return append_line(fd_, "reset") ? ok : not_ready; }

  private:
    int fd_;
};

} // namespace

void use_recording_fake(const std::string& path) {
    std::lock_guard lock(override_mutex);
    override_path = path;
}

std::optional<FakeConfig> fake_config() {
    FakeConfig config;
    {
        std::lock_guard lock(override_mutex);
        config.path = override_path;
    }
    // The environment counts only when no override is set.
    if (config.path.empty()) {
        const char* env = std::getenv("NOTEWRIGHTER_FAKE_MIDI_OUT");
        if (!env || !*env) return std::nullopt;
        config.path = env;
    }
    config.devices = env_int("NOTEWRIGHTER_FAKE_MIDI_OUT_DEVICES", 2);
    config.fail = env_int("NOTEWRIGHTER_FAKE_MIDI_OUT_FAIL", 0);
    return config;
}

std::string fake_device_name(int device) {
    return device == 0 ? "Recording Synthesizer" : "Recording MIDI Port " + std::to_string(device);
}

std::unique_ptr<Port> open_fake_port(int device, int& result, std::string& error) {
    const auto config = fake_config();
    if (!config) {
        result = Result::error;
        return nullptr;
    }
    // The number is checked before the requested failure, so a device out of range gives
    // bad_device_id even when a failure code is set.
    if (device < 0 || device >= config->devices) {
        result = bad_device_id;
        error = "no MIDI output device " + std::to_string(device);
        return nullptr;
    }
    // The number is passed on as the result unchanged: 4 comes back as allocated.
    if (config->fail != 0) {
        result = config->fail;
        error = "the fake MIDI output refuses to open (NOTEWRIGHTER_FAKE_MIDI_OUT_FAIL)";
        return nullptr;
    }
    // O_APPEND keeps earlier lines and puts each write at the current end of the file, even with
    // other writers.
    const int fd = ::open(config->path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0 || !append_line(fd, "open " + std::to_string(device))) {
        // No port owns the descriptor yet, so it is closed here.
        if (fd >= 0) ::close(fd);
        result = not_ready;
        error = "the MIDI recording " + config->path + " cannot be written";
        return nullptr;
    }
    result = ok;
    return std::make_unique<RecordingPort>(fd);
}

// A file that cannot be opened gives an empty list, because the first getline fails.
std::vector<RecordedCall> read_recording(const std::string& path) {
    std::vector<RecordedCall> calls;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        fields.imbue(std::locale::classic());
        RecordedCall call;
        if (!(fields >> call.seconds >> call.pid >> call.kind)) continue;
        if (call.kind == "open") {
            if (!(fields >> call.device)) continue;
        } else if (call.kind == "short") {
            std::string hex;
            while (fields >> hex) {
                unsigned value = 0;
                const auto [end, ec] = std::from_chars(hex.data(), hex.data() + hex.size(), value, 16);
                // The first field that is no byte ends the message but keeps what came before: "90
                // 3c zz" gives 90 3c.
                if (ec != std::errc() || end != hex.data() + hex.size() || value > 0xFF) break;
                call.bytes.push_back(static_cast<std::uint8_t>(value));
            }
            if (call.bytes.empty()) continue;
        } else if (call.kind != "reset" && call.kind != "close") {
            continue;
        }
        calls.push_back(std::move(call));
    }
    return calls;
}

} // namespace nw::midiout
