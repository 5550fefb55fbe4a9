// Whole conversions on the real bridge and engine: the Convert command of
// the main window on generated recordings, and the program's unattended run
// with its log and exit status.
#include "testing/conversion_test_support.h"

#include "app/bind_forms.h"
#include "conversion/conversion_driver.h"
#include "conversion/frm_status.h"
#include "core/global_state.h"
#include "core/project_file.h"
#include "midi_reader.h"
#include "nw_edition.h"
#include "shell/frm_main.h"
#include "shell/tests/main_window_support.h"

#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QTimer>
#include <cstdlib>
#include <sys/stat.h>

using namespace Global;

namespace {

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
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_);
        env.insert(QStringLiteral("HOME"), Root());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), Root() + QStringLiteral("config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), Root() + QStringLiteral("data"));
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        program.setProcessEnvironment(env);
        program.start(binDir_ + QStringLiteral("/" NW_FRONTEND_NAME), arguments);
        EXPECT_TRUE(program.waitForFinished(60000));
        if (out) *out = QString::fromLocal8Bit(program.readAllStandardOutput());
        if (err) *err = QString::fromLocal8Bit(program.readAllStandardError());
        return program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
    }

    // Where a decoder writes the audio it decodes.
    QString DecodedAudio() const { return runtime_ + QStringLiteral("/notewrighter/~temp.wav"); }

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

// The projects: a MIDI file that is another input of the run or its
// log is refused before any run writes, the other files still convert, and
// the run exits non-zero with the refusal in the log.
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
        {"the log",
         {QStringLiteral("a.wav")},
         {log},
         log,
         QString(),
         QStringLiteral("The MIDI File '%1' cannot replace the log of this conversion.").arg(log)},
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
        if (c.kept == log) {
            QFile file(log);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("an earlier run's line\n");
        }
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

} // namespace
