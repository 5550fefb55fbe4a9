// Starting outside programs: detached, with an argument list (never a shell
// string), standard streams on /dev/null, and reaped when they end so that no
// zombie is left behind.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace nw::platform {

namespace detail {
struct ChildWatch;
}
struct StartResult;

// A program started by start_detached. Copies share the same watch.
class DetachedProcess {
  public:
    DetachedProcess() = default;

    bool valid() const { return watch_ != nullptr; }
    pid_t pid() const;
    // True until the program has ended.
    bool running() const;
    // The wait status (as waitpid gives it) once the program has ended; empty
    // while it runs or when its end could not be observed.
    std::optional<int> wait_status() const;

  private:
    friend StartResult start_detached(const std::string&, const std::vector<std::string>&);
    std::shared_ptr<detail::ChildWatch> watch_;
};

struct StartResult {
    DetachedProcess process;
    int error = 0; // errno value of a failed start (ENOENT, EACCES ...); 0 when started
    bool ok() const { return error == 0; }
};

// Starts `program` (a path: no PATH search) with `arguments` after argv[0],
// which is the program path itself. The program runs in a session of its own,
// with default signal handling, no inherited descriptors beyond its standard
// streams, and those on /dev/null. The caller never has to wait for it.
StartResult start_detached(const std::string& program, const std::vector<std::string>& arguments);

} // namespace nw::platform
