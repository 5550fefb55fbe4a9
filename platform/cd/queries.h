// Drive and disc queries on a thread of their own: a window's 500 ms poll asks
// for the next answer and takes the last one, and never waits on a slow drive.
#pragma once

#include "cd/cd.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace nw::cd {

struct DiscAnswer {
    DiscInfo disc;
    // The disc differs from the previous answer's: the first answer, another
    // drive, a disc that came, went or was swapped, or a drive that changed its trouble.
    bool changed = false;
};

class CdQueries {
  public:
    using DiscQuery = std::function<DiscInfo(const std::string& device)>;
    using DriveQuery = std::function<std::vector<Drive>()>;

    // The queries default to the real ones; tests pass slow or scripted ones.
    explicit CdQueries(DiscQuery disc_query = query_disc, DriveQuery drive_query = list_drives);
    // Waits for a query that is running; drops the ones that wait.
    ~CdQueries();
    CdQueries(const CdQueries&) = delete;
    CdQueries& operator=(const CdQueries&) = delete;

    // Called on the query thread whenever an answer is ready (for example to
    // wake the UI thread); the answer itself is taken with take_disc()/take_drives().
    void set_notify(std::function<void()> notify);

    // Asks for the drive list. Returns at once.
    void request_drives();
    // Asks for the disc in `device`. Returns at once; while a disc query is
    // still waiting its turn, the newer request replaces it.
    void request_disc(const std::string& device);

    // The newest answer not yet taken.
    std::optional<std::vector<Drive>> take_drives();
    std::optional<DiscAnswer> take_disc();

    // True while a query runs or waits.
    bool busy() const;

  private:
    void run();

    DiscQuery disc_query_;
    DriveQuery drive_query_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::function<void()> notify_;
    bool drives_wanted_ = false;
    std::optional<std::string> disc_wanted_;
    bool running_ = false;
    bool stopping_ = false;
    std::optional<std::vector<Drive>> drives_answer_;
    std::optional<DiscAnswer> disc_answer_;
    std::optional<DiscInfo> previous_disc_; // compared on the query thread only
    std::thread thread_;
};

} // namespace nw::cd
