// Reads the conversion request at the start of every pass and derives the
// pass's configuration (cfg).
#pragma once

#include <string>

namespace nw::engine {

// Ends the pass through finish_pass on a request it cannot use.
void read_request_file(const std::string& request_path);

} // namespace nw::engine
