/*
 * Tests of the MIDI output layer through its public calls, judged in two ways: by reading back
 * what the recording fake wrote, and by measuring the samples the synthesizer renders offline. The
 * synthesizer, its loaded soundfont and the environment belong to the process, so they carry over
 * between tests run in one process. Tests that need sound therefore choose offline output and a
 * soundfont before they open device 0. The case that could block runs in a child process.
 */
#include "input/tests/exit_of_child.h"
#include "midiout/midiout.h"
#include "midiout/recording.h"
#include "midiout/synth.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

namespace fs = std::filesystem;
using namespace nw::midiout;

namespace {

// Tests that play or load a soundfont need this file to be installed.
constexpr const char* kSmallSoundfont = "/usr/share/sounds/sf2/TimGM6mb.sf2";

// Gives each test an empty folder of its own and starts it with no fake selected by the
// environment. The synthesizer's variables are not reset here; tests that set
// NOTEWRIGHTER_SOUNDFONT unset it themselves.
class MidiOutTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "nw-midiout-XXXXXX").string();
        // mkdtemp replaces the six X characters in place, so pattern holds the real folder name
        // afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        for (const char* name : {"NOTEWRIGHTER_FAKE_MIDI_OUT", "NOTEWRIGHTER_FAKE_MIDI_OUT_DEVICES",
                                 "NOTEWRIGHTER_FAKE_MIDI_OUT_FAIL"})
            unsetenv(name);
    }
    void TearDown() override {
        // The override is process-wide and would otherwise send the next test's output to a file
        // in a deleted folder.
        use_recording_fake("");
        fs::remove_all(dir_);
    }
    std::string record_path() const { return (dir_ / "midi.log").string(); }

    fs::path dir_;
};

// Takes ints so that values such as 0x90 can be listed without casts, and returns the type of
// RecordedCall::bytes for direct comparison.
std::vector<std::uint8_t> bytes(std::initializer_list<int> values) {
    std::vector<std::uint8_t> out;
    for (int v : values)
        out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

} // namespace

// Selects the fake through the environment, sends packed messages and checks the bytes that reach
// the device. The lowest byte comes first: 0x00643C90 is recorded as 90 3c 64.
TEST_F(MidiOutTest, RecordingFakeKeepsEveryCallInOrder) {
    setenv("NOTEWRIGHTER_FAKE_MIDI_OUT", record_path().c_str(), 1);
    {
        Output out;
        ASSERT_EQ(out.open(default_device), ok);
        EXPECT_EQ(out.send(0x00643C90), ok); // note-on 60 velocity 100, channel 1
        EXPECT_EQ(out.send(0x000005C9), ok); // program change: one data byte only
        // The status is B0. Its first data byte FF is expected as 7F, the second is 00, and the
        // top byte 7F is no part of the message.
        EXPECT_EQ(out.send(0x7F00FFB0), ok); // stray high bits never reach the device
        EXPECT_EQ(out.reset(), ok);
        EXPECT_EQ(out.close(), ok);
        EXPECT_EQ(out.close(), ok); // a second close is harmless and records nothing
    }
    const auto calls = read_recording(record_path());
    // One open, three messages, one reset and one close; a line from the second close would make
    // seven.
    ASSERT_EQ(calls.size(), 6u);
    EXPECT_EQ(calls[0].kind, "open");
    EXPECT_EQ(calls[0].device, 0);
    EXPECT_EQ(calls[1].bytes, bytes({0x90, 0x3C, 0x64}));
    EXPECT_EQ(calls[2].bytes, bytes({0xC9, 0x05}));
    EXPECT_EQ(calls[3].bytes, bytes({0xB0, 0x7F, 0x00}));
    EXPECT_EQ(calls[4].kind, "reset");
    EXPECT_EQ(calls[5].kind, "close");
    for (std::size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].pid, static_cast<long>(getpid()));
        if (i > 0) {
            // Equal times are allowed, as two calls can fall within the same recorded microsecond.
            EXPECT_GE(calls[i].seconds, calls[i - 1].seconds);
        }
    }
}

// Here the fake is selected by the override, which leaves the device count and failure code to the
// environment. Both are read at each call, so they can be changed midway.
TEST_F(MidiOutTest, FakeDevicesAreNumberedAndRefuseWhatIsAsked) {
    use_recording_fake(record_path());
    setenv("NOTEWRIGHTER_FAKE_MIDI_OUT_DEVICES", "3", 1);
    EXPECT_EQ(device_count(), 3);
    EXPECT_EQ(device_names().size(), 3u);
    EXPECT_EQ(device_name(-1), device_name(0));
    EXPECT_FALSE(device_name(2).empty());
    EXPECT_TRUE(device_name(3).empty());

    Output out;
    // Three devices are numbered 0 to 2, so 3 is the first number out of range.
    EXPECT_EQ(out.open(3), bad_device_id);
    EXPECT_FALSE(out.is_open());
    EXPECT_FALSE(out.last_error().empty());
    EXPECT_EQ(out.open(2), ok);
    out.close();

    // 4 is the value of allocated, which the fake hands back as the result of open.
    setenv("NOTEWRIGHTER_FAKE_MIDI_OUT_FAIL", "4", 1);
    EXPECT_EQ(out.open(0), allocated);
    EXPECT_FALSE(out.is_open());
}

// Sending and resetting need an open device, while closing without one succeeds.
TEST_F(MidiOutTest, ClosedOutputRefusesMessagesWithTheHandleCode) {
    Output out;
    EXPECT_EQ(out.send(0x00403C90), invalid_handle);
    EXPECT_EQ(out.reset(), invalid_handle);
    EXPECT_EQ(out.close(), ok);
}

TEST_F(MidiOutTest, RunningStatusByteAloneIsRefused) {
    use_recording_fake(record_path());
    Output out;
    ASSERT_EQ(out.open(0), ok);
    // The low byte 3C is below 80 hex, so it is a data byte and the message has no status.
    EXPECT_EQ(out.send(0x0000403C), invalid_parameter);
}

// Covers channel messages, where only program change (C0) and channel pressure (D0) have one data
// byte, then system messages, whose length depends on the full status byte. 3C is no status and
// counts as 0.
TEST_F(MidiOutTest, MessageLengthFollowsTheStatusByte) {
    const struct {
        int status;
        int length;
    } cases[] = {{0x80, 2}, {0x9F, 2}, {0xA3, 2}, {0xB0, 2}, {0xC9, 1}, {0xD1, 1}, {0xE0, 2},
                 {0xF1, 1}, {0xF2, 2}, {0xF3, 1}, {0xF8, 0}, {0xFF, 0}, {0x3C, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(data_length(static_cast<std::uint8_t>(c.status)), c.length) << std::hex << c.status;
}

// With the fake variables cleared, this looks at the machine's real device list. It holds with no
// sequencer ports present, since only the synthesizer is required.
TEST_F(MidiOutTest, RealDevicesStartWithTheSynthesizer) {
    EXPECT_GE(device_count(), 1);
    EXPECT_FALSE(device_name(synthesizer_device).empty());
    EXPECT_EQ(device_name(default_device), device_name(synthesizer_device));
    Output out;
    // Five past the count leaves room for a port that appears between the two calls.
    EXPECT_EQ(out.open(device_count() + 5), bad_device_id);
    // -1 is the only negative number with a meaning.
    EXPECT_EQ(out.open(-2), bad_device_id);
}

namespace {

// Renders the next frames and returns the largest absolute sample of both channels. Each call
// moves the synthesizer forward in time, so calls that drop the result serve to let time pass:
// 4410 frames are a tenth of a second at 44100 Hz.
float render_peak(int frames) {
    std::vector<float> left(static_cast<std::size_t>(frames)), right(left.size());
    EXPECT_TRUE(render_synth(left.data(), right.data(), frames));
    float peak = 0;
    for (std::size_t i = 0; i < left.size(); ++i)
        peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
    return peak;
}

} // namespace

TEST_F(MidiOutTest, SynthesizerSoundsANoteOfflineAndResetSilencesIt) {
    // The audio driver is chosen when the synthesizer is first created, so this has to come before
    // the first open of device 0 in the process.
    setenv("NOTEWRIGHTER_SYNTH_OUTPUT", "offline", 1);
    set_soundfont(kSmallSoundfont);
    Output out;
    ASSERT_EQ(out.open(synthesizer_device), ok) << out.last_error();
    ASSERT_TRUE(synth_renders_offline());
    // Silence before the note shows that the later peak comes from the note itself.
    EXPECT_LT(render_peak(4410), 1e-4f);

    ASSERT_EQ(out.send(0x00000090 | (60 << 8) | (110 << 16)), ok);
    EXPECT_GT(render_peak(4410), 1e-2f);

    ASSERT_EQ(out.reset(), ok);
    render_peak(22050); // what rings on is the room's reverberation, gone within half a second
    EXPECT_LT(render_peak(4410), 1e-4f);
}

// A key released under a held pedal keeps sounding, so a reset that only released keys would leave
// it ringing. The test checks that the note does ring on, then that reset ends it and lifts the
// pedal.
TEST_F(MidiOutTest, SustainedNoteIsSilencedByReset) {
    setenv("NOTEWRIGHTER_SYNTH_OUTPUT", "offline", 1);
    set_soundfont(kSmallSoundfont);
    Output out;
    ASSERT_EQ(out.open(default_device), ok) << out.last_error();
    out.send(0x007F40B0); // sustain pedal down
    out.send(0x00643C90);
    out.send(0x00003C80); // released key, held by the pedal
    // Passes over the first tenth of a second, so that the next measurement shows the note lasting
    // after its key was released.
    render_peak(4410);
    EXPECT_GT(render_peak(4410), 1e-3f);
    out.reset();
    render_peak(22050);
    EXPECT_LT(render_peak(4410), 1e-4f);
    // The pedal is up after the reset: a new note ends with its key.
    out.send(0x00643C90);
    out.send(0x00003C80);
    // A full second lets the released note and its reverberation fade; with the pedal still down
    // the note would go on.
    render_peak(44100);
    EXPECT_LT(render_peak(4410), 1e-3f);
}

TEST_F(MidiOutTest, ChosenSoundfontThatCannotBeLoadedGivesWayToTheDefaultOnce) {
    setenv("NOTEWRIGHTER_SYNTH_OUTPUT", "offline", 1);
    setenv("NOTEWRIGHTER_SOUNDFONT", kSmallSoundfont, 1); // the default of this test
    const std::string text = (dir_ / "notes.sf2").string();
    { std::ofstream(text) << "not a soundfont\n"; }
    const std::string empty = (dir_ / "empty.sf3").string();
    { std::ofstream{empty}; }
    // Four ways to fail: no such file, a file with the wrong content, an empty file, and a folder.
    for (const std::string& chosen : {(dir_ / "missing.sf2").string(), text, empty, dir_.string()}) {
        SCOPED_TRACE(chosen);
        set_soundfont(chosen);
        // The choice itself is kept and reported, even though another soundfont will be loaded in
        // its place.
        EXPECT_EQ(soundfont(), chosen);
        Output out;
        ASSERT_EQ(out.open(synthesizer_device), ok) << out.last_error();
        // The failed attempt unloaded the previous soundfont first, so the default has been loaded
        // afresh here.
        EXPECT_EQ(loaded_soundfont(), kSmallSoundfont);
        const std::string notice = take_soundfont_notice();
        EXPECT_NE(notice.find(chosen), std::string::npos) << notice;
        EXPECT_NE(notice.find(kSmallSoundfont), std::string::npos) << notice;
        // The default still sounds, and a later open neither retries the file nor tells again.
        EXPECT_EQ(out.send(0x00643C90), ok);
        EXPECT_GT(render_peak(4410), 1e-2f);
        out.reset();
        // The path is remembered as failed, so this open goes straight to the default, finds it
        // already loaded and writes no notice.
        ASSERT_EQ(out.open(synthesizer_device), ok);
        EXPECT_EQ(take_soundfont_notice(), "");
        // Choosing the file again tries it again (it may have been mended).
        set_soundfont(chosen);
        // Setting the same path again clears only the remembered failure, which is enough for this
        // open to try the file and write a new notice.
        ASSERT_EQ(out.open(synthesizer_device), ok);
        EXPECT_NE(take_soundfont_notice(), "");
    }
    unsetenv("NOTEWRIGHTER_SOUNDFONT");
}

// A soundfont setting that names a FIFO (or a link to one) is not opened: the
// library's open would wait for a writer forever. It gives way to the default
// with the usual notice, naming the reason. Device 0 opens in a child process,
// where an open that waits ends by the alarm instead of hanging the tests.
TEST_F(MidiOutTest, ChosenSoundfontThatIsNoRegularFileGivesWayWithoutWaiting) {
    const std::string fifo = (dir_ / "pipe.sf2").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string link = (dir_ / "link.sf2").string();
    // Opening a path follows links, so a link to a FIFO would wait just as the FIFO does.
    fs::create_symlink(fifo, link);
    const struct {
        std::string chosen;
        std::string kind;
    } cases[] = {{fifo, "a FIFO"}, {link, "a FIFO"}, {dir_.string(), "a folder"}, {"/dev/null", "a device"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen);
        // The inner text is the reason given by the input layer, with its full stop removed
        // because it stands inside parentheses.
        const std::string expected = "The soundfont " + c.chosen +
                                     " cannot be loaded (it is not a regular file (" + c.kind +
                                     ")); the built-in synthesizer uses " + kSmallSoundfont + " instead.";
        // 0: the default loaded with the notice; 1: no device; 2: another soundfont; 3: another notice.
        const int result = nw::testing::exit_of_child([&] {
            setenv("NOTEWRIGHTER_SYNTH_OUTPUT", "offline", 1);
            setenv("NOTEWRIGHTER_SOUNDFONT", kSmallSoundfont, 1);
            set_soundfont(c.chosen);
            Output out;
            if (out.open(synthesizer_device) != ok) return 1;
            if (loaded_soundfont() != kSmallSoundfont) return 2;
            const std::string notice = take_soundfont_notice();
            if (notice != expected) {
                std::fprintf(stderr, "%s\n", notice.c_str());
                return 3;
            }
            return 0;
        });
        if (result >= 128) FAIL() << "device 0 waited on the soundfont";
        EXPECT_EQ(result, 0);
    }
    // The FIFO must still be there, neither removed nor replaced by a regular file.
    EXPECT_TRUE(fs::is_fifo(fifo));
}

TEST_F(MidiOutTest, ChosenSoundfontIsLoadedForDeviceZero) {
    setenv("NOTEWRIGHTER_SYNTH_OUTPUT", "offline", 1);
    // Starting from a choice that fails leaves the default loaded, so the later choice has
    // something to replace.
    set_soundfont((dir_ / "missing.sf2").string());
    setenv("NOTEWRIGHTER_SOUNDFONT", kSmallSoundfont, 1);
    Output out;
    ASSERT_EQ(out.open(synthesizer_device), ok);
    // Discards the notice about the missing file, so that the empty notice checked below speaks
    // for the second open alone.
    take_soundfont_notice();
    unsetenv("NOTEWRIGHTER_SOUNDFONT");
    // Choosing a soundfont that loads (here the one in use under another name) replaces the default.
    const std::string link = (dir_ / "chosen.sf2").string();
    // Soundfonts are compared by path, not by content, so the link counts as a different one and
    // is loaded anew.
    fs::create_symlink(kSmallSoundfont, link);
    set_soundfont(link);
    ASSERT_EQ(out.open(synthesizer_device), ok) << out.last_error();
    EXPECT_EQ(loaded_soundfont(), link);
    EXPECT_EQ(take_soundfont_notice(), "");
    // Programs started from here (the engine) are handed the choice.
    ASSERT_NE(std::getenv(chosen_soundfont_variable), nullptr);
    EXPECT_EQ(std::string(std::getenv(chosen_soundfont_variable)), link);
    set_soundfont("");
    // An empty choice removes the variable rather than leaving it set to an empty text.
    EXPECT_EQ(std::getenv(chosen_soundfont_variable), nullptr);
}

// With a choice, both it and the default are tried and both paths must be named. With an empty
// choice the default is the only candidate, so just its path is expected.
TEST_F(MidiOutTest, NoUsableSoundfontAtAllIsReportedWithBothPaths) {
    setenv("NOTEWRIGHTER_SYNTH_OUTPUT", "offline", 1);
    const std::string chosen = (dir_ / "missing.sf2").string();
    const std::string fallback = (dir_ / "gone.sf2").string();
    setenv("NOTEWRIGHTER_SOUNDFONT", fallback.c_str(), 1);
    for (const std::string& wanted : {chosen, std::string()}) {
        set_soundfont(wanted);
        Output out;
        EXPECT_EQ(out.open(synthesizer_device), no_device);
        EXPECT_FALSE(out.is_open());
        if (!wanted.empty()) {
            EXPECT_NE(out.last_error().find(chosen), std::string::npos) << out.last_error();
        }
        EXPECT_NE(out.last_error().find(fallback), std::string::npos) << out.last_error();
    }
    unsetenv("NOTEWRIGHTER_SOUNDFONT");
    // The failed opens left no soundfont loaded. This shows that the same synthesizer recovers
    // once a usable one is chosen.
    set_soundfont(kSmallSoundfont);
    Output out;
    EXPECT_EQ(out.open(synthesizer_device), ok) << out.last_error();
}

TEST_F(MidiOutTest, SoundfontFilesAreToldFromOtherFiles) {
    const std::string text = (dir_ / "notes.sf2").string();
    { std::ofstream(text) << "RIFF and WAVE, but no soundfont\n"; }
    const struct {
        std::string path;
        bool expected;
    } cases[] = {
        {kSmallSoundfont, true}, {text, false}, {(dir_ / "missing.sf2").string(), false},
        {dir_.string(), false},  {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_soundfont(c.path), c.expected) << c.path;
}

// No device is opened: soundfont() works out the path at each call, so a change of the variable
// shows at once.
TEST_F(MidiOutTest, SoundfontDefaultsToTheGeneralMidiLink) {
    unsetenv("NOTEWRIGHTER_SOUNDFONT");
    set_soundfont("");
    EXPECT_EQ(soundfont(), default_soundfont);
    setenv("NOTEWRIGHTER_SOUNDFONT", kSmallSoundfont, 1);
    EXPECT_EQ(soundfont(), kSmallSoundfont);
    unsetenv("NOTEWRIGHTER_SOUNDFONT");
}
