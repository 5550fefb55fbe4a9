// Input files (projects, tap files, audio, MIDI, ensembles, drum kits) come
// from the user and may be anything a name can stand for.  A FIFO or a device
// would block a plain open until somebody writes to it, so every input file is
// opened here: without blocking, and only when it is a regular file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace nw::input {

enum class Failure {
    none,
    missing,     // nothing by that name (ENOENT)
    not_regular, // a folder, a FIFO, a device or a socket
    cannot_open, // no permission, or another reason in `error_number`
    too_large,   // larger than the reader takes
    read_error,  // opened, but reading failed
};

struct Problem {
    Failure failure = Failure::none;
    int error_number = 0; // errno where the system gave one

    explicit operator bool() const { return failure != Failure::none; }
    // Why the file cannot be read, to follow "cannot be read: " in a message,
    // e.g. "it is not a regular file (a FIFO)."
    std::string describe() const;
};

// Opens `path` for reading.  The descriptor is blocking again once the file is
// known to be regular.  -1 and the reason in `*problem` when it is not.
int open_regular(const std::string& path, Problem* problem = nullptr);

// The same, as a stdio stream opened "rb"; nullptr and the reason on failure.
std::FILE* fopen_regular(const std::string& path, Problem* problem = nullptr);

// The whole file.  A file larger than `limit` bytes is refused (too_large)
// before anything is read; a file that shrinks meanwhile is read as it now is.
Problem read_regular(const std::string& path, std::vector<std::uint8_t>& out,
                     std::size_t limit = std::numeric_limits<std::size_t>::max());

// Up to `count` bytes of an open file from `offset` on: fewer only where the
// file ends or a read fails, whose errno then goes to `*error` (0 where the
// file simply ended).
std::size_t read_at(int fd, std::int64_t offset, void* out, std::size_t count, int* error = nullptr);

} // namespace nw::input
