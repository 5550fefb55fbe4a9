#include "nw_process.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace nw::platform {

namespace detail {

// What the reaper thread learns about one child.
struct ChildWatch {
    pid_t pid = -1;
    bool reaper = false; // a thread waits for the child; otherwise running() polls

    std::atomic<bool> ended{false};
    std::atomic<bool> status_known{false};
    std::atomic<int> status{0};
};

} // namespace detail

namespace {

void reap(detail::ChildWatch& watch, int options) {
    int status = 0;
    pid_t got;
    do {
        got = waitpid(watch.pid, &status, options);
    } while (got < 0 && errno == EINTR);
    if (got == 0) return; // still running (WNOHANG)
    if (got == watch.pid) {
        watch.status.store(status);
        watch.status_known.store(true);
    }
    // ECHILD: the host reaps children itself (SIGCHLD ignored); the child is gone either way.
    watch.ended.store(true);
}

// One small thread per child waits for its end: the child is reaped at once
// whatever the caller does, and the caller's liveness check is a plain read
// that can never be fooled by a reused process id.
void watch_child(const std::shared_ptr<detail::ChildWatch>& watch) {
    try {
        watch->reaper = true;
        std::thread([watch] { reap(*watch, 0); }).detach();
    } catch (const std::system_error&) {
        watch->reaper = false; // no thread to spare: running() reaps when it finds the end
    }
}

class SpawnSetup {
  public:
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions_);
        posix_spawnattr_init(&attr_);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions_);
        posix_spawnattr_destroy(&attr_);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    int prepare() {
        int err = posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0);
        if (err == 0) err = posix_spawn_file_actions_addopen(&actions_, 1, "/dev/null", O_WRONLY, 0);
        if (err == 0) err = posix_spawn_file_actions_addopen(&actions_, 2, "/dev/null", O_WRONLY, 0);
        if (err == 0) err = posix_spawn_file_actions_addclosefrom_np(&actions_, 3);
        sigset_t none;
        sigset_t all;
        sigemptyset(&none);
        sigfillset(&all);
        if (err == 0) err = posix_spawnattr_setsigmask(&attr_, &none);
        if (err == 0) err = posix_spawnattr_setsigdefault(&attr_, &all);
        if (err == 0)
            err = posix_spawnattr_setflags(
                &attr_,
                static_cast<short>(POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));
        return err;
    }

    const posix_spawn_file_actions_t* actions() const { return &actions_; }
    const posix_spawnattr_t* attr() const { return &attr_; }

  private:
    posix_spawn_file_actions_t actions_;
    posix_spawnattr_t attr_;
};

} // namespace

pid_t DetachedProcess::pid() const {
    return watch_ ? watch_->pid : -1;
}

bool DetachedProcess::running() const {
    if (!watch_) return false;
    if (!watch_->reaper && !watch_->ended.load()) reap(*watch_, WNOHANG);
    return !watch_->ended.load();
}

std::optional<int> DetachedProcess::wait_status() const {
    if (running() || !watch_ || !watch_->status_known.load()) return std::nullopt;
    return watch_->status.load();
}

StartResult start_detached(const std::string& program, const std::vector<std::string>& arguments) {
    StartResult result;
    if (program.empty()) {
        result.error = ENOENT;
        return result;
    }
    SpawnSetup setup;
    if (const int err = setup.prepare(); err != 0) {
        result.error = err;
        return result;
    }
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    auto watch = std::make_shared<detail::ChildWatch>();
    // posix_spawn reports a failed exec as its own result, so a missing or
    // unusable program is refused here and never looks like a started one.
    const int err =
        posix_spawn(&watch->pid, program.c_str(), setup.actions(), setup.attr(), argv.data(), environ);
    if (err != 0) {
        result.error = err;
        return result;
    }
    watch_child(watch);
    result.process.watch_ = watch;
    return result;
}

} // namespace nw::platform
