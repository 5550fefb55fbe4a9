/*
 * Turns Qt timeouts into ticks, and ticks into events on a time line. In ClockPoller the FormTimer
 * only sets how often to look, while PacedClock decides from the clock whether an event is due, so
 * timer jitter does not add up.
 */
#include "toolkit/form_timer.h"

#include <chrono>

namespace nw {

FormTimer::FormTimer(QObject* parent) : QObject(parent) {
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &FormTimer::Timer);
}

void FormTimer::SetInterval(int milliseconds) {
    interval_ = milliseconds > 0 ? milliseconds : 0;
    // Apply leaves an active timer alone, so without this stop the old interval would go on.
    timer_.stop();
    Apply();
}

void FormTimer::SetEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    Apply();
}

void FormTimer::Apply() {
    if (enabled_ && interval_ > 0) {
        if (!timer_.isActive()) timer_.start(interval_);
    } else {
        timer_.stop();
    }
}

void PacedClock::Start(double periodMs) {
    start_ = clock_->now();
    period_ = periodMs;
    nextDue_ = 0;
    count_ = 0;
    running_ = true;
}

std::int64_t PacedClock::ElapsedMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock_->now() - start_).count();
}

bool PacedClock::Poll() {
    if (!running_ || nextDue_ > static_cast<double>(ElapsedMs())) return false;
    // The period is added to the due time, not to the present: with 500 ms, an event polled at 510
    // is followed by one due at 1000.
    nextDue_ += period_;
    ++count_;
    return true;
}

ClockPoller::ClockPoller(Clock& clock, QObject* parent) : QObject(parent), paced_(clock) {
    connect(&timer_, &FormTimer::Timer, this, &ClockPoller::Poll);
}

void ClockPoller::Start(double periodMs, int pollMs) {
    paced_.Start(periodMs);
    timer_.SetInterval(pollMs);
    timer_.SetEnabled(true);
}

void ClockPoller::Stop() {
    timer_.SetEnabled(false);
    paced_.Stop();
}

void ClockPoller::Poll() {
    // Read before Poll raises the count, so the first Due carries 0.
    const int before = paced_.Count();
    if (paced_.Poll()) emit Due(before);
}

} // namespace nw
