// The private temporary folder that the front end, the bridge and the engine's
// exchange files share: one folder per user, never readable by anybody else.
#pragma once

#include <string>

namespace nw::platform {

struct TempDirResult {
    std::string path;  // absolute, ends in "/"; empty when refused
    std::string error; // why the folder cannot be used; empty on success
    bool ok() const { return error.empty(); }
};

// Returns $XDG_RUNTIME_DIR/notewrighter/ when that variable names an absolute
// folder, else /tmp/notewrighter-<uid>/. The folder is created with mode 0700
// when missing; an existing one is refused when it is a link, not a folder or
// owned by another user, and its mode is narrowed to 0700 when it is wider.
TempDirResult private_temp_dir();

// The folder private_temp_dir() uses (ending in "/"), without creating or checking it.
std::string private_temp_dir_name();

} // namespace nw::platform
