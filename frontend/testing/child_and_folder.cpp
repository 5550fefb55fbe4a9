/*
 * Follows the files of a folder through inotify and runs a step in a forked child. FolderWatch
 * lists the folder once, and Peak then replays the queued events over that list, so files that
 * came and went between two calls still count.
 */
#include "testing/child_and_folder.h"

#include <algorithm>
#include <filesystem>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

namespace nw::testing {

FolderWatch::FolderWatch(const std::string& folder) {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ >= 0 &&
        inotify_add_watch(fd_, folder.c_str(), IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO) < 0) {
        ::close(fd_);
        fd_ = -1;
    }
    // Listed after the watch is set, so no file slips in between; one seen both ways is not added
    // twice, because Peak looks its name up first.
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
        present_.push_back(entry.path().filename().string());
}

FolderWatch::~FolderWatch() {
    if (fd_ >= 0) ::close(fd_);
}

std::size_t FolderWatch::Peak(int* created) {
    std::size_t peak = present_.size();
    int made = 0;
    alignas(inotify_event) char buffer[8192];
    for (;;) {
        // The descriptor does not block: an empty queue gives -1 and ends the loop.
        const ssize_t got = fd_ >= 0 ? ::read(fd_, buffer, sizeof buffer) : -1;
        if (got <= 0) break;
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            const std::string name = event->len ? event->name : "";
            const auto where = std::find(present_.begin(), present_.end(), name);
            if (event->mask & (IN_CREATE | IN_MOVED_TO)) {
                if (event->mask & IN_CREATE) ++made;
                if (where == present_.end()) present_.push_back(name);
                peak = std::max(peak, present_.size());
            } else if (where != present_.end()) {
                present_.erase(where);
            }
            // Records vary in length, as the name follows the fixed part.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    if (created) *created = made;
    return peak;
}

int InChild(const std::function<int()>& body) {
    const pid_t child = fork();
    if (child == 0) {
        // Ends a child that hangs for 300 seconds; killed by the signal, it yields -1 in the
        // parent.
        alarm(300);
        // Remains the exit status when the body throws.
        int code = 2;
        try {
            code = body();
        } catch (...) {
        }
        ::_exit(code);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace nw::testing
