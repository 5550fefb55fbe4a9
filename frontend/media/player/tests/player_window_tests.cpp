// The SyncPlayer window headless, on a recording MIDI sink and audio device:
// the three modes, the transport states, the counter, the volume slider, the
// sync rule, and a compressed recording decoded through its decoder window.
#include "media/player/frm_player.h"
#include "player_test_support.h"

#include "audio/tests/sparse_wav.h"
#include "core/global_state.h"
#include "core/player_copy.h"
#include "core/project_file.h"
#include "core/startup.h"
#include "forms/registry.h"
#include "testing/stand_ins.h"
#include "toolkit/fakes.h"

#include "test_mounts.h"

#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QRadioButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QToolButton>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <map>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace player_testing;
using namespace Global;
using media::frmPlayer;
using nw::TransportButton;

namespace {

// A child that cannot make a mount namespace (no privilege for it here)
// exits with this; the case is then left out with a note.
constexpr int kNoMountNamespace = 77;
// The statuses returned by the children in these tests otherwise lie between 0 and 11, so 77
// cannot be mistaken for a failed check. Any other value than 0 or 77 fails the test.
void ExpectDone(int status, const char* what) {
    if (status == kNoMountNamespace) {
        std::printf("[ NOTE     ] no mount namespace can be made here: %s is not tried\n", what);
        return;
    }
    EXPECT_EQ(status, 0) << what;
}

// Gives each test one pair of matching files, a player window on recorders, and fresh project
// globals. A test may change the globals before Open, since the window reads them while loading.
// TearDown destroys the window while the recorders and the clock it uses still exist.
class PlayerWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        nw::TestApplication();
        ASSERT_TRUE(temp_.isValid());
        forms::Forms().Reset();
        // The trailing slash matters: names such as ~temp.wav are appended directly to this text.
        TempDir = temp_.path() + "/tmp/";
        AudioDir = TempDir;
        QDir().mkpath(TempDir);
        wav_ = temp_.path() + "/Take One.wav";
        mid_ = temp_.path() + "/Take One.mid";
        // 16000 frames at 8000 Hz are 2 seconds, the same as EndPoint below and as the four beats
        // of the MIDI file.
        samples_ = WriteRampWav(wav_.toStdString(), 8000, 16000);
        WriteSmallMidi(mid_.toStdString());
        SetProject({wav_}, {mid_});
        // The project lives in globals that outlast a test, so each value is set again here and
        // not left to what an earlier test wrote.
        StartPoint = 0;
        EndPoint = 2;
        Transpose = 0;
        Speed = 100;
        SourceAudioFile.clear();
        EditAudioFile.clear();
        EditMidiFile.clear();
    }
    void TearDown() override {
        window_.reset();
        forms::Forms().Reset();
    }
    static void SetProject(const QStringList& audio, const QStringList& midi) {
        NumFiles = static_cast<Long>(audio.size());
        // The lists count from 1: entry 0 is an empty filler that NumFiles leaves out. Equal
        // indexes in the two lists make a pair.
        AudioFiles = QStringList{QString()} + audio;
        MidiFiles = QStringList{QString()} + midi;
    }
    // Makes the window on the recorders and loads it, which is enough to start playing. The new
    // window is built before an old one in window_ would be destroyed, so tests that open
    // repeatedly reset window_ first. The reference holds until that reset.
    frmPlayer& Open() {
        frmPlayer::Outputs outputs;
        outputs.midi = &midi_;
        outputs.audio = audio_.Opener();
        outputs.clock = &clock_;
        window_ = std::make_unique<frmPlayer>(nullptr, outputs);
        window_->Load();
        return *window_;
    }
    // Needs an open window; before Open or after a reset window_ is null.
    bool Enabled(TransportButton button) const { return window_->mmControl->ButtonEnabled(button); }
    // The last channel volume sent on each channel.
    std::map<int, int> LastVolumes() const {
        // Later messages overwrite earlier ones. A channel that was sent no controller 7 has no
        // entry, so an empty map means that no volume was sent at all.
        std::map<int, int> volumes;
        for (const SentMidi& s : midi_.Sent())
            if ((s.status() & 0xF0) == 0xB0 && s.data1() == 7) volumes[s.status() & 0x0F] = s.data2();
        return volumes;
    }

    QTemporaryDir temp_;
    QString wav_, mid_;
    std::vector<std::int16_t> samples_;
    // Declared before the two recorders, which keep a reference or pointer to it and read it when
    // they are made; being destroyed in reverse order, they go first.
    nw::FakeClock clock_;
    RecordingMidi midi_{clock_};
    RecordingAudio audio_{clock_};
    nw::ScriptedMessages messages_;
    std::unique_ptr<frmPlayer> window_;
};

TEST_F(PlayerWindowTest, OpensInSyncAndPlaysBothAtOnce) {
    frmPlayer& w = Open();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("SyncPlayer"));
    EXPECT_EQ(w.cboAudioFile->currentText(), QStringLiteral("1. Take One"));
    EXPECT_EQ(w.cboMidiFile->currentText(), QStringLiteral("1. Take One"));
    EXPECT_EQ(w.SelectedMode(), frmPlayer::Both);
    EXPECT_TRUE(w.Player().AudioOpen());
    EXPECT_TRUE(w.Player().MidiOpen());
    // No button has been pressed: loading alone starts both sides.
    EXPECT_TRUE(w.Player().Playing());
    EXPECT_EQ(EditAudioFile, wav_);
    EXPECT_EQ(EditMidiFile, mid_);
    EXPECT_TRUE(QFile::exists(w.TempMidiFile));
    // Audio is written beside the test thread, so the test waits for the first frame instead of
    // looking once.
    EXPECT_TRUE(audio_.Device().WaitBuffered(1));
    // The four messages at tick 0 of the small MIDI file: two program changes and the first note
    // of each track.
    EXPECT_TRUE(midi_.WaitFor(4));
    EXPECT_EQ(w.lblPosition->text(), QStringLiteral(":00"));
    // In sync there is no pause: the two would drift apart.
    EXPECT_FALSE(Enabled(TransportButton::Play));
    EXPECT_FALSE(Enabled(TransportButton::Pause));
    EXPECT_TRUE(Enabled(TransportButton::Stop));
    EXPECT_TRUE(messages_.Shown().empty());
}

TEST_F(PlayerWindowTest, EachModePlaysOnlyItsOwnSide) {
    frmPlayer& w = Open();
    struct Case {
        int option;
        bool audio, midi;
    };
    // The window opens in option 0, so that case comes last; coming first, it would click the
    // option already chosen. Each click has to restart playing by itself, as no Play is pressed.
    for (const Case c : {Case{1, true, false}, Case{2, false, true}, Case{0, true, true}}) {
        SCOPED_TRACE(c.option);
        w.optSelect[c.option]->click();
        EXPECT_EQ(w.SelectedMode(), c.option);
        EXPECT_EQ(w.Player().AudioOpen(), c.audio);
        EXPECT_EQ(w.Player().MidiOpen(), c.midi);
        EXPECT_TRUE(w.Player().Playing());
        // One side alone may pause; option 0, both in sync, may not.
        EXPECT_EQ(Enabled(TransportButton::Pause), c.option != 0);
    }
}

TEST_F(PlayerWindowTest, TransportStopsPausesAndPlaysAgainAndTheCounterCountsPlayingSeconds) {
    frmPlayer& w = Open();
    // Audio alone, because Pause is disabled while both play in sync.
    w.optSelect[1]->click();
    // Each call stands for one second of playing, made by hand so that no real time passes: 61
    // calls show 1:01.
    for (int i = 0; i < 61; ++i)
        w.ShowPosition();
    EXPECT_EQ(w.lblPosition->text(), QStringLiteral("1:01"));

    w.mmControl->Press(TransportButton::Pause); // the window's own handler runs in place of the strip's
    EXPECT_TRUE(w.Player().Paused());
    w.ShowPosition(); // paused: the counter stands
    EXPECT_EQ(w.lblPosition->text(), QStringLiteral("1:01"));
    // The same button ends the pause, and the counter goes on from 61 to 62 seconds instead of
    // starting again.
    w.mmControl->Press(TransportButton::Pause);
    EXPECT_FALSE(w.Player().Paused());
    w.ShowPosition();
    EXPECT_EQ(w.lblPosition->text(), QStringLiteral("1:02"));

    w.mmControl->Press(TransportButton::Stop);
    EXPECT_FALSE(w.Player().Playing());
    // Stopped shows an empty counter, which differs from the :00 of playing that has just begun.
    EXPECT_TRUE(w.lblPosition->text().isEmpty());
    EXPECT_TRUE(Enabled(TransportButton::Play));
    EXPECT_FALSE(Enabled(TransportButton::Pause));
    EXPECT_FALSE(Enabled(TransportButton::Stop));

    w.mmControl->Press(TransportButton::Play);
    EXPECT_TRUE(w.Player().Playing());
    EXPECT_EQ(w.lblPosition->text(), QStringLiteral(":00"));
    // Below ten seconds the display keeps two digits and no minute: nine calls give :09.
    for (int i = 0; i < 9; ++i)
        w.ShowPosition();
    EXPECT_EQ(w.lblPosition->text(), QStringLiteral(":09"));
}

TEST_F(PlayerWindowTest, TheEndOfTheRecordingStopsBoth) {
    frmPlayer& w = Open();
    // The device holds 4096 of the 16000 frames, so the end is reached only if the test keeps
    // sounding them. A result of 0 means that the writer is behind, and the short sleep lets it
    // catch up.
    while (!w.Player().AudioFinished()) {
        if (audio_.Device().Sound(1024) == 0) QThread::msleep(1);
    }
    // The poll is what turns a finished recording into a stopped player. It is called by hand
    // because this loop processes no Qt events.
    w.tmrPoll_Timer();
    EXPECT_FALSE(w.Player().Playing());
    EXPECT_TRUE(Enabled(TransportButton::Play));
    // The held note of channel 1 and the current note of channel 0 may still be on when the
    // recording ends, so stopping has to release them.
    EXPECT_EQ(midi_.Hanging(), 0);
}

// A project of the entire audio plays all of a three-hour recording, whatever
// its range says; a project of a range plays that range.  The project files
// are read by the project reader, as the main window opens them.
TEST_F(PlayerWindowTest, AProjectOfTheEntireAudioPlaysAllOfItWhateverItsRangeSays) {
    constexpr int kRate = 8000;
    // 86400000 frames, or 172800000 bytes of samples at 2 bytes each; the file is written sparse,
    // with samples given at two places only.
    constexpr std::uint64_t kFrames = std::uint64_t{3} * 3600 * kRate;
    // Marks the two places where a range may begin, 0 s and 600 s (frame 4800000). A player that
    // wrongly honoured StartPoint=5 would begin where there is no mark.
    const std::vector<std::int16_t> opening = {101, 102, 103, 104};
    const QString longWav = temp_.path() + QStringLiteral("/Three Hours.wav");
    ASSERT_TRUE(nw::wavcases::write_sparse_wav(longWav.toStdString(), 1, 16, kRate, kFrames * 2, {},
                                               {{0, opening}, {600 * kRate, opening}}));
    struct Case {
        const char* what;
        const char* range; // the [audio] keys after AudioFile
        Ms length;
    };
    // Lengths are in milliseconds: three hours are 10800000, and 600 s to 4000 s leaves 3400 s, or
    // 3400000. With EntireAudio=1 neither StartPoint nor EndPoint may shorten this.
    const Case cases[] = {
        {"entire audio, EndPoint 3600 as the shipped samples have it",
         "EntireAudio=1\nStartPoint=0\nEndPoint=3600\n", Ms(10800000)},
        {"entire audio, no EndPoint: the reader gives 3600", "EntireAudio=1\nStartPoint=0\n", Ms(10800000)},
        {"entire audio, a StartPoint left from an earlier range",
         "EntireAudio=1\nStartPoint=5\nEndPoint=3600\n", Ms(10800000)},
        {"a range: the first hour", "EntireAudio=0\nStartPoint=0\nEndPoint=3600\n", Ms(3600000)},
        {"a range: from 600 s to 4000 s", "EntireAudio=0\nStartPoint=600\nEndPoint=4000\n", Ms(3400000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString project = temp_.path() + QStringLiteral("/Three Hours.npr");
        QFile file(project);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The range keys belong to the [audio] section, so they go before the [other] heading;
        // each range text ends with its own line break.
        file.write("[audio]\nAudioFile=" + QFile::encodeName(longWav) + "\n" + QByteArray(c.range) +
                   "[other]\nNprFormat=3\n");
        file.close();
        ASSERT_EQ(OpenProfile(project), OpenResult::Opened);
        frmPlayer& w = Open();
        ASSERT_TRUE(w.Player().AudioOpen());
        EXPECT_EQ(w.Player().AudioLength(), c.length);
        // It plays from the start of its range.
        ASSERT_TRUE(audio_.Device().WaitBuffered(4));
        // Exactly four frames are sounded, so the record can be compared with the mark as a whole.
        // Sound gives fewer when fewer are held, hence the wait before it.
        audio_.Device().Sound(4);
        EXPECT_EQ(audio_.Device().sounded, opening);
        // No hour of waiting: the end of the range is reached by a seek.
        w.Player().Seek(c.length - Ms(1));
        // The seek stops one millisecond before the end, which is 8 frames at this rate, so little
        // is left to sound.
        while (!w.Player().AudioFinished())
            if (audio_.Device().Sound(1024) == 0) QThread::msleep(1);
        window_.reset();
        // Opening the device again does not empty this record, and the next case compares it from
        // its first sample.
        audio_.Device().sounded.clear();
    }
}

TEST_F(PlayerWindowTest, ARecordingCutWhilePlayingStopsThePlayerWithItsReason) {
    // 60000 frames at 8000 Hz last 7.5 seconds. The device takes no more than 4096 of them before
    // the test sounds any, so playing cannot have passed frame 20000 when the file is cut.
    samples_ = WriteRampWav(wav_.toStdString(), 8000, 60000);
    EndPoint = 7.5; // the whole recording
    frmPlayer& w = Open();
    ASSERT_TRUE(audio_.Device().WaitBuffered(1));
    // The copy that plays loses all but its first 20000 frames (16-bit mono).
    ASSERT_TRUE(QFile::resize(TempDir + QStringLiteral("~temp.wav"), 44 + 20000 * 2));
    // The limit on rounds turns a player that never finishes into a failed assertion instead of an
    // endless test.
    for (int i = 0; i < 100000 && !w.Player().AudioFinished(); ++i)
        if (audio_.Device().Sound(1024) == 0) QThread::msleep(1);
    ASSERT_TRUE(w.Player().AudioFinished());
    // This one call stops both sides and shows the reason.
    w.tmrPoll_Timer();
    EXPECT_FALSE(w.Player().Playing());
    EXPECT_TRUE(Enabled(TransportButton::Play));
    EXPECT_EQ(midi_.Hanging(), 0);
    ASSERT_EQ(messages_.Shown().size(), 1u);
    EXPECT_EQ(messages_.Shown()[0].title, QStringLiteral("Play Audio"));
    EXPECT_TRUE(messages_.Shown()[0].text.contains(QStringLiteral("cannot be read")));
    // Exactly the 20000 remaining samples, with none dropped before the cut and no silence added
    // after it.
    EXPECT_EQ(audio_.Device().sounded, std::vector<std::int16_t>(samples_.begin(), samples_.begin() + 20000));
    const QString reason =
        QStringLiteral("The recording cannot be read to its end: the file has become shorter.");
    EXPECT_EQ(messages_.Shown()[0].text, reason);

    // A second Play plays what is left, and says again why it ends there.
    audio_.Device().sounded.clear();
    // The messages are not cleared between the two runs, so the second reason is entry 1 and the
    // count becomes 2.
    w.mmControl->Press(TransportButton::Play);
    for (int i = 0; i < 100000 && !w.Player().AudioFinished(); ++i)
        if (audio_.Device().Sound(1024) == 0) QThread::msleep(1);
    ASSERT_TRUE(w.Player().AudioFinished());
    w.tmrPoll_Timer();
    EXPECT_EQ(audio_.Device().sounded, std::vector<std::int16_t>(samples_.begin(), samples_.begin() + 20000));
    ASSERT_EQ(messages_.Shown().size(), 2u);
    EXPECT_EQ(messages_.Shown()[1].text, reason);
    EXPECT_EQ(messages_.Shown()[1].title, QStringLiteral("Play Audio"));
    EXPECT_TRUE(Enabled(TransportButton::Play));
}

TEST_F(PlayerWindowTest, TheRecordingIsCopiedOnceAndADecodedFileIsNeverReplaced) {
    const QString copy = TempDir + QStringLiteral("~temp.wav");
    // Watching starts while the temporary folder is still empty: the fixture's own files lie one
    // level above it.
    FolderWatch watch(QFile::encodeName(TempDir).toStdString());
    ASSERT_TRUE(watch.Valid());
    QByteArray decoded;
    struct Step {
        const char* what;
        std::function<void()> before;
        int created;       // copies made
        QString copyHolds; // the file whose bytes ~temp.wav holds; "" for the decoded file
        QString plays;     // what the player plays
    };
    // The steps build on each other and must keep this order. The first leaves a copy that the
    // second reuses, the third changes the recording so that the copy is out of date, and the
    // fourth puts a decoded file under the copy's name, which the player has to leave alone.
    const std::vector<Step> steps = {
        {"first opening", [] {}, 1, wav_, copy},
        {"opened again, the file unchanged", [] {}, 0, wav_, copy},
        {"the file rewritten", [&] { ASSERT_TRUE(WritePluckedWav(wav_.toStdString(), 8000, 1, 12000)); }, 1,
         wav_, copy},
        {"a decoded file in the temporary WAV file",
         [&] {
             // Two channels at another pitch, so these bytes cannot equal a copy of the mono
             // recording.
             ASSERT_TRUE(WritePluckedWav(copy.toStdString(), 8000, 2, 8000, 330));
             QFile file(copy);
             ASSERT_TRUE(file.open(QIODevice::ReadOnly));
             // Kept outside the step, because the comparison is made after the window has opened.
             decoded = file.readAll();
             // A source name together with AudioReady at -1 marks the temporary WAV file as a
             // finished decode of another recording.
             SourceAudioFile = temp_.path() + "/Take Zero.mp3";
             AudioReady = -1;
         },
         0, QString(), wav_},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.before();
        // Read once before opening, so that files written by the step itself are not counted with
        // those the window makes.
        watch.Peak();
        messages_.Clear();
        frmPlayer& w = Open();
        int created = 0;
        EXPECT_LE(watch.Peak(&created), 2u) << "the MIDI file's copy and one copy of the recording at most";
        // Each opening also makes one copy of the MIDI file, which is taken off before comparing.
        EXPECT_EQ(created - 1, step.created) << "besides the MIDI file's copy";
        EXPECT_TRUE(messages_.Shown().empty());
        EXPECT_EQ(w.SelectedMode(), frmPlayer::Both);
        EXPECT_TRUE(w.Player().AudioOpen());
        QFile file(copy);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // An empty name stands for the decoded bytes kept by the last step, which must have
        // survived the opening.
        if (step.copyHolds.isEmpty()) {
            EXPECT_EQ(file.readAll(), decoded);
        } else {
            QFile original(step.copyHolds);
            ASSERT_TRUE(original.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), original.readAll());
        }
        window_.reset();
        audio_.Device().sounded.clear();
    }
}

// Says why the audio side is off when its copy cannot be made; the MIDI file plays alone.
TEST_F(PlayerWindowTest, WhenTheRecordingCannotBePreparedThePlayerSaysWhy) {
    const QString opening =
        QStringLiteral("The audio file \"%1\" cannot be prepared for playing.  ").arg(wav_);
    // The window's answer: "" when it plays the recording, else its one message.
    const auto openAndSay = [&]() -> QString {
        messages_.Clear();
        frmPlayer& w = Open();
        // The whole outcome is folded into one text: the message alone when things went as they
        // should, with a note added for a wrong title or a MIDI file that does not play by itself.
        // One comparison then covers it, and a child process can judge it too.
        QString said = QStringLiteral("(plays the recording)");
        if (!w.Player().AudioOpen()) {
            said = messages_.Shown().size() == 1 ? messages_.Shown()[0].text
                                                 : QStringLiteral("(no single message)");
            if (messages_.Shown().size() == 1 && messages_.Shown()[0].title != QStringLiteral("SyncPlayer"))
                said += QStringLiteral(" (title ") + messages_.Shown()[0].title + QStringLiteral(")");
            if (w.SelectedMode() != frmPlayer::MidiOnly || w.optSelect[0]->isEnabled() ||
                w.optSelect[1]->isEnabled() || !w.Player().MidiOpen())
                said += QStringLiteral(" (and the MIDI file does not play alone)");
        }
        window_.reset();
        return said;
    };
    const QString audioDir = AudioDir;
    // An empty folder name means that there is no place for the copy, and AudioDirError carries
    // the reason. The message adds the final full stop. Both globals are put back afterwards for
    // the parts that follow.
    AudioDir.clear();
    AudioDirError =
        QStringLiteral("The temporary folder /var/tmp/notewrighter-0/ cannot be used: it is a link");
    EXPECT_EQ(openAndSay(),
              opening + QStringLiteral("The temporary folder /var/tmp/notewrighter-0/ cannot be "
                                       "used: it is a link."));
    AudioDir = audioDir;
    AudioDirError.clear();

    const QString tooLarge = opening + QStringLiteral("The copy %1~temp.wav cannot be written: %2.")
                                           .arg(TempDir, QString::fromLocal8Bit(std::strerror(EFBIG)));
    // Done in a child because the lowered file size limit and the ignored signal would stay with
    // the test program. Exit 3 means the limit could not be set, 1 a wrong message, 4 an
    // incomplete copy left behind.
    EXPECT_EQ(InChild([&] {
                  // By default this signal ends the process when a write passes the limit;
                  // ignored, the write fails with EFBIG, which the message has to name.
                  std::signal(SIGXFSZ, SIG_IGN);
                  // The recording is 32044 bytes and goes over 10000, while the small MIDI file
                  // still fits, so that side can play.
                  const rlimit limit{10000, 10000};
                  if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 3;
                  const QString said = openAndSay();
                  if (said != tooLarge) {
                      std::fprintf(stderr, "got: %s\n", said.toLocal8Bit().constData());
                      return 1;
                  }
                  return QFile::exists(TempDir + QStringLiteral("~temp.wav")) ? 4 : 0;
              }),
              0);

    // The remaining part mounts a file system, which is tried only as root. The two parts above
    // have already been checked by then.
    if (geteuid() != 0) {
        std::printf("[ NOTE     ] not root: the folder with too little room is not tried\n");
        return;
    }
    const QString small = temp_.path() + QStringLiteral("/small");
    QDir().mkpath(small);
    ExpectDone(InChild([&] {
                   // The 16 KB are 16384 bytes, shown as 16.4 KB in thousands, about half of what
                   // the 32044-byte recording needs.
                   if (!nw::testing::MountPrivateTmpfs(QFile::encodeName(small).constData(), "size=16k"))
                       return kNoMountNamespace;
                   AudioDir = small + QStringLiteral("/");
                   const QString expected =
                       opening + QStringLiteral("The folder %1 has 16.4 KB free, and the copy needs %2.")
                                     .arg(AudioDir, Global::SizeText(
                                                        static_cast<std::uint64_t>(QFileInfo(wav_).size())));
                   const QString said = openAndSay();
                   if (said != expected) {
                       // A child can hand back only its exit status, so the texts that differ are
                       // printed here.
                       std::fprintf(stderr, "got: %s\nnot: %s\n", said.toLocal8Bit().constData(),
                                    expected.toLocal8Bit().constData());
                       return 1;
                   }
                   return 0;
               }),
               "a small tmpfs");
}

// The runtime folder is memory on a desktop, a tenth of it: a recording
// plays from a copy on disk, whatever room the runtime folder has.
TEST_F(PlayerWindowTest, AThreeMinuteRecordingPlaysWhenTheRuntimeFolderIsFarSmaller) {
    const QString longWav = temp_.path() + QStringLiteral("/Three Minutes.wav");
    ASSERT_TRUE(WritePluckedWav(longWav.toStdString(), 44100, 2, 180 * 44100)); // 31.8 MB
    SetProject({longWav}, {mid_});
    // The fixture's range ends at 2 seconds; this one covers the whole recording, as the length
    // check below expects.
    EndPoint = 180;
    struct Case {
        const char* what;
        bool tmpfs; // a tmpfs of 64 KB; else a folder whose ~temp.wav cannot be written
    };
    // The first case needs no privilege, so the rule is tested for ordinary users too; the tmpfs
    // case runs only as root.
    for (const Case c :
         {Case{"a runtime folder that takes no audio", false}, Case{"a runtime tmpfs of 64 KB", true}}) {
        SCOPED_TRACE(c.what);
        if (c.tmpfs && geteuid() != 0) {
            std::printf("[ NOTE     ] not root: the runtime tmpfs is not tried\n");
            continue;
        }
        // Each case has its own folder, run-0 or run-1, so the blocked name of the first does not
        // carry over to the second. A runtime folder must be open to its owner alone, hence the
        // mode set below.
        const QString runtime = temp_.path() + QStringLiteral("/run-%1").arg(c.tmpfs ? 1 : 0);
        QDir().mkpath(runtime);
        ::chmod(QFile::encodeName(runtime).constData(), 0700);
        // A child keeps the mount, the changed environment and the start-up's global settings away
        // from the other tests.
        ExpectDone(InChild([&] {
                       // Without a tmpfs, a folder takes the name ~temp.wav and has another folder
                       // inside, so it can neither be opened for writing nor removed as an empty
                       // one.
                       if (c.tmpfs) {
                           if (!nw::testing::MountPrivateTmpfs(QFile::encodeName(runtime).constData(),
                                                               "size=64k,mode=0700"))
                               return kNoMountNamespace;
                       } else {
                           // Nothing can be written under this name.
                           QDir().mkpath(runtime + QStringLiteral("/notewrighter/~temp.wav/held"));
                       }
                       // Both variables are set before the start-up folders are worked out. HOME
                       // points into the test's own folder, so the real home is not used.
                       qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
                       qputenv("HOME", QFile::encodeName(temp_.path() + QStringLiteral("/home")));
                       StartUpFolders folders;
                       QString error;
                       if (!DefaultStartUpFolders(QStringLiteral("/usr/bin"), folders, &error)) return 11;
                       StartUp({}, folders);
                       messages_.Clear();
                       frmPlayer& w = Open();
                       // Failed checks are counted and become the exit status. Six checks give at
                       // most 6, which stays apart from 11 for missing start-up folders.
                       // Expectations failing in a child would not reach the parent's test result.
                       int failed = 0;
                       const auto check = [&](bool good, const char* what) {
                           if (!good) {
                               std::fprintf(stderr, "not so: %s\n", what);
                               ++failed;
                           }
                       };
                       check(messages_.Shown().empty(), "no message");
                       check(w.SelectedMode() == frmPlayer::Both, "both in sync");
                       check(w.Player().AudioOpen(), "the recording opened");
                       check(w.Player().AudioLength() == Ms(180000), "three minutes to play");
                       // 4096 frames are the device's full capacity, so this waits for more than a
                       // first few samples.
                       check(audio_.Device().WaitBuffered(4096), "the recording sounds");
                       // Adds up the sizes of the files below the runtime folder, hidden ones
                       // included. The total may hold small files but stays far below the 31.8 MB
                       // of audio.
                       qint64 held = 0;
                       QDirIterator files(runtime, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
                       while (files.hasNext())
                           held += QFileInfo(files.next()).size();
                       check(held < 64 * 1024, "the runtime folder holds no audio");
                       window_.reset();
                       return failed;
                   }),
                   "the runtime folder on a tmpfs");
    }
}

TEST_F(PlayerWindowTest, TheSliderBalancesOnlyThePlayersOwnVolumesAndCloseLeavesThemAsTheyWere) {
    frmPlayer& w = Open();
    // Waits for the opening messages, so that a volume sent along with them would be seen by the
    // next check.
    ASSERT_TRUE(midi_.WaitFor(4));
    // Untouched, the volumes stay as they are.
    EXPECT_TRUE(LastVolumes().empty());
    EXPECT_DOUBLE_EQ(w.Player().AudioGain(), 1.0);

    struct Case {
        int value, midiVolume;
        double audioGain;
    };
    // The slider runs from 0, full audio, to 65535, full MIDI. Gain is (65535 - value) / 65535,
    // and the channel volume is value * 100 / 65535, rounded: 1000 gives 1.53 and so 2, and 32768
    // gives 50.
    for (const Case c : {Case{1000, 2, 64535.0 / 65535}, Case{32768, 50, 32767.0 / 65535}, Case{0, 0, 1.0},
                         Case{65535, 100, 0.0}}) {
        SCOPED_TRACE(c.value);
        w.sldVolume->setValue(c.value);
        // Comparing the whole map also shows that channels the MIDI file does not use are sent no
        // volume.
        EXPECT_EQ(LastVolumes(), (std::map<int, int>{{0, c.midiVolume}, {1, c.midiVolume}}));
        EXPECT_DOUBLE_EQ(w.Player().AudioGain(), c.audioGain);
    }
    // Only channel volumes went out: no device-wide level, no system message.
    for (const SentMidi& s : midi_.Sent())
        EXPECT_LT(s.status(), 0xF0);

    // The last case left both channels at 100, the very value expected after closing. Moving to
    // 16384 sets them to 25 first, so the restored 100 must come from Unload.
    w.sldVolume->setValue(16384);
    // Unload runs while the window object still exists, so its TempMidiFile name can be read
    // afterwards to check that the file is gone.
    w.Unload();
    EXPECT_EQ(LastVolumes(), (std::map<int, int>{{0, 100}, {1, 100}}));
    EXPECT_EQ(midi_.Hanging(), 0);
    EXPECT_FALSE(QFile::exists(w.TempMidiFile));
}

TEST_F(PlayerWindowTest, TheSlidersTopGivesFullAudioAndSilentMidi) {
    frmPlayer& w = Open();
    ASSERT_TRUE(midi_.WaitFor(4));
    // A fixed height of 200 puts the clicks at y 2 and y 197 close to the two ends. Twenty clicks
    // are more than the way needs; those left over change nothing at the end of the range.
    w.sldVolume->resize(40, 200);
    // Clicks above the thumb page it up to the top.
    for (int i = 0; i < 20; ++i)
        QTest::mouseClick(w.sldVolume, Qt::LeftButton, {}, QPoint(20, 2));
    EXPECT_EQ(w.sldVolume->value(), 0);
    EXPECT_DOUBLE_EQ(w.Player().AudioGain(), 1.0);
    EXPECT_EQ(LastVolumes(), (std::map<int, int>{{0, 0}, {1, 0}}));
    // The Down key moves the thumb down, towards the MIDI file.
    w.sldVolume->setFocus();
    // One key step is 256, which lowers the gain to 65279 / 65535, just under 1.
    QTest::keyClick(w.sldVolume, Qt::Key_Down);
    EXPECT_EQ(w.sldVolume->value(), 256);
    EXPECT_LT(w.Player().AudioGain(), 1.0);
    // Clicks below the thumb page it down to the bottom: full MIDI, silent audio.
    for (int i = 0; i < 20; ++i)
        QTest::mouseClick(w.sldVolume, Qt::LeftButton, {}, QPoint(20, 197));
    EXPECT_EQ(w.sldVolume->value(), 65535);
    EXPECT_DOUBLE_EQ(w.Player().AudioGain(), 0.0);
    EXPECT_EQ(LastVolumes(), (std::map<int, int>{{0, 100}, {1, 100}}));
}

TEST_F(PlayerWindowTest, AKeyTypedInAFileListIsIgnored) {
    const QString wav2 = temp_.path() + "/Take Two.wav";
    const QString mid2 = temp_.path() + "/Take Two.mid";
    // The second pair really exists, so a typed key that did select it would change the index and
    // the prepared file.
    WriteRampWav(wav2.toStdString(), 8000, 16000);
    WriteSmallMidi(mid2.toStdString());
    SetProject({wav_, wav2}, {mid_, mid2});
    frmPlayer& w = Open();
    ASSERT_EQ(w.cboAudioFile->count(), 2);
    // Both lists are tried, and after each one both indexes are checked, because choosing in one
    // list moves the other as well.
    for (QComboBox* list : {w.cboAudioFile, w.cboMidiFile}) {
        SCOPED_TRACE(list->objectName().toStdString());
        list->setFocus();
        // Entries begin with their number, so a plain combo box would jump to the second one on
        // this key.
        QTest::keyClicks(list, QStringLiteral("2"));
        QTest::keyClick(list, Qt::Key_Backspace);
        EXPECT_EQ(w.cboAudioFile->currentIndex(), 0);
        EXPECT_EQ(w.cboMidiFile->currentIndex(), 0);
        EXPECT_EQ(EditAudioFile, wav_) << "the pair is not prepared again";
    }
}

TEST_F(PlayerWindowTest, MissingFilesDisableTheModesThatNeedThem) {
    // The first pair has a recording but no MIDI file, and the second has neither. The window has
    // to fall back to the one mode that is left.
    SetProject({wav_, temp_.path() + "/gone.wav"}, {temp_.path() + "/gone.mid", temp_.path() + "/gone2.mid"});
    frmPlayer& w = Open();
    EXPECT_EQ(w.SelectedMode(), frmPlayer::AudioOnly);
    EXPECT_FALSE(w.optSelect[0]->isEnabled());
    EXPECT_FALSE(w.optSelect[2]->isEnabled());
    EXPECT_FALSE(w.cmdMidiEdit->isEnabled());
    EXPECT_TRUE(w.cmdAudioEdit->isEnabled());
    EXPECT_TRUE(EditMidiFile.isEmpty());
    EXPECT_TRUE(w.Player().Playing());

    // The second pair has neither file: no mode, nothing plays.
    w.cboMidiFile->setCurrentIndex(1);
    // Setting the index from code does not send the signal of a user's choice, so the handler is
    // called directly. It has to move the audio list to the same pair too.
    w.cboMidiFile_Click();
    EXPECT_EQ(w.cboAudioFile->currentIndex(), 1);
    EXPECT_EQ(w.SelectedMode(), frmPlayer::NoMode);
    EXPECT_FALSE(w.Player().Playing());
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(w.optSelect[i]->isEnabled());
    // The name of the first pair's recording must not stay behind when the new pair has none.
    EXPECT_TRUE(EditAudioFile.isEmpty());
}

TEST_F(PlayerWindowTest, TranspositionOrSpeedRulesOutPlayingInSync) {
    struct Case {
        Long transpose, speed;
        bool warned;
    };
    // Whole octaves, 12 up or 24 down, still allow playing in sync; a shift of 7 or a speed of 90
    // does not.
    for (const Case c :
         {Case{12, 100, false}, Case{-24, 100, false}, Case{7, 100, true}, Case{0, 90, true}}) {
        // Puts both values into one number for the failure note: a shift of 7 at speed 100 reads
        // 7100.
        SCOPED_TRACE(c.transpose * 1000 + c.speed);
        Transpose = c.transpose;
        Speed = c.speed;
        messages_.Clear();
        frmPlayer& w = Open();
        ASSERT_EQ(messages_.Shown().size(), c.warned ? 1u : 0u);
        EXPECT_EQ(w.optSelect[0]->isEnabled(), !c.warned);
        // Both files exist in each case, so after the warning it is the sync rule alone that turns
        // the choice to audio.
        EXPECT_EQ(w.SelectedMode(), c.warned ? frmPlayer::AudioOnly : frmPlayer::Both);
        if (c.warned) {
            EXPECT_EQ(
                messages_.Shown()[0].text,
                QStringLiteral("You can't play both files in sync because you transposed the MIDI file or "
                               "changed its speed."));
            EXPECT_EQ(messages_.Shown()[0].title, QStringLiteral("SyncPlayer"));
            EXPECT_EQ(messages_.Shown()[0].icon, nw::MsgIcon::Exclamation);
        }
        window_.reset();
    }
}

TEST_F(PlayerWindowTest, ACompressedRecordingIsDecodedByTheWindowOfItsOwnKind) {
    const QString mp3 = temp_.path() + "/Take One.mp3";
    QFile::copy(wav_, mp3); // the stand-in decoder does not read it
    SetProject({mp3}, {mid_});
    // The window has to choose its decoder by the recording's own type; going by this old name
    // would open the WMA one.
    SourceAudioFile = temp_.path() + "/earlier.wma"; // left over from another file
    auto decoded = BindStandIn<forms::frmMP3>();
    auto wrong = BindStandIn<forms::frmWMA>();
    QString decodedFrom;
    // Runs when the decoder window is shown and plays its part: it checks the target file and that
    // AudioReady was set to 0 beforehand, writes one second of sound, then reports success with
    // -1. The source name is noted here because it is put back once decoding is over.
    decoded->onShow = [&] {
        decodedFrom = SourceAudioFile;
        EXPECT_EQ(DecodedWaveFile, TempDir + "~temp.wav");
        EXPECT_EQ(AudioReady, 0);
        WriteRampWav(DecodedWaveFile.toStdString(), 8000, 8000);
        AudioReady = -1;
    };
    frmPlayer& w = Open();
    EXPECT_EQ(decoded->shows, 1);
    EXPECT_EQ(wrong->shows, 0);
    EXPECT_EQ(decodedFrom, mp3);
    EXPECT_EQ(SourceAudioFile, temp_.path() + "/earlier.wma"); // the project editor's value stays
    EXPECT_EQ(w.SelectedMode(), frmPlayer::Both);
    EXPECT_TRUE(w.Player().AudioOpen());
    // The editor is given the compressed original, not the temporary WAV file that plays.
    EXPECT_EQ(EditAudioFile, mp3);
}

TEST_F(PlayerWindowTest, AacInAnMp4ContainerIsDecodedAndATypeNoDecoderReadsIsRefused) {
    struct Case {
        const char* name;
        bool decoded;     // by the AAC window
        const char* text; // the refusal, when no window reads it
    };
    // An m4a file goes to the AAC window. The two refusals differ in wording: a known extension is
    // named in capitals, while a name without one is told that the type is missing.
    const Case cases[] = {
        {"Take.m4a", true, ""},
        {"Take.flac", false,
         "Audio file format not supported.  The file 'Take.flac' is of type FLAC, which cannot be read.  "
         "Select a "
         "wave, MP3, WMA, AAC, or AIFF file."},
        {"Take", false,
         "Audio file format not supported.  The file 'Take' has no type (an extension such as .wav), so it "
         "cannot "
         "be read.  Select a wave, MP3, WMA, AAC, or AIFF file."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        messages_.Clear();
        const QString audio = temp_.path() + "/" + QString::fromLatin1(c.name);
        QFile::copy(wav_, audio); // the stand-in decoder does not read it
        SetProject({audio}, {mid_});
        auto aac = BindStandIn<forms::frmAAC>();
        auto aiff = BindStandIn<forms::frmAIFF>();
        aac->onShow = [&] {
            WriteRampWav(DecodedWaveFile.toStdString(), 8000, 8000);
            AudioReady = -1;
        };
        frmPlayer& w = Open();
        EXPECT_EQ(aac->shows, c.decoded ? 1 : 0);
        EXPECT_EQ(aiff->shows, 0);
        if (c.decoded) {
            EXPECT_TRUE(messages_.Shown().empty());
            EXPECT_EQ(w.SelectedMode(), frmPlayer::Both);
        } else {
            ASSERT_EQ(messages_.Shown().size(), 1u);
            EXPECT_EQ(messages_.Shown()[0].text, QString::fromLatin1(c.text));
            EXPECT_EQ(messages_.Shown()[0].title, QStringLiteral("SyncPlayer"));
            // A refused recording does not stop the player: the MIDI file remains and is chosen by
            // itself.
            EXPECT_EQ(w.SelectedMode(), frmPlayer::MidiOnly);
            EXPECT_TRUE(EditAudioFile.isEmpty());
        }
        window_.reset();
    }
}

TEST_F(PlayerWindowTest, AFailedDecodeLeavesTheMidiFileToPlayAlone) {
    const QString mp3 = temp_.path() + "/Take One.mp3";
    QFile::copy(wav_, mp3);
    SetProject({mp3}, {mid_});
    auto decoded = BindStandIn<forms::frmMP3>(); // shows and leaves AudioReady at 0
    frmPlayer& w = Open();
    // The decoder window was tried once and not again; with AudioReady still 0 its result counts
    // as a failure, and whatever lies in the temporary WAV file is not played.
    EXPECT_EQ(decoded->shows, 1);
    EXPECT_EQ(w.SelectedMode(), frmPlayer::MidiOnly);
    EXPECT_FALSE(w.cmdAudioEdit->isEnabled());
    EXPECT_TRUE(EditAudioFile.isEmpty());
    EXPECT_TRUE(w.Player().MidiOpen());
}

// A picture of the window for a person to look at: written only when
// NW_SCREENSHOT_DIR names a folder (run under a real display server).
TEST_F(PlayerWindowTest, Screenshot) {
    // An unset variable reads as empty text, so an ordinary run skips this test.
    const QString folder = QString::fromLocal8Bit(qgetenv("NW_SCREENSHOT_DIR"));
    if (folder.isEmpty()) GTEST_SKIP() << "NW_SCREENSHOT_DIR not set";
    frmPlayer& w = Open();
    w.show();
    // Lets Qt process its events for 300 ms, so the window is laid out and painted before the
    // picture is taken.
    QTest::qWait(300);
    w.grab().save(folder + QStringLiteral("/syncplayer.png"));
}

} // namespace
