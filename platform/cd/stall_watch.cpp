/*
 * Keeps the highest amount reported and the time of its last rise or restart under one mutex, for
 * any thread.
 */
#include "cd/stall_watch.h"

namespace nw::cd {

void StallWatch::restart() {
    std::lock_guard lock(mutex_);
    since_ = clock_.now();
    done_ = 0;
}

void StallWatch::note(std::uint64_t done) {
    std::lock_guard lock(mutex_);
    if (done <= done_) return;
    done_ = done;
    since_ = clock_.now();
}

bool StallWatch::fired() const {
    std::lock_guard lock(mutex_);
    return clock_.now() - since_ >= limit_;
}

} // namespace nw::cd
