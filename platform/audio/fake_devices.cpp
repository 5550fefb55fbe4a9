// The fake devices that tests (and anyone without a sound card) select
// through the environment: a WAV file played as the input in real time (which
// may be told to fail or to stall after a while), and an output that records
// what it plays into a WAV file.
#include "audio/audio.h"
#include "audio/backend.h"
#include "audio/wav_reader.h"

#include "decoders/pcm_wav_writer.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>

namespace nw::audio {

namespace {

using Clock = std::chrono::steady_clock;

std::optional<std::string> env_path(const char* name) {
    const char* value = std::getenv(name);
    // An empty value counts as unset, so it selects no fake.
    if (!value || !*value) return std::nullopt;
    return std::string(value);
}

std::string file_title(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Frames that real time allows since `start`, beyond those already taken.
// Waits a little when none are due yet, so the caller's loop does not spin.
std::uint64_t frames_due(Clock::time_point start, std::uint64_t taken, int rate) {
    // Looks at the clock twice and sleeps 5 ms after each vain look, so a call returns 0 after
    // roughly 10 ms.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        // Counted from the start each time, so rounding does not add up: 0.5 s at 44100 is 22050
        // frames, and with 22000 taken 50 are due.
        const auto due = static_cast<std::uint64_t>(elapsed * rate);
        if (due > taken) return due - taken;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return 0;
}

// Plays samples already interleaved for the wanted channel count. The single position delivered_,
// in frames, serves the pacing, the place in the file and the moment of the break.
class FakeCapture final : public CaptureSource {
  public:
    // Real time runs from construction, so frames fall due as soon as the input is open.
    FakeCapture(std::vector<std::int16_t> samples, int channels, FakeInputBreak stop)
        : samples_(std::move(samples)), channels_(static_cast<std::size_t>(channels)), stop_(stop),
          start_(Clock::now()) {}

    long read(std::int16_t* dest, std::size_t max_frames, std::string& error) override {
        const bool breaks = stop_.kind != FakeInputBreak::Kind::none;
        // With after_frames at 0 the very first read breaks.
        if (breaks && delivered_ >= stop_.after_frames) {
            if (stop_.kind == FakeInputBreak::Kind::fail) {
                // As a device that was pulled out: every read from now on fails.
                error = "the audio device failed: No such device (the fake input, "
                        "NOTEWRIGHTER_FAKE_AUDIO_INPUT_FAIL)";
                // Reaches Capture::run() as -6 and is kept there as the failure's result code.
                return -no_driver;
            }
            // A stalled device: reads wait their usual time and bring nothing.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            // No frames and no error: only Capture's stall limit notices this.
            return 0;
        }
        std::uint64_t allowed =
            std::min<std::uint64_t>(frames_due(start_, delivered_, sample_rate), max_frames);
        // Stops exactly at the break: with 44000 delivered and a break at 44100, at most 100
        // frames pass. The check above has returned already if the difference could be negative.
        if (breaks) allowed = std::min(allowed, stop_.after_frames - delivered_);
        const auto count = static_cast<std::size_t>(allowed);
        // After the end of the file the input goes on, silent.
        const std::size_t first = static_cast<std::size_t>(delivered_) * channels_;
        const std::size_t wanted = count * channels_;
        // Counted in samples, not frames. A stereo file of 1000 frames holds 2000; with 900 frames
        // delivered and 300 due, first is 1800, wanted 600 and available 200, and the other 400
        // become silence. Testing first against the size keeps the subtraction from wrapping.
        const std::size_t available = first < samples_.size() ? std::min(wanted, samples_.size() - first) : 0;
        if (available) std::memcpy(dest, samples_.data() + first, available * sizeof(std::int16_t));
        std::fill(dest + available, dest + wanted, std::int16_t{0});
        delivered_ += count;
        return static_cast<long>(count);
    }

  private:
    std::vector<std::int16_t> samples_;
    std::size_t channels_;
    FakeInputBreak stop_;
    Clock::time_point start_;
    std::uint64_t delivered_ = 0;
};

// Takes frames no faster than real time and writes them to the recording. open() must have
// succeeded before write() is used, as open_fake_playback() sees to.
class FakePlayback final : public PlaybackSink {
  public:
    FakePlayback(int rate, int channels) : rate_(rate), channels_(channels) {}
    ~FakePlayback() override { writer_.close(); }

    bool open(const std::string& path) { return writer_.open(path, rate_, channels_); }

    long write(const std::int16_t* frames, std::size_t count, std::string& error) override {
        // A pause restarts the clock, so frames after it are not played in a burst.
        const auto now = Clock::now();
        // last_write_ begins at the clock's zero, so the first write normally starts the clock
        // here as well. Without the restart, a pause of 2 s at 44100 Hz would make 88200 frames
        // due at once.
        if (now - last_write_ > std::chrono::milliseconds(100)) {
            start_ = now;
            taken_since_start_ = 0;
        }
        // Set even when no frames are taken, so a caller that keeps trying does not look like one
        // that paused.
        last_write_ = now;
        // On the first write nothing is due yet; after the 5 ms sleep at least 220 frames are at
        // 44100 Hz, and the caller offers the rest again.
        const std::size_t n = static_cast<std::size_t>(
            std::min<std::uint64_t>(frames_due(start_, taken_since_start_, rate_), count));
        if (n && !writer_.write(frames, n)) {
            error = "the audio recording cannot be written";
            return -1;
        }
        taken_since_start_ += n;
        return static_cast<long>(n);
    }

    // A frame counts as sounded once it is handed to the writer, so nothing is pending here and
    // drop() has nothing to discard.
    std::uint64_t delay() override { return 0; }
    void drop() override {}

  private:
    int rate_;
    int channels_;
    decoders::PcmWavWriter writer_;
    Clock::time_point start_{};
    Clock::time_point last_write_{};
    std::uint64_t taken_since_start_ = 0;
};

} // namespace

std::optional<std::string> fake_input_path() {
    return env_path("NOTEWRIGHTER_FAKE_AUDIO_INPUT");
}
std::optional<std::string> fake_output_path() {
    return env_path("NOTEWRIGHTER_FAKE_AUDIO_OUTPUT");
}

std::string fake_input_name() {
    const auto path = fake_input_path();
    // Without a selected fake the title is empty, and the name still forms.
    return "Fake Audio Input (" + file_title(path.value_or("")) + ")";
}

std::string fake_output_name() {
    return "Recording Audio Output";
}

int fake_failure(const char* variable) {
    const char* text = std::getenv(variable);
    if (!text || !*text) return 0;
    int value = 0;
    const auto [end, ec] = std::from_chars(text, text + std::strlen(text), value);
    // The whole text must be a number: "4" gives 4, while "4x" and "fail:3" give 0, as does a
    // value too large for an int.
    return ec == std::errc() && *end == '\0' ? value : 0;
}

// Reads the same variable as the input's refusal code. The colon tells them apart: text without
// one, or with an unknown word before it, asks for no break.
FakeInputBreak fake_input_break() {
    const char* text = std::getenv("NOTEWRIGHTER_FAKE_AUDIO_INPUT_FAIL");
    if (!text) return {};
    const std::string_view value(text);
    const auto colon = value.find(':');
    if (colon == std::string_view::npos) return {};
    const std::string_view kind = value.substr(0, colon);
    const std::string_view number = value.substr(colon + 1);
    double seconds = -1;
    // The number must fill the rest of the text. from_chars also accepts "nan" and "inf"; the
    // negated comparison below turns away the first and the upper limit the second.
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), seconds);
    // A day of input at most: anything else is no instruction this fake understands.
    if (ec != std::errc() || end != number.data() + number.size() || !(seconds >= 0) || seconds > 86400)
        return {};
    FakeInputBreak stop;
    if (kind == "fail")
        stop.kind = FakeInputBreak::Kind::fail;
    else if (kind == "stall")
        stop.kind = FakeInputBreak::Kind::stall;
    else
        return {};
    // "fail:1.5" breaks after 66150 frames.
    stop.after_frames = static_cast<std::uint64_t>(std::llround(seconds * sample_rate));
    return stop;
}

std::unique_ptr<CaptureSource> open_fake_capture(const std::string& wav, int channels, int& result,
                                                 std::string& error) {
    WavAudio audio;
    // An unreadable file is reported like a device that cannot be reached, with the reader's own
    // words in error.
    if (!read_wav(wav, audio, error)) {
        result = no_driver;
        return nullptr;
    }
    // The samples are played as they are, without resampling, so another rate would change pitch
    // and speed.
    if (audio.rate != sample_rate) {
        result = bad_format;
        error = wav + " is not at 44100 samples per second";
        return nullptr;
    }
    std::vector<std::int16_t> samples;
    const std::size_t frames = audio.frames();
    samples.reserve(frames * static_cast<std::size_t>(channels));
    for (std::size_t f = 0; f < frames; ++f) {
        // The first and the last channel are used: in a mono file both are the same sample, so a
        // stereo capture gets it on both sides.
        const std::int16_t left = audio.samples[f * static_cast<std::size_t>(audio.channels)];
        const std::int16_t right = audio.samples[f * static_cast<std::size_t>(audio.channels) +
                                                 static_cast<std::size_t>(audio.channels - 1)];
        if (channels == 2) {
            samples.push_back(left);
            samples.push_back(right);
        } else {
            // The sum is formed as an int, so two loud samples cannot overflow: 30000 and 32000
            // give 31000.
            samples.push_back(static_cast<std::int16_t>((left + right) / 2));
        }
    }
    result = ok;
    // The break is read once, at opening; a later change of the variable does not affect this
    // input.
    return std::make_unique<FakeCapture>(std::move(samples), channels, fake_input_break());
}

std::unique_ptr<PlaybackSink> open_fake_playback(const std::string& wav, int rate, int channels, int& result,
                                                 std::string& error) {
    auto sink = std::make_unique<FakePlayback>(rate, channels);
    // The file is opened now, so a path that cannot be written fails the open and not the first
    // write.
    if (!sink->open(wav)) {
        // Qualified because the parameter named error hides the enumerator.
        result = Result::error;
        error = "the audio recording " + wav + " cannot be created";
        return nullptr;
    }
    result = ok;
    return sink;
}

} // namespace nw::audio
