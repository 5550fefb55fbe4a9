// Continuous audio capture into a ring of a few seconds: 44100 Hz, 16-bit,
// mono or interleaved stereo.  A thread of the capture keeps the ring filled
// until it is closed; readers copy the frames they want out of it, and ask
// lost() whether the input still delivers.
#pragma once

#include "nw_clock.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace nw::audio {

class CaptureSource;

class Capture {
  public:
    // How long an open input may deliver nothing before it counts as lost: a
    // driver can stop without an error (a suspended stream, a stuck device),
    // and a reader must not wait for it for ever.
    static constexpr std::chrono::seconds stall_limit{2};

    Capture();
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    // Opens input `device` (-1 = default) with 1 or 2 channels and starts
    // capturing at once into a ring of `ring_seconds`.  Closes what this
    // capture held first.  `clock` times the stall limit (it must outlive the
    // capture's open time).  Returns a result code.
    int open(int device, int channels, double ring_seconds = 4.0,
             const nw::Clock& clock = nw::system_clock());
    // Stops capturing and releases the device.  Safe to repeat.
    void close();

    bool is_open() const { return source_ != nullptr; }
    int channels() const { return channels_; }
    // Frames the ring holds at most.
    std::size_t ring_frames() const { return ring_frames_; }

    // Frames captured since open.  The newest frame has index frames_captured() - 1.
    std::uint64_t frames_captured() const;
    // Waits until at least `count` frames have been captured, the capture has
    // failed or ended, or `timeout_ms` has passed; returns frames_captured().
    std::uint64_t wait_for_frames(std::uint64_t count, int timeout_ms) const;
    // Copies up to `count` frames (interleaved) starting at frame `first`;
    // returns the frames copied: fewer when the newest frame comes sooner, 0
    // when `first` has already left the ring.
    std::size_t copy_frames(std::uint64_t first, std::int16_t* dest, std::size_t count) const;
    // Copies the newest `count` frames, or all captured when fewer; returns
    // the frames copied and sets `first` to the index of the first of them.
    std::size_t copy_newest(std::int16_t* dest, std::size_t count, std::uint64_t* first = nullptr) const;
    // Peak of the newest 50 ms over every channel, 0..32767.
    int level() const;

    // Set when the device stopped delivering (unplugged, or a fatal error);
    // the frames captured before stay readable.
    bool failed() const;
    // Set while the open input has delivered no frame for stall_limit by the
    // capture's clock (counted from the open until the first frame).
    bool stalled() const;
    // The input no longer delivers: failed or stalled.
    bool lost() const;
    // Why the input was lost, as a result code: the device's own for a
    // failure, 6 (the device cannot be reached) for a stall; 0 while it delivers.
    int loss_result() const;
    // Words about the last failure (or the stall), for logs and messages.
    std::string last_error() const;

  private:
    void run();
    bool stalled_locked() const;
    std::size_t copy_locked(std::uint64_t first, std::int16_t* dest, std::size_t count) const;

    std::unique_ptr<CaptureSource> source_;
    std::thread thread_;
    int channels_ = 1;
    std::size_t ring_frames_ = 0;
    std::vector<std::int16_t> ring_;
    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    std::uint64_t captured_ = 0;
    bool stopping_ = false;
    bool running_ = false;
    bool failed_ = false;
    int failure_result_ = 0;
    std::string last_error_;
    const nw::Clock* clock_ = &nw::system_clock();
    nw::Clock::time_point last_delivery_{};
};

} // namespace nw::audio
