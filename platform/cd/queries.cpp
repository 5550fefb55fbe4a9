/*
 * Runs the slow drive and disc queries one at a time on a private thread. Requests are noted under
 * mutex_ and wake run(), which clears the request, queries with the mutex released and stores the
 * answer for the take calls to collect.
 */
#include "cd/queries.h"

namespace nw::cd {

// thread_ is the last member of the class, so everything run() uses is built before it starts.
CdQueries::CdQueries(DiscQuery disc_query, DriveQuery drive_query)
    : disc_query_(std::move(disc_query)), drive_query_(std::move(drive_query)), thread_([this] { run(); }) {}

CdQueries::~CdQueries() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void CdQueries::set_notify(std::function<void()> notify) {
    std::lock_guard lock(mutex_);
    notify_ = std::move(notify);
}

void CdQueries::request_drives() {
    {
        std::lock_guard lock(mutex_);
        drives_wanted_ = true;
    }
    wake_.notify_all();
}

void CdQueries::request_disc(const std::string& device) {
    {
        std::lock_guard lock(mutex_);
        disc_wanted_ = device;
    }
    wake_.notify_all();
}

std::optional<std::vector<Drive>> CdQueries::take_drives() {
    std::lock_guard lock(mutex_);
    // A moved-from optional still holds a value, so the reset is what keeps an answer from being
    // handed out twice.
    auto answer = std::move(drives_answer_);
    drives_answer_.reset();
    return answer;
}

std::optional<DiscAnswer> CdQueries::take_disc() {
    std::lock_guard lock(mutex_);
    auto answer = std::move(disc_answer_);
    disc_answer_.reset();
    return answer;
}

bool CdQueries::busy() const {
    std::lock_guard lock(mutex_);
    return running_ || drives_wanted_ || disc_wanted_.has_value();
}

void CdQueries::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || drives_wanted_ || disc_wanted_; });
        if (stopping_) return;
        running_ = true;
        if (drives_wanted_) {
            drives_wanted_ = false;
            lock.unlock();
            std::vector<Drive> drives = drive_query_();
            lock.lock();
            drives_answer_ = std::move(drives);
        } else {
            const std::string device = *disc_wanted_;
            // Cleared before the query, so a request that arrives meanwhile is kept and served
            // afterwards.
            disc_wanted_.reset();
            lock.unlock();
            DiscAnswer answer{disc_query_(device), false};
            answer.changed = !previous_disc_ || !previous_disc_->same_disc(answer.disc);
            previous_disc_ = answer.disc;
            lock.lock();
            disc_answer_ = std::move(answer);
        }
        running_ = false;
        if (notify_) {
            // The copy is called without mutex_, so the callback may take answers itself, and
            // set_notify() may replace notify_ meanwhile.
            const auto notify = notify_;
            lock.unlock();
            notify();
            lock.lock();
        }
    }
}

} // namespace nw::cd
