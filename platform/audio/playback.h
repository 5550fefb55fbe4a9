// Audio playback: 16-bit frames queued by the caller, or a WAV file read a
// window at a time, played by a thread of the playback, with pause, seek and
// the position that has sounded.
#pragma once

#include "audio/wav_reader.h"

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
    // Opens the device for a WAV file of one or two channels, paused at its
    // start.  The file is read as it plays, file_window frames at a time, so
    // a recording of hours holds no more memory than its first window.
    int open_wav(int device, const std::string& path);
    // Plays frames [first, end) of an open WAV file on a sink the caller made
    // for the file's rate and channels; each cut to the file's length, an end
    // at or before the start plays to the file's end.  Positions, lengths and
    // seeks count from `first`.
    int open_wav(std::unique_ptr<PlaybackSink> sink, WavStream file, std::uint64_t first, std::uint64_t end);
    // Opens on a sink the caller made (tests script a device this way).
    int open(std::unique_ptr<PlaybackSink> sink, int rate, int channels);
    void close(); // safe to repeat

    bool is_open() const { return sink_ != nullptr; }
    int rate() const { return rate_; }
    int channels() const { return channels_; }

    // Appends interleaved frames to the queue; not while a file plays.
    int queue(const std::int16_t* frames, std::size_t count);
    int play();  // starts or resumes
    int pause(); // keeps the position
    int stop();  // pauses and goes back to the start
    int seek(std::uint64_t frame);

    bool is_playing() const;        // playing and not yet at the end
    std::uint64_t position() const; // frames that have sounded
    std::uint64_t length() const;   // frames queued in all, or of the file's range
    std::string last_error() const;
    // Playing ended on a failure; last_error() says which.  A device that
    // fails, or memory that runs out, stops playing where it stands; a file
    // that can no longer be read (cut, an I/O error) ends there: its length
    // becomes the frames read, and what the device holds plays out.  Cleared
    // by play().
    bool failed() const;

    // Frames of a file read at a time.
    static constexpr std::size_t file_window = 16384;

  private:
    void run();
    // The interleaved frames from `at` on, up to `count`; `count` becomes the
    // frames given, 0 where the file can no longer be read (the reason in
    // `error`).  Reads the file only where the window does not hold `at`.
    const std::int16_t* file_frames(std::uint64_t at, std::size_t& count, std::string& error);
    void halt_locked(); // stops feeding, takes back what the device has not played
    void fail_locked(const std::string& why);
    // After close(): the thread that plays.  A result code.
    int start_thread(std::unique_ptr<PlaybackSink> sink, int rate, int channels);
    int start_file(std::unique_ptr<PlaybackSink> sink, WavStream file, std::uint64_t first,
                   std::uint64_t end);
    std::uint64_t length_locked() const;
    int ran_out_of_memory(); // closes, says why; the result code

    std::unique_ptr<PlaybackSink> sink_;
    std::thread thread_;
    int rate_ = 0;
    int channels_ = 1;
    std::mutex device_mutex_; // taken before mutex_ when both are needed
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<std::int16_t> frames_;
    // A file that plays: its frames [file_first_, file_first_ + file_length_).
    // The file and its window belong to the playing thread while it runs.
    WavStream file_;
    bool from_file_ = false;
    std::uint64_t file_first_ = 0;
    std::uint64_t file_length_ = 0;
    std::vector<std::int16_t> window_;
    std::vector<std::int16_t> chunk_; // of the queue, being written
    std::uint64_t window_first_ = 0;  // range frame of window_[0]
    std::size_t window_frames_ = 0;
    std::uint64_t fed_ = 0;          // frames handed to the device
    std::uint64_t device_delay_ = 0; // of those, not yet sounded (as last asked)
    bool playing_ = false;
    bool stopping_ = false;
    bool failed_ = false;
    std::string last_error_;
};

} // namespace nw::audio
