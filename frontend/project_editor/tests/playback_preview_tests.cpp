// The Project Editor's sounds: playing the audio while the beat is tapped on a
// fake clock, the Tap Extender, and the MIDI previews on the recording MIDI
// output; and the bindings of the pitch controls.
#include "project_editor/frm_properties.h"
#include "project_editor/frm_tapper.h"
#include "project_editor/tests/editor_test_support.h"
#include "project_editor/tests/editor_window_test_support.h"

#include "audio/wav_reader.h"
#include "core/global_state.h"
#include "core/project_file.h"
#include "core/startup.h"
#include "forms/registry.h"
#include "midiout/recording.h"
#include "nw_clock.h"
#include "testing/child_and_folder.h"
#include "testing/shell_test_support.h"
#include "testing/stand_ins.h"
#include "toolkit/range_slider.h"
#include "toolkit/time_box.h"

#include "test_mounts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace Global;
using namespace std::chrono_literals;
using project_editor::frmProperties;
using project_editor::frmTapper;

namespace {

// Packs the intervals with putLe16, one 16-bit number after another, which is the form the tests
// compare with TempDataStr, Taps and the tap file read back. Four taps need three numbers here,
// since a number is the time between two taps and not the time of a tap.
QByteArray Intervals(std::initializer_list<int> ms) {
    QByteArray b;
    for (int v : ms)
        editortest::putLe16(b, static_cast<std::uint32_t>(v));
    return b;
}

// A plucked string: a few harmonics of 220 Hz that die away, struck again every half second.
std::function<double(std::uint32_t, int)> Plucked(double rate, double pitch = 220) {
    // The function is returned and called later, so it captures rate and pitch by value. The
    // channel number shifts the phase, which makes left and right differ. At the start of a stroke
    // the four amplitudes add up to at most (1 + 1/2 + 1/3 + 1/4) / 1.6 = 1.30, and half of that
    // is 0.65, so the signal stays below full scale.
    return [=](std::uint32_t f, int channel) {
        // The time starts again from 0 at each half second, which is what strikes the string anew.
        // Because rate is a double, the division keeps its fraction.
        const double t = std::fmod(f / rate, 0.5);
        double v = 0;
        for (int h = 1; h <= 4; ++h)
            v +=
                std::sin(2 * 3.14159265358979 * pitch * h * t + channel) * std::exp(-t * 6.0 * h) / (h * 1.6);
        return 0.5 * v;
    };
}

using nw::testing::FolderWatch;
using nw::testing::InChild;

// A child that cannot make a mount namespace (no privilege for it here)
// exits with this; the case is then left out with a note.
constexpr int kNoMountNamespace = 77;
// Turns a child's exit status into a test result: 0 passes, kNoMountNamespace prints a note and
// lets the test go on, and another status fails with the name of the case.
void ExpectDone(int status, const char* what) {
    if (status == kNoMountNamespace) {
        std::printf("[ NOTE     ] no mount namespace can be made here: %s is not tried\n", what);
        return;
    }
    EXPECT_EQ(status, 0) << what;
}

// Fixture that opens the editor through the form registry with its sound outputs replaced: audio
// goes to played.wav, MIDI calls to midi.txt, and tap times and preview lengths come from a fake
// clock. A test moves that clock itself and calls the editor's poll methods, while audio playback
// still takes real time, so tests that wait for its end loop on qWait.
class EditorSounds : public editortest::EditorWindowTest {
  protected:
    // The base class goes first because the paths below are built on Root(). The preview settings
    // are globals, so they are set again for each test; the expected MIDI bytes and times further
    // down count on a velocity of 100 and a duration of 750 ms.
    void SetUp() override {
        EditorWindowTest::SetUp();
        QDir().mkpath(TempDir);
        qputenv("NOTEWRIGHTER_FAKE_AUDIO_OUTPUT", (Root() + QStringLiteral("played.wav")).toLocal8Bit());
        midiFile = (Root() + QStringLiteral("midi.txt")).toStdString();
        nw::midiout::use_recording_fake(midiFile);
        PreviewDuration = 750;
        PreviewVelocity = 100;
        MidiDevice = 0;
        QuietMidi = 0;
        // The factories capture this fixture and hand its checker and clock to the editor, so a
        // registered factory must not outlive the fixture; TearDown unbinds both.
        forms::Forms().Bind<forms::frmProperties>(
            [this](QWidget* owner) { return new frmProperties(owner, &checker, &clock); });
        forms::Forms().Bind<forms::frmTapper>([](QWidget* owner) { return new frmTapper(owner); });
    }
    // The windows are released first, while the clock and checker they point to still exist and
    // the fake outputs are still in place. Only then are the factories, the recording and the
    // environment variable taken away.
    void TearDown() override {
        forms::Forms().ReleaseAll();
        forms::Forms().Unbind<forms::frmProperties>();
        forms::Forms().Unbind<forms::frmTapper>();
        nw::midiout::use_recording_fake(std::string());
        qunsetenv("NOTEWRIGHTER_FAKE_AUDIO_OUTPUT");
        EditorWindowTest::TearDown();
    }

    // A project on a 10 s WAV (4 beats a measure) opened in the editor.
    frmProperties& Open(std::uint32_t rate = 44100, std::uint32_t seconds = 10) {
        // The signal has the same rate as the file, and the length is given in frames: 44,100 a
        // second for 10 seconds makes 441,000.
        editortest::WavSpec spec;
        spec.rate = rate;
        spec.frames = rate * seconds;
        spec.signal = editortest::sine(0.3, rate);
        wav = Root() + QStringLiteral("song.wav");
        editortest::writeFile(wav, editortest::makeWav(spec));
        const QString project = WriteProject(Root() + QStringLiteral("song.npr"), {wav});
        EXPECT_EQ(OpenProfile(project), OpenResult::Opened);
        // Set after the project is opened and before the editor is loaded, so that the editor
        // starts from four beats. The counts such as 1:4, measure and beat, depend on it.
        TimeSignatureNumerator = 4;
        // The registry returns the interface type, and the cast gives access to the concrete form
        // that the factory in SetUp made. The registry keeps the form, so this pointer must not be
        // used after Release until the next Open.
        editor = dynamic_cast<frmProperties*>(forms::Forms().Load<forms::frmProperties>());
        return *editor;
    }
    // Play, then taps at these times after the start of playback (ms).
    void PlayAndTap(const std::vector<int>& at) {
        // Times are absolute, but the clock is moved by differences: 2000, 2500 advances it by
        // 2000 and then by 500. They must therefore not decrease; two equal times advance it by 0
        // and tap twice in the same millisecond.
        editor->cmdPlay_Click();
        // A failed assertion here ends this helper and not the test that called it.
        ASSERT_TRUE(editor->cmdStop->isEnabled());
        int now = 0;
        for (int t : at) {
            clock.advance(std::chrono::milliseconds(t - now));
            now = t;
            editor->cmdTempoTapper_Click();
        }
    }
    // Returns the bytes of the short messages and leaves out opening, reset and closing. It reads
    // the whole recording, so a test with several cases deletes the file before each one to see
    // the bytes of that case alone.
    std::vector<std::vector<std::uint8_t>> SentBytes() {
        std::vector<std::vector<std::uint8_t>> sent;
        for (const auto& call : nw::midiout::read_recording(midiFile))
            if (call.kind == "short") sent.push_back(call.bytes);
        return sent;
    }
    // Keeps the kind of every recorded call in order, for tests that check when the device is
    // opened and closed.
    std::vector<std::string> Calls() {
        std::vector<std::string> kinds;
        for (const auto& call : nw::midiout::read_recording(midiFile))
            kinds.push_back(call.kind);
        return kinds;
    }
    // Gives null when the control found under this name is not a T.
    template <class T> T* Get(const char* name) {
        return qobject_cast<T*>(editor->Control(QString::fromLatin1(name)));
    }

    nw::FakeClock clock;
    project_editor::LevelChecker checker;
    editortest::RecordingMessages coreMessages;
    std::string midiFile;
    QString wav;
    // Not owned: the registry holds the form.
    frmProperties* editor = nullptr;
};

// ---- Playback and tapping -------------------------------------------------------------

TEST_F(EditorSounds, TapsEveryHalfSecondGive120BeatsAMinuteAndTheirIntervals) {
    Open();
    int extenderShown = 0;
    // The scripted answer stands in for the user. It counts how often the window opens, so the
    // test can tell that a later end of playback does not ask again.
    modal->On(QStringLiteral("frmTapper"), [&](QDialog& dialog) {
        ++extenderShown;
        static_cast<frmTapper&>(dialog).cmdCancel_Click();
        return 0;
    });
    PlayAndTap({2000, 2500, 3000, 3500});
    EXPECT_TRUE(editor->AudioPlaying());
    // The label counts taps and BeatCountVal counts intervals: the fourth tap is beat 4 of measure
    // 1, while the value checked below is 3. The tempo follows from the interval, 60,000 / 500 =
    // 120.
    EXPECT_EQ(editor->lblBeatCount->text(), QStringLiteral("1:4"));
    editor->cmdStop_Click();
    EXPECT_FLOAT_EQ(editor->TempTempo, 120.0f);
    EXPECT_EQ(editor->txtTempo->text(), QStringLiteral("120"));
    EXPECT_EQ(editor->TempDataStr, Intervals({500, 500, 500}));
    EXPECT_EQ(editor->BeatCountVal, 3);
    EXPECT_EQ(extenderShown, 1);
    EXPECT_TRUE(coreMessages.shown.empty());
    // Without extending, the range runs from the first tap to the last.
    EXPECT_EQ(editor->txtStart->Text(), QStringLiteral("00:00:02"));
    // The last tap is at 3.5 s; the box shows whole seconds and drops the half.
    EXPECT_EQ(editor->txtEnd->Text(), QStringLiteral("00:00:03"));
    EXPECT_FALSE(editor->chkEntireRange->isChecked());
    EXPECT_FALSE(editor->chkTempoDetect->isChecked());
    EXPECT_FALSE(editor->AudioPlaying());
    EXPECT_TRUE(editor->cmdPlay->isEnabled());
    EXPECT_FALSE(editor->cmdStop->isEnabled());
    // A second Stop (or the end of playback after it) shows nothing again.
    editor->MMControl_Done(1);
    EXPECT_EQ(extenderShown, 1);
}

TEST_F(EditorSounds, PlaybackSoundsTheAudioThroughTheOutput) {
    Open(44100, 1);
    editor->cmdPlay_Click();
    EXPECT_TRUE(QFile::exists(TempWaveFile()));
    // Waits at least 4 s at most for one second of audio, so a playback that hangs fails the test
    // instead of blocking it.
    for (int i = 0; i < 400 && editor->AudioPlaying(); ++i)
        QTest::qWait(10);
    EXPECT_FALSE(editor->AudioPlaying());
    editor->PollPlayback(); // the end of playback stops as Stop does
    EXPECT_FALSE(editor->cmdStop->isEnabled());
    EXPECT_TRUE(editor->cmdPlay->isEnabled());
    // A WAV header takes 44 bytes, so a larger file means that sound data was written after it.
    EXPECT_GT(QFileInfo(Root() + QStringLiteral("played.wav")).size(), 44);
}

TEST_F(EditorSounds, AnAudioFileCutWhilePlayingEndsPlayingThereWithItsReason) {
    Open(44100, 10);
    editor->cmdPlay_Click();
    ASSERT_TRUE(editor->cmdStop->isEnabled());
    // The copy that plays loses all but its first second (16-bit stereo).
    ASSERT_TRUE(QFile::resize(TempWaveFile(), 44 + 44100 * 4));
    // The limit of 30 s leaves room for the full ten seconds, in case the cut goes unnoticed and
    // everything is played.
    for (int i = 0; i < 3000 && editor->AudioPlaying(); ++i)
        QTest::qWait(10);
    ASSERT_FALSE(editor->AudioPlaying());
    editor->PollPlayback();
    ASSERT_EQ(coreMessages.shown.size(), 1u);
    EXPECT_EQ(coreMessages.shown[0].title, QStringLiteral("Play"));
    EXPECT_TRUE(coreMessages.shown[0].text.contains(QStringLiteral("cannot be read")))
        << coreMessages.shown[0].text.toStdString();
    EXPECT_EQ(coreMessages.shown[0].text,
              QStringLiteral("The recording cannot be read to its end: the file has become shorter."));
    EXPECT_FALSE(editor->cmdStop->isEnabled());
    EXPECT_TRUE(editor->cmdPlay->isEnabled());
    // The second that could be read sounded, and nothing after it.
    nw::audio::WavAudio played;
    std::string error;
    ASSERT_TRUE(nw::audio::read_wav((Root() + QStringLiteral("played.wav")).toStdString(), played, error))
        << error;
    EXPECT_EQ(played.frames(), 44100u);
}

// The file a Play plays from: its inode and its bytes.
struct CopyState {
    // Tells a file that was replaced from one left alone, even when the bytes are equal. It stays
    // 0, and the bytes stay empty, when the file does not exist, as before the first Play.
    ino_t inode = 0;
    QByteArray bytes;
};
CopyState StateOf(const QString& path) {
    struct stat info {};
    CopyState state;
    if (::stat(QFile::encodeName(path).constData(), &info) == 0) state.inode = info.st_ino;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) state.bytes = file.readAll();
    return state;
}

TEST_F(EditorSounds, PlayKeepsOneCopyAndReusesItWhileTheFileIsUnchanged) {
    Open(44100, 2);
    const QString other = Root() + QStringLiteral("other.wav");
    editortest::WavSpec spec;
    spec.frames = 44100;
    spec.signal = Plucked(44100, 330);
    editortest::writeFile(other, editortest::makeWav(spec));
    const QString copy = TempWaveFile();
    // Watches the folder that holds the copy, so that a second copy is noticed even if it is gone
    // again by the time Play returns.
    FolderWatch watch(QFile::encodeName(QFileInfo(copy).path()).toStdString());
    ASSERT_TRUE(watch.Valid());

    // One step of a running story: before changes the files or the editor, then Play and Stop
    // follow, and expected says what must have become of the copy.
    struct Step {
        const char* what;
        std::function<void()> before;
        const char* expected; // "new copy", "same copy" or "decoded file kept"
        QString plays;        // the file whose bytes the copy holds
    };
    QByteArray decoded;
    // The order matters. Each step starts from the copy the previous one left, so "same copy" only
    // has a meaning after a Play, and going back to the first file needs a new copy because the
    // other file's audio has taken its place.
    const std::vector<Step> steps = {
        {"first Play", [] {}, "new copy", wav},
        {"second Play of the same file, unchanged", [] {}, "same copy", wav},
        {"the file rewritten with other audio",
         [&] {
             // As many frames as the file had before, 88,200, so its length alone does not show
             // that the audio has changed.
             editortest::WavSpec changed;
             changed.frames = 44100 * 2;
             changed.signal = Plucked(44100, 247);
             editortest::writeFile(wav, editortest::makeWav(changed));
         },
         "new copy", wav},
        {"the copy cut meanwhile", [&] { ASSERT_TRUE(QFile::resize(copy, 44 + 4000)); }, "new copy", wav},
        {"another file", [&] { editor->txtWaveFile = other; }, "new copy", other},
        {"back to the first file", [&] { editor->txtWaveFile = wav; }, "new copy", wav},
        {"a decoded file in its place",
         [&] {
             // Here the temporary file is itself the project's audio, decoded from an MP3. Play
             // must use it where it lies; copying song.wav over it would destroy the decoded
             // audio.
             editortest::WavSpec song;
             song.frames = 22050;
             song.signal = Plucked(44100, 196);
             decoded = editortest::makeWav(song);
             editortest::writeFile(copy, decoded);
             SourceAudioFile = Root() + QStringLiteral("song.mp3");
             AudioReady = -1;
         },
         "decoded file kept", QString()},
        {"a second Play of the decoded file", [] {}, "decoded file kept", QString()},
    };
    CopyState last;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.before();
        // Taken after the step's own change, because the decoded file is written by the step and
        // has to be compared with what Play found.
        const CopyState before = StateOf(copy);
        watch.Peak(); // what the step itself did is not counted
        editor->cmdPlay_Click();
        ASSERT_TRUE(editor->cmdStop->isEnabled());
        editor->cmdStop_Click();
        int created = 0;
        // Peak returns the largest number of files present at once and reports through its
        // argument how many were created. Both are needed: a single creation beside an old copy
        // would still use twice the space.
        EXPECT_LE(watch.Peak(&created), 1u) << "two copies at once";
        const CopyState after = StateOf(copy);
        const std::string expected = step.expected;
        if (expected == "new copy") {
            EXPECT_EQ(created, 1);
            EXPECT_EQ(after.bytes, coretest::readFile(step.plays));
        } else if (expected == "same copy") {
            EXPECT_EQ(created, 0);
            // The inode is compared with that of the previous Play, so an identical file written
            // afresh would not pass as reuse.
            EXPECT_EQ(after.inode, last.inode);
            EXPECT_EQ(after.bytes, coretest::readFile(step.plays));
        } else {
            EXPECT_EQ(created, 0);
            // Compared with the state just before Play and not with the last one, since in the
            // first of these steps the file came from the step itself.
            EXPECT_EQ(after.inode, before.inode);
            EXPECT_EQ(after.bytes, decoded);
        }
        // Kept for the "same copy" check of the next step.
        last = after;
    }
    EXPECT_TRUE(coreMessages.shown.empty());
}

TEST_F(EditorSounds, ACopyThatCannotBeMadeSaysWhatIsMissing) {
    Open(44100, 3); // 529,244 bytes
    const QString opening =
        QStringLiteral("The audio file \"%1\" cannot be prepared for playing.  ").arg(wav);
    // Presses Play and returns the one message it gave. If playback started, or the number of
    // messages is not one, it returns a text that matches no expectation, so both cases fail the
    // comparison in the caller.
    const auto play = [&]() -> QString {
        coreMessages.shown.clear();
        editor->cmdPlay_Click();
        const bool playing = editor->cmdStop->isEnabled();
        editor->cmdStop_Click();
        if (playing || coreMessages.shown.size() != 1) return QStringLiteral("(no single message)");
        EXPECT_EQ(coreMessages.shown[0].title, QStringLiteral("Open"));
        EXPECT_EQ(coreMessages.shown[0].helpContext, 97);
        return coreMessages.shown[0].text;
    };

    // The folder for temporary audio was refused at start-up.
    const QString audioDir = AudioDir;
    // An empty folder name together with AudioDirError is the state this case plays through. The
    // error has no full stop and the message expected below adds one. Both globals are put back
    // afterwards because the next cases need a usable folder.
    AudioDir.clear();
    AudioDirError =
        QStringLiteral("The temporary folder /var/tmp/notewrighter-0/ cannot be used: it is a link");
    EXPECT_EQ(play(),
              opening + QStringLiteral("The temporary folder /var/tmp/notewrighter-0/ cannot be used: "
                                       "it is a link."));
    AudioDir = audioDir;
    AudioDirError.clear();

    // A file larger than the writer may write (the system's EFBIG).
    const QString tooLarge = opening + QStringLiteral("The copy %1 cannot be written: %2.")
                                           .arg(TempWaveFile(), QString::fromLocal8Bit(std::strerror(EFBIG)));
    // Runs in a child process because the file size limit and the ignored signal hold for a whole
    // process, and would disturb the tests that follow.
    EXPECT_EQ(InChild([&] {
                  // Going over the limit raises SIGXFSZ, which by default ends the process. With
                  // the signal ignored, the write fails with EFBIG instead and the editor can
                  // report it.
                  std::signal(SIGXFSZ, SIG_IGN);
                  // 100,000 bytes is less than the 529,244 of the copy, so writing starts and then
                  // fails partway.
                  const rlimit limit{100000, 100000};
                  if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 3;
                  const QString text = play();
                  if (text != tooLarge) {
                      std::fprintf(stderr, "got: %s\n", text.toLocal8Bit().constData());
                      return 1;
                  }
                  // The exit status says which check failed: 3 the limit could not be set, 1
                  // another message was shown, 4 part of the copy was left behind.
                  return QFile::exists(TempWaveFile()) ? 4 : 0; // nothing half written stays
              }),
              0);

    // A folder with less room than the file: a tmpfs of 256 KB in a mount
    // namespace of a child, where the system lets this test make one.
    if (geteuid() != 0) {
        // Without root the tmpfs case is skipped with a note, and the test ends here with the
        // results it has.
        std::printf("[ NOTE     ] not root: the folder with too little room is not tried\n");
        return;
    }
    const QString small = Root() + QStringLiteral("small");
    QDir().mkpath(small);
    ExpectDone(InChild([&] {
                   if (!nw::testing::MountPrivateTmpfs(QFile::encodeName(small).constData(), "size=256k"))
                       return kNoMountNamespace;
                   // Changes the child's memory alone, so the parent's AudioDir needs no
                   // restoring.
                   AudioDir = small + QStringLiteral("/");
                   // Sizes are shown in units of 1000 bytes: the 256k of the mount are 262,144
                   // bytes, shown as 262.1 KB, and the 529,244 of the copy become 529.2 KB.
                   const QString expected =
                       opening + QStringLiteral("The folder %1 has %2 free, and the copy needs %3.")
                                     .arg(AudioDir, QStringLiteral("262.1 KB"), QStringLiteral("529.2 KB"));
                   const QString text = play();
                   if (text != expected) {
                       std::fprintf(stderr, "got: %s\nnot: %s\n", text.toLocal8Bit().constData(),
                                    expected.toLocal8Bit().constData());
                       return 1;
                   }
                   // Hidden files count too, so a leftover under a dotted temporary name is also
                   // found.
                   return QDir(small).entryList(QDir::Files | QDir::Hidden).isEmpty() ? 0 : 5;
               }),
               "a small tmpfs");
}

TEST_F(EditorSounds, ADecodedFileCutWhilePlayingSaysWhyAtEveryPlayThatEndsThere) {
    Open(44100, 1);
    // The project's audio was decoded into the temporary WAV file: 10 s of a plucked string.
    editortest::WavSpec song;
    song.frames = 44100 * 10;
    song.signal = Plucked(44100);
    editortest::writeFile(TempWaveFile(), editortest::makeWav(song));
    // These two settings mark the temporary WAV as the decoded form of song.mp3, so Play uses the
    // ten-second file in place and not the one-second WAV that Open made.
    SourceAudioFile = Root() + QStringLiteral("song.mp3");
    AudioReady = -1;
    const QString reason =
        QStringLiteral("The recording cannot be read to its end: the file has become shorter.");
    // Plays until the sound stops by itself and then polls, which is when the editor handles the
    // end. It presses no Stop, so what is shown comes from the end of playback.
    const auto playToTheEnd = [&] {
        editor->cmdPlay_Click();
        EXPECT_TRUE(editor->cmdStop->isEnabled());
        for (int i = 0; i < 3000 && editor->AudioPlaying(); ++i)
            QTest::qWait(10);
        EXPECT_FALSE(editor->AudioPlaying());
        editor->PollPlayback();
    };

    editor->cmdPlay_Click();
    ASSERT_TRUE(editor->cmdStop->isEnabled());
    // The file loses all but its first second (16-bit stereo).
    ASSERT_TRUE(QFile::resize(TempWaveFile(), 44 + 44100 * 4));
    for (int i = 0; i < 3000 && editor->AudioPlaying(); ++i)
        QTest::qWait(10);
    editor->PollPlayback();
    ASSERT_EQ(coreMessages.shown.size(), 1u);
    EXPECT_EQ(coreMessages.shown[0].text, reason);

    // A second Play plays the second that is left, and says why it ends there.
    playToTheEnd();
    // The messages are not cleared between the plays, so a count of two means that the second Play
    // gave its reason again.
    ASSERT_EQ(coreMessages.shown.size(), 2u);
    EXPECT_EQ(coreMessages.shown[1].text, reason);
    EXPECT_EQ(coreMessages.shown[1].title, QStringLiteral("Play"));
    EXPECT_TRUE(editor->cmdPlay->isEnabled());

    // Made whole again (decoded anew), it plays to its end without a word.
    editortest::writeFile(TempWaveFile(), editortest::makeWav(song));
    // This file is 176,444 bytes long, exactly what the cut one was, but its header now announces
    // one second and not ten. Nothing is missing at its end, and no third message may appear.
    song.frames = 44100; // a second, so that the test waits no longer
    editortest::writeFile(TempWaveFile(), editortest::makeWav(song));
    playToTheEnd();
    EXPECT_EQ(coreMessages.shown.size(), 2u);
}

// Taps are times in milliseconds after Play. With cancel set, the tapping ends by a change of tab;
// otherwise Stop is pressed.
struct DiscardCase {
    const char* name;
    std::vector<int> taps;
    bool cancel;
    const char* message;
};

TEST_F(EditorSounds, TappingsThatAreDiscardedKeepTheEarlierTaps) {
    const DiscardCase cases[] = {
        {"one tap", {1000}, false, "Not enough taps.  New tempo recording will be discarded."},
        {"70 s gap",
         {1000, 71000},
         false,
         "You waited too long between taps.  New tempo recording will be discarded."},
        {"tab change", {1000, 1500, 2000}, true, "Tempo recording canceled and will be discarded."},
    };
    for (const DiscardCase& c : cases) {
        SCOPED_TRACE(c.name);
        coreMessages.shown.clear();
        // A new script for each case empties the list of shown windows, so the check that no Tap
        // Extender opened concerns this case alone.
        modal = std::make_unique<nw::ScriptedModalWindows>();
        Open();
        // Two intervals of 600 ms that no case taps, so a result built from the new taps could not
        // be mistaken for the earlier ones. In the gap case the wait is 71,000 - 1000 = 70,000 ms,
        // more than the 65,535 that a 16-bit interval can hold.
        editor->TempDataStr = Intervals({600, 600});
        editor->cmdPlay_Click();
        int now = 0;
        for (int t : c.taps) {
            clock.advance(std::chrono::milliseconds(t - now));
            now = t;
            editor->cmdTempoTapper_Click();
        }
        if (c.cancel) {
            editor->tabProperties_Click();
        } else {
            editor->cmdStop_Click();
        }
        ASSERT_EQ(coreMessages.shown.size(), 1u);
        EXPECT_EQ(coreMessages.shown[0].text, QString::fromLatin1(c.message));
        EXPECT_FALSE(modal->Shown().contains(QStringLiteral("frmTapper")));
        EXPECT_EQ(editor->TempDataStr, Intervals({600, 600}));
        EXPECT_FALSE(editor->cmdStop->isEnabled());
        // Drops the form, so that the next Open loads a fresh editor with no taps from this case.
        forms::Forms().Release<forms::frmProperties>();
    }
}

TEST_F(EditorSounds, LeavingTheEditorWhileTappingOnlyEndsThePlayback) {
    // Each case pairs some taps with one way out of the window. A single tap is included because
    // Stop would then complain of too few taps, and leaving must not.
    struct Case {
        const char* name;
        std::vector<int> taps;
        std::function<void(frmProperties&)> leave;
    };
    const Case cases[] = {
        {"Cancel after three taps", {1000, 1500, 2000}, [](frmProperties& f) { f.cmdCancel_Click(); }},
        {"Escape after three taps",
         {1000, 1500, 2000},
         [](frmProperties& f) { static_cast<QDialog&>(f).reject(); }},
        {"close box after three taps", {1000, 1500, 2000}, [](frmProperties& f) { f.close(); }},
        {"Cancel after one tap", {1000}, [](frmProperties& f) { f.cmdCancel_Click(); }},
        {"close box after one tap", {1000}, [](frmProperties& f) { f.close(); }},
    };
    int extenderShown = 0;
    // No case expects this window; the handler is there to count it if it appears.
    modal->On(QStringLiteral("frmTapper"), [&](QDialog&) {
        ++extenderShown;
        return 0;
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        coreMessages.shown.clear();
        Open();
        editor->TempDataStr = Intervals({600, 600});
        PlayAndTap(c.taps);
        ASSERT_TRUE(editor->AudioPlaying());
        c.leave(*editor);
        // Leaving unloads the form but the object remains until Release, so it can still be asked
        // about its state.
        EXPECT_FALSE(editor->Loaded());
        EXPECT_FALSE(editor->AudioPlaying()) << "the playback is closed";
        EXPECT_EQ(extenderShown, 0) << "no Tap Extender";
        // The text after the check is evaluated only when the check fails, so front() is not
        // called on an empty list.
        EXPECT_TRUE(coreMessages.shown.empty()) << coreMessages.shown.front().text.toStdString();
        forms::Forms().Release<forms::frmProperties>();
    }
}

TEST_F(EditorSounds, ChangingTheBeatsWhileTappingRecountsTheRunningTaps) {
    Open();
    // One stored interval against three running ones, so a recount from the wrong list would show:
    // it would set BeatCountVal to 1.
    editor->TempDataStr = Intervals({600});
    PlayAndTap({1000, 1500, 2000, 2500});
    ASSERT_EQ(editor->BeatCountVal, 3);
    EXPECT_EQ(editor->lblBeatCount->text(), QStringLiteral("1:4"));
    editor->txtTimeNum->setText(QStringLiteral("2"));
    // The running taps are four. In measures of two the fourth tap is beat 2 of measure 2, and in
    // measures of three it is beat 1 of measure 2.
    EXPECT_EQ(editor->lblBeatCount->text(), QStringLiteral("2:2"));
    EXPECT_EQ(editor->BeatCountVal, 3) << "the running taps, not the stored ones";
    editor->txtTimeNum->setText(QStringLiteral("3"));
    EXPECT_EQ(editor->lblBeatCount->text(), QStringLiteral("2:1"));
}

// Intervals of 40 ms mean 60,000 / 40 = 1500 beats a minute, held to 1080, and 15,000 ms mean 4,
// held to 5. The limit has to hold during the tapping, after Stop and in the stored Tempo.
TEST_F(EditorSounds, ATappedTempoIsHeldToTheTempoRange) {
    struct Case {
        const char* name;
        std::vector<int> taps;
        const char* shown;
        float tempo;
    };
    const Case cases[] = {
        {"40 ms apart: 1500 a minute", {1000, 1040, 1080, 1120}, "1080", 1080.0f},
        {"15 s apart: 4 a minute", {1000, 16000, 31000, 46000}, "5", 5.0f},
    };
    modal->On(QStringLiteral("frmTapper"), [](QDialog&) { return 0; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fifty seconds of audio, as the slow case taps up to 46 s.
        Open(44100, 50);
        PlayAndTap(c.taps);
        EXPECT_EQ(editor->txtTempo->text(), QString::fromLatin1(c.shown)) << "while tapping";
        EXPECT_FLOAT_EQ(editor->TempTempo, c.tempo);
        editor->cmdStop_Click();
        EXPECT_EQ(editor->txtTempo->text(), QString::fromLatin1(c.shown));
        editor->cmdApply_Click();
        EXPECT_FLOAT_EQ(Tempo, c.tempo);
        forms::Forms().Release<forms::frmProperties>();
    }
}

TEST_F(EditorSounds, TwoTapsInOneMillisecondCountOnce) {
    Open();
    modal->On(QStringLiteral("frmTapper"), [](QDialog&) { return 0; });
    // The second tap at 1500 would give an interval of 0. It is dropped, which leaves the two
    // intervals of 500 and a tempo of 120.
    PlayAndTap({1000, 1500, 1500, 2000});
    editor->cmdStop_Click();
    EXPECT_EQ(editor->TempDataStr, Intervals({500, 500}));
    EXPECT_FLOAT_EQ(editor->TempTempo, 120.0f);
}

// The user ticks both ends in the Tap Extender and presses OK. The start is ticked through its bar
// and the end through its box, so both ways reach the answer.
TEST_F(EditorSounds, TapExtenderAnswersExtendTheTapsAndTheRange) {
    Open();
    modal->On(QStringLiteral("frmTapper"), [](QDialog& dialog) {
        auto& extender = static_cast<frmTapper&>(dialog);
        EXPECT_FALSE(extender.chkStart->isChecked());
        extender.picStart->click(); // the bar ticks its box
        extender.chkEnd->setChecked(true);
        extender.cmdOK_Click();
        return 1;
    });
    PlayAndTap({2500, 3000, 3500, 4000});
    editor->cmdStop_Click();
    // Two measures of 4 beats go in front: the start reaches 0.
    EXPECT_EQ(editor->TapCount, 8);
    // The first tap is at 2500 ms and a measure lasts 4 * 500 = 2000, so one measure leaves half a
    // second uncovered and a second is needed to reach the start. The list then holds the 8 added
    // intervals and the 3 tapped ones; extending to the end adds none and moves only the range.
    EXPECT_EQ(editor->TempDataStr, Intervals({500, 500, 500, 500, 500, 500, 500, 500, 500, 500, 500}));
    EXPECT_EQ(editor->BeatCountVal, 11);
    EXPECT_EQ(editor->txtStart->Text(), QStringLiteral("00:00:00"));
    // Extending to the end takes the whole audio as inspected.
    EXPECT_FLOAT_EQ(ExactEndPoint, editor->Wave().ExactDuration);
    EXPECT_EQ(editor->txtEnd->Text(), QStringLiteral("00:00:09"));
    // Eleven intervals join twelve taps, and the twelfth is beat 4 of measure 3.
    EXPECT_EQ(editor->lblBeatCount->text(), QStringLiteral("3:4"));
}

TEST_F(EditorSounds, TapExtenderBarsToggleTheirBoxesAndCancelAnswersNothing) {
    Open();
    // Built directly on the editor and not through the registry, so no scripted answer is involved
    // and the test can work the window itself.
    frmTapper extender(editor);
    extender.Load();
    const QColor inactive = frmTapper::BarColour(project_editor::TapExtender::BarColour::Inactive);
    const QColor active = frmTapper::BarColour(project_editor::TapExtender::BarColour::Active);
    EXPECT_EQ(extender.ColourOf(extender.picStart), inactive);
    extender.picStart->click();
    EXPECT_TRUE(extender.chkStart->isChecked());
    EXPECT_EQ(extender.ColourOf(extender.picStart), active);
    extender.picStart->click();
    EXPECT_FALSE(extender.chkStart->isChecked());
    // Both boxes are ticked before Cancel, so the zeros below show that Cancel discards the ticks
    // and not merely that nothing was chosen.
    extender.chkStart->setChecked(true);
    extender.chkEnd->setChecked(true);
    extender.cmdCancel_Click();
    EXPECT_EQ(editor->ExtendStart, 0);
    EXPECT_EQ(editor->ExtendEnd, 0);
}

// ---- MIDI previews ------------------------------------------------------------------------

using Bytes = std::vector<std::uint8_t>;

// The low half of a status byte is the channel less one: row 3 is on channel 4, hence 0xC3 to
// choose the program and 0x93 to sound the note. TempChannel, TempPatch and the grid arrays are
// globals, filled after Open so that loading the editor does not replace them.
TEST_F(EditorSounds, PreviewModesSendTheirExactBytes) {
    Open();
    editor->TempFilter = 0;
    TempChannel[0] = 1;
    TempPatch[0] = 5;
    TempChannel[3] = 4;
    TempPatch[3] = 40;
    GridKeyMax[3] = 84;
    GridKeyMin[3] = 36;
    // Mode 1 sounds the row's highest note, mode 2 its lowest and mode 3 note 60. In mode 5 the
    // index is itself the note, on channel 10. An index of -1 in mode 1 takes channel and program
    // from row 0 and the note from the top of the editor's range. A program of -1 means the stored
    // patch; another value replaces it for this preview.
    struct Case {
        int mode;
        int index;
        Long program;
        std::vector<Bytes> sent;
    };
    const Case cases[] = {
        {1, 3, -1, {{0xC3, 40}, {0x93, 84, 100}}},
        {2, 3, -1, {{0xC3, 40}, {0x93, 36, 100}}},
        {3, 3, -1, {{0xC3, 40}, {0x93, 60, 100}}},
        {3, 3, 73, {{0xC3, 73}, {0x93, 60, 100}}}, // the program just chosen in a grid row
        {5, 42, -1, {{0xC9, 0}, {0x99, 42, 100}}},
        {1, -1, -1, {{0xC0, 5}, {0x90, static_cast<std::uint8_t>(editor->pitchRange.TempKeyMax), 100}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // The recording grows from call to call, so without this the bytes of earlier cases would
        // be compared as well.
        QFile::remove(QString::fromStdString(midiFile));
        editor->PlaySound(c.mode, c.index, c.program);
        EXPECT_EQ(SentBytes(), c.sent);
    }
}

TEST_F(EditorSounds, WizardInstrumentPreviewUsesTheEditorsChannel) {
    Open();
    editor->TempFilter = -1;
    // With TempFilter at -1 the channel comes from this box, not from TempChannel: 3 gives the
    // status bytes 0xC2 and 0x92.
    editor->txtChannel->setText(QStringLiteral("3"));
    QComboBox filter;
    filter.addItems({QStringLiteral("0 - Piano"), QStringLiteral("19 - Church Organ")});
    // The chosen item is at position 1 but its text begins with 19, and 19 is what must be sent:
    // the program is read from the text.
    filter.setCurrentIndex(1);
    BindStandIn<forms::frmWizard, WizardNoOps>();
    forms::Forms().Load<forms::frmWizard>()->cboFilter = &filter;
    editor->PlaySound(6, -1);
    forms::Forms().Release<forms::frmWizard>();
    forms::Forms().Unbind<forms::frmWizard>();
    EXPECT_EQ(SentBytes(), (std::vector<Bytes>{{0xC2, 19}, {0x92, 60, 100}}));
}

// The chord is sent as root, fifth and third, after one choice of program. The fifth lies five
// half steps below the root: 66 and 61, 62 and 57, 60 and 55. Minor lowers the third by one half
// step, so key 14 changes from 58 to 57.
TEST_F(EditorSounds, TonicChordOfAFlatAndASharpKey) {
    Open();
    editor->TempFilter = 0;
    TempChannel[0] = 1;
    TempPatch[0] = 0;
    struct Case {
        // The position in the key list, not a count of sharps or flats.
        int key;
        bool minor;
        std::vector<std::uint8_t> notes;
    };
    const Case cases[] = {
        {14, false, {66, 61, 58}}, // 6 flats: Gb
        {14, true, {66, 61, 57}},
        {6, false, {62, 57, 66}}, // 2 sharps: D
        {8, true, {60, 55, 63}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        QFile::remove(QString::fromStdString(midiFile));
        editor->cboKey->setCurrentIndex(c.key);
        editor->optMajorMinor[c.minor ? 1 : 0]->setChecked(true);
        editor->cmdsndKey_Click();
        std::vector<Bytes> expected{{0xC0, 0}};
        for (auto note : c.notes)
            expected.push_back({0x90, note, 100});
        EXPECT_EQ(SentBytes(), expected);
    }
    // The last chord is still in the recording and has to go before silence can be checked.
    // Position 0 of the key list has no chord to play.
    QFile::remove(QString::fromStdString(midiFile));
    editor->cboKey->setCurrentIndex(0);
    editor->cmdsndKey_Click();
    EXPECT_TRUE(SentBytes().empty());
}

TEST_F(EditorSounds, MutedPartOrProgramOutOfRangeSendsNothing) {
    Open();
    editor->TempFilter = 0;
    // Channel 0 mutes row 2. Row 4 has a channel, but its patch of 200 and the 128 passed for it
    // lie above 127, the highest program number MIDI has.
    TempChannel[2] = 0;
    TempPatch[2] = 10;
    TempChannel[4] = 5;
    TempPatch[4] = 200;
    QuietMidi = -1;
    editor->PlaySound(3, 2);
    editor->PlaySound(3, 4);
    editor->PlaySound(3, 4, 128);
    EXPECT_TRUE(SentBytes().empty());
    // PlaySound clears the quiet flag even when it sends nothing, so a flag set for one preview
    // does not silence the errors of a later one.
    EXPECT_EQ(QuietMidi, 0);
}

TEST_F(EditorSounds, PreviewEndsAfterPreviewDuration) {
    Open();
    editor->TempFilter = 0;
    TempChannel[0] = 1;
    editor->PlaySound(5, 38);
    // One millisecond before the 750 set in SetUp the note still sounds; the next one ends it. The
    // end is noticed in PollMidiPreview, so moving the clock alone would change nothing.
    clock.advance(749ms);
    editor->PollMidiPreview();
    EXPECT_TRUE(editor->MidiPreviewSounding());
    EXPECT_EQ(Calls(), (std::vector<std::string>{"open", "short", "short"}));
    clock.advance(1ms);
    editor->PollMidiPreview();
    EXPECT_FALSE(editor->MidiPreviewSounding());
    // The two short messages are the program and the note. The note is ended by the reset before
    // the device is closed, not by a further short message.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"open", "short", "short", "reset", "close"}));
}

TEST_F(EditorSounds, FailedMidiOpenIsReportedUnlessQuiet) {
    Open();
    // Makes the recording output refuse to open. The variable belongs to the whole process, so it
    // is removed below for the tests that follow.
    qputenv("NOTEWRIGHTER_FAKE_MIDI_OUT_FAIL", "4");
    editor->PlaySound(5, 38);
    ASSERT_EQ(coreMessages.shown.size(), 1u);
    EXPECT_EQ(coreMessages.shown[0].title, QStringLiteral("Open MIDI"));
    EXPECT_TRUE(coreMessages.shown[0].text.startsWith(QStringLiteral("MMSYSTEM: The specified resource")));
    // Holds for one preview: the second failure adds no message, and the flag is back at 0
    // afterwards although the open failed.
    QuietMidi = -1;
    editor->PlaySound(5, 38);
    qunsetenv("NOTEWRIGHTER_FAKE_MIDI_OUT_FAIL");
    EXPECT_EQ(coreMessages.shown.size(), 1u);
    EXPECT_EQ(QuietMidi, 0);
}

// ---- Pitch tab bindings -------------------------------------------------------------------

TEST_F(EditorSounds, RangeBoxesAndSliderStayConsistent) {
    Open();
    editor->txtKeyMax->setText(QStringLiteral("C#7"));
    // Setting the text does not count as leaving the box, so the handler that reads it is called
    // by hand.
    editor->txtKeyMax_LostFocus();
    const Long high = editor->KeyToVal(QStringLiteral("C#7"));
    EXPECT_EQ(editor->pitchRange.TempKeyMax, high);
    auto* slider = Get<nw::RangeSlider>("sldNoteRange");
    // The slider works with negated notes, and its selection starts at the high one. For C#7, note
    // 85, it starts at -85, and with 40 as the low note it is 45 long.
    EXPECT_EQ(slider->SelStart(), -high);
    // A plain drag moves the low note.
    slider->setValue(-40);
    // The argument says whether Shift was held; without it the low end takes the slider's value,
    // -40 for note 40.
    editor->sldNoteRange_MouseUp(false);
    EXPECT_EQ(editor->pitchRange.TempKeyMin, 40);
    EXPECT_EQ(editor->txtKeyMin->text(), editor->ValToKey(40));
    EXPECT_EQ(slider->SelLength(), high - 40);
    // A flat key respells the boxes without moving the notes.
    editor->cboKey->setCurrentIndex(10);
    // ValToKey is asked after the key has changed, so the box is compared with the new spelling of
    // the same note.
    EXPECT_EQ(editor->txtKeyMax->text(), editor->ValToKey(high));
    EXPECT_EQ(editor->pitchRange.TempKeyMax, high);
    EXPECT_FALSE(editor->cboKey->currentIndex() == 0);
    // With no key chosen there is nothing to constrain notes to, and the box is disabled.
    editor->cboKey->setCurrentIndex(0);
    EXPECT_FALSE(editor->findChild<QCheckBox*>(QStringLiteral("chkConstrain"))->isEnabled());
}

TEST_F(EditorSounds, PolyphonyAboveOneWithAudioTicksAutoDetect) {
    Open();
    // Cleared first, so that the tick found below can only come from the change of polyphony.
    editor->findChild<QCheckBox*>(QStringLiteral("chkAutoDetectNote"))->setChecked(false);
    editor->txtPitchMode->setText(QStringLiteral("2"));
    EXPECT_TRUE(editor->findChild<QCheckBox*>(QStringLiteral("chkAutoDetectNote"))->isChecked());
    EXPECT_FALSE(Get<QComboBox>("cboCCBright")->isEnabled());
    // Back at one voice the brightness list can be used again; a polyphony of 2 had disabled it.
    editor->txtPitchMode->setText(QStringLiteral("1"));
    EXPECT_TRUE(Get<QComboBox>("cboCCBright")->isEnabled());
}

// ---- Apply and Save --------------------------------------------------------------------------

TEST_F(EditorSounds, ApplyAndSaveWriteTheTappedTempoAndTapFile) {
    Open();
    modal->On(QStringLiteral("frmTapper"), [](QDialog& dialog) {
        // OK with neither box ticked adds no measures, so the taps are stored just as they were
        // made.
        static_cast<frmTapper&>(dialog).cmdOK_Click();
        return 1;
    });
    PlayAndTap({1000, 1400, 1800, 2200, 2600});
    editor->cmdStop_Click();
    editor->cmdApply_Click();
    // Five taps 400 ms apart make four intervals, and 60,000 / 400 = 150. Apply moves tempo and
    // taps from the editor to the globals, and SaveProfile then writes those, so the order of the
    // two matters.
    EXPECT_FLOAT_EQ(Tempo, 150.0f);
    EXPECT_EQ(Taps, Intervals({400, 400, 400, 400}));
    ASSERT_TRUE(SaveProfile());
    QByteArray read;
    // The tap file is read back through its own reader, at the path derived from the project's, to
    // show that saving wrote the intervals and not only the project file.
    ASSERT_TRUE(ReadTapFile(TapFilePathFor(ProjectFile), read));
    EXPECT_EQ(read, Intervals({400, 400, 400, 400}));
}

} // namespace

TEST(TapExtenderWindow, TheExplanationShowsWholeAboveTheBoxes) {
    // This test has no fixture, and Qt needs an application object before the first widget is
    // made.
    nw::TestApplication();
    frmTapper tapper(nullptr);
    auto* header = tapper.findChild<QLabel*>(QStringLiteral("lblHeader"));
    ASSERT_NE(header, nullptr);
    // heightForWidth is the height the wrapped text needs at the label's width. If a longer text
    // or larger font needs more than the label has, its last lines would be cut off.
    EXPECT_LE(header->heightForWidth(header->width()), header->height()) << "no line of it is cut";
    EXPECT_LE(header->geometry().bottom(), tapper.chkStart->geometry().top());
    // The casts give the list a single element type, which the loop needs. The lowest controls
    // must end inside the window.
    for (QWidget* control : {static_cast<QWidget*>(tapper.chkEnd), static_cast<QWidget*>(tapper.picEnd),
                             static_cast<QWidget*>(tapper.cmdOK), static_cast<QWidget*>(tapper.cmdHelp)})
        EXPECT_LE(control->geometry().bottom(), tapper.height()) << control->objectName().toStdString();
}
