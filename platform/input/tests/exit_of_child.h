#pragma once
// Runs a test's action in a child process, for actions that would wait for
// ever on a FIFO if the code under test opened it blocking.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

namespace nw::testing {

// Runs `body` in a child process and gives its result (the exit status).
// Whatever would wait on a FIFO waits there, and the alarm ends it: a
// failing test, never tests that hang.
inline int exit_of_child(const std::function<int()>& body) {
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::alarm(120); // only ever reached by an open that waits for a writer
        std::_Exit(body());
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace nw::testing
