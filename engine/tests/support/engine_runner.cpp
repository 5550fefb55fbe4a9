/*
 * Runs the engine as a child process and collects what it leaves behind. run_engine fills in the
 * usual file names from a TempFolder and hands over to run_engine_with, which spawns the program,
 * polls until it ends or the time is up, and then reads the status file and both output files into
 * an EngineRun. Output goes to files and not to pipes, so a child that prints a lot cannot block
 * on a full pipe while nobody reads.
 */
#include "engine_runner.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace nw::testsupport {

TempFolder::TempFolder() {
    // mkdtemp writes the unique name over the six X characters in place, so it needs this
    // modifiable string, which then holds the real path.
    std::string pattern = (std::filesystem::temp_directory_path() / "nw-engine-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
    path_ = pattern;
}

TempFolder::~TempFolder() {
    // Taking the error code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

bool parse_status_line(const std::string& line, StatusFields& f) {
    std::istringstream in(line);
    in.imbue(std::locale::classic());
    in >> f.progress >> f.lowest_note >> f.highest_note >> f.key_signature >> f.minor >> f.tempo >>
        f.resolution >> f.first_beat_time >> f.chord_resolution >> f.numerator >> f.current_note >>
        f.fine_pitch >> f.reference_pitch >> f.chord;
    return !in.fail();
}

std::string engine_path() {
    const char* bin = std::getenv("NW_BIN_DIR");
    if (!bin) throw std::runtime_error("NW_BIN_DIR is not set");
    return std::string(bin) + "/" + NW_ENGINE_BINARY;
}

std::string read_text_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    // A file that cannot be opened adds nothing here, so a missing file reads as an empty string.
    text << in.rdbuf();
    return text.str();
}

void write_text_file(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + path);
}

EngineRun run_engine_with(const std::vector<std::string>& arguments, const std::string& status_path,
                          const std::string& output_folder, int timeout_seconds) {
    const std::string program = engine_path();
    const std::string out_path = output_folder + "/engine.out";
    const std::string err_path = output_folder + "/engine.err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv;
    // The pointers borrow from program and arguments, which both outlive the spawn call, so no
    // text is copied.
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw std::runtime_error("cannot start " + program);

    EngineRun run;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
    int wait_status = 0;
    for (;;) {
        const pid_t done = waitpid(pid, &wait_status, WNOHANG);
        if (done == pid) break;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            // The killed child still has to be reaped, and this call may block because SIGKILL
            // ends it. Its status then says signalled, so exit_code keeps its -1.
            waitpid(pid, &wait_status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (WIFEXITED(wait_status)) run.exit_code = WEXITSTATUS(wait_status);
    run.status_line = status_path.empty() ? "" : read_text_file(status_path);
    run.out = read_text_file(out_path);
    run.err = read_text_file(err_path);
    return run;
}

EngineRun run_engine(const TempFolder& folder, const std::string& request_path, int timeout_seconds) {
    const std::string status = folder.file("status.txt");
    return run_engine_with({request_path, status, folder.file("command.txt")}, status, folder.path(),
                           timeout_seconds);
}

} // namespace nw::testsupport
