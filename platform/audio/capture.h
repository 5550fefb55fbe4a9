// Continuous audio capture into a ring of a few seconds: 44100 Hz, 16-bit,
// mono or interleaved stereo.  A thread of the capture keeps the ring filled
// until it is closed; readers copy the frames they want out of it.
#pragma once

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
    Capture();
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    // Opens input `device` (-1 = default) with 1 or 2 channels and starts
    // capturing at once into a ring of `ring_seconds`.  Closes what this
    // capture held first.  Returns a result code.
    int open(int device, int channels, double ring_seconds = 4.0);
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
    // Words about the last failure, for logs and messages.
    std::string last_error() const;

  private:
    void run();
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
    std::string last_error_;
};

} // namespace nw::audio
