// Tells when work that should move has not moved for a while, measured on the
// clock interface so that tests decide when time passes.
#pragma once

#include "nw_clock.h"

#include <cstdint>
#include <mutex>

namespace nw::cd {

class StallWatch {
  public:
    StallWatch(Clock& clock, Clock::duration limit) : clock_(clock), limit_(limit), since_(clock.now()) {}

    // Starts watching anew, from now.
    void restart();
    // Reports the amount of work done so far; a larger amount than before is progress.
    void note(std::uint64_t done);
    // True when no progress has been reported for the limit or longer.
    bool fired() const;
    Clock::duration limit() const { return limit_; }

  private:
    Clock& clock_;
    Clock::duration limit_;
    mutable std::mutex mutex_;
    Clock::time_point since_;
    std::uint64_t done_ = 0;
};

} // namespace nw::cd
