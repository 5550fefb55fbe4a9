// A whole live run: the panel on the real bridge library and engine, the
// engine reading a generated melody from the fake audio input and playing on
// the recording fake MIDI output.
#include "media/live/tests/live_test_support.h"

#include "core/global_state.h"
#include "core/project_file.h"
#include "media/options/frm_customize.h"
#include "midiout/recording.h"
#include "toolkit/fakes.h"
#include "wav_writer.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <cstdlib>

using namespace Global;
namespace ts = nw::testsupport;

namespace {

constexpr const char* kDeviceVariables[] = {
    "NOTEWRIGHTER_FAKE_AUDIO_INPUT",   "NOTEWRIGHTER_FAKE_AUDIO_INPUT_FAIL", "NOTEWRIGHTER_FAKE_MIDI_OUT",
    "NOTEWRIGHTER_FAKE_MIDI_OUT_FAIL", "NOTEWRIGHTER_FAKE_MIDI_OUT_DEVICES", "NOTEWRIGHTER_ENGINE"};

constexpr int kRate = 44100;

class LiveRunTest : public LiveTest {
  protected:
    void SetUp() override {
        LiveTest::SetUp();
        for (const char* name : kDeviceVariables)
            unsetenv(name);
        // The bridge's exchange files go to a private folder of this test.
        const QString runtime = Folder() + "runtime";
        ASSERT_TRUE(QDir().mkpath(runtime));
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        savedRuntime_ = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
        setenv("NOTEWRIGHTER_FAKE_MIDI_OUT", MidiLog().c_str(), 1);
    }
    void TearDown() override {
        for (const char* name : kDeviceVariables)
            unsetenv(name);
        if (savedRuntime_.isNull())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", savedRuntime_);
        LiveTest::TearDown();
    }

    std::string MidiLog() const { return (Folder() + "midi.log").toStdString(); }

    std::vector<nw::midiout::RecordedCall> Recorded() const { return nw::midiout::read_recording(MidiLog()); }

    std::vector<int> NoteOns() const {
        std::vector<int> notes;
        for (const auto& call : Recorded())
            if (call.kind == "short" && call.bytes.size() == 3 && (call.bytes[0] & 0xF0) == 0x90 &&
                call.bytes[2] > 0)
                notes.push_back(call.bytes[1]);
        return notes;
    }

    bool Sent(std::vector<std::uint8_t> message) const {
        const auto calls = Recorded();
        return std::any_of(calls.begin(), calls.end(),
                           [&](const auto& call) { return call.kind == "short" && call.bytes == message; });
    }

    // A quiet hum while the player waits (the level the first poll takes
    // the threshold from), then the melody, each note followed by a rest. The
    // hum lasts long enough for the engine to set up on a loaded machine.
    void WriteMelody(const std::vector<int>& notes) const {
        ts::Signal input = ts::sine(50, 3.0, kRate, 0.005);
        for (int note : notes) {
            input = ts::concat(input, ts::plucked_note(ts::note_frequency(note), 0.6, kRate, 0.5));
            input = ts::concat(input, ts::silence(0.25, kRate));
        }
        input = ts::concat(input, ts::silence(1.0, kRate));
        const QString path = Folder() + "melody.wav";
        ts::write_wav(path.toStdString(), {input});
        setenv("NOTEWRIGHTER_FAKE_AUDIO_INPUT", path.toStdString().c_str(), 1);
    }

    // The live request as the Convert command writes it for a project without
    // audio, on the fixture's one-instrument project.
    void WriteLiveRequest() {
        ASSERT_EQ(NumFiles, 0);
        MidiPat = 0;
        AudioDevice = 0;
        MidiDevice = 0;
        DecodedWaveFile.clear();
        EngineMidiFile.clear();
        ASSERT_TRUE(SaveProfile(true));
    }

    QByteArray savedRuntime_;
};

TEST_F(LiveRunTest, PanelShowsTheMelodyTheMidiOutputPlays) {
    const std::vector<int> melody{67, 71, 74, 72};
    WriteMelody(melody);
    WriteLiveRequest();

    LoadedEngineBridge bridge({qEnvironmentVariable("NW_BIN_DIR")});
    media::frmLive panel(bridge);
    ASSERT_TRUE(panel.Load());
    ASSERT_FALSE(panel.Finished()) << (messages_.Shown().empty() ? std::string()
                                                                 : messages_.Shown()[0].text.toStdString());
    EXPECT_EQ(panel.cboPatch->currentText(), QStringLiteral("0 - Acoustic Grand Piano"));

    // Every note name the panel shows, in order, while the melody plays.
    QStringList shown;
    const auto watch = [&] {
        if (!panel.lblNote->isHidden() && (shown.isEmpty() || shown.last() != panel.lblNote->text()))
            shown << panel.lblNote->text();
    };
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            watch();
            return NoteOns().size() >= melody.size() || panel.Finished();
        },
        20000))
        << panel.StatusText().toStdString() << ", notes shown: " << shown.join(',').toStdString();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            watch();
            return shown.size() >= 4 || panel.Finished();
        },
        2000));
    EXPECT_EQ(panel.StatusText(), QStringLiteral("Active"));
    EXPECT_GT(InputThreshold, 0);
    EXPECT_LT(InputThreshold, 8192); // from the hum, not from a note

    // Another instrument while the engine runs.
    panel.cboPatch->setCurrentIndex(2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Sent({0xC0, 41}); }, 10000));

    panel.cmdClose->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel.Finished(); }, 10000));

    EXPECT_EQ(shown, QStringList({"G5", "B5", "D6", "C6"}));
    EXPECT_EQ(NoteOns(), melody);
    EXPECT_TRUE(messages_.Shown().empty()) << messages_.Shown()[0].text.toStdString();
    EXPECT_EQ(main_->statusTexts, QStringList({"Converting...", "Ready"}));
    EXPECT_FALSE(RequestFilesExist());
    const auto calls = Recorded();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().kind, "close"); // the engine let go of the output
    // The bridge has no run left: a new one can start.
    StatusRecord record{};
    EXPECT_EQ(bridge.GetStatus(record), NW_BRIDGE_NOT_RUNNING);
}

TEST_F(LiveRunTest, AudioInputThatCannotOpenIsReported) {
    WriteMelody({60});
    setenv("NOTEWRIGHTER_FAKE_AUDIO_INPUT_FAIL", "4", 1);
    WriteLiveRequest();

    LoadedEngineBridge bridge({qEnvironmentVariable("NW_BIN_DIR")});
    media::frmLive panel(bridge);
    ASSERT_TRUE(panel.Load());
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel.Finished(); }, 20000));
    ASSERT_EQ(messages_.Shown().size(), 1u);
    EXPECT_EQ(messages_.Shown()[0].text, QStringLiteral("Unable to open audio device.  -11.004"));
    EXPECT_EQ(messages_.Shown()[0].helpContext, 172);
    EXPECT_EQ(main_->statusTexts, QStringList({"Converting...", "Error", "Ready"}));
    EXPECT_FALSE(RequestFilesExist());
}

TEST_F(LiveRunTest, AudioInputLostDuringTheRunIsReportedAndEndsIt) {
    // An input unplugged a second into the run, and one that stops delivering
    // then: the engine ends the run with the audio device's report.
    for (const char* how : {"fail:1", "stall:1"}) {
        WriteMelody({60, 64});
        setenv("NOTEWRIGHTER_FAKE_AUDIO_INPUT_FAIL", how, 1);
        WriteLiveRequest();
        messages_.Clear();
        main_->statusTexts.clear();

        LoadedEngineBridge bridge({qEnvironmentVariable("NW_BIN_DIR")});
        media::frmLive panel(bridge);
        ASSERT_TRUE(panel.Load()) << how;
        ASSERT_TRUE(QTest::qWaitFor([&] { return panel.Finished(); }, 30000)) << how;
        ASSERT_EQ(messages_.Shown().size(), 1u) << how;
        EXPECT_EQ(messages_.Shown()[0].text, QStringLiteral("Unable to open audio device.  -11.006")) << how;
        EXPECT_EQ(messages_.Shown()[0].title, QStringLiteral("Conversion error")) << how;
        EXPECT_EQ(messages_.Shown()[0].helpContext, 172) << how;
        EXPECT_EQ(main_->statusTexts, QStringList({"Converting...", "Error", "Ready"})) << how;
        EXPECT_FALSE(RequestFilesExist()) << how;
        // The engine let go of the MIDI output, silencing it first.
        const auto calls = Recorded();
        ASSERT_GE(calls.size(), 2u) << how;
        EXPECT_EQ(calls[calls.size() - 2].kind, "reset") << how;
        EXPECT_EQ(calls.back().kind, "close") << how;
        StatusRecord record{};
        EXPECT_EQ(bridge.GetStatus(record), NW_BRIDGE_NOT_RUNNING) << how;
    }
}

TEST_F(LiveRunTest, OptionsDevicesCarryTheLiveRun) {
    const std::vector<int> melody{64, 69};
    WriteMelody(melody);
    setenv("NOTEWRIGHTER_FAKE_MIDI_OUT_DEVICES", "3", 1);
    AudioDevice = 4;
    MidiDevice = 2;

    // The user picks the fake input and MIDI device 0 (the synthesizer's place) in Options.
    nw::ScriptedModalWindows modal;
    media::frmCustomize options;
    modal.On(QStringLiteral("frmCustomize"), [&](QDialog&) {
        EXPECT_GE(options.cboWaveDevice->count(), 1);
        EXPECT_EQ(options.cboMidiDevice->count(), 3);
        EXPECT_EQ(options.cboWaveDevice->currentIndex(), 0) << "a stored input past the list picks the first";
        options.cboMidiDevice->setCurrentIndex(0);
        options.cmdOK->click();
        return 0;
    });
    options.ShowModal();
    EXPECT_EQ(AudioDevice, 0);
    EXPECT_EQ(MidiDevice, 0);

    ASSERT_EQ(NumFiles, 0);
    MidiPat = 0;
    DecodedWaveFile.clear();
    EngineMidiFile.clear();
    ASSERT_TRUE(SaveProfile(true));

    LoadedEngineBridge bridge({qEnvironmentVariable("NW_BIN_DIR")});
    media::frmLive panel(bridge);
    ASSERT_TRUE(panel.Load());
    ASSERT_TRUE(QTest::qWaitFor([&] { return NoteOns().size() >= melody.size() || panel.Finished(); }, 20000))
        << panel.StatusText().toStdString();
    panel.cmdClose->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel.Finished(); }, 10000));

    EXPECT_EQ(NoteOns(), melody);
    std::vector<int> opened;
    for (const auto& call : Recorded())
        if (call.kind == "open") opened.push_back(call.device);
    ASSERT_FALSE(opened.empty());
    EXPECT_TRUE(std::all_of(opened.begin(), opened.end(), [](int device) { return device == 0; }));
    EXPECT_TRUE(messages_.Shown().empty()) << messages_.Shown()[0].text.toStdString();
}

} // namespace
