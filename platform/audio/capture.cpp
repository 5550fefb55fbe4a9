/*
 * A thread pulls frames from a device into a ring, and readers copy them out by their number since
 * the open. open() closes what was held, sizes the ring, gets an ALSA or fake source and starts
 * run(), which loops until close() stops it or the device fails. Frame i lies in slot i %
 * ring_frames_, so captured_ tells which frames the ring still holds. run() and the readers share
 * the ring, counters and flags under mutex_, but the device is read outside it, so readers never
 * wait for a slow device.
 */
#include "audio/capture.h"

#include "audio/audio.h"
#include "audio/backend.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <new>

namespace nw::audio {

namespace {

// The most one read asks for, about 23 ms, and also the smallest ring.
constexpr std::size_t kChunkFrames = 1024;
constexpr std::size_t kLevelFrames = sample_rate / 20; // 50 ms

std::unique_ptr<CaptureSource> open_source(int device, int channels, int& result, std::string& error) {
    const auto choice = choose_device(true, device, result, error);
    if (!choice) return nullptr;
    return choice->fake ? open_fake_capture(choice->target, channels, result, error)
                        : open_alsa_capture(choice->target, channels, result, error);
}

} // namespace

Capture::Capture() = default;

Capture::~Capture() {
    // Destroying a std::thread that is still joinable would end the program.
    close();
}

int Capture::open(int device, int channels, double ring_seconds, const nw::Clock& clock) {
    // Joins the old thread first, so the resets below cannot mix with its updates.
    close();
    {
        std::lock_guard lock(mutex_);
        last_error_.clear();
        captured_ = 0;
        failed_ = false;
        failure_result_ = 0;
        clock_ = &clock;
        stopping_ = false;
        running_ = false;
    }
    // Written as !(x > 0) so that NaN is refused too.
    if (channels < 1 || channels > 2 || !(ring_seconds > 0) || ring_seconds > 600) {
        last_error_ = "the capture format is not 1 or 2 channels with a ring of up to 10 minutes";
        return invalid_parameter;
    }
    channels_ = channels;
    // 4 seconds give 176400 frames; 0.01 would give 441 and is raised to 1024, so one chunk cannot
    // overwrite itself in the ring.
    ring_frames_ = std::max<std::size_t>(static_cast<std::size_t>(ring_seconds * sample_rate), kChunkFrames);
    try {
        ring_.assign(ring_frames_ * static_cast<std::size_t>(channels), 0);
    } catch (const std::bad_alloc&) {
        last_error_ = "the capture ring cannot be allocated";
        return no_memory;
    }
    int result = ok;
    std::string error;
    source_ = open_source(device, channels, result, error);
    if (!source_) {
        ring_.clear();
        ring_.shrink_to_fit();
        last_error_ = error;
        // Keeps a failed open from returning ok. The enumerator is qualified because the local
        // string hides its name.
        return result == ok ? Result::error : result;
    }
    {
        std::lock_guard lock(mutex_);
        running_ = true;
        last_delivery_ = clock_->now();
    }
    // Started last, since run() uses source_, channels_ and the ring as set above.
    thread_ = std::thread([this] { run(); });
    return ok;
}

void Capture::close() {
    // A thread that ended by itself after a device failure is still joinable and is joined here
    // too.
    if (thread_.joinable()) {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        // The lock is released by now; run() needs it to see stopping_, and holding it here would
        // deadlock.
        thread_.join();
    }
    // Only after the join, because run() may be inside source_->read() until then.
    source_.reset();
    std::lock_guard lock(mutex_);
    ring_.clear();
    ring_.shrink_to_fit();
}

void Capture::run() {
    std::vector<std::int16_t> chunk(kChunkFrames * static_cast<std::size_t>(channels_));
    const std::size_t channels = static_cast<std::size_t>(channels_);
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) {
                running_ = false;
                arrived_.notify_all();
                return;
            }
        }
        std::string error;
        const long n = source_->read(chunk.data(), kChunkFrames, error);
        std::lock_guard lock(mutex_);
        if (n < 0) {
            failed_ = true;
            // Turns -6 back into code 6; the cap keeps the value within an int.
            failure_result_ = static_cast<int>(std::min<long>(-n, 1000));
            running_ = false;
            last_error_ = error;
            arrived_.notify_all();
            return;
        }
        for (std::size_t f = 0; f < static_cast<std::size_t>(n); ++f) {
            // With 176400 frames in the ring, frame 176405 goes to slot 5, over the oldest data.
            const std::size_t slot = static_cast<std::size_t>((captured_ + f) % ring_frames_) * channels;
            std::copy_n(chunk.data() + f * channels, channels, ring_.data() + slot);
        }
        captured_ += static_cast<std::uint64_t>(n);
        // An empty read leaves last_delivery_ alone, which is how a stall builds up.
        if (n > 0) {
            last_delivery_ = clock_->now();
            arrived_.notify_all();
        }
    }
}

std::uint64_t Capture::frames_captured() const {
    std::lock_guard lock(mutex_);
    return captured_;
}

std::uint64_t Capture::wait_for_frames(std::uint64_t count, int timeout_ms) const {
    std::unique_lock lock(mutex_);
    // A negative timeout counts as 0. The !running_ test releases waiters when the capture was
    // never opened or has ended.
    arrived_.wait_for(lock, std::chrono::milliseconds(std::max(timeout_ms, 0)),
                      [&] { return captured_ >= count || failed_ || !running_; });
    return captured_;
}

// The caller must hold mutex_.
std::size_t Capture::copy_locked(std::uint64_t first, std::int16_t* dest, std::size_t count) const {
    if (ring_.empty() || first >= captured_) return 0;
    // With 200000 captured and 176400 held, the oldest readable frame is 23600. An earlier start
    // copies nothing rather than skipping ahead unnoticed.
    const std::uint64_t oldest = captured_ > ring_frames_ ? captured_ - ring_frames_ : 0;
    if (first < oldest) return 0;
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(count, captured_ - first));
    const std::size_t channels = static_cast<std::size_t>(channels_);
    for (std::size_t f = 0; f < n; ++f) {
        const std::size_t slot = static_cast<std::size_t>((first + f) % ring_frames_) * channels;
        std::copy_n(ring_.data() + slot, channels, dest + f * channels);
    }
    return n;
}

std::size_t Capture::copy_frames(std::uint64_t first, std::int16_t* dest, std::size_t count) const {
    std::lock_guard lock(mutex_);
    return copy_locked(first, dest, count);
}

std::size_t Capture::copy_newest(std::int16_t* dest, std::size_t count, std::uint64_t* first) const {
    std::lock_guard lock(mutex_);
    // Asking for 4096 when 1000 were captured starts at frame 0 and copies 1000.
    const std::uint64_t start = captured_ - std::min<std::uint64_t>({count, captured_, ring_frames_});
    if (first) *first = start;
    return copy_locked(start, dest, count);
}

int Capture::level() const {
    std::lock_guard lock(mutex_);
    if (ring_.empty()) return 0;
    const std::uint64_t n = std::min<std::uint64_t>({kLevelFrames, captured_, ring_frames_});
    const std::size_t channels = static_cast<std::size_t>(channels_);
    int peak = 0;
    for (std::uint64_t i = captured_ - n; i < captured_; ++i) {
        const std::size_t slot = static_cast<std::size_t>(i % ring_frames_) * channels;
        for (std::size_t c = 0; c < channels; ++c)
            peak = std::max(peak, std::abs(int{ring_[slot + c]}));
    }
    // A sample of -32768 has the magnitude 32768, one above the promised range.
    return std::min(peak, 32767);
}

bool Capture::failed() const {
    std::lock_guard lock(mutex_);
    return failed_;
}

// The caller must hold mutex_. The stall ends by itself when the next frames move last_delivery_.
bool Capture::stalled_locked() const {
    return running_ && !failed_ && clock_->now() - last_delivery_ >= stall_limit;
}

bool Capture::stalled() const {
    std::lock_guard lock(mutex_);
    return stalled_locked();
}

bool Capture::lost() const {
    std::lock_guard lock(mutex_);
    return failed_ || stalled_locked();
}

int Capture::loss_result() const {
    std::lock_guard lock(mutex_);
    if (failed_) return failure_result_;
    return stalled_locked() ? no_driver : ok;
}

std::string Capture::last_error() const {
    std::lock_guard lock(mutex_);
    // The stall text is made on demand and not stored, so it goes away when frames arrive again.
    if (stalled_locked())
        return "the audio input has delivered nothing for " + std::to_string(stall_limit.count()) +
               " seconds";
    return last_error_;
}

} // namespace nw::audio
