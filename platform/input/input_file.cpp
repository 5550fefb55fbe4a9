/*
 * Turns a path into a descriptor, a stream or a buffer of bytes, and refuses what is not a regular
 * file. open_regular() does the opening and checks the kind of file; the stream and whole-file
 * readers both go through it and pass its reason on. read_at() instead works on a descriptor the
 * caller already holds.
 */
#include "platform/input/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace nw::input {

namespace {

Problem fail(Problem* problem, Failure failure, int error_number = 0) {
    const Problem result{failure, error_number};
    if (problem) *problem = result;
    return result;
}

const char* kind_of(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a file";
}

} // namespace

std::string Problem::describe() const {
    switch (failure) {
    case Failure::none:
        return {};
    case Failure::missing:
        return "it does not exist.";
    case Failure::not_regular:
        // Here error_number holds the file type bits of the mode, not an errno, so it must not go
        // to strerror().
        return std::string("it is not a regular file (") + kind_of(static_cast<mode_t>(error_number)) + ").";
    case Failure::too_large:
        return "it is too large.";
    case Failure::cannot_open:
    case Failure::read_error:
        break;
    }
    return std::string(std::strerror(error_number)) + ".";
}

int open_regular(const std::string& path, Problem* problem) {
    // Clears the reason of an earlier call, so a reused Problem reads as none after a success.
    if (problem) *problem = {};
    // O_NONBLOCK: opening a FIFO for reading otherwise waits for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        // Saved at once, because later calls may change errno.
        const int error = errno;
        // A name that goes on past a file ("song.wav/") names nothing that
        // can exist: the system's reason says so, where "missing" would not.
        fail(problem, error == ENOENT ? Failure::missing : Failure::cannot_open, error);
        return -1;
    }
    struct stat info {};
    // Asks the open descriptor, not the path, so the kind checked is that of the very file to be
    // read, even if the name is given to another one meanwhile.
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        fail(problem, Failure::cannot_open, error);
        return -1;
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        // The kind travels in error_number, which describe() turns into words.
        fail(problem, Failure::not_regular, static_cast<int>(info.st_mode & S_IFMT));
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

std::FILE* fopen_regular(const std::string& path, Problem* problem) {
    const int fd = open_regular(path, problem);
    if (fd < 0) return nullptr;
    // On success the stream owns the descriptor and fclose() closes it; on failure it still has to
    // be closed here.
    std::FILE* file = ::fdopen(fd, "rb");
    if (!file) {
        const int error = errno;
        ::close(fd);
        fail(problem, Failure::cannot_open, error);
    }
    return file;
}

Problem read_regular(const std::string& path, std::vector<std::uint8_t>& out, std::size_t limit) {
    out.clear();
    Problem problem;
    const int fd = open_regular(path, &problem);
    if (fd < 0) return problem;
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        problem = {Failure::read_error, errno};
    } else if (static_cast<std::uint64_t>(info.st_size) > limit) {
        // A file of exactly limit bytes passes: 100 bytes are refused with limit 99 and read with
        // limit 100.
        problem = {Failure::too_large, 0};
    } else {
        out.resize(static_cast<std::size_t>(info.st_size));
        std::size_t got = 0;
        while (got < out.size()) {
            const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) problem = {Failure::read_error, errno};
            // 0 means the file ended before the size it had at fstat(). That is no problem: out is
            // cut to the bytes got.
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        out.resize(got);
    }
    ::close(fd);
    // After a failed read the caller gets no partial content.
    if (problem) out.clear();
    return problem;
}

std::size_t read_at(int fd, std::int64_t offset, void* out, std::size_t count, int* error) {
    std::size_t got = 0;
    if (error) *error = 0;
    while (got < count) {
        // pread() leaves the descriptor's file position alone; adding got to the offset lets a
        // short read go on where it stopped.
        const ssize_t n = ::pread(fd, static_cast<char*>(out) + got, count - got,
                                  static_cast<off_t>(offset) + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && error) *error = errno;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

} // namespace nw::input
