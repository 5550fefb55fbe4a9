// End to end: the sample project "Sugarplum Fairy" converted on the real
// bridge and engine, then the SyncPlayer opened from the main window plays the
// recording to the recording audio output and the new MIDI file to the
// recording MIDI output, together.
#include "testing/conversion_test_support.h"

#include "app/bind_forms.h"
#include "audio/wav_reader.h"
#include "core/global_state.h"
#include "core/project_file.h"
#include "midiout/recording.h"
#include "shell/frm_main.h"
#include "shell/tests/main_window_support.h"

#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

using namespace Global;

namespace {

// Converts a sample project and then plays the result, judging the player by what the substitute
// audio and MIDI outputs wrote to files. The conversion has to come first, because it creates the
// MIDI file that the player needs. The outputs are redirected only afterwards, just before the
// player opens, and RunFor keeps its event loop turning long enough for sound to be produced. The
// environment variables and the installed bridge are process-wide, so they are put back once used.
class SyncPlayerRun : public ConversionTest {
  protected:
    void SetUp() override {
        ConversionTest::SetUp();
        runtime_ = UseOwnRuntimeFolder();
        binDir_ = QString::fromLocal8Bit(qgetenv("NW_BIN_DIR"));
        // A fatal failure in SetUp skips the test body, but TearDown still runs.
        ASSERT_FALSE(binDir_.isEmpty());
        app::BindProgramForms();
    }
    void TearDown() override {
        qunsetenv("XDG_RUNTIME_DIR");
        // Set in the test body but removed here, so that an ASSERT that ends the test early does
        // not leave it behind.
        qunsetenv("NOTEWRIGHTER_FAKE_AUDIO_OUTPUT");
        ConversionTest::TearDown();
    }
    // Runs a modal window's own event loop until it closes or `ms` have passed.
    static int RunFor(QDialog& window, int ms) {
        QEventLoop loop;
        QObject::connect(&window, &QDialog::finished, &loop, &QEventLoop::quit);
        // With the loop as context, the timer is dropped if the window closes first and the loop
        // is destroyed.
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
        return window.result();
    }

    QString runtime_;
    QString binDir_;
};

TEST_F(SyncPlayerRun, AfterConvertingTheSampleThePlayerPlaysTheRecordingAndTheMidiFileTogether) {
    const QString samples = QStringLiteral(NW_SAMPLES_DIR "/");
    for (const char* name : {"Sugarplum Fairy.npr", "Sugarplum Fairy.wav"})
        ASSERT_TRUE(QFile::copy(samples + QString::fromLatin1(name), Root() + QString::fromLatin1(name)));

    LoadedEngineBridge bridge({binDir_});
    EngineBridge* previous = InstallBridge(&bridge);
    auto main = LoadMainWindow(SettingsPath());
    ASSERT_EQ(OpenProfile(Root() + QStringLiteral("Sugarplum Fairy.npr")), OpenResult::Opened);
    ASSERT_EQ(NumFiles, 1);
    // The project's files are numbered from 1, so with NumFiles at 1 this is the only entry.
    const QString midi = MidiFiles[1];
    // Any earlier copy is removed, so the file's existence later proves that this conversion wrote
    // it.
    QFile::remove(midi);

    LetProgressWindowsRun(120000);
    modal->On(QStringLiteral("frmResults"), [](QDialog&) { return int(QDialog::Rejected); });
    main->mnuRecognize_Click();
    ASSERT_TRUE(QFile::exists(midi)) << "the conversion wrote the MIDI file";

    const QString playedAudio = Root() + QStringLiteral("played.wav");
    const QString playedMidi = Root() + QStringLiteral("played-midi.txt");
    qputenv("NOTEWRIGHTER_FAKE_AUDIO_OUTPUT", playedAudio.toLocal8Bit());
    nw::midiout::use_recording_fake(playedMidi.toStdString());
    MidiDevice = 0;
    bool inSync = false;
    modal->On(QStringLiteral("frmPlayer"), [&](QDialog& window) {
        auto* both = window.findChild<QWidget*>(QStringLiteral("optSelect"));
        // A missing control counts as not in sync instead of dereferencing null.
        inSync = both && both->isEnabled();
        // 2.5 seconds leaves room for start-up and still more than the one second of audio
        // required below.
        return RunFor(window, 2500);
    });
    main->mnuPlayer_Click();
    // Done before the ASSERTs that follow: one of them could end the test with the local bridge
    // destroyed but still installed.
    InstallBridge(previous);

    EXPECT_TRUE(inSync);
    nw::audio::WavAudio played;
    std::string error;
    ASSERT_TRUE(nw::audio::read_wav(playedAudio.toStdString(), played, error)) << error;
    nw::audio::WavAudio original;
    ASSERT_TRUE(
        nw::audio::read_wav((Root() + QStringLiteral("Sugarplum Fairy.wav")).toStdString(), original, error));
    // One second is as many frames as the sample rate. This also keeps the comparison below from
    // passing on an empty recording.
    ASSERT_GT(played.frames(), static_cast<std::size_t>(original.rate)) << "at least a second was played";
    // What sounded is the recording from its start.
    const std::size_t n = std::min<std::size_t>(played.samples.size(), original.samples.size());
    EXPECT_TRUE(std::equal(played.samples.begin(), played.samples.begin() + static_cast<std::ptrdiff_t>(n),
                           original.samples.begin()));

    const auto calls = nw::midiout::read_recording(playedMidi.toStdString());
    double opened = -1, firstNote = -1;
    int notes = 0;
    bool closed = false;
    for (const auto& call : calls) {
        if (call.kind == "open" && opened < 0) opened = call.seconds;
        if (call.kind == "close") closed = true;
        // The high nibble 0x90 is a note-on for any channel, and velocity 0 means note-off in
        // MIDI. So 92 3c 64 counts as a note and 92 3c 00 does not.
        if (call.kind == "short" && call.bytes.size() == 3 && (call.bytes[0] & 0xF0) == 0x90 &&
            call.bytes[2] > 0) {
            if (firstNote < 0) firstNote = call.seconds;
            ++notes;
        }
    }
    EXPECT_GT(notes, 0) << "the MIDI file played";
    // Both times start at -1, so with nothing recorded this would hold as -1 >= -1; the note count
    // above is what catches that case.
    EXPECT_GE(firstNote, opened);
    EXPECT_TRUE(closed) << "the player closed its MIDI output";
}

} // namespace
