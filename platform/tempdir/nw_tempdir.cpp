#include "nw_tempdir.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nw::platform {

namespace {

std::string folder_name() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // A relative value is not a usable base (the XDG rules say to ignore it).
    if (runtime != nullptr && runtime[0] == '/') {
        std::string base = runtime;
        while (base.size() > 1 && base.back() == '/')
            base.pop_back();
        if (base == "/") base.clear();
        return base + "/notewrighter";
    }
    return "/tmp/notewrighter-" + std::to_string(geteuid());
}

TempDirResult refuse(const std::string& folder, const std::string& why) {
    return {std::string(), "The temporary folder " + folder + "/ cannot be used: " + why};
}

} // namespace

std::string private_temp_dir_name() {
    return folder_name() + "/";
}

TempDirResult private_temp_dir() {
    const std::string folder = folder_name();
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return refuse(folder, std::strerror(errno));

    // Check what is really there through a descriptor, so that the folder
    // cannot be swapped for a link between the check and the mode change.
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ELOOP || errno == ENOTDIR) return refuse(folder, "it is a link or not a folder");
        return refuse(folder, std::strerror(errno));
    }
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        const int err = errno;
        close(fd);
        return refuse(folder, std::strerror(err));
    }
    if (info.st_uid != geteuid()) {
        close(fd);
        return refuse(folder, "it belongs to another user");
    }
    // mkdir's mode passes through the umask; other users must never get in.
    if ((info.st_mode & 07777) != 0700 && fchmod(fd, 0700) != 0) {
        const int err = errno;
        close(fd);
        return refuse(folder, std::strerror(err));
    }
    close(fd);
    return {folder + "/", std::string()};
}

} // namespace nw::platform
