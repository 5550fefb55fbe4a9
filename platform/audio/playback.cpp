#include "audio/playback.h"

#include "audio/audio.h"
#include "audio/backend.h"
#include "audio/wav_reader.h"

#include <algorithm>
#include <chrono>

namespace nw::audio {

namespace {

constexpr std::size_t kChunkFrames = 1024;

std::unique_ptr<PlaybackSink> open_sink(int device, int rate, int channels, int& result, std::string& error) {
    const auto choice = choose_device(false, device, result, error);
    if (!choice) return nullptr;
    return choice->fake ? open_fake_playback(choice->target, rate, channels, result, error)
                        : open_alsa_playback(choice->target, rate, channels, result, error);
}

} // namespace

Playback::Playback() = default;

Playback::~Playback() {
    close();
}

int Playback::open(int device, int rate, int channels) {
    close();
    last_error_.clear();
    if (channels < 1 || channels > 2 || rate < 1000 || rate > 192000) {
        last_error_ = "the playback format is not 1 or 2 channels at 1000 to 192000 samples per second";
        return invalid_parameter;
    }
    int result = ok;
    auto sink = open_sink(device, rate, channels, result, last_error_);
    if (!sink) return result == ok ? Result::error : result;
    start_thread(std::move(sink), rate, channels);
    return ok;
}

int Playback::open(std::unique_ptr<PlaybackSink> sink, int rate, int channels) {
    close();
    last_error_.clear();
    if (!sink || channels < 1 || channels > 2 || rate < 1000 || rate > 192000) {
        last_error_ = "the playback format is not 1 or 2 channels at 1000 to 192000 samples per second";
        return invalid_parameter;
    }
    start_thread(std::move(sink), rate, channels);
    return ok;
}

void Playback::start_thread(std::unique_ptr<PlaybackSink> sink, int rate, int channels) {
    sink_ = std::move(sink);
    rate_ = rate;
    channels_ = channels;
    frames_.clear();
    fed_ = 0;
    device_delay_ = 0;
    playing_ = false;
    stopping_ = false;
    thread_ = std::thread([this] { run(); });
}

int Playback::open_wav(int device, const std::string& path) {
    WavAudio audio;
    if (!read_wav(path, audio, last_error_)) {
        close();
        return invalid_parameter;
    }
    const int result = open(device, audio.rate, audio.channels);
    if (result == ok) queue(audio.samples.data(), audio.frames());
    return result;
}

void Playback::close() {
    if (thread_.joinable()) {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    sink_.reset();
    std::lock_guard lock(mutex_);
    frames_.clear();
    frames_.shrink_to_fit();
    fed_ = 0;
    playing_ = false;
}

int Playback::queue(const std::int16_t* frames, std::size_t count) {
    std::lock_guard lock(mutex_);
    if (!sink_) return invalid_handle;
    frames_.insert(frames_.end(), frames, frames + count * static_cast<std::size_t>(channels_));
    wake_.notify_all();
    return ok;
}

int Playback::play() {
    std::lock_guard lock(mutex_);
    if (!sink_) return invalid_handle;
    playing_ = true;
    wake_.notify_all();
    return ok;
}

void Playback::halt_locked() {
    // What the device holds but has not played goes back to the queue.
    const std::uint64_t unplayed = std::min<std::uint64_t>(sink_->delay(), fed_);
    sink_->drop();
    fed_ -= unplayed;
    device_delay_ = 0;
    playing_ = false;
}

int Playback::pause() {
    std::scoped_lock lock(device_mutex_, mutex_);
    if (!sink_) return invalid_handle;
    halt_locked();
    return ok;
}

int Playback::stop() {
    std::scoped_lock lock(device_mutex_, mutex_);
    if (!sink_) return invalid_handle;
    halt_locked();
    fed_ = 0;
    return ok;
}

int Playback::seek(std::uint64_t frame) {
    std::scoped_lock lock(device_mutex_, mutex_);
    if (!sink_) return invalid_handle;
    const bool was_playing = playing_;
    halt_locked();
    fed_ = std::min<std::uint64_t>(frame, frames_.size() / static_cast<std::size_t>(channels_));
    playing_ = was_playing;
    wake_.notify_all();
    return ok;
}

bool Playback::is_playing() const {
    std::lock_guard lock(mutex_);
    if (!sink_ || !playing_) return false;
    return fed_ < frames_.size() / static_cast<std::size_t>(channels_) || device_delay_ > 0;
}

std::uint64_t Playback::position() const {
    std::lock_guard lock(mutex_);
    if (!sink_) return 0;
    return fed_ - std::min<std::uint64_t>(device_delay_, fed_);
}

std::uint64_t Playback::length() const {
    std::lock_guard lock(mutex_);
    return channels_ > 0 ? frames_.size() / static_cast<std::size_t>(channels_) : 0;
}

std::string Playback::last_error() const {
    std::lock_guard lock(mutex_);
    return last_error_;
}

void Playback::run() {
    const std::size_t channels = static_cast<std::size_t>(channels_);
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            wake_.wait_for(lock, std::chrono::milliseconds(20),
                           [&] { return stopping_ || (playing_ && fed_ * channels < frames_.size()); });
            if (stopping_) return;
            if (!playing_) continue;
        }
        // Pause, stop and seek hold the device lock while they move the
        // position, so the chunk is taken and written under it: what is written
        // is always the frames at the position, and the position moves past
        // them before anyone can move it again.  The queue stays free while the
        // device waits for room.
        std::lock_guard device(device_mutex_);
        std::vector<std::int16_t> chunk;
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
            if (!playing_) continue;
            if (fed_ * channels < frames_.size()) {
                const std::size_t count =
                    std::min<std::size_t>(kChunkFrames, frames_.size() / channels - fed_);
                chunk.assign(frames_.begin() + static_cast<std::ptrdiff_t>(fed_ * channels),
                             frames_.begin() + static_cast<std::ptrdiff_t>((fed_ + count) * channels));
            }
        }
        std::string error;
        const long taken = chunk.empty() ? 0 : sink_->write(chunk.data(), chunk.size() / channels, error);
        const std::uint64_t delay = sink_->delay();
        std::lock_guard lock(mutex_);
        device_delay_ = delay;
        if (taken < 0) {
            last_error_ = error;
            playing_ = false;
        } else {
            fed_ += static_cast<std::uint64_t>(taken);
        }
    }
}

} // namespace nw::audio
