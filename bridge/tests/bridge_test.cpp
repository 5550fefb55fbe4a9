// The bridge library as the front end uses it: loaded with dlopen, bound by
// name, driving the scripted fake engine (or, where a test says so, a copy of
// the library with the fake beside it as the engine).
#include "bridge_test_support.h"
#include "nw_bridge.h"
#include "nw_edition.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using nw::bridge::testing::read_file;
using nw::bridge::testing::TempFolder;
using nw::bridge::testing::write_file;

namespace {

// The values of start_status as an engine line: 128 and -1 for no notes yet, 8 for no key
// signature.
const std::string kStartLine =
    "0.000 128 -1 8 0 120.000000 -1.000000 0.000000 0 0 0 64.000000 440.000000 N/C";
// Each field differs from its start value, so a test can tell which of the two a record came from.
// The chord name has 5 characters, the most that chord_name holds beside its terminating zero.
const std::string kRunningLine =
    "42.125 40 84 -2 1 97.500000 3.000000 1.250000 2 3 61 52.000000 441.500000 C#mM7";
// The start values with a progress below 0, which is_end_of_run takes as the end of a run.
const std::string kStopLine =
    "-1.000 128 -1 8 0 120.000000 -1.000000 0.000000 0 0 0 64.000000 440.000000 N/C";
// The progress takes up exactly ten characters; EndsOfRunEndTheRunAndRemoveBothFiles cuts it off
// with substr(10) to put another one in its place.
const std::string kDoneLine =
    "100000.000 40 84 -2 1 97.500000 3.000000 1.250000 2 3 61 52.000000 441.500000 Am";

// The functions of one loaded library. A member stays null when the library or the name was not
// found.
struct Bridge {
    BeginConvertFn begin = nullptr;
    CancelConvertFn cancel = nullptr;
    GetStatusFn status = nullptr;
    SetPatchFn patch = nullptr;
    SetThresholdFn threshold = nullptr;
};

// A missing name is recorded as a failure but does not stop the caller, which gets a null pointer
// back.
template <typename Fn> Fn bind(void* library, const char* name) {
    void* symbol = dlsym(library, name);
    EXPECT_NE(symbol, nullptr) << name;
    return reinterpret_cast<Fn>(symbol);
}

// The handle is not closed, so the library and the one bridge object in it live on from test to
// test. Loading the same path again gives the same bridge with whatever run it has; a copy of the
// file under another path gives a separate one.
Bridge load_bridge(const std::string& path) {
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(library, nullptr) << dlerror();
    if (library == nullptr) return {};
    return {bind<BeginConvertFn>(library, "BeginConvert"), bind<CancelConvertFn>(library, "CancelConvert"),
            bind<GetStatusFn>(library, "GetStatus"), bind<SetPatchFn>(library, "SetPatch"),
            bind<SetThresholdFn>(library, "SetThreshold")};
}

// One start of the fake engine as it recorded it.
struct Start {
    pid_t pid = 0;
    std::vector<std::string> argv;
};

// The record is a row of zero-terminated strings: for each start the number of arguments, the
// process id and then the arguments. With a count of 4 a start takes 6 strings, so the next one
// begins at i + 6. A last string that still lacks its zero is left out, since the fake may be
// writing while this reads.
std::vector<Start> read_starts(const std::string& path) {
    const std::string text = read_file(path);
    std::vector<std::string> fields;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\0', at);
        if (end == std::string::npos) break;
        fields.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    std::vector<Start> starts;
    for (std::size_t i = 0; i + 1 < fields.size();) {
        const std::size_t count = std::stoul(fields[i]);
        Start start;
        start.pid = static_cast<pid_t>(std::stol(fields[i + 1]));
        // The end is capped at the strings present, so a record that breaks off early gives a
        // shorter argv and no read past the vector.
        start.argv.assign(fields.begin() + static_cast<long>(i) + 2,
                          fields.begin() + static_cast<long>(std::min(fields.size(), i + 2 + count)));
        starts.push_back(start);
        i += 2 + count;
    }
    return starts;
}

// An ended process keeps its /proc entry until its exit status is collected, so false means that
// it is both gone and reaped.
bool process_exists(pid_t pid) {
    return fs::exists("/proc/" + std::to_string(pid));
}

// Tests the condition at least once and never again after it came true. That matters for
// conditions that call GetStatus: the poll that returns an end also closes the run, so a further
// poll would give another answer.
template <typename Condition> bool eventually(Condition condition, int seconds = 10) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Each test has its own folder with the fake's script and record and a runtime folder for the
// exchange files, and the environment tells the bridge and the fake where they are. The bridge
// object is shared by the tests of one process, so a test has to begin and end with no run going.
// The usual order is script, begin, wait_for_start or a poll, then commands.
class BridgeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        runtime_ = dir_.path() + "/runtime";
        ASSERT_EQ(mkdir(runtime_.c_str(), 0700), 0);
        setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
        // The bridge reads this variable at each BeginConvert, not when it is loaded, so setting
        // it here works even if an earlier test loaded the library.
        setenv("NOTEWRIGHTER_ENGINE", NW_FAKE_ENGINE_PATH, 1);
        setenv("NW_FAKE_ENGINE_RECORD", record_path().c_str(), 1);
        setenv("NW_FAKE_ENGINE_SCRIPT", (dir_.path() + "/script").c_str(), 1);
        bridge_ = load_bridge(NW_BRIDGE_PATH);
        // Loading and binding only record failures; this stops the test before it calls through a
        // null pointer.
        ASSERT_NE(bridge_.begin, nullptr);
    }

    void TearDown() override {
        // This also runs after a test that stopped at a failed assertion, perhaps with its run
        // still going or without a loaded library.
        finish_run(bridge_);
        // A fake engine that outlived its test is stopped; only our own, by id.
        for (const Start& start : read_starts(record_path()))
            if (read_file("/proc/" + std::to_string(start.pid) + "/cmdline").find(NW_FAKE_ENGINE_PATH) == 0)
                kill(start.pid, SIGKILL);
        for (const char* name :
             {"XDG_RUNTIME_DIR", "NOTEWRIGHTER_ENGINE", "NW_FAKE_ENGINE_RECORD", "NW_FAKE_ENGINE_SCRIPT"})
            unsetenv(name);
    }

    // Ends whatever run a test left going, so the next test finds the bridge idle.
    static void finish_run(const Bridge& bridge) {
        StatusRecord record{};
        // This poll may itself read the end and close the run; the cancel below then finds no run,
        // which does no harm.
        if (bridge.status == nullptr || bridge.status(&record) == NW_BRIDGE_NOT_RUNNING) return;
        bridge.cancel();
        // The poll that sees the end still returns NW_BRIDGE_OK, and only the one after it returns
        // NW_BRIDGE_NOT_RUNNING. An engine that ends without answering the cancel gets there too,
        // through the bridge's own report.
        EXPECT_TRUE(eventually([&] { return bridge.status(&record) == NW_BRIDGE_NOT_RUNNING; }));
    }

    // Replaces the whole script, one step to a line. Call it before begin, so that the fake finds
    // the steps when it starts.
    void script(const std::vector<std::string>& steps) {
        std::string text;
        for (const auto& step : steps)
            text += step + "\n";
        write_file(dir_.path() + "/script", text);
    }
    std::string record_path() const { return dir_.path() + "/record"; }
    // Repeats the folder and the file names that the bridge puts together itself; a change of
    // kStatusName or kCommandName has to be made here too.
    std::string exchange(const char* name) const { return runtime_ + "/notewrighter/" + name; }
    std::string status_file() const { return exchange("~qalstat.txt"); }
    std::string command_file() const { return exchange("~qalcmnd.txt"); }

    // Counts from 1 and returns the start of that number. The record may appear only after begin
    // has returned, hence the wait. On a timeout the result has process id 0 and no arguments.
    Start wait_for_start(std::size_t count = 1) {
        EXPECT_TRUE(eventually([&] { return read_starts(record_path()).size() >= count; }));
        const auto starts = read_starts(record_path());
        return starts.size() >= count ? starts[count - 1] : Start{};
    }

    // Polls GetStatus as the progress window does until it reports an end.
    int poll_until_end(StatusRecord& record, const Bridge& bridge) {
        int result = NW_BRIDGE_NO_STATUS;
        // Result and progress are checked on the same poll, because an end is handed out once and
        // the next poll reports no run.
        const bool ended = eventually([&] {
            result = bridge.status(&record);
            return result == NW_BRIDGE_OK && (record.progress < 0 || record.progress >= 100000);
        });
        EXPECT_TRUE(ended) << "no end reported; last result " << result;
        return result;
    }

    int poll_until_status(StatusRecord& record) {
        int result = NW_BRIDGE_NO_STATUS;
        // Stops at the first complete status, so the record holds that one and is not overwritten
        // by a later poll.
        EXPECT_TRUE(eventually([&] { return (result = bridge_.status(&record)) == NW_BRIDGE_OK; }));
        return result;
    }

    // The request file of a test; the fake engine never reads it.
    std::string request() {
        const std::string path = dir_.path() + "/song.npr";
        write_file(path, "[audio]\n");
        return path;
    }

    TempFolder dir_{"nw-bridge-test"};
    std::string runtime_;
    Bridge bridge_;
};

TEST_F(BridgeTest, OnlyTheFiveFunctionsAreExported) {
    // The single quotes keep a path with blanks together as one argument of the shell.
    const std::string command = "nm -D --defined-only '" + std::string(NW_BRIDGE_PATH) + "'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> names;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        char kind = 0;
        char name[256] = {};
        // "<address> <kind> <name>"; version nodes show as absolute symbols.
        if (std::sscanf(line, "%*s %c %255s", &kind, name) == 2 && kind != 'A') names.insert(name);
    }
    // Without this check a failed nm would look like a library that exports nothing.
    ASSERT_EQ(pclose(pipe), 0);
    // Comparing whole sets catches a missing function as well as an extra symbol that became
    // visible.
    EXPECT_EQ(names, (std::set<std::string>{"BeginConvert", "CancelConvert", "GetStatus", "SetPatch",
                                            "SetThreshold"}));
}

TEST_F(BridgeTest, CallsBeforeAnyStartReportNoRun) {
    StatusRecord record{};
    EXPECT_EQ(bridge_.cancel(), NW_BRIDGE_NOT_RUNNING);
    EXPECT_EQ(bridge_.threshold(), NW_BRIDGE_NOT_RUNNING);
    EXPECT_EQ(bridge_.patch(5), NW_BRIDGE_NOT_RUNNING);
    EXPECT_EQ(bridge_.status(&record), NW_BRIDGE_NOT_RUNNING);
    // write_command checks for a run before it touches any file, so a refused command leaves
    // nothing behind.
    EXPECT_FALSE(fs::exists(command_file()));
}

TEST_F(BridgeTest, EngineGetsTheRequestUnchangedAndTheExchangeFiles) {
    script({"wait-command 1", "status " + kStopLine});
    // Blanks, quotes and shell characters, and longer than the old 260-character limit.
    std::string folder = dir_.path() + "/My \"Songs\" it's $HOME; `x` & more";
    // Grows the path by whole folders, so that the path gets long while each single name stays
    // short.
    while (folder.size() < 300)
        folder += "/a folder with blanks";
    fs::create_directories(folder);
    const std::string path = folder + "/\"take 1\".npr";
    write_file(path, "[audio]\n");

    ASSERT_EQ(bridge_.begin(path.c_str()), NW_BRIDGE_OK);
    const Start start = wait_for_start();
    // One unsplit, unexpanded argument shows that no shell handled the path. The order is program,
    // request, status file, command file.
    EXPECT_EQ(start.argv,
              (std::vector<std::string>{NW_FAKE_ENGINE_PATH, path, status_file(), command_file()}));
    struct stat info {};
    ASSERT_EQ(stat((runtime_ + "/notewrighter").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(BridgeTest, SecondStartWhileRunningIsRefusedAndStartsNothing) {
    script({"wait-command 1", "status " + kStopLine});
    const std::string path = request();
    ASSERT_EQ(bridge_.begin(path.c_str()), NW_BRIDGE_OK);
    wait_for_start();
    EXPECT_EQ(bridge_.begin(path.c_str()), NW_BRIDGE_BUSY);
    // Gives a second fake, if one was started by mistake, time to write its record; checking at
    // once could pass too early.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(read_starts(record_path()).size(), 1u);
}

TEST_F(BridgeTest, CommandsReplaceTheCommandFileWhole) {
    script({"wait-command 1", "status " + kStopLine});
    ASSERT_EQ(bridge_.begin(request().c_str()), NW_BRIDGE_OK);
    // Each command with the exact content it must leave. -32768 is the smallest patch number an
    // int16_t holds.
    const std::pair<std::function<int()>, std::string> steps[] = {
        {[&] { return bridge_.patch(-1); }, "3 -1"},         {[&] { return bridge_.patch(42); }, "3 42"},
        {[&] { return bridge_.patch(-32768); }, "3 -32768"}, {[&] { return bridge_.threshold(); }, "2"},
        {[&] { return bridge_.patch(127); }, "3 127"},
    };
    for (const auto& [command, content] : steps) {
        EXPECT_EQ(command(), NW_BRIDGE_OK) << content;
        // The content must match in full: after "3 -32768" the file has to hold just "2", with no
        // rest of the longer command.
        EXPECT_EQ(read_file(command_file()), content);
    }
    // Nothing but the exchange files is left in the folder.
    for (const auto& entry : fs::directory_iterator(runtime_ + "/notewrighter"))
        EXPECT_EQ(entry.path().filename(), "~qalcmnd.txt");

    // Stop: the engine answers -1.000, which ends the run and removes both files.
    EXPECT_EQ(bridge_.cancel(), NW_BRIDGE_OK);
    StatusRecord record{};
    EXPECT_EQ(poll_until_end(record, bridge_), NW_BRIDGE_OK);
    EXPECT_FLOAT_EQ(record.progress, -1.0f);
    EXPECT_FALSE(fs::exists(status_file()));
    EXPECT_FALSE(fs::exists(command_file()));
    EXPECT_EQ(bridge_.status(&record), NW_BRIDGE_NOT_RUNNING);
    EXPECT_EQ(bridge_.cancel(), NW_BRIDGE_NOT_RUNNING);
}

TEST_F(BridgeTest, CommandThatCannotBeWrittenReportsFive) {
    script({"sleep 300"});
    ASSERT_EQ(bridge_.begin(request().c_str()), NW_BRIDGE_OK);
    // Has to come after begin, which clears this name. The rename in replace_file cannot put a
    // file over a folder, so the write fails.
    ASSERT_TRUE(fs::create_directory(command_file())); // a folder where the command file belongs
    EXPECT_EQ(bridge_.patch(3), NW_BRIDGE_CANNOT_WRITE);
    EXPECT_EQ(bridge_.cancel(), NW_BRIDGE_CANNOT_WRITE);
    // Frees the name so that the cancel in TearDown can write its command again.
    fs::remove(command_file());
}

TEST_F(BridgeTest, EndsOfRunEndTheRunAndRemoveBothFiles) {
    struct Case {
        std::string line;
        float progress;
    };
    // The second line becomes "-5.022 40 84 ...", which is error code 5 with detail 22: -(5 +
    // 22/1000).
    for (const Case& c : {Case{kDoneLine, 100000.0f}, Case{"-5.022" + kDoneLine.substr(10), -5.022f}}) {
        SCOPED_TRACE(c.line);
        // The engine writes its end while a command file is still there.
        script({"status " + kRunningLine, "wait-command 2", "status " + c.line, "sleep 200"});
        ASSERT_EQ(bridge_.begin(request().c_str()), NW_BRIDGE_OK);
        StatusRecord record{};
        ASSERT_EQ(poll_until_status(record), NW_BRIDGE_OK);
        EXPECT_FLOAT_EQ(record.progress, 42.125f);
        // Writes the "2" that the script waits for, so both exchange files exist when the end
        // arrives and end_run has two files to remove.
        ASSERT_EQ(bridge_.threshold(), NW_BRIDGE_OK);
        ASSERT_EQ(poll_until_end(record, bridge_), NW_BRIDGE_OK);
        EXPECT_FLOAT_EQ(record.progress, c.progress);
        // These values come from the end line itself: a reported end fills the whole record, not
        // just the progress.
        EXPECT_EQ(record.highest_note, 84);
        EXPECT_FLOAT_EQ(record.reference_pitch, 441.5f);
        EXPECT_STREQ(record.chord_name, "Am");
        EXPECT_FALSE(fs::exists(status_file()));
        EXPECT_FALSE(fs::exists(command_file()));
        EXPECT_EQ(bridge_.status(&record), NW_BRIDGE_NOT_RUNNING);
    }
}

TEST_F(BridgeTest, MissingOrIncompleteStatusReportsFour) {
    // Cutting at the last blank drops the chord name and leaves thirteen readable numbers, one
    // field short of a complete status.
    script({"wait-command 2", "status " + kStartLine.substr(0, kStartLine.rfind(' ')), "wait-command 1",
            "status " + kStopLine});
    ASSERT_EQ(bridge_.begin(request().c_str()), NW_BRIDGE_OK);
    StatusRecord record{};
    EXPECT_EQ(bridge_.status(&record), NW_BRIDGE_NO_STATUS); // nothing written yet

    ASSERT_EQ(bridge_.threshold(), NW_BRIDGE_OK);
    ASSERT_TRUE(eventually([&] { return fs::exists(status_file()); }));
    // A known byte pattern shows afterwards which fields were written and which were left alone.
    std::memset(&record, 0x5a, sizeof record);
    EXPECT_EQ(bridge_.status(&record), NW_BRIDGE_NO_STATUS);
    EXPECT_FLOAT_EQ(record.reference_pitch, 440.0f); // the thirteen fields were written
    // The chord name is read last, and with no characters left the reader returns before it
    // touches the field.
    EXPECT_EQ(record.chord_name[0], 0x5a);
    EXPECT_EQ(bridge_.status(&record), NW_BRIDGE_NO_STATUS); // still running: the caller polls on
}

TEST_F(BridgeTest, FilesLeftFromAnEarlierRunAreRemovedBeforeTheStart) {
    fs::create_directories(runtime_ + "/notewrighter");
    // Read by the new run, this line would end it at the first poll, and the command below would
    // stop the new fake at once.
    write_file(status_file(), kDoneLine);
    write_file(command_file(), "1");
    script({"wait-command 1", "status " + kStopLine});
    ASSERT_EQ(bridge_.begin(request().c_str()), NW_BRIDGE_OK);
    wait_for_start();
    // Time for the fake to act on an old command, had one been left for it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    StatusRecord record{};
    // Neither the old end nor the old stop reached this run.
    EXPECT_EQ(bridge_.status(&record), NW_BRIDGE_NO_STATUS);
    EXPECT_FALSE(fs::exists(command_file()));
}

TEST_F(BridgeTest, AStaleFolderOrPipeAtTheExchangeNamesIsClearedBeforeTheStart) {
    // A folder with content needs remove_all; a plain unlink would fail on it.
    for (const std::string& path : {status_file(), command_file()}) {
        fs::create_directories(path + "/inside");
        write_file(path + "/inside/file", "left over");
    }
    script({"wait-command 1", "status " + kStopLine});
    ASSERT_EQ(bridge_.begin(request().c_str()), NW_BRIDGE_OK);
    wait_for_start();
    EXPECT_FALSE(fs::exists(status_file()));
    EXPECT_FALSE(fs::exists(command_file()));
    // Without this the next begin would return NW_BRIDGE_BUSY. It also removes the status file, so
    // that mkfifo finds the name free.
    finish_run(bridge_);

    ASSERT_EQ(mkfifo(status_file().c_str(), 0600), 0);
    script({"wait-command 1", "status " + kStopLine});
    ASSERT_EQ(bridge_.begin(request().c_str()), NW_BRIDGE_OK);
    // symlink_status looks at the name itself without following a link. The fake writes no status
    // before its command comes, so nothing may stand here yet.
    EXPECT_FALSE(fs::exists(fs::symlink_status(status_file())));
}

TEST_F(BridgeTest, APipeOrALinkAtTheStatusNameIsNoStatusAndNeverBlocks) {
    script({"wait-command 1", "status " + kStopLine});
    ASSERT_EQ(bridge_.begin(request().c_str()), NW_BRIDGE_OK);
    wait_for_start();
    ASSERT_EQ(mkfifo(status_file().c_str(), 0600), 0);
    // Polls on a second thread, so that a GetStatus that blocks at the pipe shows up as a timeout
    // and does not hang the test.
    auto poll = std::async(std::launch::async, [&] {
        StatusRecord record{};
        return bridge_.status(&record);
    });
    if (poll.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        // Let the blocked read go before the test fails.
        const int writer = open(status_file().c_str(), O_WRONLY | O_NONBLOCK);
        // A writer that opens and closes the pipe lets a waiting reader go on to the end of the
        // file, so poll.get() below can return.
        if (writer >= 0) close(writer);
        ADD_FAILURE() << "GetStatus waited at a pipe";
    }
    // The pipe opens at once because of O_NONBLOCK, and the check for a regular file then turns it
    // down.
    EXPECT_EQ(poll.get(), NW_BRIDGE_NO_STATUS);

    // A link to a file that holds an end is not followed.
    ASSERT_EQ(unlink(status_file().c_str()), 0);
    const std::string elsewhere = dir_.path() + "/elsewhere.txt";
    write_file(elsewhere, kDoneLine);
    fs::create_symlink(elsewhere, status_file());
    StatusRecord record{};
    // Had the link been followed, this poll would have returned NW_BRIDGE_OK with progress 100000
    // and ended the run.
    EXPECT_EQ(bridge_.status(&record), NW_BRIDGE_NO_STATUS);
}

TEST_F(BridgeTest, EngineThatDiesEndsTheRunWithItsOwnReport) {
    script({"status " + kRunningLine, "sleep 100", "signal 9"});
    ASSERT_EQ(bridge_.begin(request().c_str()), NW_BRIDGE_OK);
    const Start start = wait_for_start();
    StatusRecord record{};
    ASSERT_EQ(poll_until_end(record, bridge_), NW_BRIDGE_OK);
    // Signal 9 gives -(12 + 9/1000) = -12.009.
    EXPECT_FLOAT_EQ(record.progress, -(NW_BRIDGE_ENGINE_STOPPED + SIGKILL / 1000.0f));
    // The rest of the record is the engine's last word.
    EXPECT_FLOAT_EQ(record.tempo, 97.5f);
    EXPECT_STREQ(record.chord_name, "C#mM7");
    EXPECT_FALSE(fs::exists(status_file()));
    EXPECT_EQ(bridge_.status(&record), NW_BRIDGE_NOT_RUNNING);
    EXPECT_FALSE(process_exists(start.pid)) << "the engine was left as a zombie";

    // The bridge is idle again: a new run starts.
    script({"wait-command 1", "status " + kStopLine});
    EXPECT_EQ(bridge_.begin(request().c_str()), NW_BRIDGE_OK);
}

TEST_F(BridgeTest, EngineThatCouldNotWriteItsStatusSaysSoThroughItsExitStatus) {
    script({"status " + kRunningLine, "exit " + std::to_string(NW_ENGINE_EXIT_UNREPORTED)});
    ASSERT_EQ(bridge_.begin(request().c_str()), NW_BRIDGE_OK);
    StatusRecord record{};
    ASSERT_EQ(poll_until_end(record, bridge_), NW_BRIDGE_OK);
    // The exit status 3 becomes detail 100, so the progress is -(12 + 100/1000) = -12.1.
    EXPECT_FLOAT_EQ(record.progress, -(NW_BRIDGE_ENGINE_STOPPED + NW_BRIDGE_STATUS_UNWRITTEN / 1000.0f));
}

TEST_F(BridgeTest, EngineThatEndsWithoutAWordGetsTheStartValues) {
    // The first script writes no status at all, the second only three of the fourteen fields.
    for (const std::vector<std::string>& steps :
         {std::vector<std::string>{}, std::vector<std::string>{"status 12.5 40 84"}}) {
        script(steps);
        ASSERT_EQ(bridge_.begin(request().c_str()), NW_BRIDGE_OK);
        StatusRecord record{};
        ASSERT_EQ(poll_until_end(record, bridge_), NW_BRIDGE_OK);
        EXPECT_FLOAT_EQ(record.progress, -static_cast<float>(NW_BRIDGE_ENGINE_STOPPED));
        // In the second round the broken line has already put 40 into this field. GetStatus then
        // copies last_status_ over the record, which begin_convert had set to the start values, so
        // 128 is back.
        EXPECT_EQ(record.lowest_note, 128);
        EXPECT_FLOAT_EQ(record.tempo, 120.0f);
        EXPECT_STREQ(record.chord_name, "N/C");
        EXPECT_EQ(bridge_.status(&record), NW_BRIDGE_NOT_RUNNING);
    }
}

TEST_F(BridgeTest, EndNobodyReadDoesNotBlockTheNextStart) {
    // The live window stops the engine and closes without polling again.
    script({"wait-command 1", "status " + kStopLine});
    ASSERT_EQ(bridge_.begin(request().c_str()), NW_BRIDGE_OK);
    const Start first = wait_for_start();
    ASSERT_EQ(bridge_.cancel(), NW_BRIDGE_OK);
    // Watches the process and does not poll: a GetStatus here would read the end and close the
    // run, and the case under test would be gone.
    ASSERT_TRUE(eventually([&] { return !process_exists(first.pid); }));
    script({"wait-command 1", "status " + kStopLine});
    // The bridge still counts the first run as going; begin_convert sees that its engine has ended
    // and closes that run before it starts the new one.
    EXPECT_EQ(bridge_.begin(request().c_str()), NW_BRIDGE_OK);
    const Start second = wait_for_start(2);
    EXPECT_NE(second.pid, first.pid);
}

TEST_F(BridgeTest, StartThatCannotHappenReportsThreeAndLeavesTheBridgeIdle) {
    const std::string not_a_program = dir_.path() + "/engine.txt";
    write_file(not_a_program, "text");
    const std::string request_path = request();
    // fits_in_a_path wants fewer than PATH_MAX characters, leaving room for the terminating zero,
    // so this is the shortest length that it refuses.
    const std::string overlong(PATH_MAX, 'x');
    struct Case {
        const char* name;
        std::string engine;
        std::string runtime;
        const char* request;
    };
    const Case cases[] = {
        {"missing engine", dir_.path() + "/no-engine", runtime_, request_path.c_str()},
        {"engine not executable", not_a_program, runtime_, request_path.c_str()},
        {"request path too long to pass", NW_FAKE_ENGINE_PATH, runtime_, overlong.c_str()},
        {"no request", NW_FAKE_ENGINE_PATH, runtime_, nullptr},
        {"temporary folder refused", NW_FAKE_ENGINE_PATH, dir_.path() + "/missing", request_path.c_str()},
    };
    for (const Case& c : cases) {
        setenv("NOTEWRIGHTER_ENGINE", c.engine.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", c.runtime.c_str(), 1);
        EXPECT_EQ(bridge_.begin(c.request), NW_BRIDGE_CANNOT_START) << c.name;
        // begin_convert marks the bridge busy only after the engine has started, so a failed start
        // leaves no run to command.
        EXPECT_EQ(bridge_.patch(1), NW_BRIDGE_NOT_RUNNING) << c.name;
    }
    EXPECT_TRUE(read_starts(record_path()).empty());
}

TEST_F(BridgeTest, StatusIsReadTheSameUnderACommaLocale) {
    script({"status " + kRunningLine, "wait-command 1", "status " + kStopLine});
    // Under a comma locale a conversion that obeys the locale would stop at the point and read
    // 42.125 as 42.
    ASSERT_TRUE(nw::bridge::testing::use_comma_locale(dir_.path())) << "the comma locale did not take effect";
    ASSERT_EQ(bridge_.begin(request().c_str()), NW_BRIDGE_OK);
    StatusRecord record{};
    const int result = poll_until_status(record);
    const int patch = bridge_.patch(-7);
    const std::string command = read_file(command_file());
    // The results are collected first and checked after the C locale is back, so a failed check
    // below cannot leave the comma locale to the next test.
    nw::bridge::testing::use_c_locale();
    ASSERT_EQ(result, NW_BRIDGE_OK);
    EXPECT_FLOAT_EQ(record.progress, 42.125f);
    EXPECT_FLOAT_EQ(record.tempo, 97.5f);
    EXPECT_FLOAT_EQ(record.first_beat_time, 1.25f);
    EXPECT_FLOAT_EQ(record.fine_pitch, 52.0f);
    EXPECT_FLOAT_EQ(record.reference_pitch, 441.5f);
    EXPECT_EQ(patch, NW_BRIDGE_OK);
    EXPECT_EQ(command, "3 -7");
}

TEST_F(BridgeTest, EngineIsFoundBesideTheLibrary) {
    // A copy of the library with the fake engine under the engine's name beside it.
    const std::string folder = dir_.path() + "/install";
    fs::create_directories(folder);
    fs::copy_file(NW_BRIDGE_PATH, folder + "/" NW_BRIDGE_FILE);
    // copy_file copies the permissions too, so the fake can still be executed under its new name.
    fs::copy_file(NW_FAKE_ENGINE_PATH, folder + "/" NW_ENGINE_NAME);
    script({"wait-command 1", "status " + kStopLine});
    // Null stands for an unset variable and "" for an empty one; engine_program treats both as no
    // choice and looks beside the library.
    for (const char* engine_setting : {static_cast<const char*>(nullptr), ""}) {
        if (engine_setting == nullptr)
            unsetenv("NOTEWRIGHTER_ENGINE");
        else
            setenv("NOTEWRIGHTER_ENGINE", engine_setting, 1);
        // The second round gets the same loaded copy as the first, so the first run has to be over
        // by then.
        const Bridge copy = load_bridge(folder + "/" NW_BRIDGE_FILE);
        ASSERT_NE(copy.begin, nullptr);
        // Both rounds append to one record file, so the new start is the one after those already
        // counted.
        const std::size_t before = read_starts(record_path()).size();
        ASSERT_EQ(copy.begin(request().c_str()), NW_BRIDGE_OK);
        const Start start = wait_for_start(before + 1);
        ASSERT_FALSE(start.argv.empty());
        EXPECT_EQ(start.argv[0], folder + "/" NW_ENGINE_NAME);
        // TearDown ends only the run of bridge_; the copy has its own state and must be finished
        // here.
        finish_run(copy);
        // The original library is a separate instance and has no run.
        StatusRecord record{};
        EXPECT_EQ(bridge_.status(&record), NW_BRIDGE_NOT_RUNNING);
    }
}

} // namespace
