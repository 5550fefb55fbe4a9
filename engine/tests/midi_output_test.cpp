// The engine's MIDI file in its folder, run as the program runs it: two runs
// side by side whose names share a long start, folders a user may write in
// but not list, and folders a user may not write in, each refused with the
// system's reason.
#include "engine_runner.h"
#include "midi_reader.h"
#include "request_writer.h"
#include "wav_writer.h"

#include "test_mounts.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace nw::engine {
namespace {

namespace fs = std::filesystem;
namespace ts = nw::testsupport;
using ts::RequestWriter;

constexpr uid_t kNobody = 65534;

ts::Signal tune(const std::vector<int>& notes) {
    ts::Signal s;
    for (int note : notes)
        s = ts::concat(s, ts::plucked_note(ts::note_frequency(note), 0.4, 44100, 0.6));
    return s;
}

// The names starting with "." in a folder: partial files, and files that look like them.
std::vector<std::string> hidden_files(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string()[0] == '.') names.push_back(entry.path().filename().string());
    return names;
}

std::string report(const std::string& status_line) {
    return status_line.substr(0, status_line.find(' '));
}

// Waits for a child to end, killing it after `seconds`; its exit status, or -1.
int wait_for(pid_t pid, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) != pid) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class MidiOutputTest : public ::testing::Test {
  protected:
    ts::TempFolder folder;

    // A request for `wav` into `midi`, its status file and its output files in `work`.
    struct Run {
        std::string request;
        std::string status;
        std::string work;
    };
    Run prepare(const std::string& name, const std::string& wav, const std::string& midi) const {
        const std::string work = folder.file("run-" + name);
        fs::create_directories(work);
        Run run{work + "/request.npr", work + "/status.txt", work};
        RequestWriter::basic(wav, midi).set("KeyMin", 48).set("KeyMax", 84).write(run.request);
        return run;
    }
    std::vector<std::string> arguments(const Run& run) const {
        return {run.request, run.status, run.work + "/command.txt"};
    }
};

// Two runs whose MIDI names in one folder share their first 246 bytes (the
// start a partial file keeps of a name too long to keep whole): while one is
// held at its final move, its partial file complete, the other runs from
// start to end. Both files are written, byte for byte what a short name
// gets; no partial file is left, and a file of the user's named like a
// partial file of that start stays.
TEST_F(MidiOutputTest, TwoRunsWhoseLongNamesShareTheirStartBothWriteTheirFiles) {
    const std::string songs = folder.file("songs");
    fs::create_directories(songs);
    const std::string start(246, 'n');
    const std::string users_file = songs + "/." + start + ".~notes1";
    ts::write_text_file(users_file, "the user's notes");
    ts::write_wav(folder.file("one.wav"), {tune({60, 64, 67})});
    ts::write_wav(folder.file("two.wav"), {tune({57, 62, 65, 69})});

    // What short names get.
    const Run ref_one = prepare("ref-one", folder.file("one.wav"), songs + "/one.mid");
    const Run ref_two = prepare("ref-two", folder.file("two.wav"), songs + "/two.mid");
    for (const Run& run : {ref_one, ref_two})
        ASSERT_EQ(report(ts::run_engine_with(arguments(run), run.status, run.work).status_line),
                  "100000.000");
    const std::vector<std::uint8_t> one_bytes = ts::read_file_bytes(songs + "/one.mid");
    const std::vector<std::uint8_t> two_bytes = ts::read_file_bytes(songs + "/two.mid");
    ASSERT_GT(one_bytes.size(), 100u);
    ASSERT_NE(one_bytes, two_bytes);

    const std::string one = songs + "/" + start + "-one.mid";
    const std::string two = songs + "/" + start + "-two.mid";
    ASSERT_EQ(fs::path(one).filename().string().size(), 254u);
    const Run run_one = prepare("one", folder.file("one.wav"), one);
    const Run run_two = prepare("two", folder.file("two.wav"), two);

    // The first run, held at its move until the FIFO's writer closes it.
    const std::string hold = folder.file("hold");
    ASSERT_EQ(mkfifo(hold.c_str(), 0600), 0);
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e)
        env_text.emplace_back(*e);
    env_text.push_back("NOTEWRIGHTER_TEST_HOLD_BEFORE_MOVE=" + hold);
    std::vector<char*> env;
    for (std::string& e : env_text)
        env.push_back(e.data());
    env.push_back(nullptr);
    const std::string program = ts::engine_path();
    std::vector<std::string> args = arguments(run_one);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string err_one = run_one.work + "/engine.err";
    posix_spawn_file_actions_addopen(&actions, 2, err_one.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t first = 0;
    ASSERT_EQ(posix_spawn(&first, program.c_str(), &actions, nullptr, argv.data(), env.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    // A run still held when the test ends is ended with it.
    struct Reaper {
        pid_t pid;
        ~Reaper() {
            if (waitpid(pid, nullptr, WNOHANG) == 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        }
    } reaper{first};

    // The first run is at its move once it has the FIFO open for reading.
    int writer = -1;
    bool ended = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (writer < 0 && !ended && std::chrono::steady_clock::now() < deadline) {
        writer = open(hold.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0) break;
        EXPECT_EQ(errno, ENXIO);
        int status = 0;
        ended = waitpid(first, &status, WNOHANG) == first;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_GE(writer, 0) << "the first run was not held at its move";
    if (writer >= 0) {
        // Its partial file is complete beside the name it will get.
        EXPECT_EQ(hidden_files(songs).size(), 2u);
        const ts::EngineRun second = ts::run_engine_with(arguments(run_two), run_two.status, run_two.work);
        EXPECT_EQ(report(second.status_line), "100000.000") << second.err;
        close(writer);
    }
    if (!ended) {
        EXPECT_EQ(wait_for(first, 120), 0);
    }
    EXPECT_EQ(report(ts::read_text_file(run_one.status)), "100000.000") << ts::read_text_file(err_one);

    EXPECT_TRUE(ts::read_file_bytes(one) == one_bytes) << "the first run's MIDI file";
    EXPECT_TRUE(ts::read_file_bytes(two) == two_bytes) << "the second run's MIDI file";
    EXPECT_EQ(hidden_files(songs), std::vector<std::string>{"." + start + ".~notes1"});
    EXPECT_EQ(ts::read_text_file(users_file), "the user's notes");
}

// The engine run as a plain user (as nobody, from root) on a MIDI file in a
// folder of each kind: a folder the user may write in but not list, and a
// drop folder of another user, take the file; a folder the user may not
// write in refuses it as a file that cannot be created (-3.006), and the
// engine says the system's reason on standard error.
TEST_F(MidiOutputTest, FoldersAPlainUserMayOrMayNotWriteInAreWrittenOrRefusedWithTheReason) {
    const bool root = geteuid() == 0;
    const uid_t user = root ? kNobody : geteuid();
    const gid_t group = root ? kNobody : getegid();
    // The user reaches the test's folder; its runs write their status files there.
    ASSERT_EQ(chmod(folder.path().c_str(), 0755), 0);
    const std::string wav = folder.file("in.wav");
    ts::write_wav(wav, {tune({60, 64, 67})});
    ASSERT_EQ(chmod(wav.c_str(), 0644), 0);

    // Runs the engine as the user, with a read-only file system at `read_only`
    // when one is given; the status line and standard error.
    const auto run_as_user = [&](const Run& run, const std::string& read_only) {
        ts::EngineRun result;
        const std::string program = ts::engine_path();
        std::vector<std::string> args = arguments(run);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        const std::string err_path = run.work + "/engine.err";
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (err < 0) return result;
        const pid_t pid = fork();
        if (pid == 0) {
            if (!read_only.empty() &&
                !nw::testing::MountPrivateTmpfs(read_only.c_str(), "mode=0777,size=64k", true))
                _exit(120);
            if (root && (setgroups(0, nullptr) != 0 || setresgid(group, group, group) != 0 ||
                         setresuid(user, user, user) != 0))
                _exit(121);
            dup2(err, 2);
            execv(program.c_str(), argv.data());
            _exit(122);
        }
        close(err);
        result.exit_code = wait_for(pid, 120);
        result.status_line = ts::read_text_file(run.status);
        result.err = ts::read_text_file(err_path);
        return result;
    };
    const auto own = [&](const std::string& path) { ASSERT_EQ(chown(path.c_str(), user, group), 0); };

    const std::string reference_folder = folder.file("reference");
    fs::create_directories(reference_folder);
    own(reference_folder);
    const Run reference = prepare("reference", wav, reference_folder + "/tune.mid");
    own(reference.work);
    const ts::EngineRun reference_run = run_as_user(reference, "");
    ASSERT_EQ(report(reference_run.status_line), "100000.000") << reference_run.err;
    const std::vector<std::uint8_t> reference_bytes = ts::read_file_bytes(reference_folder + "/tune.mid");
    ASSERT_GT(reference_bytes.size(), 100u);

    // Whether this process may mount a read-only file system for a run.
    bool can_mount = false;
    if (root) {
        const pid_t probe = fork();
        if (probe == 0)
            _exit(nw::testing::MountPrivateTmpfs(reference_folder.c_str(), "size=64k", true) ? 0 : 1);
        can_mount = wait_for(probe, 30) == 0;
    }

    struct Case {
        const char* what;
        mode_t mode;
        bool another_owner; // the folder is root's (only where the test runs as root)
        bool read_only;     // a read-only file system is mounted there
        const char* reason; // "": the file is written
    };
    const Case cases[] = {
        {"a folder the user may write in but not list", 0300, false, false, ""},
        {"a drop folder of another user", 01733, true, false, ""},
        {"a folder the user may not search", 0600, false, false, "Permission denied"},
        {"a folder the user may only read and search", 0555, false, false, "Permission denied"},
        {"a folder the user may only search", 0100, false, false, "Permission denied"},
        {"a folder on a read-only file system", 0777, false, true, "Read-only file system"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if ((c.another_owner && !root) || (c.read_only && !can_mount)) {
            std::printf("[ SKIPPED  ] %s: %s\n", c.what,
                        c.read_only ? "no file system can be mounted here"
                                    : "needs root to make another's folder");
            continue;
        }
        const std::string name = std::string("case-") + std::to_string(&c - cases);
        const std::string target_folder = folder.file(name);
        fs::create_directories(target_folder);
        const std::string midi = target_folder + "/tune.mid";
        const Run run = prepare(name, wav, midi);
        own(run.work);
        if (!c.another_owner) own(target_folder);
        ASSERT_EQ(chmod(target_folder.c_str(), c.mode), 0);
        const ts::EngineRun result = run_as_user(run, c.read_only ? target_folder : "");
        chmod(target_folder.c_str(), 0700); // the test reads it back and removes it
        EXPECT_EQ(result.exit_code, 0);
        if (c.reason[0] == '\0') {
            EXPECT_EQ(report(result.status_line), "100000.000") << result.err;
            EXPECT_EQ(result.err, "");
            EXPECT_TRUE(ts::read_file_bytes(midi) == reference_bytes) << "not the reference MIDI file";
            EXPECT_EQ(hidden_files(target_folder), std::vector<std::string>{});
        } else {
            EXPECT_EQ(report(result.status_line), "-3.006");
            EXPECT_EQ(result.err, "The MIDI file " + midi + " cannot be created: " + c.reason + ".\n");
            if (!c.read_only) {
                EXPECT_TRUE(fs::is_empty(target_folder));
            }
        }
    }
}

} // namespace
} // namespace nw::engine
