/*
 * Plays 16-bit frames on an output device from a thread of its own, taking them from a queue in
 * memory or from a window over an open WAV file. An open first closes what was held and, once its
 * checks pass, ends in start_thread(), which resets the state and starts run(). That loop picks a
 * chunk at fed_, writes it to the sink and moves fed_ by what the sink took. The control calls
 * change the same state under mutex_; those that move the position also hold device_mutex_, so
 * they fall between two chunks and not inside one.
 */
#include "audio/playback.h"

#include "audio/audio.h"
#include "audio/backend.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <system_error>

namespace nw::audio {

namespace {

// Sixteen chunks fill one file window of 16384 frames. At 44100 frames a second a chunk lasts
// about 23 ms.
constexpr std::size_t kChunkFrames = 1024;

std::unique_ptr<PlaybackSink> open_sink(int device, int rate, int channels, int& result, std::string& error) {
    const auto choice = choose_device(false, device, result, error);
    if (!choice) return nullptr;
    return choice->fake ? open_fake_playback(choice->target, rate, channels, result, error)
                        : open_alsa_playback(choice->target, rate, channels, result, error);
}

} // namespace

Playback::Playback() = default;

// Destroying a std::thread that is still joinable ends the process, so the thread has to be joined
// first.
Playback::~Playback() {
    close();
}

namespace {

const char* const format_refused =
    "the playback format is not 1 or 2 channels at 1000 to 192000 samples per second";
const char* const out_of_memory = "there is not enough memory to play the recording";

// Both limits are inclusive. Later code leans on this check: length_locked() divides by channels_,
// and the window is sized by it.
bool playable_format(int rate, int channels) {
    return channels >= 1 && channels <= 2 && rate >= 1000 && rate <= 192000;
}

} // namespace

int Playback::open(int device, int rate, int channels) {
    close();
    last_error_.clear();
    if (!playable_format(rate, channels)) {
        last_error_ = format_refused;
        return invalid_parameter;
    }
    int result = ok;
    auto sink = open_sink(device, rate, channels, result, last_error_);
    // A missing sink whose result still reads ok becomes the general error, so the caller cannot
    // take it for an open playback.
    if (!sink) return result == ok ? Result::error : result;
    return start_thread(std::move(sink), rate, channels);
}

int Playback::open(std::unique_ptr<PlaybackSink> sink, int rate, int channels) {
    close();
    last_error_.clear();
    if (!sink || !playable_format(rate, channels)) {
        last_error_ = format_refused;
        return invalid_parameter;
    }
    return start_thread(std::move(sink), rate, channels);
}

int Playback::open_wav(int device, const std::string& path) {
    close();
    last_error_.clear();
    try {
        WavStream file;
        if (!file.open(path, last_error_)) return invalid_parameter;
        if (!playable_format(file.rate(), file.channels())) {
            last_error_ = format_refused;
            return invalid_parameter;
        }
        int result = ok;
        auto sink = open_sink(device, file.rate(), file.channels(), result, last_error_);
        if (!sink) return result == ok ? Result::error : result;
        // The range 0, 0 has its end at its start, which start_file() widens to the whole file.
        return open_wav(std::move(sink), std::move(file), 0, 0);
    } catch (const std::bad_alloc&) {
        return ran_out_of_memory();
    }
}

int Playback::open_wav(std::unique_ptr<PlaybackSink> sink, WavStream file, std::uint64_t first,
                       std::uint64_t end) {
    close();
    last_error_.clear();
    if (!sink || !file.is_open() || !playable_format(file.rate(), file.channels())) {
        last_error_ = format_refused;
        return invalid_parameter;
    }
    try {
        return start_file(std::move(sink), std::move(file), first, end);
    } catch (const std::bad_alloc&) {
        return ran_out_of_memory();
    }
}

// The message is set after close(), which lets go of a half-built playback and leaves last_error_
// alone.
int Playback::ran_out_of_memory() {
    close();
    last_error_ = out_of_memory;
    return no_memory;
}

int Playback::start_file(std::unique_ptr<PlaybackSink> sink, WavStream file, std::uint64_t first,
                         std::uint64_t end) {
    // These are read before the file is moved into file_ below.
    const int rate = file.rate();
    const int channels = file.channels();
    const std::uint64_t frames = file.frames();
    // Both ends are cut before they are compared. In a file of 1000 frames, 600 to 5000 becomes
    // 600 to 1000, and so does 600 to 200; a start past the end leaves a length of 0.
    first = std::min(first, frames);
    end = std::min(end, frames);
    if (end <= first) end = frames;
    window_.assign(file_window * static_cast<std::size_t>(channels), 0);
    window_first_ = 0;
    window_frames_ = 0;
    file_ = std::move(file);
    file_first_ = first;
    file_length_ = end - first;
    from_file_ = true;
    const int result = start_thread(std::move(sink), rate, channels);
    // On failure start_thread() lets go of the sink only; the file, the window and from_file_ are
    // undone here.
    if (result != ok) close();
    return result;
}

// Needs the earlier thread joined, since assigning over a joinable std::thread ends the process.
// All the state is set before the new thread exists, so run() sees it from its first line.
int Playback::start_thread(std::unique_ptr<PlaybackSink> sink, int rate, int channels) {
    sink_ = std::move(sink);
    rate_ = rate;
    channels_ = channels;
    frames_.clear();
    fed_ = 0;
    device_delay_ = 0;
    playing_ = false;
    stopping_ = false;
    failed_ = false;
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error& e) {
        // No thread can be made (threads or memory have run out): nothing would play.
        sink_.reset();
        last_error_ = std::string("the playback cannot start: ") + e.what();
        return no_memory;
    }
    return ok;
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
    // The joined thread no longer uses the sink, the file or the window, so they go only after the
    // join.
    sink_.reset();
    file_.close();
    from_file_ = false;
    file_first_ = 0;
    file_length_ = 0;
    window_.clear();
    window_.shrink_to_fit();
    window_first_ = 0;
    window_frames_ = 0;
    chunk_.clear();
    chunk_.shrink_to_fit();
    std::lock_guard lock(mutex_);
    frames_.clear();
    frames_.shrink_to_fit();
    fed_ = 0;
    playing_ = false;
    failed_ = false;
}

// `count` is in frames: 100 frames of 2 channels read 200 values. Played frames stay in the queue
// until close or the next open, which keeps positions equal to indexes and lets seek() go back.
int Playback::queue(const std::int16_t* frames, std::size_t count) {
    std::lock_guard lock(mutex_);
    if (!sink_) return invalid_handle;
    if (from_file_) return invalid_parameter;
    frames_.insert(frames_.end(), frames, frames + count * static_cast<std::size_t>(channels_));
    wake_.notify_all();
    return ok;
}

int Playback::play() {
    std::lock_guard lock(mutex_);
    if (!sink_) return invalid_handle;
    playing_ = true;
    failed_ = false;
    wake_.notify_all();
    return ok;
}

// Needs both mutexes. The delay is asked before drop() discards what it counts: with 5000 frames
// fed and 1200 unplayed, the position returns to 3800. The minimum keeps fed_ from wrapping below
// 0.
void Playback::halt_locked() {
    // What the device holds but has not played goes back to the queue.
    const std::uint64_t unplayed = std::min<std::uint64_t>(sink_->delay(), fed_);
    sink_->drop();
    fed_ -= unplayed;
    device_delay_ = 0;
    playing_ = false;
}

// Needs mutex_. fed_ stays where it is, so a later play() tries again from the same frame.
void Playback::fail_locked(const std::string& why) {
    last_error_ = why;
    failed_ = true;
    playing_ = false;
}

int Playback::pause() {
    // Waits for a chunk that run() is writing, so that chunk is counted before the position is
    // taken back.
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
    // Remembered because halt_locked() clears playing_.
    const bool was_playing = playing_;
    halt_locked();
    fed_ = std::min<std::uint64_t>(frame, length_locked());
    playing_ = was_playing;
    wake_.notify_all();
    return ok;
}

std::uint64_t Playback::length_locked() const {
    if (from_file_) return file_length_;
    return channels_ > 0 ? frames_.size() / static_cast<std::size_t>(channels_) : 0;
}

// playing_ stays true at the end, so the end is told by nothing left to feed and nothing left in
// the device. Frames queued after that play without another play().
bool Playback::is_playing() const {
    std::lock_guard lock(mutex_);
    if (!sink_ || !playing_) return false;
    return fed_ < length_locked() || device_delay_ > 0;
}

std::uint64_t Playback::position() const {
    std::lock_guard lock(mutex_);
    if (!sink_) return 0;
    return fed_ - std::min<std::uint64_t>(device_delay_, fed_);
}

std::uint64_t Playback::length() const {
    std::lock_guard lock(mutex_);
    return length_locked();
}

std::string Playback::last_error() const {
    std::lock_guard lock(mutex_);
    return last_error_;
}

bool Playback::failed() const {
    std::lock_guard lock(mutex_);
    return failed_;
}

// Needs `at` below file_length_. A chunk is not joined across windows: with a window that starts
// at 20000, a request for 1024 frames at 36000 gets the 384 that remain.
const std::int16_t* Playback::file_frames(std::uint64_t at, std::size_t& count, std::string& error) {
    if (at < window_first_ || at >= window_first_ + window_frames_) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(file_window, file_length_ - at));
        window_first_ = at;
        window_frames_ = file_.read(file_first_ + at, want, window_.data(), error);
        // An empty window matches no position, so the next call reads the file again.
        if (window_frames_ == 0) {
            if (error.empty()) error = "The recording cannot be read to its end.";
            count = 0;
            return nullptr;
        }
    }
    const auto offset = static_cast<std::size_t>(at - window_first_);
    count = std::min(count, window_frames_ - offset);
    return window_.data() + offset * static_cast<std::size_t>(channels_);
}

void Playback::run() {
    const std::size_t channels = static_cast<std::size_t>(channels_);
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            // The time limit matters as much as the wake. Once everything is fed the condition
            // stays false, yet every 20 ms the loop goes on to ask the delay again, until it
            // reaches 0 and is_playing() ends.
            wake_.wait_for(lock, std::chrono::milliseconds(20),
                           [&] { return stopping_ || (playing_ && fed_ < length_locked()); });
            if (stopping_) return;
            if (!playing_) continue;
        }
        // Pause, stop and seek hold the device lock while they move the
        // position, so the chunk is taken and written under it: what is written
        // is always the frames at the position, and the position moves past
        // them before anyone can move it again.  The queue stays free while the
        // file is read and the device waits for room.
        std::lock_guard device(device_mutex_);
        std::uint64_t at = 0;
        std::size_t count = 0;
        const std::int16_t* chunk = nullptr;
        {
            std::lock_guard lock(mutex_);
            // mutex_ was free since the wait, so a pause or a close may have come in between.
            if (stopping_) return;
            if (!playing_) continue;
            const std::uint64_t length = length_locked();
            at = std::min(fed_, length);
            count = static_cast<std::size_t>(std::min<std::uint64_t>(kChunkFrames, length - at));
            if (!from_file_ && count > 0) {
                // Copied because queue() may move the storage of frames_ while the device takes
                // the chunk without mutex_ held.
                chunk_.assign(frames_.begin() + static_cast<std::ptrdiff_t>(at * channels),
                              frames_.begin() + static_cast<std::ptrdiff_t>((at + count) * channels));
                chunk = chunk_.data();
            }
        }
        std::string error;
        try {
            if (from_file_ && count > 0) {
                chunk = file_frames(at, count, error);
                if (count == 0) {
                    // The recording ends where it can no longer be read; what
                    // the device holds still plays out.
                    std::lock_guard lock(mutex_);
                    // playing_ stays true, so the loop keeps refreshing the delay until the device
                    // has played out.
                    file_length_ = at;
                    last_error_ = error;
                    failed_ = true;
                    continue;
                }
            }
            // The sink may take fewer frames than offered, or none; fed_ moves by that number and
            // the next round starts at the first frame not taken.
            const long taken = count == 0 ? 0 : sink_->write(chunk, count, error);
            const std::uint64_t delay = sink_->delay();
            std::lock_guard lock(mutex_);
            device_delay_ = delay;
            if (taken < 0)
                fail_locked(error);
            else
                fed_ += static_cast<std::uint64_t>(taken);
        } catch (const std::bad_alloc&) {
            std::lock_guard lock(mutex_);
            fail_locked(out_of_memory);
        }
    }
}

} // namespace nw::audio
