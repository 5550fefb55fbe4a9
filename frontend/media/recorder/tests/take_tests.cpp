// The take: recording from the fake input into "~temp.wav", playing it back
// through the recording output, saving it without ever losing the target or
// the take, the hand-over into the editor, Keep Settings, the level meter
// and closing.
#include "recorder_test_support.h"

#include "audio/wav_reader.h"
#include "core/procedures.h"
#include "core/startup.h"
#include "wav_writer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdlib>
#include <gtest/gtest.h>
#include <thread>

using namespace media;
using namespace media::recorder;
using namespace recordertest;
using namespace std::chrono_literals;

namespace {

// Sample rate of every input written here and the base of the frame arithmetic: a quarter of a
// second is 11025 frames.
constexpr int kRate = 44100;

// Fixture for all the take tests. GoogleTest builds a new one for each test, but Global and the
// environment belong to the whole process, so the constructor sets the globals to known values and
// the destructor removes the variables that steer the fake audio devices.
class Take : public ::testing::Test {
  protected:
    // Runs before the test body, so a test can still change a global before it calls Make. The
    // temporary audio, the executable path and the saved files all lie in this fixture's own
    // folder.
    Take() {
        Global::TempDir = folder.path();
        Global::AudioDir = Global::TempDir;
        Global::ExePath = folder.path();
        Global::TempMasterFile.clear();
        Global::LastMidiDir = QStringLiteral("/music/midi/");
        Global::LastAudioDir.clear();
        Global::MetronomeVolume = 63;
        Global::TempChannel[0] = 1;
        Global::MidiDevice = 0;
        Global::AudioReady = 0;
        // These flags use 0 for false and -1 for true, so FromCD starts out true and the save test
        // can see it being cleared.
        Global::RecordingSaved = 0;
        Global::WizardMode = 0;
        Global::FromCD = -1;
        // The instrument name in this line is the one the save test expects for channel 1 of its
        // master file.
        coretest::writeFile(folder.file(QStringLiteral("filter.txt")),
                            "0 - Acoustic Grand Piano,21,108,10\n");
    }
    // Clearing the variables here also covers a test that leaves early through a failed ASSERT;
    // otherwise its input, failure or output setting would reach the next test in the process.
    ~Take() override {
        unsetenv("NOTEWRIGHTER_FAKE_AUDIO_INPUT");
        unsetenv("NOTEWRIGHTER_FAKE_AUDIO_INPUT_FAIL");
        unsetenv("NOTEWRIGHTER_FAKE_AUDIO_OUTPUT");
    }

    // Returns a recorder that is already loaded, so whatever Load reads or opens, the level meter
    // included, must be arranged beforehand. Tests that pass null let real time run; those that
    // pass fakeClock move time themselves. The devices are pointers into the fixture, which
    // outlives a recorder held in a test body.
    std::unique_ptr<Recorder> Make(nw::Clock* clock) {
        Recorder::Devices devices;
        devices.clock = clock;
        devices.midi = &midi;
        devices.level = &level;
        auto recorder = std::make_unique<Recorder>(editor, devices);
        recorder->Load();
        return recorder;
    }

    // A stereo fixture the fake input plays: a different tone on each side.
    std::vector<std::int16_t> WriteInput(double seconds) {
        const QString path = folder.file(QStringLiteral("input.wav"));
        // The sides differ in pitch and in loudness, so swapped or merged channels can't match the
        // expected samples.
        const auto left = nw::testsupport::sine(440, seconds, kRate, 0.5);
        const auto right = nw::testsupport::sine(660, seconds, kRate, 0.25);
        nw::testsupport::write_wav(path.toStdString(), {left, right});
        setenv("NOTEWRIGHTER_FAKE_AUDIO_INPUT", path.toUtf8().constData(), 1);
        // The file is read back rather than the tones being converted here, so the caller gets the
        // exact 16-bit values the file holds, left and right interleaved, and can compare them
        // without a tolerance. One second gives 88200 values for 44100 frames.
        nw::audio::WavAudio audio;
        std::string error;
        EXPECT_TRUE(nw::audio::read_wav(path.toStdString(), audio, error)) << error;
        return audio.samples;
    }

    // Decaying harmonic tones the fake input plays: plucked chords and a
    // melody on the left, a held chord that dies away on the right.
    void WriteTonesInput(double seconds) {
        const QString path = folder.file(QStringLiteral("tones.wav"));
        nw::testsupport::write_wav(path.toStdString(),
                                   {nw::testsupport::benchmark_recording(seconds, kRate),
                                    nw::testsupport::instrument_tone({57, 64}, seconds, 0.01, kRate)});
        setenv("NOTEWRIGHTER_FAKE_AUDIO_INPUT", path.toUtf8().constData(), 1);
    }

    // Ticks in real time until `done` holds (or 20 s have passed).
    template <typename Done> void TickUntil(Recorder& recorder, Done done) {
        // The limit is taken from the steady clock, not from the recorder's clock, which may be a
        // fake that stands still. Running out of time isn't reported here: the loop just ends, and
        // the caller's next expectation has to notice.
        const auto limit = std::chrono::steady_clock::now() + 20s;
        while (!done() && std::chrono::steady_clock::now() < limit) {
            recorder.Tick();
            std::this_thread::sleep_for(2ms);
        }
    }

    // Puts a take in place without recording. The bytes needn't be a valid WAV file when a test
    // only looks at copying, keeping or deleting it.
    void WriteTake(const QByteArray& bytes) { coretest::writeFile(Global::TempWaveFile(), bytes); }

    coretest::TestFolder folder;
    coretest::RecordingMessages shown;
    // Must be declared before midi, which is constructed with a reference to it.
    nw::FakeClock fakeClock;
    TimedMidiSink midi{fakeClock};
    FakeLevelSource level;
    FakeEditor editor;
};

// Each byte goes through unsigned char first, because a plain char may be signed and a byte such
// as 172 would then spread its sign over the higher bits. The bytes 68, 172, 0, 0 give 68 + 172 *
// 256 = 44100.
std::uint32_t Le32(const QByteArray& b, int at) {
    return static_cast<std::uint32_t>(
        static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8 |
        static_cast<unsigned char>(b[at + 2]) << 16 | static_cast<unsigned char>(b[at + 3]) << 24);
}
std::uint16_t Le16(const QByteArray& b, int at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                      static_cast<unsigned char>(b[at + 1]) << 8);
}

} // namespace

TEST_F(Take, RecordsWhatTheFakeInputPlaysAndPlaysItBack) {
    const std::vector<std::int16_t> input = WriteInput(1.0);
    // Two interleaved samples make one frame, so the count is halved before it is compared with
    // FramesRecorded.
    const std::size_t inputFrames = input.size() / 2;
    auto recorder = Make(nullptr);
    EXPECT_TRUE(level.open);

    recorder->RecordClick();
    EXPECT_FALSE(level.open); // the meter gives the input to the take
    EXPECT_EQ(recorder->State(), RecState::Record);
    EXPECT_EQ(recorder->Status(), QStringLiteral("Recording..."));
    EXPECT_TRUE(recorder->SaveEnabled());
    EXPECT_EQ(recorder->TakeMode(), QStringLiteral("N"));
    // Recording runs a quarter of a second past the input, to at least 44100 + 11025 = 55125
    // frames, so that the check for trailing silence below has samples to look at.
    TickUntil(*recorder, [&] { return recorder->FramesRecorded() >= inputFrames + kRate / 4; });
    recorder->StopClick();

    EXPECT_EQ(recorder->State(), RecState::Idle);
    EXPECT_EQ(recorder->Status(), QStringLiteral("Wave File Recorded"));
    EXPECT_TRUE(recorder->PlayEnabled());
    // Zero marks a take that hasn't been saved yet; the failed-save test relies on the same value
    // staying put.
    EXPECT_EQ(recorder->TakeSaved(), 0);
    EXPECT_TRUE(level.open);
    // Stopping hands the finished take to the editor for inspection exactly once. The size is
    // asserted because the next line indexes the list.
    ASSERT_EQ(editor.inspected.size(), 1u);
    EXPECT_EQ(editor.inspected[0], Global::TempWaveFile());

    // The header of a 44100 Hz 16-bit stereo PCM file, its lengths matching its data.
    const QByteArray file = coretest::readFile(Global::TempWaveFile());
    // The fields below are read up to byte 43, so a shorter file must end the test here.
    ASSERT_GE(file.size(), 44);
    EXPECT_EQ(file.left(4), QByteArray("RIFF"));
    EXPECT_EQ(file.mid(8, 4), QByteArray("WAVE"));
    EXPECT_EQ(Le16(file, 20), 1);
    EXPECT_EQ(Le16(file, 22), 2);
    EXPECT_EQ(Le32(file, 24), 44100u);
    // Bytes per second: 44100 frames of 2 channels with 2 bytes each. The block size checked next
    // is the same product without the rate, 4 bytes.
    EXPECT_EQ(Le32(file, 28), 176400u);
    EXPECT_EQ(Le16(file, 32), 4);
    EXPECT_EQ(Le16(file, 34), 16);
    // The data length leaves out the 44-byte header, while the RIFF length below leaves out only
    // its first 8 bytes. A take of 55125 frames would state 220500 and 220536.
    EXPECT_EQ(Le32(file, 40), static_cast<std::uint32_t>(file.size() - 44));
    EXPECT_EQ(Le32(file, 4), static_cast<std::uint32_t>(file.size() - 8));

    // The take is what the input played: the fixture, then the silence after its end.
    nw::audio::WavAudio take;
    std::string error;
    ASSERT_TRUE(nw::audio::read_wav(Global::TempWaveFile().toStdString(), take, error)) << error;
    EXPECT_EQ(take.frames(), recorder->FramesRecorded());
    // Guards the comparison that follows, which would read past the end of a take shorter than the
    // input.
    ASSERT_GE(take.samples.size(), input.size());
    EXPECT_TRUE(std::equal(input.begin(), input.end(), take.samples.begin()));
    EXPECT_TRUE(std::all_of(take.samples.begin() + static_cast<std::ptrdiff_t>(input.size()),
                            take.samples.end(), [](std::int16_t s) { return s == 0; }));

    // Played back through the recording output until the counter reaches the take's last second.
    const QString played = folder.file(QStringLiteral("played.wav"));
    // Set before PlayClick so that this playback is written to a file the test can read.
    setenv("NOTEWRIGHTER_FAKE_AUDIO_OUTPUT", played.toUtf8().constData(), 1);
    recorder->PlayClick();
    EXPECT_EQ(recorder->State(), RecState::Play);
    EXPECT_EQ(recorder->Status(), QStringLiteral("Playing Audio File..."));
    EXPECT_FALSE(level.open);
    // No Stop is pressed here: the ticks alone must bring the recorder back to idle.
    TickUntil(*recorder, [&] { return recorder->State() == RecState::Idle; });
    EXPECT_EQ(recorder->State(), RecState::Idle);
    EXPECT_EQ(recorder->Status(), QStringLiteral("Wave File Recorded"));
    nw::audio::WavAudio out;
    ASSERT_TRUE(nw::audio::read_wav(played.toStdString(), out, error)) << error;
    EXPECT_EQ(out.channels, 2);
    ASSERT_GT(out.samples.size(), 0u);
    // The playback and the input may differ in length, so only the part they share is compared.
    // The check above that something was played keeps an empty range from passing as equal.
    const std::size_t compared = std::min(out.samples.size(), input.size());
    EXPECT_TRUE(std::equal(out.samples.begin(), out.samples.begin() + static_cast<std::ptrdiff_t>(compared),
                           input.begin()));
    EXPECT_TRUE(shown.shown.empty());
}

TEST_F(Take, MetronomeTakeWaitsForTheCountInAndAStoppedCountInOffersNoSave) {
    WriteInput(0.5);
    // Two beats at 120 a minute put the beats 500 ms apart and make the count-in one second long.
    editor.timeNum = QStringLiteral("2");
    editor.tempTempo = 120;
    auto recorder = Make(&fakeClock);
    recorder->ToggleMetronomePanel();
    EXPECT_EQ(recorder->MetronomeCaption(), QStringLiteral("<<&Metronome"));

    recorder->RecordClick();
    EXPECT_EQ(recorder->State(), RecState::RecordStarted);
    EXPECT_EQ(recorder->Status(), QStringLiteral("STAND BY..."));
    EXPECT_TRUE(recorder->Timing().CounterRed());
    EXPECT_FALSE(recorder->SaveEnabled());
    EXPECT_FALSE(recorder->MasterButtonsEnabled());
    // The first tick falls on the first beat of the count-in. Half a second later the second beat
    // is due, and the 0 before the colon shows that the count-in isn't over.
    recorder->Tick();
    fakeClock.advance(500ms);
    recorder->Tick();
    EXPECT_EQ(recorder->Timing().Counter(), QStringLiteral("0:2"));
    // Stopping here ends the attempt before any audio was taken, so nothing may be inspected or
    // offered: BeginClose returns false, meaning that no save dialog is needed.
    recorder->StopClick();

    EXPECT_EQ(recorder->Status(), QStringLiteral("Ready to Record"));
    EXPECT_FALSE(recorder->PlayEnabled());
    EXPECT_FALSE(recorder->SaveEnabled());
    EXPECT_TRUE(recorder->MasterButtonsEnabled());
    EXPECT_TRUE(editor.inspected.empty());
    EXPECT_FALSE(recorder->BeginClose());

    recorder->RecordClick();
    // The three ticks fall at 0, 500 and 1000 ms after the click: the beats 0:1 and 0:2 of the
    // count-in, then 1:1, on which recording starts. The last advance is followed by no tick, so
    // the counter stays at 1:1.
    for (int beat = 0; beat < 3; ++beat) {
        recorder->Tick();
        fakeClock.advance(500ms);
    }
    EXPECT_EQ(recorder->State(), RecState::Record);
    EXPECT_EQ(recorder->Status(), QStringLiteral("Recording..."));
    EXPECT_EQ(recorder->Timing().Counter(), QStringLiteral("1:1"));
    EXPECT_FALSE(recorder->Timing().CounterRed());
    // A take counted in by the metronome is marked Y, where the plain take in the first test is
    // marked N.
    EXPECT_EQ(recorder->TakeMode(), QStringLiteral("Y"));
    recorder->StopClick();
    // Once recording has begun there is an unsaved take, however short, so closing now asks for
    // the save dialog.
    EXPECT_TRUE(recorder->BeginClose());
}

TEST_F(Take, SaveCopiesTheTakeAndHandsOverTempoMeterKeyAndMasterFile) {
    const QString master = folder.file(QStringLiteral("score.mid"));
    // 500000 microseconds a quarter is 60000000 / 500000 = 120 beats a minute. The meter is 3 over
    // 2 to the power 2, so 3/4, and the key has three flats in minor.
    coretest::writeFile(master, MasterFixture(500000, 3, 2, -3, 1));
    Global::TempMasterFile = master;
    // The editor starts with a key and a denominator that differ from the master file's, so the
    // values checked after the save can only have come from the hand-over.
    editor.keyEntry = 0;
    editor.timeDenom = 3;
    auto recorder = Make(&fakeClock);
    EXPECT_EQ(recorder->MasterText(), QStringLiteral("score"));
    EXPECT_EQ(recorder->MasterView().channelLines[0], QStringLiteral("1: Acoustic Grand Piano"));
    EXPECT_EQ(recorder->Settings().TempoText(), QStringLiteral("120"));
    EXPECT_EQ(recorder->Settings().BeatsText(), QStringLiteral("3"));
    EXPECT_TRUE(recorder->Settings().KeepEnabled());

    // These bytes are no valid WAV file, so the save must copy them as they are. At 100010 bytes,
    // a copy that stopped early would show as well.
    const QByteArray takeBytes = QByteArray("RIFF-take-") + QByteArray(100000, 'x');
    WriteTake(takeBytes);
    QDir(folder.path()).mkdir(QStringLiteral("out"));
    const QString target = folder.file(QStringLiteral("out/take.wav"));
    // The target already exists, so this save has to replace it completely.
    coretest::writeFile(target, "old contents");
    const FileDialogSetup setup = recorder->PrepareSave();
    EXPECT_EQ(setup.title, QStringLiteral("Save Wave File As"));
    EXPECT_EQ(setup.folder, Global::LastAudioDir);
    ASSERT_TRUE(recorder->SaveTo(target));

    EXPECT_EQ(coretest::readFile(target), takeBytes);
    // Listing the folder also catches a helper file that the save might leave beside its target.
    EXPECT_EQ(QDir(folder.file(QStringLiteral("out"))).entryList(QDir::Files), QStringList{"take.wav"});
    EXPECT_TRUE(QFile::exists(Global::TempWaveFile())); // the take stays for another save
    EXPECT_EQ(editor.waveFile, target);
    // With no MIDI file named yet, the save makes one up from LastMidiDir and the base name of the
    // WAV file.
    EXPECT_EQ(editor.midiFile, QStringLiteral("/music/midi/take.mid"));
    EXPECT_EQ(Global::LastAudioDir, folder.file(QStringLiteral("out/")));
    EXPECT_EQ(Global::FromCD, 0);
    EXPECT_FLOAT_EQ(editor.tempTempo, 120);
    EXPECT_EQ(editor.tempoText, QStringLiteral("120"));
    EXPECT_EQ(editor.timeNum, QStringLiteral("3"));
    EXPECT_EQ(editor.timeDenom, 2);
    // The key arrives as an entry number, not as the count of flats: -3 in the file is entry 11 in
    // the editor.
    EXPECT_EQ(editor.keyEntry, 11);
    EXPECT_EQ(editor.majorMinor, 1);
    EXPECT_EQ(Global::TempMasterFile, master);
    EXPECT_EQ(Global::RecordingSaved, -1);
    EXPECT_EQ(Global::RecordMode, QStringLiteral("N"));
    EXPECT_EQ(recorder->FileNameText(), QStringLiteral("take"));

    // A MIDI file already named is kept unless Auto Name is checked.
    editor.midiFile = QStringLiteral("/x/keep.mid");
    // The same take can be saved again under other names, since an earlier save left it in place.
    // Only the handling of the MIDI name differs between these two saves.
    ASSERT_TRUE(recorder->SaveTo(folder.file(QStringLiteral("out/again.wav"))));
    EXPECT_EQ(editor.midiFile, QStringLiteral("/x/keep.mid"));
    editor.autoName = true;
    ASSERT_TRUE(recorder->SaveTo(folder.file(QStringLiteral("out/third.wav"))));
    EXPECT_EQ(editor.midiFile, QStringLiteral("/music/midi/third.mid"));
}

TEST_F(Take, FailedSaveIsReportedAndKeepsTheTakeAndTheEditor) {
    WriteInput(0.2);
    auto recorder = Make(nullptr);
    recorder->RecordClick();
    // 4410 frames are a tenth of a second, half of the input, enough for a take that isn't empty.
    TickUntil(*recorder, [&] { return recorder->FramesRecorded() >= 4410; });
    recorder->StopClick();
    ASSERT_EQ(recorder->TakeSaved(), 0);
    // A copy of the take from before the failed saves, to prove that they don't alter it.
    const QByteArray take = coretest::readFile(Global::TempWaveFile());
    coretest::writeFile(folder.file(QStringLiteral("plain")), "a file where a folder must be");

    // Two ways for the target's folder to be unusable: it doesn't exist, or its name belongs to an
    // ordinary file. Both must end in the same report and leave the same state behind.
    for (const QString& target :
         {folder.file(QStringLiteral("missing/take.wav")), folder.file(QStringLiteral("plain/take.wav"))}) {
        // Cleared in each round so that the count of one below means one message for this target.
        shown.shown.clear();
        EXPECT_FALSE(recorder->SaveTo(target));
        ASSERT_EQ(shown.shown.size(), 1u);
        EXPECT_EQ(shown.shown[0].title, QStringLiteral("Save Wave File As"));
        EXPECT_TRUE(shown.shown[0].text.contains(target));
        EXPECT_EQ(recorder->TakeSaved(), 0);
        EXPECT_EQ(coretest::readFile(Global::TempWaveFile()), take);
        // The hand-over must come after a successful copy: an editor that already named the target
        // would point to a file that isn't there.
        EXPECT_TRUE(editor.waveFile.isEmpty());
        EXPECT_EQ(Global::RecordingSaved, 0);
    }
    // Closing then still offers the save.
    EXPECT_TRUE(recorder->BeginClose());
}

TEST_F(Take, KeepSettingsHandsOverTempoBeatsAndVolumeOnly) {
    editor.keyEntry = 5;
    editor.timeDenom = 3;
    auto recorder = Make(&fakeClock);
    EXPECT_FALSE(recorder->Settings().KeepEnabled());
    // The slider carries the volume with its sign reversed: the global 63 shows as -63, and
    // setting -100 below hands over 100.
    EXPECT_EQ(recorder->Settings().VolumeSlider(), -63);
    recorder->Settings().SetVolumeSlider(-100);
    recorder->Settings().SetTempoText(QStringLiteral("96.5"));
    // This spin takes the beats from the editor's 4 to Auto, which is what the hand-over must
    // deliver as text.
    recorder->Settings().SpinBeats(0);
    recorder->KeepSettings();
    EXPECT_EQ(Global::MetronomeVolume, 100);
    // The number keeps its fraction while the text is rounded to a whole tempo, so the two
    // hand-over values differ on purpose.
    EXPECT_FLOAT_EQ(editor.tempTempo, 96.5f);
    EXPECT_EQ(editor.tempoText, QStringLiteral("96")); // halves to even
    EXPECT_EQ(editor.timeNum, QStringLiteral("Auto"));
    EXPECT_EQ(editor.keyEntry, 5);
    EXPECT_EQ(editor.timeDenom, 3);
    // Handing over leaves no difference to keep, so the button is disabled again until a setting
    // changes.
    EXPECT_FALSE(recorder->Settings().KeepEnabled());
}

TEST_F(Take, LevelMeterBandsAndTheThresholdFromTheFirstReading) {
    struct Band {
        Long level;
        LevelBand band;
    };
    // The values sit on both sides of each boundary for a threshold of 384: red below it, yellow
    // up to 8191, green up to 32511, and red again from 32512, where the input is too loud.
    for (const Band& b :
         {Band{383, LevelBand::Red}, Band{384, LevelBand::Yellow}, Band{8191, LevelBand::Yellow},
          Band{8192, LevelBand::Green}, Band{32511, LevelBand::Green}, Band{32512, LevelBand::Red}})
        EXPECT_EQ(LevelBandOf(b.level, 384), b.band) << b.level;

    // A starting threshold that no reading in this test equals, so any change to it is visible.
    editor.threshold = 9000;
    auto recorder = Make(&fakeClock);
    EXPECT_EQ(level.lastDevice, -1);
    EXPECT_FALSE(recorder->QuarterMarkVisible());
    recorder->Tick(); // 0: nothing yet
    EXPECT_FALSE(recorder->BarVisible());
    EXPECT_EQ(editor.threshold, 9000);
    level.level = 40000; // out of range: ignored
    recorder->Tick();
    EXPECT_FALSE(recorder->BarVisible());
    level.level = 250;
    recorder->Tick();
    EXPECT_TRUE(recorder->BarVisible());
    EXPECT_EQ(editor.threshold, 250); // the first level heard becomes the threshold
    EXPECT_TRUE(recorder->QuarterMarkVisible());
    // Well above the new threshold of 250 and between 8192 and 32511, hence green. The threshold
    // staying at 250 shows that later readings no longer set it.
    level.level = 20000;
    recorder->Tick();
    EXPECT_EQ(recorder->Band(), LevelBand::Green);
    EXPECT_EQ(editor.threshold, 250); // only once
    // Asked for explicitly, the current level of 20000 does become the threshold.
    recorder->SetThreshold();
    EXPECT_EQ(editor.threshold, 20000);
}

TEST_F(Take, LevelMeterThatCannotOpenIsReported) {
    // Has to be set before Make, because loading the recorder opens the meter. The same number
    // must appear in the message.
    level.openResult = 4;
    auto recorder = Make(&fakeClock);
    EXPECT_FALSE(recorder->LevelRunning());
    ASSERT_EQ(shown.shown.size(), 1u);
    EXPECT_EQ(shown.shown[0].text, QStringLiteral("ERROR 4: Unable to open audio device."));
    EXPECT_EQ(shown.shown[0].title, QStringLiteral("Level Error"));
    EXPECT_EQ(shown.shown[0].helpContext, 172);
}

TEST_F(Take, ClosingDeletesTheTakeAndLeavesNoInspectionOfADiscardedOne) {
    WriteInput(0.2);
    // The editor already has audio of its own, which must be inspected again once the take is
    // thrown away.
    editor.waveFile = QStringLiteral("/music/song.mp3");
    editor.audioFiles = 2;
    auto recorder = Make(nullptr);
    EXPECT_EQ(recorder->FileNameText(), QStringLiteral("<2 files>"));
    recorder->RecordClick();
    TickUntil(*recorder, [&] { return recorder->FramesRecorded() >= 4410; });
    EXPECT_TRUE(recorder->BeginClose()); // stops the take and asks for the save dialog
    recorder->FinishClose();             // the dialog was cancelled
    EXPECT_FALSE(QFile::exists(Global::TempWaveFile()));
    // Stopping the take made the fake editor set AudioReady to -1. Zero here shows that closing
    // withdrew that result, and the fake doesn't set it again for an MP3 file.
    EXPECT_EQ(Global::AudioReady, 0);
    // The first inspection is the take when it was stopped, the second the editor's former file
    // after the take was deleted.
    ASSERT_EQ(editor.inspected.size(), 2u);
    EXPECT_EQ(editor.inspected[1], QStringLiteral("/music/song.mp3"));
    EXPECT_EQ(editor.tempoDetect, 0); // nothing saved
    EXPECT_FALSE(level.open);
}

TEST_F(Take, ClosingKeepsADecodersResultAndSetsTempoDetectForASavedTakeWithoutMetronome) {
    WriteTake("decoded audio");
    // Together with the file above this stands for audio that was ready before the window opened.
    // This recorder didn't record it, so closing must neither offer to save it nor delete it.
    Global::AudioReady = -1;
    {
        auto recorder = Make(&fakeClock);
        EXPECT_FALSE(recorder->BeginClose());
        recorder->FinishClose();
        EXPECT_TRUE(QFile::exists(Global::TempWaveFile()));
        EXPECT_TRUE(editor.inspected.empty());
    }
    {
        auto recorder = Make(&fakeClock);
        // Saving marks the take as saved and no metronome was used, so closing switches tempo
        // detection on. The fake editor starts at -1, which tells a value that was set from one
        // never touched.
        ASSERT_TRUE(recorder->SaveTo(folder.file(QStringLiteral("saved.wav"))));
        recorder->FinishClose();
        EXPECT_EQ(editor.tempoDetect, 1);
    }
}

TEST_F(Take, InputThatCannotRecordIsReportedAndStopIsTheWayOut) {
    WriteInput(0.2);
    // Makes the input refuse to start; it has to be in place before RecordClick.
    setenv("NOTEWRIGHTER_FAKE_AUDIO_INPUT_FAIL", "4", 1);
    auto recorder = Make(&fakeClock);
    recorder->RecordClick();
    unsetenv("NOTEWRIGHTER_FAKE_AUDIO_INPUT_FAIL");
    ASSERT_EQ(shown.shown.size(), 1u);
    EXPECT_EQ(shown.shown[0].title, QStringLiteral("Record"));
    // After a failed start the window stays in a state where Stop is enabled and there is nothing
    // to save. Record only has to be available again once Stop has been clicked.
    EXPECT_FALSE(recorder->SaveEnabled());
    EXPECT_TRUE(recorder->StopEnabled());
    recorder->StopClick();
    EXPECT_TRUE(recorder->RecordEnabled());
    EXPECT_FALSE(recorder->PlayEnabled());
    EXPECT_FALSE(recorder->BeginClose());
    // The failed attempt must not leave a temporary file that could later pass for a take.
    EXPECT_FALSE(QFile::exists(Global::TempWaveFile()));
    EXPECT_TRUE(editor.inspected.empty());
}

TEST_F(Take, WithoutAFolderForTemporaryAudioRecordSaysWhy) {
    WriteInput(0.2);
    // An empty AudioDir means that there is no folder for the take, and AudioDirError holds the
    // reason. The message below puts that reason after its own sentence and closes it with a full
    // stop.
    Global::AudioDir.clear();
    Global::AudioDirError = QStringLiteral("The temporary folder /nowhere/notewrighter-0/ cannot be used: "
                                           "No such file or directory");
    auto recorder = Make(&fakeClock);
    recorder->RecordClick();
    ASSERT_EQ(shown.shown.size(), 1u);
    EXPECT_EQ(shown.shown[0].title, QStringLiteral("Open Record"));
    EXPECT_EQ(shown.shown[0].text,
              QStringLiteral("Unable to create the recording file.  The temporary folder "
                             "/nowhere/notewrighter-0/ cannot be used: No such file or "
                             "directory."));
    // Unlike a device that fails to start, this failure comes before recording begins, so the
    // buttons stay as they were and no Stop is needed.
    EXPECT_TRUE(recorder->RecordEnabled());
    EXPECT_FALSE(recorder->StopEnabled());
    EXPECT_FALSE(recorder->PlayEnabled());
    // With no folder, the temporary name alone would be a path relative to the working directory,
    // so the test checks that nothing was created there.
    EXPECT_FALSE(QFile::exists(QStringLiteral("~temp.wav")));
    // The fixture's constructor doesn't reset this global, so the test clears it for those that
    // follow.
    Global::AudioDirError.clear();
}

TEST_F(Take, AnInputLostDuringATakeStopsItAtOnceAndKeepsWhatCameBefore) {
    // Unplugged 0.3 s into the take, or delivering nothing from then on.
    constexpr std::uint64_t kBefore = 13230;
    // Both failures come after 0.3 s, which at 44100 Hz is the 13230 frames of kBefore.
    for (const char* how : {"fail:0.3", "stall:0.3"}) {
        const bool stall = std::string(how).starts_with("stall");
        shown.shown.clear();
        editor.inspected.clear();
        // Assigning a new fake resets its count of opens for this round. The object stays at the
        // same address, which is the one Make passes on.
        level = FakeLevelSource{};
        const std::vector<std::int16_t> input = WriteInput(1.0);
        setenv("NOTEWRIGHTER_FAKE_AUDIO_INPUT_FAIL", how, 1);
        auto recorder = Make(&fakeClock);
        recorder->RecordClick();
        ASSERT_EQ(recorder->State(), RecState::Record) << how;
        // Either condition may come first: a failing input can already have stopped the take by
        // the time the frame count is looked at.
        TickUntil(*recorder, [&] {
            return recorder->State() != RecState::Record || recorder->FramesRecorded() >= kBefore;
        });
        if (stall) {
            // Silence from the device is not yet a failure: two seconds of it by the recorder's clock are.
            ASSERT_EQ(recorder->FramesRecorded(), kBefore) << how;
            // Lets the recorder see the frame count at the current fake time, so that the wait is
            // measured from here: still recording after 1999 ms, stopped at exactly 2000.
            recorder->Tick();
            EXPECT_EQ(recorder->State(), RecState::Record) << how;
            fakeClock.advance(1999ms);
            recorder->Tick();
            EXPECT_EQ(recorder->State(), RecState::Record) << how;
            EXPECT_TRUE(shown.shown.empty()) << how;
            fakeClock.advance(1ms);
            recorder->Tick();
        } else {
            // The input reports this failure itself, so ticking in real time is enough and the
            // fake clock needn't move.
            TickUntil(*recorder, [&] { return recorder->State() != RecState::Record; });
        }

        // Said at once, and the take has stopped as Stop stops it.
        ASSERT_EQ(shown.shown.size(), 1u) << how;
        EXPECT_EQ(shown.shown[0].text, QStringLiteral("Unable to monitor recording level.")) << how;
        EXPECT_EQ(shown.shown[0].title, QStringLiteral("Level Error")) << how;
        EXPECT_EQ(shown.shown[0].helpContext, 171) << how;
        EXPECT_EQ(shown.shown[0].icon, Global::MessageIcon::Exclamation) << how;
        EXPECT_EQ(recorder->State(), RecState::Idle) << how;
        EXPECT_EQ(recorder->Status(), QStringLiteral("Wave File Recorded")) << how;
        EXPECT_TRUE(recorder->RecordEnabled()) << how;
        EXPECT_TRUE(recorder->PlayEnabled()) << how;
        EXPECT_FALSE(recorder->StopEnabled()) << how;
        EXPECT_TRUE(recorder->SaveEnabled()) << how;
        EXPECT_EQ(recorder->TakeSaved(), 0) << how;
        ASSERT_EQ(editor.inspected.size(), 1u) << how;
        EXPECT_EQ(editor.inspected[0], Global::TempWaveFile()) << how;
        // The meter's input is the one that was lost: it stays closed.
        EXPECT_FALSE(level.open) << how;
        // The one opening is the one made by loading the recorder; stopping after a lost input
        // must not try again.
        EXPECT_EQ(level.opens, 1) << how;

        // The take is a whole WAV of what came before, its header stating its data.
        const QByteArray file = coretest::readFile(Global::TempWaveFile());
        // 13230 frames of 4 bytes are 52920 bytes, 52964 with the header. An exact size shows that
        // nothing was lost before the failure and nothing added after it.
        ASSERT_EQ(file.size(), static_cast<qsizetype>(44 + kBefore * 4)) << how;
        EXPECT_EQ(file.left(4), QByteArray("RIFF")) << how;
        EXPECT_EQ(Le32(file, 4), static_cast<std::uint32_t>(file.size() - 8)) << how;
        EXPECT_EQ(file.mid(36, 4), QByteArray("data")) << how;
        EXPECT_EQ(Le32(file, 40), static_cast<std::uint32_t>(kBefore * 4)) << how;
        nw::audio::WavAudio take;
        std::string error;
        ASSERT_TRUE(nw::audio::read_wav(Global::TempWaveFile().toStdString(), take, error)) << error;
        ASSERT_EQ(take.frames(), kBefore) << how;
        EXPECT_TRUE(std::equal(take.samples.begin(), take.samples.end(), input.begin())) << how;

        // Nothing more happens on later ticks; the next take's Stop opens the meter again.
        recorder->Tick();
        EXPECT_EQ(shown.shown.size(), 1u) << how;
        // The next take needs a working input, so the failure is switched off before Record is
        // clicked.
        unsetenv("NOTEWRIGHTER_FAKE_AUDIO_INPUT_FAIL");
        recorder->RecordClick();
        EXPECT_EQ(recorder->State(), RecState::Record) << how;
        recorder->StopClick();
        EXPECT_TRUE(level.open) << how;
        EXPECT_EQ(shown.shown.size(), 1u) << how;
    }
}

TEST_F(Take, PlaybackPlaysTheTakeToItsLastFrameAndEndsAsForATakeOfWholeSeconds) {
    // Takes recorded from the fake input, the recorder's clock keeping the
    // input's time; each played back through the recording output, the
    // clock keeping the output's time.
    struct Case {
        double seconds;      // the take lasts at least this long
        bool metronome;      // counted by the metronome ("Auto" beats at 120 a minute), not in seconds
        const char* counter; // what the counter shows at the end: the last whole second or beat reached
    };
    const Case cases[] = {
        {2.6, false, ":02"}, {3.72, false, ":03"},
        {1.0, false, ":01"}, {0.3, false, ":00"}, // shorter than the counter's first second
        {0.8, true, "1"},                         // beats at 0 and 500 ms
    };
    // Four seconds outlast the longest case of 3.72 s, so every take is cut from sounding input
    // and a missing or shifted piece would show in the samples.
    WriteTonesInput(4.0);
    for (const Case& c : cases) {
        const std::string row =
            QString::number(c.seconds).toStdString() + (c.metronome ? " s, metronome" : " s");
        SCOPED_TRACE(row);
        shown.shown.clear();
        editor.inspected.clear();
        level = FakeLevelSource{};
        // Set before Make so that the recorder loads with the beats this case needs.
        editor.timeNum = c.metronome ? QStringLiteral("Auto") : QStringLiteral("4");
        auto recorder = Make(&fakeClock);
        if (c.metronome) recorder->ToggleMetronomePanel();

        // Sets the fake clock by the frames handled instead of by real time, so the counter
        // doesn't depend on how busy the machine is. It multiplies before dividing to keep the
        // fraction: 22050 frames give 500000 microseconds.
        const auto following = [&](nw::Clock::time_point start, std::uint64_t frames) {
            fakeClock.set(start + std::chrono::microseconds(frames * 1000000 / kRate));
        };
        // Rounded because a product such as 2.6 * 44100 may fall just short of 114660 in floating
        // point, and cutting it off would ask for one frame less.
        const std::uint64_t wanted = static_cast<std::uint64_t>(std::llround(c.seconds * kRate));
        const auto recordStart = fakeClock.now();
        recorder->RecordClick();
        auto limit = std::chrono::steady_clock::now() + 60s;
        while (recorder->FramesRecorded() < wanted && std::chrono::steady_clock::now() < limit) {
            recorder->Tick();
            following(recordStart, recorder->FramesRecorded());
            std::this_thread::sleep_for(2ms);
        }
        recorder->StopClick();
        ASSERT_EQ(recorder->State(), RecState::Idle);
        nw::audio::WavAudio take;
        std::string error;
        ASSERT_TRUE(nw::audio::read_wav(Global::TempWaveFile().toStdString(), take, error)) << error;
        // The take may be longer than asked for, since input can still arrive between the last
        // check and Stop. Playback is therefore compared with the take itself, not with the wanted
        // length.
        ASSERT_GE(take.frames(), wanted);

        // The position in the table gives each case its own file. With a shared name, the size
        // left by the previous case could push the clock ahead before this playback had written
        // anything.
        const QString played = folder.file(QStringLiteral("played-%1.wav").arg(&c - cases));
        setenv("NOTEWRIGHTER_FAKE_AUDIO_OUTPUT", played.toUtf8().constData(), 1);
        const auto playStart = fakeClock.now();
        recorder->PlayClick();
        ASSERT_EQ(recorder->State(), RecState::Play);
        // Until playback ends: the take's length in real time, with a minute
        // to spare for a busy machine. The clock never runs ahead of what the
        // output has written (its 44-byte header, then 4 bytes a frame).
        limit = std::chrono::steady_clock::now() + 60s;
        while (recorder->State() == RecState::Play && std::chrono::steady_clock::now() < limit) {
            recorder->Tick();
            const qint64 bytes = QFileInfo(played).size();
            // Until more than the header is written the count stays at zero; without that test, a
            // smaller size would turn into a huge unsigned number and throw the clock far forward.
            following(playStart, bytes > 44 ? static_cast<std::uint64_t>(bytes - 44) / 4 : 0);
            std::this_thread::sleep_for(2ms);
        }

        // Every frame of the take was played, in order.
        nw::audio::WavAudio out;
        ASSERT_TRUE(nw::audio::read_wav(played.toStdString(), out, error)) << error;
        EXPECT_EQ(out.channels, 2);
        EXPECT_EQ(out.frames(), take.frames()) << "frames played of the take's";
        // Comparing the vectors covers their lengths too, so a missing or repeated last block
        // fails here.
        EXPECT_TRUE(out.samples == take.samples);
        // The window ends as for a take of whole seconds: the counter at the
        // last one reached, and the recorder ready for the next take.
        EXPECT_EQ(recorder->Timing().Counter(), QString::fromLatin1(c.counter));
        EXPECT_EQ(recorder->State(), RecState::Idle);
        EXPECT_EQ(recorder->Status(), QStringLiteral("Wave File Recorded"));
        EXPECT_TRUE(recorder->PlayEnabled());
        EXPECT_TRUE(recorder->RecordEnabled());
        EXPECT_FALSE(recorder->StopEnabled());
        EXPECT_TRUE(recorder->SaveEnabled());
        EXPECT_TRUE(level.open) << "the meter runs again";
        // Both timers are checked in every case, whichever of them counted this take.
        EXPECT_FALSE(recorder->Timing().ClockRunning());
        EXPECT_FALSE(recorder->Timing().MetronomeRunning());
        // The single inspection is the one made when recording stopped.
        EXPECT_EQ(editor.inspected.size(), 1u) << "playing inspects nothing";
        EXPECT_TRUE(shown.shown.empty());
        unsetenv("NOTEWRIGHTER_FAKE_AUDIO_OUTPUT");
    }
}
