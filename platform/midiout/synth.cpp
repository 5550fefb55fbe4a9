#include "midiout/synth.h"

#include "midiout/midiout.h"
#include "midiout/port.h"
#include "platform/input/input_file.h"

#include <fluidsynth.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <utility>

namespace nw::midiout {

namespace {

constexpr double kSampleRate = 44100.0;

// The one synthesizer of the process.  It lives until the process ends, so the
// soundfont is loaded once however often device 0 is opened and closed.
struct Synth {
    Synth() {
        // A program started by one that chose a soundfont plays with it too.
        if (const char* chosen = std::getenv(chosen_soundfont_variable)) chosen_soundfont = chosen;
    }

    std::mutex mutex;
    std::string chosen_soundfont; // set_soundfont; empty = environment or default
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
    fluid_audio_driver_t* driver = nullptr;
    std::string loaded_soundfont;
    int soundfont_id = -1;
    // A chosen soundfont that could not be loaded, so that later opens keep
    // the default instead of failing on it again, and what the user is told.
    std::string failed_choice;
    std::string notice;
    std::mutex log_mutex; // the library may log from its audio thread
    std::string last_log;

    std::string last_message() {
        std::lock_guard lock(log_mutex);
        return last_log;
    }

    ~Synth() {
        if (driver) delete_fluid_audio_driver(driver);
        if (synth) delete_fluid_synth(synth);
        if (settings) delete_fluid_settings(settings);
    }
};

Synth& the_synth() {
    static Synth synth;
    return synth;
}

// The library's messages go to the failure text instead of standard error.
void keep_log(int, const char* message, void* data) {
    if (!message) return;
    auto* synth = static_cast<Synth*>(data);
    std::lock_guard lock(synth->log_mutex);
    synth->last_log = message;
}

// The soundfont used when none is chosen, or when the chosen one cannot be loaded.
std::string fallback_soundfont() {
    if (const char* env = std::getenv("NOTEWRIGHTER_SOUNDFONT"); env && *env) return env;
    return default_soundfont;
}

std::string effective_soundfont(const Synth& s) {
    if (!s.chosen_soundfont.empty()) return s.chosen_soundfont;
    return fallback_soundfont();
}

// Creates the synthesizer and its audio output once; called with the mutex held.
int create_synth(Synth& s, std::string& error) {
    if (s.synth) return ok;
    for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG})
        fluid_set_log_function(level, keep_log, &s);
    quiet_alsa_errors();
    s.settings = new_fluid_settings();
    if (!s.settings) {
        error = "the synthesizer's settings cannot be created";
        return no_memory;
    }
    fluid_settings_setnum(s.settings, "synth.sample-rate", kSampleRate);
    // Samples are read as notes need them: a large soundfont opens at once.
    fluid_settings_setint(s.settings, "synth.dynamic-sample-loading", 1);
    s.synth = new_fluid_synth(s.settings);
    if (!s.synth) {
        error = "the synthesizer cannot be created: " + s.last_message();
        return no_memory;
    }
    const char* output = std::getenv("NOTEWRIGHTER_SYNTH_OUTPUT");
    const std::string driver_name = output && *output ? output : "alsa";
    if (driver_name != "offline") {
        fluid_settings_setstr(s.settings, "audio.driver", driver_name.c_str());
        // Without an audio output (no sound card) the synthesizer still
        // opens; it then renders only on demand.
        s.driver = new_fluid_audio_driver(s.settings, s.synth);
    }
    return ok;
}

// Replaces the loaded soundfont by `path`; false (with the library's words
// in `why`) when it cannot be loaded, leaving no soundfont loaded.
bool replace_soundfont(Synth& s, const std::string& path, std::string& why) {
    if (s.soundfont_id >= 0) {
        fluid_synth_sfunload(s.synth, s.soundfont_id, 1);
        s.soundfont_id = -1;
        s.loaded_soundfont.clear();
    }
    {
        std::lock_guard lock(s.log_mutex);
        s.last_log.clear();
    }
    // The library opens the file with a plain open, which waits forever on a
    // FIFO: what is not a regular file is not handed to it.
    input::Problem problem;
    const int fd = input::open_regular(path, &problem);
    if (fd >= 0) ::close(fd);
    if (problem.failure == input::Failure::not_regular) {
        why = problem.describe();
        why.pop_back(); // its full stop: the words stand in parentheses
        return false;
    }
    const int id = fluid_synth_sfload(s.synth, path.c_str(), 1);
    if (id == FLUID_FAILED) {
        why = s.last_message();
        return false;
    }
    s.soundfont_id = id;
    s.loaded_soundfont = path;
    return true;
}

std::string cannot_load(const std::string& path, const std::string& why) {
    std::string text = "soundfont " + path + " cannot be loaded";
    if (!why.empty()) text += " (" + why + ")";
    return text;
}

// Loads the chosen soundfont; one that cannot be loaded gives way to the
// default, and the user is told once.
int load_soundfont(Synth& s, std::string& error) {
    const std::string fallback = fallback_soundfont();
    std::string wanted = effective_soundfont(s);
    if (wanted == s.failed_choice) wanted = fallback;
    if (s.soundfont_id >= 0 && wanted == s.loaded_soundfont) return ok;
    std::string why;
    if (replace_soundfont(s, wanted, why)) return ok;
    const std::string wanted_error = cannot_load(wanted, why);
    if (wanted != fallback) {
        std::string fallback_why;
        if (replace_soundfont(s, fallback, fallback_why)) {
            s.failed_choice = wanted;
            s.notice = "The " + wanted_error + "; the built-in synthesizer uses " + fallback + " instead.";
            return ok;
        }
        error = "the " + wanted_error + "; the " + cannot_load(fallback, fallback_why);
        return no_device;
    }
    error = "the " + wanted_error;
    return no_device;
}

class SynthPort final : public Port {
  public:
    explicit SynthPort(fluid_synth_t* synth) : synth_(synth) {}

    int send(const std::uint8_t* bytes, int length) override {
        const int channel = bytes[0] & 0x0F;
        const int d1 = length > 1 ? bytes[1] : 0;
        const int d2 = length > 2 ? bytes[2] : 0;
        switch (bytes[0] & 0xF0) {
        case 0x80:
            fluid_synth_noteoff(synth_, channel, d1);
            break;
        case 0x90:
            fluid_synth_noteon(synth_, channel, d1, d2); // velocity 0 is a note-off
            break;
        case 0xA0:
            fluid_synth_key_pressure(synth_, channel, d1, d2);
            break;
        case 0xB0:
            fluid_synth_cc(synth_, channel, d1, d2);
            break;
        case 0xC0:
            fluid_synth_program_change(synth_, channel, d1);
            break;
        case 0xD0:
            fluid_synth_channel_pressure(synth_, channel, d1);
            break;
        case 0xE0:
            fluid_synth_pitch_bend(synth_, channel, d1 | (d2 << 7));
            break;
        default:
            if (bytes[0] == 0xFF) fluid_synth_system_reset(synth_);
            break;
        }
        // A note the synthesizer cannot play (no preset) is not a failure of the output.
        return ok;
    }

    int reset() override {
        for (int channel = 0; channel < 16; ++channel) {
            fluid_synth_cc(synth_, channel, 64, 0);
            fluid_synth_all_sounds_off(synth_, channel);
        }
        return ok;
    }

  private:
    fluid_synth_t* synth_;
};

} // namespace

const char* synth_name() {
    return "Built-in Software Synthesizer";
}

std::unique_ptr<Port> open_synth_port(int& result, std::string& error) {
    Synth& s = the_synth();
    std::lock_guard lock(s.mutex);
    result = create_synth(s, error);
    if (result == ok) result = load_soundfont(s, error);
    if (result != ok) return nullptr;
    return std::make_unique<SynthPort>(s.synth);
}

void set_soundfont(const std::string& path) {
    Synth& s = the_synth();
    std::lock_guard lock(s.mutex);
    // A choice made again gets a new try: the file may have been mended.
    s.failed_choice.clear();
    if (path == s.chosen_soundfont) return;
    s.chosen_soundfont = path;
    s.notice.clear();
    if (path.empty())
        unsetenv(chosen_soundfont_variable);
    else
        setenv(chosen_soundfont_variable, path.c_str(), 1);
}

std::string soundfont() {
    Synth& s = the_synth();
    std::lock_guard lock(s.mutex);
    return effective_soundfont(s);
}

std::string loaded_soundfont() {
    Synth& s = the_synth();
    std::lock_guard lock(s.mutex);
    return s.loaded_soundfont;
}

std::string take_soundfont_notice() {
    Synth& s = the_synth();
    std::lock_guard lock(s.mutex);
    return std::exchange(s.notice, std::string());
}

bool is_soundfont(const std::string& path) {
    // A soundfont (.sf2, and .sf3 alike) is a RIFF file of form "sfbk". The
    // header is read here rather than by the library, whose check keeps a
    // little memory for the life of the process.
    std::error_code error;
    if (path.empty() || !std::filesystem::is_regular_file(path, error)) return false;
    std::ifstream file(path, std::ios::binary);
    char header[12] = {};
    if (!file.read(header, sizeof header)) return false;
    return std::memcmp(header, "RIFF", 4) == 0 && std::memcmp(header + 8, "sfbk", 4) == 0;
}

bool synth_renders_offline() {
    Synth& s = the_synth();
    std::lock_guard lock(s.mutex);
    return s.synth && !s.driver;
}

bool render_synth(float* left, float* right, int frames) {
    Synth& s = the_synth();
    std::lock_guard lock(s.mutex);
    if (!s.synth || s.driver || frames < 0) return false;
    return fluid_synth_write_float(s.synth, frames, left, 0, 1, right, 0, 1) == FLUID_OK;
}

} // namespace nw::midiout
