// Puts the engine's globals into the state of a fresh run for unit tests, and
// turns the end of the process after a failed pass into an exception.
#pragma once

#include <string>

namespace nw::testsupport {

// What finish_pass reported when it would have ended the process.
struct PassEnded {
    int code;
    int detail;
};

// A fresh run: default configuration, pass 1, start status, no remembered
// channels; finish_pass throws PassEnded instead of ending the process.
// The status file (and the pass files built on its name) go to status_path.
void prepare_engine_run(const std::string& status_path);

} // namespace nw::testsupport
