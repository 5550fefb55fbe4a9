// Whole conversions on the real bridge and engine: the Convert command of
// the main window on generated recordings, and the program's unattended run
// with its log and exit status.
#include "testing/conversion_test_support.h"

#include "app/bind_forms.h"
#include "conversion/conversion_driver.h"
#include "conversion/frm_status.h"
#include "core/global_state.h"
#include "core/player_copy.h"
#include "core/project_file.h"
#include "decoders/decoded_size.h"
#include "media/decoders/decoder_rules.h"
#include "midi_reader.h"
#include "nw_edition.h"
#include "nw_tempdir.h"
#include "shell/frm_main.h"
#include "shell/tests/main_window_support.h"
#include "temp_audio_support.h"
#include "test_audio.h"
#include "wav_writer.h"

#include "test_mounts.h"

#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTimer>
#include <QtEndian>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <grp.h>
#include <map>
#include <optional>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace Global;

namespace {

// The user a plain user's run runs as where the test runs as root.
constexpr uid_t kNobody = 65534;

// Gives this process mounts of its own, with an empty read-only file system
// over `folder`; false when the system does not allow it. Async-signal-safe,
// for a child between fork and exec.
bool MountReadOnly(const char* folder) {
    return nw::testing::MountPrivateTmpfs(folder, "mode=0777,size=64k", true);
}

class WholeConversion : public ConversionTest {
  protected:
    void SetUp() override {
        ConversionTest::SetUp();
        // The bridge and the engine exchange their files in this test's own temporary folder.
        runtime_ = UseOwnRuntimeFolder();
        binDir_ = QString::fromLocal8Bit(qgetenv("NW_BIN_DIR"));
        ASSERT_FALSE(binDir_.isEmpty());
        app::BindProgramForms();
    }
    void TearDown() override {
        qunsetenv("XDG_RUNTIME_DIR");
        ConversionTest::TearDown();
    }

    // The program's private temporary folder in this test's runtime folder,
    // made as the program makes it (its owner's alone).
    QString MakeProgramTempFolder() const {
        const QString temp = runtime_ + QStringLiteral("/notewrighter/");
        QDir().mkpath(temp);
        QFile::setPermissions(temp, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return temp;
    }

    QString runtime_;
    QString binDir_;
};

TEST_F(WholeConversion, ConvertsEveryAudioFileOfAProjectAndMergesWhatWasDetected) {
    LoadedEngineBridge bridge({binDir_});
    EngineBridge* previous = InstallBridge(&bridge);
    auto main = LoadMainWindow(SettingsPath());
    const QString first = Root() + QStringLiteral("first take.wav");
    const QString second = Root() + QStringLiteral("second take.wav");
    WriteMelodyWav(first, {60, 64, 67, 72}, 0.5);
    WriteMelodyWav(second, {55, 59, 62, 67}, 0.5);
    UseProject({first, second});
    AutoDetectNote = 1;
    KeyMin = 21;
    KeyMax = 108;
    LetProgressWindowsRun();

    main->mnuRecognize_Click();

    EXPECT_TRUE(messages->Shown().empty()) << messages->Shown().front().text.toStdString();
    EXPECT_EQ(modal->Shown(), (QStringList{QStringLiteral("frmAbout"), QStringLiteral("frmWizard"),
                                           QStringLiteral("frmStatus"), QStringLiteral("frmStatus")}))
        << "no results window after several files";
    EXPECT_TRUE(HoldsNotes(Root() + QStringLiteral("first take.mid")));
    EXPECT_TRUE(HoldsNotes(Root() + QStringLiteral("second take.mid")));
    EXPECT_EQ(main->StatusText(), QStringLiteral("Finished"));
    // The project takes the widest range the two runs detected.
    EXPECT_GT(KeyMin, 21);
    EXPECT_LT(KeyMax, 108);
    EXPECT_LE(KeyMin, 55);
    EXPECT_GE(KeyMax, 72);
    EXPECT_EQ(ProjectChanged, -1);
    EXPECT_TRUE(main->mnuSave->isEnabled());
    EXPECT_FALSE(QFile::exists(TempProfile)) << "the request is removed after the run";
    InstallBridge(previous);
}

TEST_F(WholeConversion, AOneFileProjectTakesInRangeAndKeyAndShowsItsResults) {
    LoadedEngineBridge bridge({binDir_});
    EngineBridge* previous = InstallBridge(&bridge);
    auto main = LoadMainWindow(SettingsPath());
    const QString take = Root() + QStringLiteral("take.wav");
    WriteMelodyWav(take, {60, 62, 64, 65, 67, 69, 71, 72}, 0.35);
    UseProject({take});
    AutoDetectNote = 1;
    AutoDetectKey = 1;
    KeyMin = 21;
    KeyMax = 108;
    KeySignature = 8;
    LetProgressWindowsRun();
    QString shownFile;
    modal->On(QStringLiteral("frmResults"), [&](QDialog& window) {
        shownFile = window.findChild<QObject*>(QStringLiteral("txtFile"))->property("text").toString();
        return int(QDialog::Rejected);
    });

    main->mnuRecognize_Click();

    EXPECT_TRUE(HoldsNotes(Root() + QStringLiteral("take.mid")));
    EXPECT_EQ(modal->Shown().last(), QStringLiteral("frmResults"));
    EXPECT_EQ(shownFile, Root() + QStringLiteral("take.mid"));
    EXPECT_LE(KeyMin, 60);
    EXPECT_GE(KeyMax, 72);
    EXPECT_GT(KeyMin, 21);
    EXPECT_GE(KeySignature, -7);
    EXPECT_LE(KeySignature, 7) << "the detected key is taken in";
    EXPECT_EQ(ProjectChanged, -1);
    InstallBridge(previous);
}

class UnattendedProgram : public WholeConversion {
  protected:
    // Runs the front end as a script would, on a machine without a display.
    int RunProgram(const QStringList& arguments, QString* out = nullptr, QString* err = nullptr) {
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const QString home = plainUser_ ? plainUser_->home : Root();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"),
                   plainUser_ ? home + QStringLiteral("runtime") : runtime_);
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("data"));
        if (plainUser_) env.insert(QStringLiteral("TMPDIR"), home + QStringLiteral("tmp"));
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
        if (!tmpdir_.isEmpty()) env.insert(QStringLiteral("TMPDIR"), tmpdir_);
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        program.setProcessEnvironment(env);
        // As on a full disk, a write past the limit fails (EFBIG) and the
        // signal it would raise is ignored, as an ignored signal stays
        // across exec.
        const rlim_t limit = static_cast<rlim_t>(fileSizeLimit_);
        // The plain user, with a read-only file system of its own where one is asked for.
        const bool asUser = plainUser_.has_value() && ::geteuid() == 0;
        const uid_t user = plainUser_ ? plainUser_->user : 0;
        const gid_t group = plainUser_ ? plainUser_->group : 0;
        const QByteArray readOnly = plainUser_ ? QFile::encodeName(plainUser_->readOnly) : QByteArray();
        if (limit > 0 || plainUser_)
            program.setChildProcessModifier([limit, asUser, user, group, readOnly] {
                if (limit > 0) {
                    std::signal(SIGXFSZ, SIG_IGN);
                    const rlimit size{limit, limit};
                    ::setrlimit(RLIMIT_FSIZE, &size);
                }
                if (!readOnly.isEmpty() && !MountReadOnly(readOnly.constData())) ::_exit(120);
                if (asUser && (::setgroups(0, nullptr) != 0 || ::setresgid(group, group, group) != 0 ||
                               ::setresuid(user, user, user) != 0))
                    ::_exit(121);
            });
        program.start(binDir_ + QStringLiteral("/" NW_FRONTEND_NAME), arguments);
        EXPECT_TRUE(program.waitForFinished(waitMs_));
        if (out) *out = QString::fromLocal8Bit(program.readAllStandardOutput());
        if (err) *err = QString::fromLocal8Bit(program.readAllStandardError());
        return program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
    }

    // The program's folder for temporary audio under the TMPDIR it inherits.
    QString AudioFolder() const {
        return (tmpdir_.isEmpty() ? QString::fromLocal8Bit(qgetenv("TMPDIR")) : tmpdir_) +
               QStringLiteral("/notewrighter-%1/").arg(::geteuid());
    }
    // Where a decoder writes the audio it decodes.
    QString DecodedAudio() const { return AudioFolder() + QStringLiteral("~temp.wav"); }
    // Where a run is logged when the log it names cannot be.
    QString FallbackLog() const { return Root() + QStringLiteral("data/notewrighter/log.txt"); }

    // No file the program writes may grow past this many bytes (0: no limit).
    qint64 fileSizeLimit_ = 0;
    // The program's TMPDIR when not empty; else the test's own.
    QString tmpdir_;
    // How long a run may take.
    int waitMs_ = 60000;

    // A user the program runs as instead of the test's own (nobody, where the
    // test runs as root), with its home, runtime and temporary folders in
    // `home`, and a read-only file system over `readOnly` ("": none).
    struct PlainUser {
        uid_t user;
        gid_t group;
        QString home;
        QString readOnly;
    };
    std::optional<PlainUser> plainUser_;

    // A project saved with file names relative to its own folder.
    QString SaveProject(const QString& name, const QString& audio) {
        UseProject({audio});
        ProjectFile = Root() + QStringLiteral("songs/") + name;
        QDir().mkpath(Root() + QStringLiteral("songs"));
        EXPECT_TRUE(SaveProfile(false));
        return ProjectFile;
    }
};

TEST_F(UnattendedProgram, ConvertsTheProjectAppendsTheLogLineAndExitsZero) {
    QDir().mkpath(Root() + QStringLiteral("songs"));
    WriteMelodyWav(Root() + QStringLiteral("songs/tune.wav"), {57, 60, 64}, 0.5);
    const QString project = SaveProject(QStringLiteral("tune.npr"), QStringLiteral("tune.wav"));
    const QString log = Root() + QStringLiteral("logs/convert.txt");

    QString out, err;
    EXPECT_EQ(RunProgram({QStringLiteral("/prf=") + project, QStringLiteral("/log=") + log}, &out, &err), 0)
        << err.toStdString();
    const QString midi = Root() + QStringLiteral("songs/tune.mid");
    EXPECT_TRUE(HoldsNotes(midi));
    EXPECT_TRUE(out.contains(midi)) << "says where the MIDI file went: " << out.toStdString();
    const QStringList lines = ReadText(log).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(
        lines[0].endsWith(QStringLiteral("  ") + project + QStringLiteral("  Completed successfully.")))
        << lines[0].toStdString();
}

TEST_F(UnattendedProgram, CompressedAudioIsDecodedAndConverted) {
    // Each file holds one second of a 440 Hz tone.
    for (const char* name : {"tone440_22050_mono.mp3", "tone440_22050_mono.wma", "tone440_22050_mono.aac",
                             "tone440_22050_mono_16.aiff"}) {
        SCOPED_TRACE(name);
        QDir().mkpath(Root() + QStringLiteral("songs"));
        const QString audio = Root() + QStringLiteral("songs/") + QString::fromLatin1(name);
        ASSERT_TRUE(QFile::copy(QStringLiteral(NW_DECODER_TEST_DATA "/") + QString::fromLatin1(name), audio));
        // A steady tone gives no beat to detect: the timing is set.
        UseProject({QFileInfo(audio).fileName()});
        Global::TempoDetect = 0;
        Global::Tempo = 120;
        Global::Resolution = 4;
        Global::ChordRes = 4;
        Global::TimeSignatureNumerator = 4;
        Global::ProjectFile =
            Root() + QStringLiteral("songs/") + QFileInfo(audio).completeBaseName() + QStringLiteral(".npr");
        ASSERT_TRUE(Global::SaveProfile(false));
        const QString project = Global::ProjectFile;
        QString err;
        EXPECT_EQ(RunProgram({QStringLiteral("/prf=") + project,
                              QStringLiteral("/log=") + Root() + QStringLiteral("log.txt")},
                             nullptr, &err),
                  0)
            << err.toStdString();
        EXPECT_TRUE(HoldsNotes(QFileInfo(audio).path() + QStringLiteral("/") +
                               QFileInfo(audio).completeBaseName() + QStringLiteral(".mid")));
        EXPECT_FALSE(QFile::exists(DecodedAudio())) << "the decoded audio is left behind";
    }
}

namespace {

// The notes of a MIDI file as (start tick, note number), in order.
std::vector<std::pair<std::uint32_t, int>> NoteStarts(const QString& path) {
    std::vector<std::pair<std::uint32_t, int>> starts;
    const nw::testsupport::MidiParse parsed = nw::testsupport::read_midi_file(path.toStdString());
    for (const nw::testsupport::MidiTrack& track : parsed.file.tracks)
        for (const nw::testsupport::NoteEvent& note : nw::testsupport::note_events(track))
            if (note.on && note.velocity > 0) starts.emplace_back(note.tick, note.note);
    std::sort(starts.begin(), starts.end());
    return starts;
}

// The share of the reference's notes that `other` has too: the same note
// number starting within `ticks` of it, each note of `other` counted once.
double SharedNotes(const std::vector<std::pair<std::uint32_t, int>>& reference,
                   std::vector<std::pair<std::uint32_t, int>> other, std::uint32_t ticks) {
    if (reference.empty()) return 0;
    int shared = 0;
    for (const auto& [tick, note] : reference) {
        const auto match = std::find_if(other.begin(), other.end(), [&](const auto& candidate) {
            const std::uint32_t apart =
                candidate.first > tick ? candidate.first - tick : tick - candidate.first;
            return candidate.second == note && apart <= ticks;
        });
        if (match == other.end()) continue;
        ++shared;
        other.erase(match);
    }
    return double(shared) / double(reference.size());
}

// A tune of plucked notes: harmonics over a decaying fundamental.
nw::testsupport::Signal PluckedTune(int rate) {
    nw::testsupport::Signal tune;
    for (int note : {57, 60, 64, 62, 65, 69, 67, 72})
        tune = nw::testsupport::concat(
            tune, nw::testsupport::plucked_note(nw::testsupport::note_frequency(note), 0.5, rate));
    return tune;
}

} // namespace

TEST_F(UnattendedProgram, AacInAnMp4ContainerGivesTheNotesOfThePlainWave) {
    constexpr int kRate = 44100;
    const nw::testsupport::Signal tune = PluckedTune(kRate);
    QDir().mkpath(Root() + QStringLiteral("songs"));
    const auto convert = [&](const QString& audioName) {
        // Fixed timing, so that only the notes can differ.
        UseProject({audioName});
        Global::TempoDetect = 0;
        Global::Tempo = 120;
        Global::Resolution = 4;
        Global::ChordRes = 4;
        Global::TimeSignatureNumerator = 4;
        Global::ProjectFile = Root() + QStringLiteral("songs/") + QFileInfo(audioName).completeBaseName() +
                              QStringLiteral(".npr");
        EXPECT_TRUE(Global::SaveProfile(false));
        const QString log = Root() + QStringLiteral("songs/") + QFileInfo(audioName).completeBaseName() +
                            QStringLiteral(".log");
        QString err;
        EXPECT_EQ(RunProgram({QStringLiteral("/prf=") + Global::ProjectFile, QStringLiteral("/log=") + log},
                             nullptr, &err),
                  0)
            << err.toStdString();
        const QStringList lines = ReadText(log).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        EXPECT_EQ(lines.size(), 1);
        EXPECT_TRUE(!lines.isEmpty() && lines[0].endsWith(QStringLiteral("  ") + Global::ProjectFile +
                                                          QStringLiteral("  Completed successfully.")))
            << ReadText(log).toStdString();
        EXPECT_FALSE(QFile::exists(DecodedAudio())) << "the decoded audio is left behind";
        return NoteStarts(Root() + QStringLiteral("songs/") + QFileInfo(audioName).completeBaseName() +
                          QStringLiteral(".mid"));
    };
    nw::testsupport::write_wav((Root() + QStringLiteral("songs/plain.wav")).toStdString(), {tune},
                               nw::testsupport::WavFormat{kRate, 16});
    const auto plain = convert(QStringLiteral("plain.wav"));
    ASSERT_GE(plain.size(), 8u) << "the plain file's notes";

    for (const char* name : {"in m4a.m4a", "in mp4.MP4"}) {
        SCOPED_TRACE(name);
        const QString audio = Root() + QStringLiteral("songs/") + QString::fromLatin1(name);
        ASSERT_EQ(nw::decoders::testaudio::write_aac_mp4(audio.toStdString(), tune, kRate), "");
        const auto decoded = convert(QString::fromLatin1(name));
        // The encoder's priming delays the decoded audio by 1024 samples (23 ms), within a grid step.
        EXPECT_GE(SharedNotes(plain, decoded, 24), 0.9)
            << decoded.size() << " notes against " << plain.size();
        // Lossy coding may add a faint note of its own (an octave of a loud one), not more.
        EXPECT_GE(SharedNotes(decoded, plain, 24), 0.85) << "notes of its own";
    }
}

TEST_F(UnattendedProgram, AFileNoDecoderReadsIsRefusedAndLogged) {
    // Real files of each type, which no decoder of the program reads, and
    // float AIFF-C files, which the AIFF decoder refuses for their samples.
    constexpr int kRate = 48000;
    const nw::testsupport::Signal tune = PluckedTune(kRate);
    using nw::decoders::testaudio::SndFormat;
    struct Case {
        const char* name;
        std::optional<SndFormat> format; // nothing: a plain WAV under that name
        const char* text;
    };
    const Case cases[] = {
        {"song.flac", SndFormat::Flac,
         "Audio file format not supported.  The file 'song.flac' is of type FLAC, which cannot be read.  "
         "Select a wave, MP3, WMA, AAC, or AIFF file."},
        {"song.opus", SndFormat::OggOpus,
         "Audio file format not supported.  The file 'song.opus' is of type OPUS, which cannot be read.  "
         "Select a wave, MP3, WMA, AAC, or AIFF file."},
        {"song.ogg", SndFormat::OggVorbis,
         "Audio file format not supported.  The file 'song.ogg' is of type OGG, which cannot be read.  "
         "Select a wave, MP3, WMA, AAC, or AIFF file."},
        {"song", std::nullopt,
         "Audio file format not supported.  The file 'song' has no type (an extension such as .wav), so it "
         "cannot be read.  Select a wave, MP3, WMA, AAC, or AIFF file."},
        {"float.aiff", SndFormat::FloatAifc,
         "Error 89: AIFF files with floating-point samples are not supported."},
        {"double.aifc", SndFormat::DoubleAifc,
         "Error 89: AIFF files with floating-point samples are not supported."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder =
            Root() + QStringLiteral("songs/") + QString::fromLatin1(c.name) + QStringLiteral(".d/");
        QDir().mkpath(folder);
        const QString audio = folder + QString::fromLatin1(c.name);
        if (c.format)
            ASSERT_EQ(nw::decoders::testaudio::write_sndfile(audio.toStdString(), tune, kRate, *c.format),
                      "");
        else
            nw::testsupport::write_wav(audio.toStdString(), {tune}, nw::testsupport::WavFormat{kRate, 16});
        UseProject({audio});
        Global::ProjectFile = folder + QStringLiteral("song.npr");
        ASSERT_TRUE(Global::SaveProfile(false));
        const QString log = folder + QStringLiteral("log.txt");
        EXPECT_EQ(RunProgram({QStringLiteral("/prf=") + Global::ProjectFile, QStringLiteral("/log=") + log}),
                  1);
        const QStringList lines = ReadText(log).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 1);
        EXPECT_TRUE(lines[0].endsWith(QStringLiteral("  ") + Global::ProjectFile + QStringLiteral("  ") +
                                      QString::fromLatin1(c.text)))
            << lines[0].toStdString();
        EXPECT_FALSE(QFile::exists(folder + QStringLiteral("song.mid")));
        EXPECT_FALSE(QFile::exists(DecodedAudio()));
    }
}

TEST_F(UnattendedProgram, AFailedRunOfDecodedAudioRemovesTheDecodedAudioToo) {
    QDir().mkpath(Root() + QStringLiteral("songs"));
    const QString audio = Root() + QStringLiteral("songs/tone.mp3");
    ASSERT_TRUE(QFile::copy(QStringLiteral(NW_DECODER_TEST_DATA "/tone440_22050_mono.mp3"), audio));
    const QString project = SaveProject(QStringLiteral("tone.npr"), QStringLiteral("tone.mp3"));
    // The MIDI file may not be written: the engine refuses it after the decode.
    const QString midi = Root() + QStringLiteral("songs/tone.mid");
    ASSERT_TRUE(QDir().mkpath(midi));
    EXPECT_NE(RunProgram({QStringLiteral("/prf=") + project,
                          QStringLiteral("/log=") + Root() + QStringLiteral("log.txt")}),
              0);
    EXPECT_FALSE(QFile::exists(DecodedAudio()));
    EXPECT_TRUE(ReadText(Root() + QStringLiteral("log.txt")).contains(QStringLiteral("-3.063")));
}

TEST_F(UnattendedProgram, ALogThatCannotBeWrittenGivesWayToTheUsersLogAndSaysSo) {
    QDir().mkpath(Root() + QStringLiteral("songs"));
    WriteMelodyWav(Root() + QStringLiteral("songs/tune.wav"), {57, 60, 64}, 0.5);
    const QString project = SaveProject(QStringLiteral("tune.npr"), QStringLiteral("tune.wav"));
    const QString notAFolder = Root() + QStringLiteral("notes.txt");
    ASSERT_TRUE(QFile(notAFolder).open(QIODevice::WriteOnly));
    const QString log = notAFolder + QStringLiteral("/log.txt");

    QString err;
    EXPECT_EQ(RunProgram({QStringLiteral("/prf=") + project, QStringLiteral("/log=") + log}, nullptr, &err),
              0);
    EXPECT_TRUE(err.contains(log)) << err.toStdString();
    const QString fallback = Root() + QStringLiteral("data/notewrighter/log.txt");
    EXPECT_TRUE(ReadText(fallback).contains(project + QStringLiteral("  Completed successfully.")))
        << ReadText(fallback).toStdString();
}

TEST_F(UnattendedProgram, ARunRefusedBeforeItStartsIsLogged) {
    const QString project = Root() + QStringLiteral("song.npr");
    const QString log = Root() + QStringLiteral("log.txt");

    // Another copy of the program holds the lock.
    QDir().mkpath(runtime_ + QStringLiteral("/notewrighter"));
    QFile::setPermissions(runtime_ + QStringLiteral("/notewrighter"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    {
        QLockFile lock(runtime_ + QStringLiteral("/notewrighter/front-end.lock"));
        ASSERT_TRUE(lock.tryLock(0));
        EXPECT_EQ(RunProgram({QStringLiteral("/prf=") + project, QStringLiteral("/log=") + log}), 1);
    }
    const QStringList lines = ReadText(log).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].contains(project + QStringLiteral("  ")) &&
                lines[0].contains(QStringLiteral("already running")))
        << lines[0].toStdString();

    // No private temporary folder can be had: something else stands at its name.
    QDir(runtime_ + QStringLiteral("/notewrighter")).removeRecursively();
    ASSERT_TRUE(QFile(runtime_ + QStringLiteral("/notewrighter")).open(QIODevice::WriteOnly));
    EXPECT_EQ(RunProgram({QStringLiteral("/prf=") + project, QStringLiteral("/log=") + log}), 1);
    EXPECT_EQ(ReadText(log).split(QLatin1Char('\n'), Qt::SkipEmptyParts).size(), 2);
}

// A MIDI file that is another input of the run is refused before any run
// writes, the other files still convert, and the run exits non-zero with the
// refusal in the log.
TEST_F(UnattendedProgram, AMidiFileThatIsAnotherFileOfTheRunIsRefusedAndLogged) {
    const QString songs = Root() + QStringLiteral("songs/");
    QDir().mkpath(songs);
    const QString log = Root() + QStringLiteral("convert.txt");
    WriteMelodyWav(songs + QStringLiteral("a.wav"), {57, 60, 64}, 0.5);
    WriteMelodyWav(songs + QStringLiteral("b.wav"), {60, 64, 67}, 0.5);
    struct Case {
        const char* what;
        QStringList audio;
        QStringList midi;
        QString kept;      // the file that must stay as it was
        QString converted; // "" when nothing converts
        QString refusal;
    };
    const QString input =
        QStringLiteral("The MIDI File cannot replace the Audio File, the Project or the tap "
                       "file it is made from.  -3.062");
    const Case cases[] = {
        {"another file's audio",
         {QStringLiteral("a.wav"), QStringLiteral("b.wav")},
         {songs + QStringLiteral("b.wav"), songs + QStringLiteral("b.mid")},
         songs + QStringLiteral("b.wav"),
         songs + QStringLiteral("b.mid"),
         input},
        {"the project's tap file",
         {QStringLiteral("a.wav")},
         {songs + QStringLiteral("p.tt")},
         songs + QStringLiteral("p.tt"),
         QString(),
         input},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(songs + QStringLiteral("b.mid"));
        QFile::remove(log);
        UseProject(c.audio);
        for (int i = 0; i < c.midi.size(); ++i)
            MidiFiles[i + 1] = c.midi[i];
        ProjectFile = songs + QStringLiteral("p.npr");
        Taps = QByteArray("\xF4\x01\xF4\x01", 4);
        ASSERT_TRUE(SaveProfile(false));
        const QByteArray before = ReadText(c.kept).toUtf8();

        QString err;
        EXPECT_EQ(
            RunProgram({QStringLiteral("/prf=") + ProjectFile, QStringLiteral("/log=") + log}, nullptr, &err),
            1);
        EXPECT_TRUE(ReadText(c.kept).toUtf8().startsWith(before)) << "replaced";
        EXPECT_TRUE(ReadText(log).contains(ProjectFile + QStringLiteral("  ") + c.refusal))
            << ReadText(log).toStdString();
        EXPECT_TRUE(err.contains(c.refusal)) << err.toStdString();
        if (!c.converted.isEmpty()) {
            EXPECT_TRUE(HoldsNotes(c.converted));
        }
    }
    Taps.clear();
}

// A master MIDI file of one track: a tempo, and one drum note (36 on channel
// 10) that no conversion of the test's melodies makes.
QByteArray MasterBytes() {
    const QByteArray track = QByteArray::fromHex("00FF510307A120"
                                                 "0099245A"
                                                 "60892400"
                                                 "00FF2F00");
    QByteArray bytes = QByteArray::fromHex("4D546864000000060000000100604D54726B");
    const auto size = static_cast<quint32>(track.size());
    bytes += char(size >> 24);
    bytes += char(size >> 16 & 0xFF);
    bytes += char(size >> 8 & 0xFF);
    bytes += char(size & 0xFF);
    return bytes + track;
}

std::set<int> NotesOf(const QString& path) {
    std::set<int> notes;
    const nw::testsupport::MidiParse parsed = nw::testsupport::read_midi_file(path.toStdString());
    for (const nw::testsupport::MidiTrack& track : parsed.file.tracks)
        for (const nw::testsupport::MidiEvent& event : track.events)
            if (event.is_note_on()) notes.insert(event.data[0]);
    return notes;
}

QByteArray Bytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A log that is a file of the run (its audio, project, tap file, master or a
// MIDI file, however it is spelt) is refused before anything is written, as
// an unwritable log is: the run is logged in the user's log and standard
// error says why; the run's files are not touched by a log line.
TEST_F(UnattendedProgram, ALogThatIsAFileOfTheRunGivesWayToTheUsersLog) {
    const QString songs = Root() + QStringLiteral("songs/");
    QDir().mkpath(songs);
    WriteMelodyWav(songs + QStringLiteral("a.wav"), {57, 60, 64}, 0.5);
    const QString master = songs + QStringLiteral("m.mid");
    const QString fallback = Root() + QStringLiteral("data/notewrighter/log.txt");
    struct Case {
        const char* what;
        QString log;
        QString role;
        bool ensembleOnly;
    };
    const Case cases[] = {
        {"the audio file", songs + QStringLiteral("a.wav"), QStringLiteral("an audio file"), false},
        {"the audio file spelt another way", songs + QStringLiteral("./a.wav"),
         QStringLiteral("an audio file"), false},
        {"the project", songs + QStringLiteral("p.npr"), QStringLiteral("the project"), false},
        {"the tap file", songs + QStringLiteral("p.tt"), QStringLiteral("the project's tap file"), false},
        {"the master file", master, QStringLiteral("the master file"), true},
        {"the MIDI file", songs + QStringLiteral("a.mid"), QStringLiteral("a MIDI file"), false},
    };
    for (const Case& c : cases) {
        if (c.ensembleOnly && !NW_EDITION_TUTTORA) continue;
        SCOPED_TRACE(c.what);
        QFile::remove(fallback);
        QFile::remove(songs + QStringLiteral("a.mid"));
        UseProject({QStringLiteral("a.wav")});
        ProjectFile = songs + QStringLiteral("p.npr");
        Taps = QByteArray("\xF4\x01\xF4\x01", 4);
        MasterFile = NW_EDITION_TUTTORA ? master : QString();
        ASSERT_TRUE(SaveProfile(false));
        WriteBytes(master, MasterBytes());
        if (c.log == songs + QStringLiteral("a.mid")) WriteBytes(c.log, "an earlier run's MIDI file");
        std::map<QString, QByteArray> before;
        for (const char* name : {"a.wav", "p.npr", "p.tt", "m.mid"})
            before[QString::fromLatin1(name)] = Bytes(songs + QString::fromLatin1(name));

        QString out, err;
        EXPECT_EQ(
            RunProgram({QStringLiteral("/prf=") + ProjectFile, QStringLiteral("/log=") + c.log}, &out, &err),
            0)
            << err.toStdString();
        for (const auto& [name, bytes] : before)
            EXPECT_EQ(Bytes(songs + name), bytes) << name.toStdString() << " changed";
        EXPECT_TRUE(err.contains(QStringLiteral(": the log %1 is %2 of this run; this run is logged in %3")
                                     .arg(c.log, c.role, fallback)))
            << err.toStdString();
        const QStringList lines = ReadText(fallback).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 1) << ReadText(fallback).toStdString();
        EXPECT_TRUE(lines[0].endsWith(ProjectFile + QStringLiteral("  Completed successfully.")))
            << lines[0].toStdString();
        // The MIDI file is the conversion, with no log line in it.
        EXPECT_TRUE(HoldsNotes(songs + QStringLiteral("a.mid")));
        EXPECT_FALSE(Bytes(songs + QStringLiteral("a.mid")).contains("Completed"));
    }
    Taps.clear();
    MasterFile.clear();
}

// One file under two names: through a link to its own folder, through a link
// to the folder above, and the master as "./m.mid". Two audio files whose
// MIDI files are one file are both refused and nothing is written; the
// master under another name is still the master, merged into.
TEST_F(UnattendedProgram, OneFileUnderTwoNamesIsOneFile) {
    const QString songs = Root() + QStringLiteral("songs/");
    QDir().mkpath(songs + QStringLiteral("sub"));
    ASSERT_EQ(::symlink(".", QFile::encodeName(songs + QStringLiteral("d")).constData()), 0);
    ASSERT_EQ(::symlink("..", QFile::encodeName(songs + QStringLiteral("sub/up")).constData()), 0);
    WriteMelodyWav(songs + QStringLiteral("a.wav"), {57, 60, 64}, 0.5);
    WriteMelodyWav(songs + QStringLiteral("b.wav"), {60, 64, 67}, 0.5);
    const QString log = Root() + QStringLiteral("convert.txt");
    const QString twice =
        QStringLiteral("The MIDI File '%1' is also the MIDI File of another audio file of the project.");
    for (const QString& second : {QStringLiteral("d/x.mid"), QStringLiteral("sub/up/x.mid")}) {
        SCOPED_TRACE(second.toStdString());
        QFile::remove(log);
        UseProject({QStringLiteral("a.wav"), QStringLiteral("b.wav")});
        MidiFiles[1] = QStringLiteral("x.mid");
        MidiFiles[2] = second;
        ProjectFile = songs + QStringLiteral("p.npr");
        ASSERT_TRUE(SaveProfile(false));
        QString err;
        EXPECT_EQ(
            RunProgram({QStringLiteral("/prf=") + ProjectFile, QStringLiteral("/log=") + log}, nullptr, &err),
            1);
        EXPECT_FALSE(QFile::exists(songs + QStringLiteral("x.mid"))) << "nothing is written";
        const QString logged = ReadText(log);
        EXPECT_EQ(logged.split(QLatin1Char('\n'), Qt::SkipEmptyParts).size(), 2) << logged.toStdString();
        for (const QString& midi : {songs + QStringLiteral("x.mid"), songs + second}) {
            EXPECT_TRUE(logged.contains(ProjectFile + QStringLiteral("  ") + twice.arg(midi)))
                << logged.toStdString();
            EXPECT_TRUE(err.contains(twice.arg(midi))) << err.toStdString();
        }
    }

    // The master of a one-file project, named "./m.mid" as the MIDI file. A
    // single-part project names no master file.
    if (!NW_EDITION_TUTTORA) return;
    const QString master = songs + QStringLiteral("m.mid");
    WriteBytes(master, MasterBytes());
    QFile::remove(log);
    UseProject({QStringLiteral("a.wav")});
    MidiFiles[1] = QStringLiteral("./m.mid");
    MasterFile = QStringLiteral("m.mid");
    ProjectFile = songs + QStringLiteral("p.npr");
    ASSERT_TRUE(SaveProfile(false));
    QString err;
    const int status =
        RunProgram({QStringLiteral("/prf=") + ProjectFile, QStringLiteral("/log=") + log}, nullptr, &err);
    EXPECT_EQ(status, 0) << err.toStdString();
    const std::set<int> notes = NotesOf(master);
    EXPECT_TRUE(notes.count(36)) << "the master's own note";
    for (int note : {57, 60, 64})
        EXPECT_TRUE(notes.count(note)) << "note " << note << " of the conversion";
    MasterFile.clear();
}

// The master as the MIDI file of one file of several: that file converts
// last, so the others merge with the master as it was, and it takes in the
// notes of its own audio beside the master's.
TEST_F(UnattendedProgram, TheFileWhoseMidiFileIsTheMasterConvertsLast) {
    if (!NW_EDITION_TUTTORA) GTEST_SKIP() << "the single-part build merges no master file";
    const QString songs = Root() + QStringLiteral("songs/");
    QDir().mkpath(songs);
    WriteMelodyWav(songs + QStringLiteral("a.wav"), {57, 60, 64}, 0.5);
    WriteMelodyWav(songs + QStringLiteral("b.wav"), {67, 71, 74}, 0.5);
    const QString master = songs + QStringLiteral("m.mid");
    WriteBytes(master, MasterBytes());
    UseProject({QStringLiteral("a.wav"), QStringLiteral("b.wav")});
    MidiFiles[1] = master;
    MasterFile = master;
    ProjectFile = songs + QStringLiteral("p.npr");
    ASSERT_TRUE(SaveProfile(false));
    const QString log = Root() + QStringLiteral("convert.txt");
    QString out, err;
    EXPECT_EQ(RunProgram({QStringLiteral("/prf=") + ProjectFile, QStringLiteral("/log=") + log}, &out, &err),
              0)
        << err.toStdString();
    EXPECT_LT(out.indexOf(songs + QStringLiteral("b.mid")), out.indexOf(master)) << out.toStdString();
    const std::set<int> merged = NotesOf(songs + QStringLiteral("b.mid"));
    EXPECT_TRUE(merged.count(36) && merged.count(67) && merged.count(71)) << "b merged with the master";
    EXPECT_FALSE(merged.count(57) || merged.count(60)) << "the master as it was, before a's run";
    const std::set<int> score = NotesOf(master);
    EXPECT_TRUE(score.count(36) && score.count(57) && score.count(60) && score.count(64))
        << "a merged into it";
    EXPECT_FALSE(score.count(67) || score.count(71)) << "b's notes are in b.mid only";
    EXPECT_EQ(ReadText(log).count(QStringLiteral("Completed successfully.")), 2);
    MasterFile.clear();
}

// A MIDI file in the program's private temporary folder would be removed by
// the run's own clean-up: it is refused with the reason, and nothing there
// is touched.
TEST_F(UnattendedProgram, AMidiFileInTheProgramsTemporaryFolderIsRefused) {
    const QString songs = Root() + QStringLiteral("songs/");
    QDir().mkpath(songs);
    WriteMelodyWav(songs + QStringLiteral("a.wav"), {57, 60, 64}, 0.5);
    const QString temp = MakeProgramTempFolder();
    ASSERT_EQ(::symlink(QFile::encodeName(temp).constData(),
                        QFile::encodeName(Root() + QStringLiteral("private")).constData()),
              0);
    const QString log = Root() + QStringLiteral("convert.txt");
    for (const QString& midi : {temp + QStringLiteral("~temp.tt"), temp + QStringLiteral("~qalstat.txt"),
                                Root() + QStringLiteral("private/front-end.lock")}) {
        SCOPED_TRACE(midi.toStdString());
        QFile::remove(log);
        UseProject({QStringLiteral("a.wav")});
        MidiFiles[1] = midi;
        ProjectFile = songs + QStringLiteral("p.npr");
        ASSERT_TRUE(SaveProfile(false));
        QString out, err;
        EXPECT_EQ(
            RunProgram({QStringLiteral("/prf=") + ProjectFile, QStringLiteral("/log=") + log}, &out, &err),
            1);
        const QString refusal =
            QStringLiteral("The MIDI File '%1' cannot be written in the program's temporary "
                           "folder '%2', whose files the program replaces and removes.")
                .arg(midi, temp);
        EXPECT_TRUE(ReadText(log).contains(ProjectFile + QStringLiteral("  ") + refusal))
            << ReadText(log).toStdString();
        EXPECT_TRUE(err.contains(refusal)) << err.toStdString();
        EXPECT_FALSE(out.contains(QStringLiteral("MIDI file written"))) << out.toStdString();
        EXPECT_FALSE(QFileInfo(midi).isFile() && QFileInfo(midi).size() > 0) << "nothing written there";
    }
}

// A folder given as the project is said to be a folder.
TEST_F(UnattendedProgram, AFolderAsTheProjectIsSaidToBeAFolder) {
    const QString folder = Root() + QStringLiteral("songs.npr");
    QDir().mkpath(folder);
    const QString log = Root() + QStringLiteral("convert.txt");
    QString err;
    EXPECT_EQ(RunProgram({QStringLiteral("/prf=") + folder, QStringLiteral("/log=") + log}, nullptr, &err),
              1);
    const QString said =
        QStringLiteral("The file '%1' cannot be read: it is not a regular file (a folder).").arg(folder);
    EXPECT_TRUE(ReadText(log).contains(folder + QStringLiteral("  ") + said)) << ReadText(log).toStdString();
    EXPECT_TRUE(err.contains(said)) << err.toStdString();
    EXPECT_FALSE(ReadText(log).contains(QStringLiteral("does not exist")));
}

// A FIFO as the project would block its open for ever.
TEST_F(UnattendedProgram, AProjectThatIsAFifoIsRefusedAtOnce) {
    const QString fifo = Root() + QStringLiteral("song.npr");
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString log = Root() + QStringLiteral("convert.txt");
    EXPECT_EQ(RunProgram({QStringLiteral("/prf=") + fifo, QStringLiteral("/log=") + log}), 1);
    EXPECT_TRUE(ReadText(log).contains(
        QStringLiteral("The file '%1' cannot be read: it is not a regular file (a FIFO).").arg(fifo)))
        << ReadText(log).toStdString();
}

TEST_F(UnattendedProgram, AMissingAudioFileAppendsTheErrorLineAndExitsNonZero) {
    const QString project = SaveProject(QStringLiteral("lost.npr"), QStringLiteral("lost.wav"));
    const QString log = Root() + QStringLiteral("convert.txt");
    QString err;
    EXPECT_NE(RunProgram({QStringLiteral("/prf=") + project, QStringLiteral("/log=") + log}, nullptr, &err),
              0);
    const QStringList lines = ReadText(log).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].endsWith(project + QStringLiteral("  Specified Audio File does not exist.  -3.015")))
        << lines[0].toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("Specified Audio File does not exist."))) << err.toStdString();

    // A project that cannot be read is logged with the reader's message.
    const QString nowhere = Root() + QStringLiteral("nowhere.npr");
    EXPECT_NE(RunProgram({QStringLiteral("/prf=") + nowhere, QStringLiteral("/log=") + log}), 0);
    const QStringList after = ReadText(log).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(after.size(), 2);
    EXPECT_TRUE(after[1].contains(QStringLiteral("  ") + nowhere + QStringLiteral("  ")));
    EXPECT_TRUE(after[1].contains(QStringLiteral("does not exist"))) << after[1].toStdString();
}

// The files of a project's folder, byte for byte, but for the MIDI files a
// run made there.
std::map<QString, QByteArray> ProjectBytes(const QString& songs, const QStringList& made = {}) {
    std::map<QString, QByteArray> bytes;
    for (const QString& name : QDir(songs).entryList(QDir::Files))
        if (!made.contains(songs + name)) bytes[name] = Bytes(songs + name);
    return bytes;
}

// A name of 40,000 characters, folder under folder, none of them there: as
// the MIDI file of one audio file it is refused with its reason and the other
// file converts; as the log it gives way to the user's log. Nothing is made
// at the name and the project's files are as they were.
TEST_F(UnattendedProgram, ANameLongerThanTheSystemOpensIsRefusedWithItsReason) {
    const QString songs = Root() + QStringLiteral("songs/");
    QDir().mkpath(songs);
    WriteMelodyWav(songs + QStringLiteral("a.wav"), {57, 60, 64}, 0.5);
    WriteMelodyWav(songs + QStringLiteral("b.wav"), {60, 64, 67}, 0.5);
    const QString deep = QStringLiteral("x/").repeated(19998) + QStringLiteral("m.mid");
    ASSERT_GE(deep.size(), 40000);
    const QString log = Root() + QStringLiteral("convert.txt");
    const QString tooLong =
        QStringLiteral("The MIDI File '%1' cannot be written: its name is longer than the 4095 bytes the "
                       "system allows.")
            .arg(songs + deep);
    struct Case {
        const char* what;
        QString midi;          // the first audio file's MIDI file
        QString log;           // the "/log=" file
        int status;            // the exit status
        QString logged;        // where the lines go
        QStringList lines;     // how the lines of the log end, in order
        QString said;          // on standard error
        QStringList converted; // the MIDI files written
    };
    const QString done = QStringLiteral("  Completed successfully.");
    const Case cases[] = {
        {"as a MIDI file",
         deep,
         log,
         1,
         log,
         {QStringLiteral("  ") + tooLong, done},
         tooLong,
         {songs + QStringLiteral("b.mid")}},
        {"as the log",
         QStringLiteral("a.mid"),
         Root() + deep,
         0,
         FallbackLog(),
         {done, done},
         QStringLiteral(": the log %1 cannot be written: its name is longer than the 4095 bytes the system "
                        "allows; this run is logged in %2")
             .arg(Root() + deep, FallbackLog()),
         {songs + QStringLiteral("a.mid"), songs + QStringLiteral("b.mid")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const QString& file :
             {log, FallbackLog(), songs + QStringLiteral("a.mid"), songs + QStringLiteral("b.mid")})
            QFile::remove(file);
        UseProject({QStringLiteral("a.wav"), QStringLiteral("b.wav")});
        MidiFiles[1] = c.midi;
        ProjectFile = songs + QStringLiteral("p.npr");
        ASSERT_TRUE(SaveProfile(false));
        const std::map<QString, QByteArray> before = ProjectBytes(songs);

        QString out, err;
        EXPECT_EQ(
            RunProgram({QStringLiteral("/prf=") + ProjectFile, QStringLiteral("/log=") + c.log}, &out, &err),
            c.status)
            << err.toStdString().substr(0, 2000);
        EXPECT_TRUE(err.contains(c.said)) << err.toStdString().substr(0, 2000);
        const QStringList lines = ReadText(c.logged).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        EXPECT_EQ(lines.size(), c.lines.size()) << ReadText(c.logged).toStdString().substr(0, 2000);
        for (int i = 0; i < lines.size() && i < c.lines.size(); ++i)
            EXPECT_TRUE(lines[i].endsWith(ProjectFile + c.lines[i]))
                << lines[i].toStdString().substr(0, 2000);
        for (const QString& midi : c.converted)
            EXPECT_TRUE(HoldsNotes(midi)) << midi.toStdString();
        EXPECT_EQ(ProjectBytes(songs, c.converted), before);
        EXPECT_FALSE(QFileInfo::exists(songs + QStringLiteral("x"))) << "no folder is made for the name";
        EXPECT_FALSE(QFileInfo::exists(Root() + QStringLiteral("x")));
    }
}

// A "/log=" file that no line can reach: a link that leads back to itself,
// a link into a folder that does not exist, a file in the program's private
// temporary folder, and a log on a disk that is full (no file may grow past
// the log's size; the line would fit only in part). Each gives way to the
// user's log with the reason on standard error, the run still converts and
// exits 0, and the named log is as it was.
TEST_F(UnattendedProgram, ALogThatNoLineReachesGivesWayToTheUsersLogAndSaysWhy) {
    const QString songs = Root() + QStringLiteral("songs/");
    QDir().mkpath(songs);
    WriteMelodyWav(songs + QStringLiteral("a.wav"), {57, 60, 64}, 0.5);
    const QString temp = MakeProgramTempFolder();
    const auto link = [](const QString& target, const QString& name) {
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(name).constData()), 0);
    };
    link(Root() + QStringLiteral("loop-b"), Root() + QStringLiteral("loop-a"));
    link(Root() + QStringLiteral("loop-a"), Root() + QStringLiteral("loop-b"));
    link(Root() + QStringLiteral("nowhere/log.txt"), Root() + QStringLiteral("dangling.txt"));
    const QString full = Root() + QStringLiteral("full.txt");
    constexpr qint64 kLimit = 65536;
    const QByteArray earlier = QByteArray("an earlier line\n").repeated(4095) + QByteArray(6, '.');
    ASSERT_EQ(earlier.size(), kLimit - 10);

    struct Case {
        const char* what;
        QString log;
        QString said; // on standard error, after the program's title
        qint64 sizeLimit;
    };
    const QString cannot = QStringLiteral(": the log %1 cannot be written: %2; this run is logged in %3");
    const Case cases[] = {
        {"a link that leads back to itself", Root() + QStringLiteral("loop-a"),
         cannot.arg(Root() + QStringLiteral("loop-a"),
                    QStringLiteral("its name leads through more links than the system follows"),
                    FallbackLog()),
         0},
        {"a link into a folder that does not exist", Root() + QStringLiteral("dangling.txt"),
         cannot.arg(Root() + QStringLiteral("dangling.txt"),
                    QStringLiteral("it is a link into a folder that does not exist"), FallbackLog()),
         0},
        {"a file in the program's temporary folder", temp + QStringLiteral("run.txt"),
         QStringLiteral(": the log %1 is in the program's temporary folder %2, whose files the program "
                        "replaces and removes; this run is logged in %3")
             .arg(temp + QStringLiteral("run.txt"), temp, FallbackLog()),
         0},
        {"a file in the program's folder for temporary audio", AudioFolder() + QStringLiteral("run.txt"),
         QStringLiteral(": the log %1 is in the program's folder for temporary audio %2, whose files the "
                        "program replaces and removes; this run is logged in %3")
             .arg(AudioFolder() + QStringLiteral("run.txt"), AudioFolder(), FallbackLog()),
         0},
        {"a full disk", full, cannot.arg(full, QStringLiteral("File too large"), FallbackLog()), kLimit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(FallbackLog());
        QFile::remove(songs + QStringLiteral("a.mid"));
        WriteBytes(full, earlier);
        UseProject({QStringLiteral("a.wav")});
        ProjectFile = songs + QStringLiteral("p.npr");
        ASSERT_TRUE(SaveProfile(false));
        const std::map<QString, QByteArray> before = ProjectBytes(songs);

        fileSizeLimit_ = c.sizeLimit;
        QString out, err;
        EXPECT_EQ(
            RunProgram({QStringLiteral("/prf=") + ProjectFile, QStringLiteral("/log=") + c.log}, &out, &err),
            0)
            << err.toStdString();
        fileSizeLimit_ = 0;
        EXPECT_TRUE(err.contains(c.said)) << err.toStdString();
        const QStringList lines = ReadText(FallbackLog()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        EXPECT_EQ(lines.size(), 1) << ReadText(FallbackLog()).toStdString();
        EXPECT_TRUE(!lines.isEmpty() &&
                    lines[0].endsWith(ProjectFile + QStringLiteral("  Completed successfully.")))
            << ReadText(FallbackLog()).toStdString();
        EXPECT_TRUE(HoldsNotes(songs + QStringLiteral("a.mid")));
        EXPECT_EQ(ProjectBytes(songs, {songs + QStringLiteral("a.mid")}), before);
        // The named log is as it was, and nothing was made behind the links.
        EXPECT_EQ(Bytes(full), earlier);
        EXPECT_FALSE(QFileInfo::exists(Root() + QStringLiteral("nowhere")));
        EXPECT_FALSE(QFileInfo::exists(temp + QStringLiteral("run.txt")));
        EXPECT_FALSE(QFileInfo::exists(AudioFolder() + QStringLiteral("run.txt")));
        EXPECT_TRUE(QFileInfo(Root() + QStringLiteral("loop-a")).isSymLink());
    }
}

void Link(const QString& target, const QString& name) {
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(name).constData()), 0)
        << name.toStdString().substr(0, 300);
}

bool IsFifo(const QString& path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISFIFO(info.st_mode);
}

// The lines of `text` that contain `part`.
QStringList LinesWith(const QString& text, const QString& part) {
    QStringList found;
    for (const QString& line : text.split(QLatin1Char('\n')))
        if (line.contains(part)) found << line;
    return found;
}

// The user's own log is a FIFO that nobody reads. A run that gives way to it
// (the named log is a folder, or fills up midway) and a run refused because
// another copy runs each end by themselves, standard error holding the line
// the log could not take; the FIFO stays a FIFO. Each run is bounded and
// killed when it does not end, so a run that waits fails the test.
TEST_F(UnattendedProgram, AUsersLogThatIsAFifoHoldsNoRun) {
    const QString songs = Root() + QStringLiteral("songs/");
    QDir().mkpath(songs);
    WriteMelodyWav(songs + QStringLiteral("a.wav"), {57, 60, 64}, 0.5);
    const QString project = SaveProject(QStringLiteral("p.npr"), QStringLiteral("a.wav"));
    const QString midi = songs + QStringLiteral("a.mid");
    QDir().mkpath(QFileInfo(FallbackLog()).path());
    ASSERT_EQ(::mkfifo(QFile::encodeName(FallbackLog()).constData(), 0600), 0);
    const QString folder = Root() + QStringLiteral("logs");
    QDir().mkpath(folder);
    const QString full = Root() + QStringLiteral("full.txt");
    constexpr qint64 kLimit = 65536;
    const QByteArray earlier = QByteArray("an earlier line\n").repeated(4095) + QByteArray(6, '.');
    const QString temp = MakeProgramTempFolder();

    const QString neither =
        QStringLiteral(
            "the log %1 cannot be written either: it is not a file; this run's lines go to standard "
            "error")
            .arg(FallbackLog());
    const QString notLogged =
        QStringLiteral(": the log %1 cannot be written: it is not a file; this line is not logged: ")
            .arg(FallbackLog());
    struct Case {
        const char* what;
        QString log;
        qint64 sizeLimit;
        bool anotherCopyRuns;
        int status;
        QString said;    // on standard error, after the program's title
        QString lineEnd; // how the line standard error keeps ends, after the project
        bool converted;
    };
    const Case cases[] = {
        {"the named log is a folder", folder, 0, false, 0,
         QStringLiteral(": the log %1 cannot be written: it is not a file; %2").arg(folder, neither),
         QStringLiteral("  Completed successfully."), true},
        {"the named log fills up midway", full, kLimit, false, 0,
         QStringLiteral(": the log %1 cannot be written: File too large; %2").arg(full, neither),
         QStringLiteral("  Completed successfully."), true},
        {"another copy runs", folder, 0, true, 1,
         QStringLiteral(": the log %1 cannot be written: it is not a file; %2").arg(folder, neither),
         QStringLiteral(" at a time."), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(midi);
        WriteBytes(full, earlier);
        std::optional<QLockFile> lock;
        if (c.anotherCopyRuns) {
            lock.emplace(temp + QStringLiteral("front-end.lock"));
            ASSERT_TRUE(lock->tryLock(0));
        }
        fileSizeLimit_ = c.sizeLimit;
        QString out, err;
        EXPECT_EQ(
            RunProgram({QStringLiteral("/prf=") + project, QStringLiteral("/log=") + c.log}, &out, &err),
            c.status)
            << err.toStdString();
        fileSizeLimit_ = 0;
        lock.reset();
        EXPECT_TRUE(err.contains(c.said)) << err.toStdString();
        const QStringList kept = LinesWith(err, notLogged);
        EXPECT_EQ(kept.size(), 1) << err.toStdString();
        EXPECT_TRUE(!kept.isEmpty() &&
                    kept[0].contains(QStringLiteral("  ") + project + QStringLiteral("  ")) &&
                    kept[0].endsWith(c.lineEnd))
            << kept.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(HoldsNotes(midi), c.converted);
        EXPECT_TRUE(IsFifo(FallbackLog()));
        EXPECT_EQ(Bytes(full), earlier);
        EXPECT_TRUE(QDir(folder).isEmpty());
    }
}

// MIDI names at the system's limits, in one project of one audio file each:
// a last part of up to 255 bytes (also the default MIDI name of a 255-byte
// audio name) and a whole name of up to 4095 bytes are written, byte for byte
// what a short name gets, with nothing left beside them and a file of the
// user's that shares their start (".<start>.~notes1") kept; a longer last
// part, or a longer folder name in it, is refused as too long. The other
// files convert and the run exits 1.
TEST_F(UnattendedProgram, MidiNamesAtTheSystemsLimitsAreWrittenOrRefusedAsTooLong) {
    const QString songs = Root() + QStringLiteral("songs/");
    QDir().mkpath(songs);
    // Folders of 4080 bytes with the final slash: room for a 15-byte name.
    QString deep = songs;
    while (deep.size() < 4079 - 201)
        deep += QString(200, QLatin1Char('d')) + QLatin1Char('/');
    deep += QString(4079 - deep.size(), QLatin1Char('e')) + QLatin1Char('/');
    ASSERT_EQ(QFile::encodeName(deep).size(), 4080);
    ASSERT_TRUE(QDir().mkpath(deep));
    const auto named = [&songs](int bytes) {
        return songs + QString(bytes - 4, QLatin1Char('n')) + QStringLiteral(".mid");
    };
    const QString longAudio = QString(251, QLatin1Char('c')) + QStringLiteral(".wav");
    const QString tooLong = QStringLiteral("The MIDI File '%1' cannot be written: %2.");
    const QString lastPart =
        QStringLiteral("the last part of its name is longer than the 255 bytes the system allows");
    const QString done = QStringLiteral("Completed successfully.");
    struct Case {
        QString audio; // in the project's folder
        QString midi;  // "": the audio's default MIDI name
        QString line;  // how its line of the log ends
    };
    const QString folderPart = songs + QString(256, QLatin1Char('f')) + QStringLiteral("/m.mid");
    const Case cases[] = {
        {QStringLiteral("ref.wav"), QString(), done},
        {QStringLiteral("n247.wav"), named(247), done},
        {QStringLiteral("n251.wav"), named(251), done},
        {QStringLiteral("n255.wav"), named(255), done},
        {longAudio, QString(), done},
        {QStringLiteral("t4087.wav"), deep + QStringLiteral("abc.mid"), done},
        {QStringLiteral("t4091.wav"), deep + QStringLiteral("abcdefg.mid"), done},
        {QStringLiteral("t4095.wav"), deep + QStringLiteral("abcdefghijk.mid"), done},
        {QStringLiteral("n256.wav"), named(256), tooLong.arg(named(256), lastPart)},
        {QStringLiteral("n300.wav"), named(300), tooLong.arg(named(300), lastPart)},
        {QStringLiteral("f256.wav"), folderPart,
         tooLong.arg(folderPart,
                     QStringLiteral("a folder in its name has a name longer than the 255 bytes the "
                                    "system allows"))},
    };
    QStringList audio;
    for (const Case& c : cases) {
        WriteMelodyWav(songs + c.audio, {57, 60, 64}, 0.5);
        audio << c.audio;
    }
    UseProject(audio);
    for (int i = 0; i < std::ssize(cases); ++i)
        if (!cases[i].midi.isEmpty()) MidiFiles[i + 1] = cases[i].midi;
    ProjectFile = songs + QStringLiteral("p.npr");
    ASSERT_TRUE(SaveProfile(false));
    const QString log = Root() + QStringLiteral("convert.txt");
    // The first 246 bytes of the longest names, which their partial files cannot keep whole.
    const QString usersFile = QLatin1Char('.') + QString(246, QLatin1Char('n')) + QStringLiteral(".~notes1");
    WriteBytes(songs + usersFile, "the user's notes");

    QString out, err;
    EXPECT_EQ(RunProgram({QStringLiteral("/prf=") + ProjectFile, QStringLiteral("/log=") + log}, &out, &err),
              1)
        << err.toStdString();
    const QStringList lines = ReadText(log).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), std::ssize(cases)) << ReadText(log).toStdString();
    const QByteArray reference = Bytes(songs + QStringLiteral("ref.mid"));
    ASSERT_TRUE(HoldsNotes(songs + QStringLiteral("ref.mid")));
    for (int i = 0; i < std::ssize(cases); ++i) {
        const Case& c = cases[i];
        const QString midi = c.midi.isEmpty()
                                 ? songs + QFileInfo(c.audio).completeBaseName() + QStringLiteral(".mid")
                                 : c.midi;
        SCOPED_TRACE(QStringLiteral("%1 bytes, %2 in all")
                         .arg(QFileInfo(midi).fileName().size())
                         .arg(midi.size())
                         .toStdString());
        EXPECT_TRUE(lines[i].endsWith(ProjectFile + QStringLiteral("  ") + c.line)) << lines[i].toStdString();
        if (c.line == done) {
            EXPECT_EQ(Bytes(midi), reference);
            EXPECT_TRUE(out.contains(QStringLiteral("MIDI file written: ") + midi));
        } else {
            EXPECT_TRUE(err.contains(c.line)) << err.toStdString().substr(0, 3000);
            EXPECT_FALSE(QFileInfo::exists(midi));
        }
    }
    // No partial file is left beside the MIDI files, the user's file is kept,
    // and no folder was made for a refused name.
    for (const QString& folder : {songs, deep})
        EXPECT_EQ(QDir(folder)
                      .entryList(QDir::Hidden | QDir::Files | QDir::NoDotAndDotDot)
                      .filter(QRegularExpression(QStringLiteral("^\\."))),
                  folder == songs ? QStringList{usersFile} : QStringList());
    EXPECT_EQ(Bytes(songs + usersFile), QByteArray("the user's notes"));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(folderPart).path()));
}

// The MIDI file's folder as a plain user finds it (nobody, where the test
// runs as root): a folder the user may not write in or not search (modes
// 0600, 0555 and 0100, and a read-only file system) is refused before the run
// with the system's reason, in the log and on standard error; the run exits
// 1 and nothing is made there. A folder the user may write in but not list
// (0300) and a drop folder of another user (1733) take the file, byte for
// byte what an ordinary folder gets.
TEST_F(UnattendedProgram, AMidiFolderAPlainUserMayNotWriteInIsRefusedWithTheSystemsReason) {
    const bool root = ::geteuid() == 0;
    const uid_t user = root ? kNobody : ::geteuid();
    const gid_t group = root ? kNobody : ::getegid();
    // The user may pass through the test's folders to its own.
    std::vector<std::pair<QByteArray, mode_t>> opened;
    for (QString dir = QDir::cleanPath(Root()); dir != QStringLiteral("/"); dir = QFileInfo(dir).path()) {
        struct stat info {};
        const QByteArray name = QFile::encodeName(dir);
        if (::stat(name.constData(), &info) != 0 || (info.st_mode & S_IXOTH) != 0) continue;
        ASSERT_EQ(::chmod(name.constData(), (info.st_mode & 07777) | S_IXOTH), 0) << name.constData();
        opened.emplace_back(name, info.st_mode & 07777);
    }
    const auto restore = qScopeGuard([&opened] {
        for (const auto& [name, mode] : opened)
            ::chmod(name.constData(), mode);
    });
    const QString home = Root() + QStringLiteral("user/");
    const QString songs = home + QStringLiteral("songs/");
    for (const char* folder : {"config", "data", "runtime", "tmp", "songs", "logs"})
        ASSERT_TRUE(QDir().mkpath(home + QString::fromLatin1(folder)));
    ASSERT_EQ(::chmod(QFile::encodeName(home + QStringLiteral("runtime")).constData(), 0700), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(home + QStringLiteral("tmp")).constData(), 0700), 0);
    WriteMelodyWav(songs + QStringLiteral("a.wav"), {57, 60, 64}, 0.5);
    const auto own = [user, group](const QString& path) {
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), user, group), 0) << path.toStdString();
    };
    own(home);
    for (const QString& entry : QDir(home).entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
        own(home + entry);
    own(songs + QStringLiteral("a.wav"));

    // Whether a run may have a read-only file system of its own.
    bool canMount = false;
    if (root) {
        const QByteArray probe = QFile::encodeName(Root() + QStringLiteral("probe"));
        ASSERT_TRUE(QDir().mkpath(QFile::decodeName(probe)));
        const pid_t child = ::fork();
        if (child == 0) ::_exit(MountReadOnly(probe.constData()) ? 0 : 1);
        int status = 0;
        canMount = child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
                   WEXITSTATUS(status) == 0;
    }

    struct Case {
        const char* what;
        mode_t mode;
        bool anotherOwner;  // the folder is root's (only where the test runs as root)
        bool readOnly;      // a read-only file system is mounted there for the run
        const char* reason; // "": the file is written
    };
    const Case cases[] = {
        {"an ordinary folder", 0755, false, false, ""},
        {"a folder the user may write in but not list", 0300, false, false, ""},
        {"a drop folder of another user", 01733, true, false, ""},
        {"a folder the user may not search", 0600, false, false, "Permission denied"},
        {"a folder the user may only read and search", 0555, false, false, "Permission denied"},
        {"a folder the user may only search", 0100, false, false, "Permission denied"},
        {"a folder on a read-only file system", 0777, false, true, "Read-only file system"},
    };
    const QString log = home + QStringLiteral("logs/convert.txt");
    QByteArray reference;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if ((c.anotherOwner && !root) || (c.readOnly && !canMount)) {
            std::printf("[ SKIPPED  ] %s: %s\n", c.what,
                        c.readOnly ? "no file system can be mounted here"
                                   : "needs root to make another's folder");
            continue;
        }
        const int index = static_cast<int>(&c - cases);
        const QString folder = home + QStringLiteral("out-%1").arg(index);
        const QString midi = folder + QStringLiteral("/tune.mid");
        ASSERT_TRUE(QDir().mkpath(folder));
        if (!c.anotherOwner) own(folder);
        UseProject({QStringLiteral("a.wav")});
        MidiFiles[1] = midi;
        ProjectFile = songs + QStringLiteral("p%1.npr").arg(index);
        ASSERT_TRUE(SaveProfile(false));
        own(ProjectFile);
        QFile::remove(log);
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), c.mode), 0);
        plainUser_ = PlainUser{user, group, home, c.readOnly ? folder : QString()};

        QString out, err;
        const int status =
            RunProgram({QStringLiteral("/prf=") + ProjectFile, QStringLiteral("/log=") + log}, &out, &err);
        plainUser_.reset();
        ::chmod(QFile::encodeName(folder).constData(), 0700); // read back and removed by the test
        const QStringList lines = ReadText(log).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 1) << ReadText(log).toStdString() << err.toStdString();
        const QStringList left =
            QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        if (c.reason[0] == '\0') {
            EXPECT_EQ(status, 0) << err.toStdString();
            EXPECT_TRUE(lines[0].endsWith(ProjectFile + QStringLiteral("  Completed successfully.")))
                << lines[0].toStdString();
            EXPECT_TRUE(out.contains(QStringLiteral("MIDI file written: ") + midi)) << out.toStdString();
            EXPECT_TRUE(HoldsNotes(midi));
            if (reference.isEmpty()) reference = Bytes(midi);
            EXPECT_EQ(Bytes(midi), reference) << "not what an ordinary folder gets";
            EXPECT_EQ(left, QStringList{QStringLiteral("tune.mid")}) << "nothing beside the file";
            struct stat info {};
            ASSERT_EQ(::stat(QFile::encodeName(midi).constData(), &info), 0);
            EXPECT_EQ(info.st_uid, user);
        } else {
            const QString refusal = QStringLiteral("The MIDI File '%1' cannot be written: %2.")
                                        .arg(midi, QString::fromLatin1(c.reason));
            EXPECT_EQ(status, 1) << err.toStdString();
            EXPECT_TRUE(lines[0].endsWith(ProjectFile + QStringLiteral("  ") + refusal))
                << lines[0].toStdString();
            EXPECT_TRUE(err.contains(refusal)) << err.toStdString();
            EXPECT_FALSE(out.contains(QStringLiteral("MIDI file written"))) << out.toStdString();
            EXPECT_EQ(left, QStringList()) << "nothing is made in the folder";
        }
    }
    EXPECT_FALSE(reference.isEmpty());
}

// "/prf=" names a project the system cannot open by that name: through a
// loop of links, through more links than the system follows (forty it
// follows), or by a spelling of an existing project longer than the system
// takes. Each is refused with the real reason, not as a file that does not
// exist; the project's audio is not converted.
TEST_F(UnattendedProgram, AProjectTheSystemCannotOpenByItsNameIsRefusedWithTheReason) {
    const QString songs = Root() + QStringLiteral("songs/");
    QDir().mkpath(songs);
    WriteMelodyWav(songs + QStringLiteral("a.wav"), {57, 60, 64}, 0.5);
    const QString project = SaveProject(QStringLiteral("p.npr"), QStringLiteral("a.wav"));
    // Beside the project: its audio's name resolves against the folder of the name given.
    const QString& links = songs;
    Link(links + QStringLiteral("loop-b.npr"), links + QStringLiteral("loop-a.npr"));
    Link(links + QStringLiteral("loop-a.npr"), links + QStringLiteral("loop-b.npr"));
    // chain-0 leads to the project through 41 links, chain-1 through 40.
    Link(project, links + QStringLiteral("chain-40.npr"));
    for (int i = 39; i >= 0; --i)
        Link(links + QStringLiteral("chain-%1.npr").arg(i + 1),
             links + QStringLiteral("chain-%1.npr").arg(i));
    QString spelt = songs;
    while (spelt.size() + 2 + 5 <= 4096)
        spelt += QStringLiteral("./");
    spelt += QString(4096 - spelt.size() - 5, QLatin1Char('/')) + QStringLiteral("p.npr");
    ASSERT_EQ(QFile::encodeName(spelt).size(), 4096);
    ASSERT_EQ(QDir::cleanPath(spelt), project) << "the project, spelt otherwise";

    const QString loops = QStringLiteral("The file '%1' cannot be read: Too many levels of symbolic links.");
    struct Case {
        const char* what;
        QString project;
        QString said; // "": the project converts
    };
    const Case cases[] = {
        {"a loop of links", links + QStringLiteral("loop-a.npr"),
         loops.arg(links + QStringLiteral("loop-a.npr"))},
        {"41 links", links + QStringLiteral("chain-0.npr"), loops.arg(links + QStringLiteral("chain-0.npr"))},
        {"40 links", links + QStringLiteral("chain-1.npr"), QString()},
        {"a 4096-byte name", spelt,
         QStringLiteral(
             "The file '%1' cannot be read: its name is longer than the 4095 bytes the system allows.")
             .arg(spelt)},
    };
    const QString log = Root() + QStringLiteral("convert.txt");
    const QString midi = songs + QStringLiteral("a.mid");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(log);
        QFile::remove(midi);
        QString err;
        EXPECT_EQ(
            RunProgram({QStringLiteral("/prf=") + c.project, QStringLiteral("/log=") + log}, nullptr, &err),
            c.said.isEmpty() ? 0 : 1)
            << err.toStdString().substr(0, 3000);
        const QStringList lines = ReadText(log).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 1) << ReadText(log).toStdString().substr(0, 3000);
        EXPECT_TRUE(
            lines[0].endsWith(QStringLiteral("  ") + c.project + QStringLiteral("  ") +
                              (c.said.isEmpty() ? QStringLiteral("Completed successfully.") : c.said)))
            << lines[0].toStdString().substr(0, 3000);
        if (!c.said.isEmpty()) {
            EXPECT_TRUE(err.contains(c.said)) << err.toStdString().substr(0, 3000);
        }
        EXPECT_FALSE(err.contains(QStringLiteral("does not exist")));
        EXPECT_EQ(HoldsNotes(midi), c.said.isEmpty());
    }
}

// An audio name that goes on past a file ("b.wav/", "b.wav/c.wav", where
// b.wav is a file) is refused naming the file and the system's reason, not
// as a file of no type; b.wav itself still converts.
TEST_F(UnattendedProgram, AnAudioNameThatGoesOnPastAFileIsRefusedWithTheReason) {
    const QString songs = Root() + QStringLiteral("songs/");
    QDir().mkpath(songs);
    WriteMelodyWav(songs + QStringLiteral("b.wav"), {57, 60, 64}, 0.5);
    const QString wav = Bytes(songs + QStringLiteral("b.wav")).toHex();
    struct Case {
        QString audio;
        QString midi;
        QString line; // how its line of the log ends
    };
    const QString cannot = QStringLiteral("The Audio File '%1' cannot be read: Not a directory.");
    const Case cases[] = {
        {QStringLiteral("b.wav/"), QStringLiteral("m1.mid"), cannot.arg(songs + QStringLiteral("b.wav/"))},
        {QStringLiteral("b.wav/c.wav"), QStringLiteral("m2.mid"),
         cannot.arg(songs + QStringLiteral("b.wav/c.wav"))},
        {QStringLiteral("b.wav"), QStringLiteral("b.mid"), QStringLiteral("Completed successfully.")},
    };
    QStringList audio;
    for (const Case& c : cases)
        audio << c.audio;
    UseProject(audio);
    for (int i = 0; i < std::ssize(cases); ++i)
        MidiFiles[i + 1] = songs + cases[i].midi;
    ProjectFile = songs + QStringLiteral("p.npr");
    ASSERT_TRUE(SaveProfile(false));
    const QString log = Root() + QStringLiteral("convert.txt");

    QString err;
    EXPECT_EQ(
        RunProgram({QStringLiteral("/prf=") + ProjectFile, QStringLiteral("/log=") + log}, nullptr, &err), 1);
    const QStringList lines = ReadText(log).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), std::ssize(cases)) << ReadText(log).toStdString();
    for (int i = 0; i < std::ssize(cases); ++i) {
        SCOPED_TRACE(cases[i].audio.toStdString());
        EXPECT_TRUE(lines[i].endsWith(ProjectFile + QStringLiteral("  ") + cases[i].line))
            << lines[i].toStdString();
        if (i < 2) {
            EXPECT_TRUE(err.contains(cases[i].line)) << err.toStdString();
            EXPECT_FALSE(QFileInfo::exists(songs + cases[i].midi));
        }
    }
    EXPECT_FALSE(err.contains(QStringLiteral("has no type"))) << err.toStdString();
    EXPECT_TRUE(HoldsNotes(songs + QStringLiteral("b.mid")));
    EXPECT_EQ(Bytes(songs + QStringLiteral("b.wav")).toHex(), wav);
}

// "/log=" naming nothing, or a name ending in "/" (a folder to be made, or
// past an existing file), is refused before anything is made there, and
// standard error says so; the run is logged in the user's own log.
TEST_F(UnattendedProgram, ALogNameThatNamesNoFileIsRefusedBeforeAnythingIsMade) {
    const QString songs = Root() + QStringLiteral("songs/");
    QDir().mkpath(songs);
    WriteMelodyWav(songs + QStringLiteral("a.wav"), {57, 60, 64}, 0.5);
    const QString project = SaveProject(QStringLiteral("p.npr"), QStringLiteral("a.wav"));
    const QString notes = Root() + QStringLiteral("notes.txt");
    WriteBytes(notes, "kept\n");
    const QString slash =
        QStringLiteral(": the log %1 cannot be written: its name ends in \"/\", which names a "
                       "folder; this run is logged in %2");
    struct Case {
        const char* what;
        QString log;
        QString said; // on standard error, after the program's title
    };
    const Case cases[] = {
        {"an empty name", QString(),
         QStringLiteral(": \"/log=\" names no log; this run is logged in %1").arg(FallbackLog())},
        {"a new folder", Root() + QStringLiteral("new-folder/"),
         slash.arg(Root() + QStringLiteral("new-folder/"), FallbackLog())},
        {"past an existing file", notes + QLatin1Char('/'),
         slash.arg(notes + QLatin1Char('/'), FallbackLog())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(FallbackLog());
        QFile::remove(songs + QStringLiteral("a.mid"));
        QString err;
        EXPECT_EQ(
            RunProgram({QStringLiteral("/prf=") + project, QStringLiteral("/log=") + c.log}, nullptr, &err),
            0)
            << err.toStdString();
        EXPECT_TRUE(err.contains(c.said)) << err.toStdString();
        const QStringList lines = ReadText(FallbackLog()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 1) << ReadText(FallbackLog()).toStdString();
        EXPECT_TRUE(
            lines[0].endsWith(QStringLiteral("  ") + project + QStringLiteral("  Completed successfully.")));
        EXPECT_TRUE(HoldsNotes(songs + QStringLiteral("a.mid")));
        EXPECT_FALSE(QFileInfo::exists(Root() + QStringLiteral("new-folder")));
        EXPECT_EQ(Bytes(notes), QByteArray("kept\n"));
    }
}

// The AIFF bytes with a text chunk put before every other chunk, as FFmpeg
// writes a comment.
QByteArray WithTextChunk(QByteArray aiff, const char* id, int length) {
    QByteArray chunk(id, 4);
    for (int shift = 24; shift >= 0; shift -= 8)
        chunk.append(char((length >> shift) & 0xFF));
    chunk.append(QByteArray(length + (length & 1), 'a'));
    aiff.insert(12, chunk);
    const quint32 form = qFromBigEndian<quint32>(aiff.constData() + 4) + quint32(chunk.size());
    qToBigEndian(form, aiff.data() + 4);
    return aiff;
}

// AIFF files the AIFF library alone would refuse, a comment longer than its
// text buffer and a full name longer than it takes, convert to the plain
// file's MIDI file.
TEST_F(UnattendedProgram, ALongAiffCommentOrALongNameGivesThePlainFilesMidi) {
    // Converts the project of this one AIFF file and returns the MIDI file's bytes.
    const auto convert = [&](const QString& audio) {
        UseProject({audio});
        ProjectFile = QFileInfo(audio).path() + QStringLiteral("/tune.npr");
        EXPECT_TRUE(SaveProfile(false));
        const QString log = Root() + QStringLiteral("log.txt");
        QFile::remove(log);
        QString err;
        EXPECT_EQ(
            RunProgram({QStringLiteral("/prf=") + ProjectFile, QStringLiteral("/log=") + log}, nullptr, &err),
            0)
            << err.toStdString();
        EXPECT_TRUE(ReadText(log).contains(ProjectFile + QStringLiteral("  Completed successfully.")))
            << ReadText(log).toStdString();
        return Bytes(QFileInfo(audio).path() + QStringLiteral("/tune.mid"));
    };
    constexpr int kRate = 22050;
    nw::testsupport::Signal tune;
    for (int note : {57, 60, 64, 67, 65, 62})
        tune = nw::testsupport::concat(
            tune, nw::testsupport::plucked_note(nw::testsupport::note_frequency(note), 0.4, kRate));
    QDir().mkpath(Root() + QStringLiteral("plain"));
    const QString plainAudio = Root() + QStringLiteral("plain/tune.aiff");
    ASSERT_EQ(nw::decoders::testaudio::write_sndfile(plainAudio.toStdString(), tune, kRate,
                                                     nw::decoders::testaudio::SndFormat::Int32Aiff),
              "");
    const QByteArray plainBytes = Bytes(plainAudio);
    const QByteArray plain = convert(plainAudio);
    ASSERT_TRUE(HoldsNotes(Root() + QStringLiteral("plain/tune.mid")));

    struct Case {
        const char* name;
        QString folder;
        int comment; // bytes of the ANNO chunk, 0 for none
    };
    QString deep = Root() + QStringLiteral("deep");
    while (deep.size() < 1100)
        deep += QStringLiteral("/") + QString(200, QLatin1Char('d'));
    const Case cases[] = {
        {"a comment of 9,000 bytes", Root() + QStringLiteral("comment"), 9000},
        {"a full name of over 1,024 bytes", deep, 0},
        {"both", deep + QStringLiteral("/both"), 9000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(QDir().mkpath(c.folder));
        const QString audio = c.folder + QStringLiteral("/tune.aiff");
        WriteBytes(audio, c.comment ? WithTextChunk(plainBytes, "ANNO", c.comment) : plainBytes);
        EXPECT_EQ(convert(audio), plain);
    }
}

// ---- Temporary audio on disk ----------------------------------------------

// The decoded audio of a recording lies on disk, not in the runtime folder,
// which is memory on a desktop: a runtime folder of 1 MB takes the run of a
// 3-minute MP3 (7.9 MB decoded) with room to spare.
TEST_F(UnattendedProgram, AThreeMinuteMp3ConvertsWithARuntimeFolderFarSmallerThanItsAudio) {
    const QString songs = Root() + QStringLiteral("songs/");
    QDir().mkpath(songs);
    constexpr int kRate = 22050;
    const QString audio = songs + QStringLiteral("three minutes.mp3");
    ASSERT_EQ(nw::decoders::testaudio::write_mp3(audio.toStdString(),
                                                 apptest::InstrumentRecording(180, kRate), kRate, 64000),
              "");
    if (const QString why = apptest::MountSmallFolder(runtime_, 1 << 20); !why.isEmpty()) {
        std::printf("Not run here: %s\n", qUtf8Printable(why));
        GTEST_SKIP() << why.toStdString();
    }
    // Fixed timing: only the audio's way to the engine is under test.
    UseProject({QFileInfo(audio).fileName()});
    TempoDetect = 0;
    Tempo = 120;
    Resolution = 4;
    ChordRes = 4;
    TimeSignatureNumerator = 4;
    ProjectFile = songs + QStringLiteral("three minutes.npr");
    ASSERT_TRUE(SaveProfile(false));
    const QString log = Root() + QStringLiteral("log.txt");

    waitMs_ = 300000;
    QString err;
    const int status =
        RunProgram({QStringLiteral("/prf=") + ProjectFile, QStringLiteral("/log=") + log}, nullptr, &err);
    apptest::UnmountSmallFolder(runtime_);
    EXPECT_EQ(status, 0) << err.toStdString();
    EXPECT_FALSE(err.contains(QStringLiteral("Decode Error"))) << err.toStdString();
    EXPECT_TRUE(ReadText(log).contains(ProjectFile + QStringLiteral("  Completed successfully.")))
        << ReadText(log).toStdString();
    EXPECT_TRUE(HoldsNotes(songs + QStringLiteral("three minutes.mid")));
    EXPECT_FALSE(QFile::exists(DecodedAudio())) << "the decoded audio is left behind";
}

// Where the decoded audio cannot go, the run says so with the folder and the
// reason, or with the room there and the room needed, before it decodes (or
// as the decode fails), exits 1, logs the message and leaves nothing behind.
TEST_F(UnattendedProgram, DecodedAudioWithoutAFolderOrRoomIsRefusedWithTheFolderAndTheRoom) {
    const QString songs = Root() + QStringLiteral("songs/");
    QDir().mkpath(songs);
    constexpr int kRate = 22050;
    const nw::testsupport::Signal minute = apptest::InstrumentRecording(60, kRate);
    const QString stated = songs + QStringLiteral("stated.mp3");     // its Info frame tells its length
    const QString unstated = songs + QStringLiteral("unstated.mp3"); // no Info frame
    const QString aiff = songs + QStringLiteral("minute.aiff");
    ASSERT_EQ(nw::decoders::testaudio::write_mp3(stated.toStdString(), minute, kRate, 64000), "");
    ASSERT_EQ(nw::decoders::testaudio::write_mp3(unstated.toStdString(), minute, kRate, 32000, false), "");
    const QString aac = songs + QStringLiteral("minute.m4a");
    ASSERT_EQ(nw::decoders::testaudio::write_aac_mp4(aac.toStdString(), minute, kRate), "");
    ASSERT_EQ(nw::decoders::testaudio::write_sndfile(aiff.toStdString(), minute, kRate,
                                                     nw::decoders::testaudio::SndFormat::Int32Aiff),
              "");
    const QString uid = QString::number(::geteuid());
    const QString sorry =
        QStringLiteral(" Set TMPDIR to a folder of your own with room for the decoded audio, "
                       "and try again.");
    const auto noFolder = [&](const QString& audio, const QString& folder, const QString& why) {
        return QStringLiteral("The audio file '%1' cannot be decoded: its decoded audio has no folder to go "
                              "to. The temporary folder %2 cannot be used: %3.")
                   .arg(audio, folder, why) +
               sorry;
    };
    const bool root = ::geteuid() == 0;

    struct Case {
        const char* what;
        QString audio;
        QString tmpdir;
        std::function<QString()> prepare; // "" or why the case cannot be made here
        std::function<QString()> message; // once the run has ended
        qint64 sizeLimit = 0;
    };
    const QString gone = Root() + QStringLiteral("gone");
    const QString linked = Root() + QStringLiteral("linked");
    const QString shared = Root() + QStringLiteral("shared");
    const QString small = Root() + QStringLiteral("small");
    const QString disk = Root() + QStringLiteral("disk");
    const std::vector<Case> cases = {
        {"TMPDIR names a folder that does not exist", stated, gone, [] { return QString(); },
         [&] {
             return noFolder(stated, gone + QStringLiteral("/notewrighter-") + uid + QStringLiteral("/"),
                             QStringLiteral("No such file or directory"));
         }},
        {"a link in place of the folder", stated, linked,
         [&] {
             QDir().mkpath(linked);
             QDir().mkpath(Root() + QStringLiteral("elsewhere"));
             Link(Root() + QStringLiteral("elsewhere"), linked + QStringLiteral("/notewrighter-") + uid);
             return QString();
         },
         [&] {
             return noFolder(stated, linked + QStringLiteral("/notewrighter-") + uid + QStringLiteral("/"),
                             QStringLiteral("it is a link or not a folder"));
         }},
        {"another user's folder", stated, shared,
         [&] {
             if (!root) return QStringLiteral("only root can give a folder to another user");
             const QString folder = shared + QStringLiteral("/notewrighter-") + uid;
             QDir().mkpath(folder);
             return ::chown(QFile::encodeName(folder).constData(), 65534, 65534) == 0
                        ? QString()
                        : QStringLiteral("chown: ") + QString::fromLocal8Bit(std::strerror(errno));
         },
         [&] {
             return noFolder(stated, shared + QStringLiteral("/notewrighter-") + uid + QStringLiteral("/"),
                             QStringLiteral("it belongs to another user"));
         }},
        {"too little room for a length the MP3 states", stated, small,
         [&] { return apptest::MountSmallFolder(small, 1 << 20); },
         [&] {
             const QString folder = small + QStringLiteral("/notewrighter-") + uid + QStringLiteral("/");
             media::DecodeRoom room{folder, nw::platform::free_space(folder.toStdString()),
                                    nw::decoders::stream_wav_bytes(stated.toStdString())};
             EXPECT_TRUE(room.needed && *room.needed > 2000000) << "a minute of mono audio";
             return QStringLiteral("The audio file '%1' cannot be decoded: the folder for temporary audio %2 "
                                   "has %3 free, and its decoded audio needs at least %4. Make room there, "
                                   "or set TMPDIR to a folder with more room, and try again.")
                 .arg(stated, folder, Global::SizeText(room.free.value_or(0)),
                      Global::SizeText(room.needed.value_or(0)));
         }},
        {"an MP3 that states no length runs out of room", unstated, small,
         [&] { return apptest::MountSmallFolder(small, 1 << 20); },
         [&] {
             const QString folder = small + QStringLiteral("/notewrighter-") + uid + QStringLiteral("/");
             return QStringLiteral(
                        "ERROR: Cannot write the WAV file. The decoded audio could not be written "
                        "in the folder for temporary audio %1. It had %2 free as the decode began.")
                 .arg(folder, Global::SizeText(nw::platform::free_space(folder.toStdString()).value_or(0)));
         }},
        {"too little room for an AAC file's length", aac, small,
         [&] { return apptest::MountSmallFolder(small, 1 << 20); },
         [&] {
             const QString folder = small + QStringLiteral("/notewrighter-") + uid + QStringLiteral("/");
             media::DecodeRoom room{folder, nw::platform::free_space(folder.toStdString()),
                                    nw::decoders::stream_wav_bytes(aac.toStdString())};
             EXPECT_TRUE(room.needed && *room.needed > 2000000) << "a minute of mono audio";
             return QStringLiteral("The audio file '%1' cannot be decoded: the folder for temporary audio %2 "
                                   "has %3 free, and its decoded audio needs at least %4. Make room there, "
                                   "or set TMPDIR to a folder with more room, and try again.")
                 .arg(aac, folder, Global::SizeText(room.free.value_or(0)),
                      Global::SizeText(room.needed.value_or(0)));
         }},
        {"an AAC file whose WAV file may not grow past 512 KB", aac, disk,
         [&] {
             QDir().mkpath(disk);
             return QString();
         },
         [&] {
             return QStringLiteral("Error: Unable to decode AAC file. The decoded audio could not be written "
                                   "in the folder for temporary audio %1: File too large. It had ")
                 .arg(disk + QStringLiteral("/notewrighter-") + uid + QStringLiteral("/"));
         },
         512 * 1024},
        {"an AIFF file whose WAV file may not grow past 512 KB", aiff, disk,
         [&] {
             QDir().mkpath(disk);
             return QString();
         },
         [&] {
             // The room on a real disk changes as others write: only its form is checked.
             return QStringLiteral("Error 93: Unable to create wave file. The decoded audio could not be "
                                   "written in the folder for temporary audio %1: File too large. It had ")
                 .arg(disk + QStringLiteral("/notewrighter-") + uid + QStringLiteral("/"));
         },
         512 * 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (const QString why = c.prepare(); !why.isEmpty()) {
            std::printf("Case \"%s\" not run here: %s\n", c.what, qUtf8Printable(why));
            continue;
        }
        // Fixed timing: where the audio can go, the run converts it.
        UseProject({QFileInfo(c.audio).fileName()});
        TempoDetect = 0;
        Tempo = 120;
        Resolution = 4;
        ChordRes = 4;
        TimeSignatureNumerator = 4;
        ProjectFile = songs + QStringLiteral("p.npr");
        ASSERT_TRUE(SaveProfile(false));
        const std::map<QString, QByteArray> before = ProjectBytes(songs);
        const QString log = Root() + QStringLiteral("log.txt");
        QFile::remove(log);
        tmpdir_ = c.tmpdir;
        fileSizeLimit_ = c.sizeLimit;
        QString out, err;
        const int status =
            RunProgram({QStringLiteral("/prf=") + ProjectFile, QStringLiteral("/log=") + log}, &out, &err);
        fileSizeLimit_ = 0;
        const QString message = c.message();
        EXPECT_EQ(status, 1) << err.toStdString();
        EXPECT_TRUE(err.contains(QStringLiteral("Decode Error: ") + message)) << err.toStdString();
        const QStringList lines = ReadText(log).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        EXPECT_EQ(lines.size(), 1) << ReadText(log).toStdString();
        EXPECT_TRUE(!lines.isEmpty() && lines[0].contains(ProjectFile + QStringLiteral("  ") + message))
            << ReadText(log).toStdString();
        EXPECT_FALSE(out.contains(QStringLiteral("MIDI file written"))) << out.toStdString();
        // Nothing is left behind: no MIDI file, no decoded audio, no other file.
        EXPECT_EQ(ProjectBytes(songs), before);
        const QDir folder(AudioFolder());
        if (folder.exists() && !QFileInfo(AudioFolder().chopped(1)).isSymLink()) {
            EXPECT_EQ(folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                      QStringList());
        }
        EXPECT_EQ(
            QDir(Root() + QStringLiteral("elsewhere")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
            QStringList());
        EXPECT_FALSE(QFile::exists(runtime_ + QStringLiteral("/notewrighter/~temp.wav")));
        tmpdir_.clear();
        if (c.tmpdir == small) apptest::UnmountSmallFolder(small);
    }
}

} // namespace
