// The program's one source of time: a steady clock behind an interface, so
// that timers, metronome clicks, tempo taps and players can run on a fake
// clock in tests and never depend on how busy the machine is.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace nw {

class Clock {
  public:
    using duration = std::chrono::steady_clock::duration;
    using time_point = std::chrono::steady_clock::time_point;

    virtual ~Clock() = default;
    virtual time_point now() const = 0;
    // Blocks the calling thread until now() >= t (returns at once when it already is).
    virtual void sleep_until(time_point t) = 0;
    void sleep_for(duration d) { sleep_until(now() + d); }
};

// The real clock: std::chrono::steady_clock.
class SteadyClock final : public Clock {
  public:
    time_point now() const override;
    void sleep_until(time_point t) override;
};

// The clock the program uses unless a caller passes another.
Clock& system_clock();

// A clock that moves only when the test advances it. sleep_until blocks until
// the test has advanced far enough, so a worker thread paced by this clock runs
// in lock step with the test.
class FakeClock final : public Clock {
  public:
    explicit FakeClock(time_point start = time_point{} + std::chrono::hours(1));

    time_point now() const override;
    void sleep_until(time_point t) override;

    void advance(duration d);
    void set(time_point t);
    // Threads now blocked in sleep_until.
    std::size_t sleepers() const;
    // Waits (in real time, up to `limit`) until at least `n` threads sleep on
    // this clock; true when they do. Lets a test hand time to a worker only
    // once the worker waits for it.
    bool wait_for_sleepers(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(30)) const;

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    time_point now_;
    std::size_t sleepers_ = 0;
};

} // namespace nw
