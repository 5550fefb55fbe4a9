// Audio playback: 16-bit frames queued by the caller and played by a thread
// of the playback, with pause, seek and the position that has sounded.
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

class PlaybackSink;

class Playback {
  public:
    Playback();
    ~Playback();
    Playback(const Playback&) = delete;
    Playback& operator=(const Playback&) = delete;

    // Opens output `device` (-1 = default) for 16-bit frames of 1 or 2
    // channels at `rate`, paused at position 0 with nothing queued.  Closes
    // what this playback held first.  Returns a result code.
    int open(int device, int rate, int channels);
    // Opens the device for a WAV file and queues the whole file, paused.
    int open_wav(int device, const std::string& path);
    // Opens on a sink the caller made (tests script a device this way).
    int open(std::unique_ptr<PlaybackSink> sink, int rate, int channels);
    void close(); // safe to repeat

    bool is_open() const { return sink_ != nullptr; }
    int rate() const { return rate_; }
    int channels() const { return channels_; }

    // Appends interleaved frames to the queue.
    int queue(const std::int16_t* frames, std::size_t count);
    int play();  // starts or resumes
    int pause(); // keeps the position
    int stop();  // pauses and goes back to the start
    int seek(std::uint64_t frame);

    bool is_playing() const;        // playing and not yet at the end
    std::uint64_t position() const; // frames that have sounded
    std::uint64_t length() const;   // frames queued in all
    std::string last_error() const;

  private:
    void run();
    void halt_locked(); // stops feeding, takes back what the device has not played
    void start_thread(std::unique_ptr<PlaybackSink> sink, int rate, int channels); // after close()

    std::unique_ptr<PlaybackSink> sink_;
    std::thread thread_;
    int rate_ = 0;
    int channels_ = 1;
    std::mutex device_mutex_; // taken before mutex_ when both are needed
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<std::int16_t> frames_;
    std::uint64_t fed_ = 0;          // frames handed to the device
    std::uint64_t device_delay_ = 0; // of those, not yet sounded (as last asked)
    bool playing_ = false;
    bool stopping_ = false;
    std::string last_error_;
};

} // namespace nw::audio
