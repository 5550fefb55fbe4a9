#include "nw_tempdir.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace nw::platform {

namespace {

// An absolute folder named by an environment variable, without trailing
// slashes ("/" itself gives ""); nullopt when unset, empty or relative.
std::optional<std::string> absolute_env(const char* variable) {
    const char* value = std::getenv(variable);
    if (value == nullptr || value[0] != '/') return std::nullopt;
    std::string base = value;
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    return base;
}

std::string folder_name() {
    // A relative value is not a usable base (the XDG rules say to ignore it).
    if (auto runtime = absolute_env("XDG_RUNTIME_DIR")) return *runtime + "/notewrighter";
    return "/tmp/notewrighter-" + std::to_string(geteuid());
}

struct AudioFolder {
    std::string name;  // without the trailing "/"
    bool make_parents; // the user's own cache folder, which a new account may lack
};

// TMPDIR when the user sets it, else the user's cache folder, else /var/tmp:
// folders on disk, never the runtime folder, which is memory.
AudioFolder audio_folder() {
    const std::string per_user = "notewrighter-" + std::to_string(geteuid());
    if (auto tmp = absolute_env("TMPDIR")) return {*tmp + "/" + per_user, false};
    if (auto cache = absolute_env("XDG_CACHE_HOME")) return {*cache + "/notewrighter", true};
    if (auto home = absolute_env("HOME"); home && !home->empty())
        return {*home + "/.cache/notewrighter", true};
    return {"/var/tmp/" + per_user, false};
}

TempDirResult refuse(const std::string& folder, const std::string& why) {
    return {std::string(), "The temporary folder " + folder + "/ cannot be used: " + why};
}

// Makes folder (mode 0700) or accepts the one there when it is a real folder
// of this user, narrowing its mode to 0700.
TempDirResult private_folder(const std::string& folder) {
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

} // namespace

std::string private_temp_dir_name() {
    return folder_name() + "/";
}

TempDirResult private_temp_dir() {
    return private_folder(folder_name());
}

std::string private_audio_dir_name() {
    return audio_folder().name + "/";
}

TempDirResult private_audio_dir() {
    const AudioFolder folder = audio_folder();
    if (folder.make_parents) {
        std::error_code ignored; // a failure shows as the folder's own below
        std::filesystem::create_directories(std::filesystem::path(folder.name).parent_path(), ignored);
    }
    return private_folder(folder.name);
}

std::optional<std::uint64_t> free_space(const std::string& folder) {
    struct statvfs info {};
    if (statvfs(folder.c_str(), &info) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

} // namespace nw::platform
