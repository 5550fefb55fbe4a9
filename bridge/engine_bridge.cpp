#include "engine_bridge.h"

#include "nw_edition.h"
#include "nw_tempdir.h"
#include "status_line.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace nw::bridge {

namespace {

constexpr std::string_view kStatusName = "~qalstat.txt";
constexpr std::string_view kCommandName = "~qalcmnd.txt";
// The engine names its pass files after the status path ("~1.mid", "~t15.mid"),
// so the status path must leave room for the longest of them.
constexpr std::size_t kEngineSuffixRoom = 16;

bool fits_in_a_path(const std::string& path, std::size_t room = 0) {
    return path.size() + room < PATH_MAX;
}

bool remove_file(const std::string& path) {
    return unlink(path.c_str()) == 0 || errno == ENOENT;
}

// Clears whatever an earlier run or another program left at an exchange
// file's name in our private folder: a file, a link, a pipe or a folder.
// Says on standard error why when it cannot.
bool clear_exchange_name(const std::string& path) {
    std::error_code error;
    std::filesystem::remove_all(path, error); // never follows a link
    if (!error) return true;
    std::fprintf(stderr, "Notewrighter engine bridge: cannot clear %s: %s\n", path.c_str(),
                 error.message().c_str());
    return false;
}

// The whole status file, or nothing when it is missing or is no regular file.
// Opened without waiting (a pipe at its name must not block the caller) and
// without following a link. A status line is short: anything past the first
// few kilobytes is no part of it.
bool read_small_file(const std::string& path, std::string& text) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    std::array<char, 4096> buffer{};
    std::size_t filled = 0;
    while (ok && filled < buffer.size()) {
        const ssize_t got = read(fd, buffer.data() + filled, buffer.size() - filled);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) ok = false;
        if (got <= 0) break;
        filled += static_cast<std::size_t>(got);
    }
    close(fd);
    if (ok) text.assign(buffer.data(), filled);
    return ok;
}

// Writes `text` to a fresh name in the target's folder and renames it over the
// target, so that the engine reads either the old command or the new one whole.
bool replace_file(const std::string& target, const std::string& text) {
    std::string temporary = target + ".XXXXXX";
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return false;
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t put = write(fd, text.data() + written, text.size() - written);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) break;
        written += static_cast<std::size_t>(put);
    }
    const bool ok =
        close(fd) == 0 && written == text.size() && rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok) unlink(temporary.c_str());
    return ok;
}

// The error report of an engine that ended without an end of its own; the
// detail names the signal that killed it, or says that the engine could not
// write its status file.
float engine_stopped_report(const platform::DetachedProcess& engine) {
    int detail = 0;
    if (const auto status = engine.wait_status(); status && WIFSIGNALED(*status))
        detail = WTERMSIG(*status);
    else if (status && WIFEXITED(*status) && WEXITSTATUS(*status) == NW_ENGINE_EXIT_UNREPORTED)
        detail = NW_BRIDGE_STATUS_UNWRITTEN;
    return static_cast<float>(-(NW_BRIDGE_ENGINE_STOPPED + detail / 1000.0));
}

const char library_anchor = 0; // an address inside this library, for dladdr

} // namespace

std::string engine_program() {
    if (const char* chosen = std::getenv("NOTEWRIGHTER_ENGINE"); chosen != nullptr && chosen[0] != '\0')
        return chosen;
    Dl_info info{};
    if (dladdr(&library_anchor, &info) == 0 || info.dli_fname == nullptr || info.dli_fname[0] == '\0')
        return {};
    std::string library = info.dli_fname;
    if (char* resolved = realpath(info.dli_fname, nullptr); resolved != nullptr) {
        library = resolved;
        std::free(resolved);
    }
    const auto slash = library.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string("./") : library.substr(0, slash + 1);
    return folder + NW_ENGINE_NAME;
}

int EngineBridge::begin_convert(const char* request) {
    if (busy_) {
        if (!engine_ended()) return NW_BRIDGE_BUSY;
        // The engine of the last run is gone though nobody read its end (the
        // live window stops it and closes): that run is over.
        end_run();
    }
    // Paths are passed whole or not at all.
    if (request == nullptr || !fits_in_a_path(request)) return NW_BRIDGE_CANNOT_START;
    const auto temp_dir = platform::private_temp_dir();
    if (!temp_dir.ok()) return NW_BRIDGE_CANNOT_START;
    const std::string engine = engine_program();
    std::string status_path = temp_dir.path + std::string(kStatusName);
    std::string command_path = temp_dir.path + std::string(kCommandName);
    if (engine.empty() || !fits_in_a_path(engine) || !fits_in_a_path(status_path, kEngineSuffixRoom) ||
        !fits_in_a_path(command_path))
        return NW_BRIDGE_CANNOT_START;

    // A status or command file left from an earlier run must not steer or end
    // this one, and nothing else may stand at their names.
    if (!clear_exchange_name(status_path) || !clear_exchange_name(command_path))
        return NW_BRIDGE_CANNOT_START;

    auto started = platform::start_detached(engine, {request, status_path, command_path});
    if (!started.ok()) return NW_BRIDGE_CANNOT_START;

    engine_ = started.process;
    status_path_ = std::move(status_path);
    command_path_ = std::move(command_path);
    last_status_ = start_status();
    busy_ = true;
    return NW_BRIDGE_OK;
}

int EngineBridge::set_patch(std::int16_t patch) {
    std::array<char, 16> number{};
    const auto end = std::to_chars(number.data(), number.data() + number.size(), patch).ptr;
    return write_command("3 " + std::string(number.data(), end));
}

int EngineBridge::write_command(const std::string& command) {
    if (!busy_) return NW_BRIDGE_NOT_RUNNING;
    return replace_file(command_path_, command) ? NW_BRIDGE_OK : NW_BRIDGE_CANNOT_WRITE;
}

int EngineBridge::get_status(StatusRecord* record) {
    if (!busy_) return NW_BRIDGE_NOT_RUNNING;
    if (record == nullptr) return NW_BRIDGE_NO_STATUS;

    // Looked at before the file is read: an engine that had already ended then
    // can no longer write its end after this read.
    const bool ended = engine_ended();
    std::string line;
    const int read =
        read_small_file(status_path_, line) ? read_status_line(line, *record) : NW_BRIDGE_NO_STATUS;
    if (read == NW_BRIDGE_OK && is_end_of_run(record->progress)) {
        end_run();
        return NW_BRIDGE_OK;
    }
    if (ended) {
        // The engine died without reporting an end: end the run with a report
        // of our own instead of leaving the caller polling forever.
        if (read != NW_BRIDGE_OK) *record = last_status_;
        record->progress = engine_stopped_report(engine_);
        end_run();
        return NW_BRIDGE_OK;
    }
    if (read == NW_BRIDGE_OK) last_status_ = *record;
    return read;
}

void EngineBridge::end_run() {
    remove_file(status_path_);
    remove_file(command_path_);
    busy_ = false;
    engine_ = platform::DetachedProcess();
}

} // namespace nw::bridge
