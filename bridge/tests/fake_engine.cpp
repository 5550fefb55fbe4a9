// A scripted stand-in for the conversion engine, for the bridge's tests.
// Command line as the engine's: request, status file, command file.
//
// NW_FAKE_ENGINE_RECORD: a file to which each start appends one record of
//   NUL-terminated fields: the argument count, the process id, then argv[0..].
// NW_FAKE_ENGINE_SCRIPT: a file of steps, one a line, run in order:
//   status <text>     write <text> as the whole status file (no line end)
//   sleep <ms>        pause
//   wait-command <n>  wait (at most 20 s) until the command file holds the number n
//   signal <n>        kill itself with signal n
// The program exits 0 after the last step; without a script it exits at once.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

void append_record(const char* path, int argc, char** argv) {
    std::string record = std::to_string(argc) + '\0' + std::to_string(getpid()) + '\0';
    for (int i = 0; i < argc; ++i) {
        record += argv[i];
        record += '\0';
    }
    const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    // One write, so a reader never sees half a record.
    if (write(fd, record.data(), record.size()) != static_cast<ssize_t>(record.size())) std::perror("record");
    close(fd);
}

void write_status(const std::string& path, const std::string& text) {
    const std::string temporary = path + ".fake";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
    }
    std::rename(temporary.c_str(), path.c_str());
}

void wait_for_command(const std::string& path, int wanted) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream in(path);
        int command = 0;
        if (in >> command && command == wanted) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

} // namespace

int main(int argc, char** argv) {
    if (const char* record = std::getenv("NW_FAKE_ENGINE_RECORD")) append_record(record, argc, argv);
    const char* script_path = std::getenv("NW_FAKE_ENGINE_SCRIPT");
    if (argc < 4 || script_path == nullptr) return 0;
    const std::string status_path = argv[2];
    const std::string command_path = argv[3];

    std::ifstream script(script_path);
    std::string line;
    while (std::getline(script, line)) {
        const auto blank = line.find(' ');
        const std::string step = line.substr(0, blank);
        const std::string rest = blank == std::string::npos ? std::string() : line.substr(blank + 1);
        if (step == "status")
            write_status(status_path, rest);
        else if (step == "sleep")
            std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(rest.c_str())));
        else if (step == "wait-command")
            wait_for_command(command_path, std::atoi(rest.c_str()));
        else if (step == "signal")
            std::raise(std::atoi(rest.c_str()));
        else if (step == "exit")
            return std::atoi(rest.c_str());
    }
    return 0;
}
