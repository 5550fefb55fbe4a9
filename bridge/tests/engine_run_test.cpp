// A whole conversion through the bridge library and the real engine beside it,
// as the progress window runs one.
#include "engine_runner.h"
#include "midi_reader.h"
#include "nw_bridge.h"
#include "nw_edition.h"
#include "request_writer.h"
#include "wav_writer.h"

#include <chrono>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

namespace fs = std::filesystem;
using namespace nw::testsupport;

namespace {

TEST(EngineRun, ConvertsAGeneratedRecordingToAMidiFile) {
    const char* bin_dir = std::getenv("NW_BIN_DIR");
    ASSERT_NE(bin_dir, nullptr) << "NW_BIN_DIR names the folder of the built programs";
    TempFolder folder;
    const std::string runtime = folder.path() + "/runtime";
    ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
    // A private runtime folder keeps this run apart from any other on the machine, and lets the
    // end of the test look for leftover status and command files there. It is set before the
    // library is loaded and started.
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    unsetenv("NOTEWRIGHTER_ENGINE"); // the engine beside the library, as installed

    const std::string wav = folder.path() + "/melody.wav";
    const std::string midi = folder.path() + "/melody.mid";
    const std::string request = folder.path() + "/~temp.npr";
    Signal melody;
    for (int note : {60, 64, 67, 72})
        melody = concat(melody, plucked_note(note_frequency(note), 0.5, 22050, 0.6));
    // The rate given here has to match the 22050 used to synthesise the notes, or the pitches in
    // the file would shift.
    write_wav(wav, {melody}, {22050, 16});
    RequestWriter::basic(wav, midi).write(request);

    // RTLD_NOW resolves every undefined function at load time, so a missing one fails here and not
    // in the middle of the run.
    void* library = dlopen((std::string(bin_dir) + "/" NW_BRIDGE_FILE).c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    const auto begin = reinterpret_cast<BeginConvertFn>(dlsym(library, "BeginConvert"));
    const auto get_status = reinterpret_cast<GetStatusFn>(dlsym(library, "GetStatus"));
    ASSERT_NE(begin, nullptr);
    ASSERT_NE(get_status, nullptr);

    ASSERT_EQ(begin(request.c_str()), NW_BRIDGE_OK);
    StatusRecord record{};
    bool ended = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!ended && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(56));
        // Progress counts only when the call succeeded; any other result means another poll. A
        // negative value also ends the loop, so a failed run stops early and is told from a
        // finished one by the exact check for 100000 below.
        ended = get_status(&record) == NW_BRIDGE_OK && (record.progress < 0 || record.progress >= 100000);
    }
    ASSERT_TRUE(ended) << "the engine reported no end within a minute";
    ASSERT_FLOAT_EQ(record.progress, 100000.0f) << "the engine reported an error";
    // The poll that delivered the end also closed the run, so one more call finds nothing running
    // and both exchange files are gone.
    EXPECT_EQ(get_status(&record), NW_BRIDGE_NOT_RUNNING);
    EXPECT_FALSE(fs::exists(runtime + "/notewrighter/~qalstat.txt"));
    EXPECT_FALSE(fs::exists(runtime + "/notewrighter/~qalcmnd.txt"));

    const MidiParse parsed = read_midi_file(midi);
    ASSERT_TRUE(parsed.ok) << parsed.error;
    EXPECT_FALSE(parsed.file.tracks.empty());
    unsetenv("XDG_RUNTIME_DIR");
}

} // namespace
