// The real devices: ALSA PCM capture and playback.
#include "audio/audio.h"
#include "audio/backend.h"

#include <alsa/asoundlib.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>

namespace nw::audio {

namespace {

// The buffer length asked of ALSA: 0.1 s is 4410 frames at 44100 Hz.
constexpr unsigned kLatencyMicroseconds = 100000;
// Bounds the wait in each read and write, so Capture::run() gets back to its stop flag about 20
// times a second even when the device delivers nothing.
constexpr int kWaitMilliseconds = 50;

void silent_alsa_handler(const char*, int, const char*, int, const char*, ...) {}

// No sound card is a normal state for us: ALSA's own complaints stay off the console.
void quiet_alsa() {
    // The handler is process-wide and both opening and listing come through here, perhaps on
    // different threads; call_once installs it a single time.
    static std::once_flag once;
    std::call_once(once, [] { snd_lib_error_set_handler(silent_alsa_handler); });
}

// Takes ALSA's negative errno as it was returned: -EBUSY becomes EBUSY in the switch and gives
// allocated (4).
int result_of(int alsa_error) {
    switch (-alsa_error) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return no_driver;
    case EBUSY:
    case EAGAIN:
        return allocated;
    case ENOMEM:
        return no_memory;
    case EINVAL:
        return bad_format;
    default:
        return error;
    }
}

// Device 0, the system's default; a variable may name another PCM (ALSA's
// null device in tests).
std::string default_pcm(bool capture) {
    // A variable set to nothing counts as unset.
    const char* env = std::getenv(capture ? "NOTEWRIGHTER_ALSA_INPUT_PCM" : "NOTEWRIGHTER_ALSA_OUTPUT_PCM");
    return env && *env ? env : "default";
}

// Opens and configures a PCM for interleaved 16-bit frames. On success the caller owns the handle
// and must close it; on failure it is null, with result and error filled in.
snd_pcm_t* open_pcm(const std::string& pcm, snd_pcm_stream_t stream, int rate, int channels, int& result,
                    std::string& error) {
    quiet_alsa();
    snd_pcm_t* handle = nullptr;
    // Non-blocking mode also holds for later transfers: they return -EAGAIN when nothing can move,
    // and the waiting is left to snd_pcm_wait with its time limit.
    int status = snd_pcm_open(&handle, pcm.c_str(), stream, SND_PCM_NONBLOCK);
    // The 1 after the rate lets ALSA resample in software, so a card that lacks the rate can still
    // be used.
    if (status >= 0)
        status = snd_pcm_set_params(handle, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED,
                                    static_cast<unsigned>(channels), static_cast<unsigned>(rate), 1,
                                    kLatencyMicroseconds);
    if (status < 0) {
        // The handle is set when the open worked but the parameters were refused; without this
        // close the device would stay taken.
        if (handle) snd_pcm_close(handle);
        result = result_of(status);
        error = "the audio device " + pcm + " cannot be opened: " + snd_strerror(status);
        return nullptr;
    }
    result = ok;
    return handle;
}

// After an overrun or underrun the device is made ready again; false when it
// cannot be (a device that was unplugged fails with -ENODEV here).
bool recover(snd_pcm_t* pcm, int status, std::string& error) {
    // The 1 keeps ALSA from printing. The message is made from the status that began the trouble,
    // not from what the recovery returned.
    if (snd_pcm_recover(pcm, status, 1) < 0) {
        error = std::string("the audio device failed: ") + snd_strerror(status);
        return false;
    }
    return true;
}

class AlsaCapture final : public CaptureSource {
  public:
    // Started at once so that frames gather before the first read.
    explicit AlsaCapture(snd_pcm_t* pcm) : pcm_(pcm) { snd_pcm_start(pcm_); }
    ~AlsaCapture() override {
        snd_pcm_drop(pcm_);
        snd_pcm_close(pcm_);
    }

    long read(std::int16_t* dest, std::size_t max_frames, std::string& error) override {
        // The result can be ignored: after a timeout the read gives -EAGAIN, and a fault comes
        // back as the read's own error.
        snd_pcm_wait(pcm_, kWaitMilliseconds);
        const snd_pcm_sframes_t n = snd_pcm_readi(pcm_, dest, max_frames);
        if (n >= 0) return static_cast<long>(n);
        if (n == -EAGAIN) return 0;
        // The code goes out negated: -ENODEV maps to no_driver, so the caller gets -6 and
        // Capture::run() turns it back into 6.
        if (!recover(pcm_, static_cast<int>(n), error)) return -result_of(static_cast<int>(n));
        // After an overrun the recovery leaves the stream prepared but not running, and capture
        // would stay silent without a new start.
        snd_pcm_start(pcm_);
        return 0;
    }

  private:
    snd_pcm_t* pcm_;
};

class AlsaPlayback final : public PlaybackSink {
  public:
    // No start here: playback begins by itself once enough frames have been written.
    explicit AlsaPlayback(snd_pcm_t* pcm) : pcm_(pcm) {}
    ~AlsaPlayback() override {
        snd_pcm_drop(pcm_);
        snd_pcm_close(pcm_);
    }

    long write(const std::int16_t* frames, std::size_t count, std::string& error) override {
        snd_pcm_wait(pcm_, kWaitMilliseconds);
        const snd_pcm_sframes_t n = snd_pcm_writei(pcm_, frames, count);
        if (n >= 0) return static_cast<long>(n);
        if (n == -EAGAIN) return 0;
        // After a recovery 0 tells the caller that none of these frames were taken, so it can
        // offer them again. Failure is a plain -1, without the result code that read() gives.
        return recover(pcm_, static_cast<int>(n), error) ? 0 : -1;
    }

    std::uint64_t delay() override {
        snd_pcm_sframes_t frames = 0;
        // A stream that is not running reports no delay. A negative delay must not reach the cast
        // below, where it would become a huge unsigned number.
        if (snd_pcm_state(pcm_) != SND_PCM_STATE_RUNNING || snd_pcm_delay(pcm_, &frames) < 0 || frames < 0)
            return 0;
        return static_cast<std::uint64_t>(frames);
    }

    void drop() override {
        snd_pcm_drop(pcm_);
        // A dropped stream refuses writes until it is prepared again.
        snd_pcm_prepare(pcm_);
    }

  private:
    snd_pcm_t* pcm_;
};

} // namespace

std::vector<AlsaDevice> alsa_devices(bool capture) {
    quiet_alsa();
    // The default entry comes first and needs no card, so the list has at least one element and
    // device 0 exists.
    std::vector<AlsaDevice> devices{
        {default_pcm(capture), capture ? "Default Audio Input" : "Default Audio Output"}};
    const snd_pcm_stream_t stream = capture ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK;
    snd_ctl_card_info_t* card_info;
    snd_pcm_info_t* pcm_info;
    // Both blocks live on the stack until the function returns, so they are allocated once,
    // outside the loops.
    snd_ctl_card_info_alloca(&card_info);
    snd_pcm_info_alloca(&pcm_info);
    // Starting at -1 asks for the first card; ALSA sets the number back to -1 after the last one.
    int card = -1;
    while (snd_card_next(&card) >= 0 && card >= 0) {
        snd_ctl_t* ctl = nullptr;
        const std::string hw = "hw:" + std::to_string(card);
        if (snd_ctl_open(&ctl, hw.c_str(), 0) < 0) continue;
        if (snd_ctl_card_info(ctl, card_info) >= 0) {
            int device = -1;
            while (snd_ctl_pcm_next_device(ctl, &device) >= 0 && device >= 0) {
                snd_pcm_info_set_device(pcm_info, static_cast<unsigned>(device));
                snd_pcm_info_set_subdevice(pcm_info, 0);
                snd_pcm_info_set_stream(pcm_info, stream);
                // A device without a stream in the wanted direction fails here and is left out, so
                // playback-only devices take no number among the inputs.
                if (snd_ctl_pcm_info(ctl, pcm_info) < 0) continue;
                // The plughw prefix, as in "plughw:1,0", has ALSA convert format, rate and
                // channels where the hardware differs.
                devices.push_back({"plughw:" + std::to_string(card) + "," + std::to_string(device),
                                   std::string(snd_ctl_card_info_get_name(card_info)) + ": " +
                                       snd_pcm_info_get_name(pcm_info)});
            }
        }
        snd_ctl_close(ctl);
    }
    return devices;
}

std::unique_ptr<CaptureSource> open_alsa_capture(const std::string& pcm, int channels, int& result,
                                                 std::string& error) {
    snd_pcm_t* handle = open_pcm(pcm, SND_PCM_STREAM_CAPTURE, sample_rate, channels, result, error);
    if (!handle) return nullptr;
    return std::make_unique<AlsaCapture>(handle);
}

std::unique_ptr<PlaybackSink> open_alsa_playback(const std::string& pcm, int rate, int channels, int& result,
                                                 std::string& error) {
    snd_pcm_t* handle = open_pcm(pcm, SND_PCM_STREAM_PLAYBACK, rate, channels, result, error);
    if (!handle) return nullptr;
    return std::make_unique<AlsaPlayback>(handle);
}

} // namespace nw::audio
