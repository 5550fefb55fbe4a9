/*
 * Starts real programs through start_detached and checks them from outside, through /proc, signals
 * and the wait status. A test that has started one polls its handle until the program has ended
 * and only then reads the status. The fixture gives each test a temporary directory of its own.
 * The /proc reads tie these tests to Linux.
 */
#include "nw_process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using nw::platform::DetachedProcess;
using nw::platform::start_detached;

namespace {

// The handle is polled because the thread that reaps the child is detached and cannot be joined. A
// program that hangs gives false after ten seconds, which fails the calling test instead of
// blocking the run.
bool wait_until_ended(const DetachedProcess& process) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (process.running()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A file that cannot be opened reads as an empty string, which proc_state and the command-line
// loop rely on.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The process table entry of `pid`, or "" once it has gone (reaped).
std::string proc_state(pid_t pid) {
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    // The program name stands in parentheses and may itself hold a ')', so the last one counts. In
    // "12 (sh) S 1" it is at index 6 and the state letter at index 8.
    const auto paren = stat.rfind(')');
    return paren == std::string::npos ? std::string() : stat.substr(paren + 2, 1);
}

class ProcessTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "nw-process-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    std::string dir_;
};

TEST_F(ProcessTest, ArgumentsArriveUnchangedAndStreamsAreNull) {
    const std::vector<std::string> tricky = {"a b", "\"quoted\"", "it's", "$HOME;`ls`|*", "", "line\nbreak"};
    // The shell takes "sh" as $0 and the rest as parameters its script never uses. The ':' leaves
    // it work after sleep, so it does not replace itself with sleep and its command line stays
    // readable.
    std::vector<std::string> args = {"-c", "sleep 10; :", "sh"};
    args.insert(args.end(), tricky.begin(), tricky.end());
    const auto started = start_detached("/bin/sh", args);
    ASSERT_TRUE(started.ok()) << started.error;
    const DetachedProcess& process = started.process;
    EXPECT_TRUE(process.running());
    const std::string proc = "/proc/" + std::to_string(process.pid());

    std::string expected = "/bin/sh";
    expected.push_back('\0');
    // /proc ends each argument with a zero byte, so the empty argument shows as two zero bytes in
    // a row.
    for (const auto& arg : args) {
        expected += arg;
        expected.push_back('\0');
    }
    // The new program's argument area is filled just after posix_spawn returns.
    std::string cmdline;
    for (int tries = 0; tries < 1000 && cmdline.empty(); ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        cmdline = read_file(proc + "/cmdline");
    }
    EXPECT_EQ(cmdline, expected);

    for (const char* fd : {"0", "1", "2"})
        EXPECT_EQ(fs::read_symlink(proc + "/fd/" + fd), "/dev/null") << fd;
    // Nothing of the parent leaks in: the test's own files stay closed.
    std::ofstream held(dir_ + "/held");
    // The program's loader holds a library open for a moment while it starts, so
    // look until only the three streams remain; an inherited file never goes away.
    std::vector<std::string> fds;
    for (int tries = 0; tries < 5000; ++tries) {
        fds.clear();
        for (const auto& entry : fs::directory_iterator(proc + "/fd"))
            fds.push_back(entry.path().filename());
        if (fds.size() == 3u) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(fds.size(), 3u);

    // The program leads a session of its own, so a terminal's Ctrl-C does not reach it.
    EXPECT_EQ(getsid(process.pid()), process.pid());

    // A session leader also leads a process group with its own id, so the negative id kills the
    // shell and its sleep together.
    ASSERT_EQ(kill(-process.pid(), SIGKILL), 0);
    ASSERT_TRUE(wait_until_ended(process));
    // reap stores the status before it sets ended, so a status it obtained is there once running()
    // has turned false.
    ASSERT_TRUE(process.wait_status().has_value());
    EXPECT_TRUE(WIFSIGNALED(*process.wait_status()));
    EXPECT_EQ(WTERMSIG(*process.wait_status()), SIGKILL);
}

TEST_F(ProcessTest, EndedProgramIsReapedWithItsExitStatus) {
    const auto started = start_detached("/bin/sh", {"-c", "exit 3"});
    ASSERT_TRUE(started.ok()) << started.error;
    ASSERT_TRUE(wait_until_ended(started.process));
    ASSERT_TRUE(started.process.wait_status().has_value());
    EXPECT_TRUE(WIFEXITED(*started.process.wait_status()));
    EXPECT_EQ(WEXITSTATUS(*started.process.wait_status()), 3);
    EXPECT_EQ(proc_state(started.process.pid()), "") << "a zombie was left behind";
}

TEST_F(ProcessTest, ProgramThatCannotRunIsRefused) {
    const std::string not_executable = dir_ + "/data.txt";
    std::ofstream(not_executable) << "not a program";
    struct Case {
        std::string program;
        int error;
    };
    for (const Case& c : {Case{dir_ + "/missing", ENOENT}, Case{not_executable, EACCES}, Case{"", ENOENT},
                          Case{"sh", ENOENT}}) { // a bare name is not looked up on PATH
        // An empty name is refused before anything is spawned, the others by posix_spawn; either
        // way the result carries no watch.
        const auto started = start_detached(c.program, {});
        EXPECT_FALSE(started.ok()) << c.program;
        EXPECT_EQ(started.error, c.error) << c.program;
        EXPECT_FALSE(started.process.valid());
        EXPECT_FALSE(started.process.running());
    }
}

TEST_F(ProcessTest, EmptyHandleIsNotRunning) {
    const DetachedProcess none;
    EXPECT_FALSE(none.valid());
    EXPECT_FALSE(none.running());
    EXPECT_EQ(none.pid(), -1);
    EXPECT_FALSE(none.wait_status().has_value());
}

} // namespace
