// Timers of the windows. FormTimer is a window's timer control: it ticks
// every Interval milliseconds while Enabled, and an interval of 0 means off
// (a Qt timer of 0 ms would fire at once, over and over). It keeps to the
// millisecond (Qt::PreciseTimer), which the metronome and the level meters
// need at their 1 ms interval.
//
// PacedClock and ClockPoller keep events on an absolute time line read from
// the clock interface: each poll compares the time elapsed since the start
// with the time the next event is due, so a late poll gives its event late
// but the following ones keep their places (when several are due, one comes
// per poll). Tests drive them with a FakeClock and call Poll themselves.
#pragma once

#include "nw_clock.h"

#include <QObject>
#include <QTimer>
#include <cstdint>

namespace nw {

class FormTimer : public QObject {
    Q_OBJECT
  public:
    explicit FormTimer(QObject* parent = nullptr);

    // A new interval starts the count again; 0 stops the ticks but keeps Enabled.
    void SetInterval(int milliseconds);
    int Interval() const { return interval_; }
    // Enabling a timer that is already enabled changes nothing.
    void SetEnabled(bool enabled);
    bool Enabled() const { return enabled_; }
    // Whether ticks come: enabled with an interval above 0.
    bool Running() const { return timer_.isActive(); }
    Qt::TimerType Precision() const { return timer_.timerType(); }

  signals:
    void Timer();

  private:
    void Apply();

    QTimer timer_;
    int interval_ = 0;
    bool enabled_ = false;
};

class PacedClock {
  public:
    explicit PacedClock(Clock& clock = system_clock()) : clock_(&clock) {}

    // Starts the time line now; the first event is due at once.
    void Start(double periodMs);
    void Stop() { running_ = false; }
    bool Running() const { return running_; }
    // A new period applies from the next event on (a tempo changed while the metronome runs).
    void SetPeriod(double periodMs) { period_ = periodMs; }
    double Period() const { return period_; }

    // Whole milliseconds since Start.
    std::int64_t ElapsedMs() const;
    // When the next event is due, in milliseconds since Start.
    double NextDueMs() const { return nextDue_; }
    // Events produced since Start.
    int Count() const { return count_; }

    // True when an event is due; the count and the next due time then advance by one.
    bool Poll();

  private:
    Clock* clock_;
    Clock::time_point start_{};
    double period_ = 1000;
    double nextDue_ = 0;
    int count_ = 0;
    bool running_ = false;
};

class ClockPoller : public QObject {
    Q_OBJECT
  public:
    explicit ClockPoller(Clock& clock = system_clock(), QObject* parent = nullptr);

    // Starts the time line and polls it every `pollMs` milliseconds.
    void Start(double periodMs, int pollMs = 1);
    void Stop();
    bool Running() const { return paced_.Running(); }

    PacedClock& Paced() { return paced_; }
    const PacedClock& Paced() const { return paced_; }
    FormTimer& Timer() { return timer_; }

    // One poll, as the timer's tick runs it: Due(count before the event) when an event is due.
    void Poll();

  signals:
    void Due(int count);

  private:
    PacedClock paced_;
    FormTimer timer_;
};

} // namespace nw
