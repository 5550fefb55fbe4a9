// The engine reads what the front end writes: a request saved by the project
// writer gives the engine the configuration the project describes.
#include "core/project_file.h"

#include "test_support.h"

#include "audio_input.h"
#include "config.h"
#include "driver.h"
#include "end_of_pass.h"
#include "request_reader.h"
#include "wav_writer.h"

#include <nw_edition.h>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace Global;
namespace engine = nw::engine;

namespace {

// Stands in for engine::end_process. Throwing makes a pass that ends early fail the
// ASSERT_NO_THROW in readRequest, with its code and detail in the message.
[[noreturn]] void throwPassEnd(int code, int detail) {
    throw std::runtime_error("pass ended: " + std::to_string(code) + "." + std::to_string(detail));
}

// Front end and engine both keep their state in globals, so SetUp resets both sides before each
// test. A test then sets Global variables, calls readRequest, and compares engine::cfg with what
// it set.
class RequestRoundTrip : public ::testing::Test {
  protected:
    void SetUp() override {
        engine::cfg = engine::Config{};
        engine::end_process = throwPassEnd;
        engine::pass_number = 1;
        engine::reset_request_memory();
        engine::status_path = folder.file(QStringLiteral("status.txt")).toStdString();
        engine::command_path = folder.file(QStringLiteral("command.txt")).toStdString();
        TempProfile = folder.file(QStringLiteral("~temp.npr"));
        TempTaps = folder.file(QStringLiteral("~temp.tt"));

        // Defaults come first, so that the paths assigned below, and the settings each test makes
        // later, have the last word.
        ResetProject();
        ExePath = folder.path(); // no instrument files here: the engine takes one instrument
        ProjectFile = folder.file(QStringLiteral("Song.npr"));
        DecodedWaveFile = folder.file(QStringLiteral("take one.wav"));
        EngineMidiFile = folder.file(QStringLiteral("take one.mid"));
        // The request names this file as the engine's AudioFile, so it is written before any
        // request is read.
        nw::testsupport::write_wav(DecodedWaveFile.toStdString(), {nw::testsupport::silence(1.0, 44100),
                                                                   nw::testsupport::silence(1.0, 44100)});
    }
    // Runs before the folder member is destroyed, so the engine's files are closed while their
    // folder still exists. Clearing tap_file keeps a closed handle from being closed again.
    void TearDown() override {
        engine::close_audio_file();
        if (engine::cfg.tap_file) std::fclose(engine::cfg.tap_file);
        engine::cfg.tap_file = nullptr;
    }
    // The project writer puts the request in TempProfile, which the engine then reads. A failed
    // ASSERT leaves only this helper, so the calling test goes on to its own expectations.
    void readRequest() {
        ASSERT_TRUE(SaveProfile(true));
        ASSERT_NO_THROW(engine::read_request_file(TempProfile.toStdString()));
    }

    coretest::TestFolder folder;
    coretest::RecordingMessages shown;
};

} // namespace

TEST_F(RequestRoundTrip, EngineTakesTheProjectsSettings) {
    EntireAudio = 0;
    StartPoint = 0.25f;
    EndPoint = 0.75f;
    StereoMode = 0;
    StereoPan = 40;
    ReferencePitch = 443.5f;
    KeyMin = 36;
    KeyMax = 96;
    KeySignature = -3;
    MajorMinor = 1;
    Transpose = -12;
    TempoDetect = 0;
    AutoTiming = 0;
    Tempo = 96.5f;
    Resolution = 2.584963f;
    TimeSignatureNumerator = 3;
    ChordRes = 4;
    Gain = 120;
    VelocityOff = 0;
    Controller = 7;
    Filter = -1;
    MidiChan = 2;
    MidiPat = 41;
    AudioDevice = 2;
    MidiDevice = 3;
    // The tap bytes do not travel in the request itself: the engine gets the path of TempTaps as
    // its TempoFile.
    Taps = QByteArray::fromHex("f401f401");
    readRequest();

    const engine::Config& c = engine::cfg;
    EXPECT_EQ(c.ExePath, ExePath.toStdString());
    EXPECT_EQ(c.AudioFile, DecodedWaveFile.toStdString());
    // A project with an audio file stays out of live mode, even though an audio device number is
    // set.
    EXPECT_EQ(c.live_mode, 0);
    EXPECT_EQ(c.EntireAudio, 0);
    EXPECT_DOUBLE_EQ(c.StartPoint, 0.25);
    EXPECT_DOUBLE_EQ(c.EndPoint, 0.75);
    EXPECT_EQ(c.StereoPan, 40);
    EXPECT_DOUBLE_EQ(c.ReferencePitch, 443.5);
    EXPECT_EQ(c.KeySignature, -3);
    EXPECT_EQ(c.MajorMinor, 1);
    EXPECT_EQ(c.Transpose, -12);
    EXPECT_DOUBLE_EQ(c.Tempo, 96.5);
    // 2.584963 has no exact binary form, so it is compared with float tolerance. Values such as
    // 0.25, 443.5 and 96.5 are exact in a float and can be compared as doubles.
    EXPECT_FLOAT_EQ(c.Resolution, 2.584963f);
    EXPECT_EQ(c.TimeSignatureNumerator, 3);
    EXPECT_EQ(c.ChordRes, 4);
    EXPECT_DOUBLE_EQ(c.Gain, 120);
    EXPECT_EQ(c.VelocityOff, 0);
    EXPECT_EQ(c.Controller, 7);
    EXPECT_EQ(c.Filter, -1);
    EXPECT_EQ(c.AudioDevice, 2);
    EXPECT_EQ(c.MidiDevice, 3);
    EXPECT_EQ(c.TempoFile, TempTaps.toStdString());
    EXPECT_NE(c.tap_file, nullptr); // taps are used when tempo detection and auto timing are off
    EXPECT_EQ(c.MidiFile, EngineMidiFile.toStdString());
    // One part on MIDI channel 2 (0-based after set-up) with program 41.
    EXPECT_EQ(c.active_count, 1);
    EXPECT_EQ(c.Channel[0], 1);
    // Only the channel is shifted by one; the program number arrives as it was set.
    EXPECT_EQ(c.Patch[0], 41);
}

#if NW_EDITION_TUTTORA
TEST_F(RequestRoundTrip, EngineTakesTheEnsemble) {
    TempoDetect = 0; // silence has no tempo to find
    Resolution = 2;
    Filter = 0;
    Ensemble = QStringLiteral("Trio and Drums");
    StereoMode = 1;
    for (std::size_t n = 0; n < kParts; ++n) {
        // Four parts are switched on: 0, 1, 2 and 15. The engine's active_count is still 3,
        // because the drum part is counted apart.
        Active[n] = (n < 3 || n == 15) ? 1 : 0;
        // Channels count from 1 here. Part 9 gets channel 10 as well, but it is inactive, so part
        // 15 remains the one drum part.
        Channel[n] = n == 15 ? 10 : static_cast<Long>(n) + 1;
        Patch[n] = static_cast<Long>(n) * 3;
        Track[n] = static_cast<Long>(n % 2);
        // The ranges narrow from 30..90 for part 0 to 45..75 for part 15. They never cross and
        // differ for every part, so a value read into the wrong part shows up.
        PartKeyMin[n] = 30 + static_cast<Long>(n);
        PartKeyMax[n] = 90 - static_cast<Long>(n);
    }
    KeyMin = 21; // the parts' ranges lie inside the master range
    KeyMax = 108;
    readRequest();

    const engine::Config& c = engine::cfg;
    // Parts 0..2 convert in this pass; the drum part on channel 10 waits for its own.
    EXPECT_EQ(c.active_count, 3);
    // This is the 0-based index of the part, not its MIDI channel.
    EXPECT_EQ(c.drum_track, 15);
    EXPECT_EQ(c.side_count, 2);
    for (std::size_t n = 0; n < 3; ++n) {
        EXPECT_EQ(c.Channel[n], static_cast<int>(n)) << n; // 0-based after set-up
        EXPECT_EQ(c.Patch[n], static_cast<int>(n) * 3) << n;
        EXPECT_EQ(c.Track[n], static_cast<int>(n % 2)) << n;
        EXPECT_EQ(c.PartKeyMin[n], 30 + static_cast<int>(n)) << n;
        EXPECT_EQ(c.PartKeyMax[n], 90 - static_cast<int>(n)) << n;
    }
}
#endif
