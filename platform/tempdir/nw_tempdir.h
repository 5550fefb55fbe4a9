// The private temporary folder that the front end, the bridge and the engine's
// exchange files share: one folder per user, never readable by anybody else.
#pragma once

#include <cstdint>
#include <optional>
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

// The private folder for temporary audio as large as a recording (decoded
// WAVs, the players' copies, the recorder's take). The runtime folder is a
// tmpfs sized at a tenth of the memory on a desktop, so this one is on disk:
// $TMPDIR/notewrighter-<uid>/ when TMPDIR names an absolute folder, else
// $XDG_CACHE_HOME/notewrighter/ or ~/.cache/notewrighter/ (parents made as
// needed), else /var/tmp/notewrighter-<uid>/. Made and checked as
// private_temp_dir()'s folder is.
TempDirResult private_audio_dir();

// The folder private_audio_dir() uses (ending in "/"), without creating or checking it.
std::string private_audio_dir_name();

// Bytes an unprivileged writer may still put in folder's file system;
// nullopt when the system cannot tell.
std::optional<std::uint64_t> free_space(const std::string& folder);

} // namespace nw::platform
