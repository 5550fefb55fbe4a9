// Transfers one audio track of a CD to a WAV file (44100 Hz, 16-bit stereo)
// with libcdio-paranoia, on a worker thread of its own. The file is written
// under a temporary name beside the target and renamed over it only when it
// is complete; a cancelled or failed transfer leaves the target as it was.
#pragma once

#include "cd/cd.h"
#include "cd/stall_watch.h"

#include "nw_clock.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace nw::cd {

// The audio of one track, sector by sector.
class TrackSource {
  public:
    virtual ~TrackSource() = default;
    virtual std::int32_t sectors() const = 0;
    // Reads the next sector's samples_per_sector samples (interleaved stereo).
    // False on failure, with the reason in `problem`.
    virtual bool read_next(std::int16_t* samples, Problem& problem) = 0;
    // Called from another thread while read_next may be waiting: it should
    // return soon (its result then no longer matters).
    virtual void interrupt() {}
};

using TrackOpener =
    std::function<std::unique_ptr<TrackSource>(const std::string& device, int track, Problem& problem)>;

// Opens `track` of the disc in `device` for reading with paranoia's checks
// and repairs. Nothing, with the reason, when the drive, the disc or the
// track cannot be read (no such track, or not an audio track).
std::unique_ptr<TrackSource> open_paranoia_track(const std::string& device, int track, Problem& problem);

// Whether a transfer from `device` may write the WAV file `target`, checked
// before anything is read: not when `target` is one of the image's own files
// (whatever the spelling of its path), when its name belongs to anything but a
// regular file (a folder, a symbolic link, a device, a FIFO), or when it is a
// read-only file. The problem is a write_error naming the file.
Problem check_transfer_target(const std::string& device, const std::string& target);

class Ripper {
  public:
    enum class State { idle, running, completed, failed, cancelled };

    struct Status {
        State state = State::idle;
        int percent = 0;      // 0..100; 100 only once the file is complete under its name
        bool stalled = false; // running, with no sector read for the stall limit
        Problem problem;      // why it failed, or the stall while it lasts
    };

    // Called on the worker thread whenever the whole percent grows.
    using ProgressCallback = std::function<void(int percent)>;

    explicit Ripper(Clock& clock = system_clock(), Clock::duration stall_limit = std::chrono::seconds(4),
                    TrackOpener opener = open_paranoia_track);
    // Cancels a running transfer.
    ~Ripper();
    Ripper(const Ripper&) = delete;
    Ripper& operator=(const Ripper&) = delete;

    // Starts transferring `track` (1-based) of the disc in `device` to the WAV
    // file `target`. False when a transfer still runs, or when there is no
    // such track number or the target may not be written
    // (check_transfer_target; the status then says why).
    bool start(const std::string& device, int track, const std::string& target,
               ProgressCallback on_progress = {});
    // Aborts a running transfer, waits for its worker and removes the partial
    // file. Does nothing to a transfer that has already ended.
    void cancel();
    // Waits until the worker has ended by itself.
    void wait();

    Status status() const;
    State state() const { return status().state; }
    int percent() const { return status().percent; }

  private:
    void run(std::string device, int track, std::string target, ProgressCallback on_progress);
    void finish(State state, Problem problem);
    void join();

    TrackOpener opener_;
    StallWatch watch_;
    mutable std::mutex mutex_;
    State state_ = State::idle;
    int percent_ = 0;
    Problem problem_;
    std::string device_;
    std::atomic<bool> cancel_{false};
    TrackSource* active_source_ = nullptr; // guarded by mutex_
    std::thread worker_;
};

} // namespace nw::cd
