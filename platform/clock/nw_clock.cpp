/*
 * Forwards the real clock to the standard library and keeps the fake one as a time and a sleeper
 * count, both guarded by one mutex and announced through one condition variable.
 */
#include "nw_clock.h"

#include <thread>

namespace nw {

Clock::time_point SteadyClock::now() const {
    return std::chrono::steady_clock::now();
}

void SteadyClock::sleep_until(time_point t) {
    std::this_thread::sleep_until(t);
}

Clock& system_clock() {
    static SteadyClock clock;
    return clock;
}

FakeClock::FakeClock(time_point start) : now_(start) {}

Clock::time_point FakeClock::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

void FakeClock::sleep_until(time_point t) {
    std::unique_lock lock(mutex_);
    if (now_ >= t) return;
    ++sleepers_;
    // Tells wait_for_sleepers, which waits on the same condition variable, that the count rose.
    changed_.notify_all();
    changed_.wait(lock, [&] { return now_ >= t; });
    // Runs only once this thread holds the mutex again, so just after advance the count can still
    // include it.
    --sleepers_;
    changed_.notify_all();
}

void FakeClock::advance(duration d) {
    std::lock_guard lock(mutex_);
    now_ += d;
    changed_.notify_all();
}

void FakeClock::set(time_point t) {
    std::lock_guard lock(mutex_);
    now_ = t;
    changed_.notify_all();
}

std::size_t FakeClock::sleepers() const {
    std::lock_guard lock(mutex_);
    return sleepers_;
}

bool FakeClock::wait_for_sleepers(std::size_t n, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return sleepers_ >= n; });
}

} // namespace nw
