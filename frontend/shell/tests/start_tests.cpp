// Start-up: one running copy per user, the user's folders on a first start,
// and the sample projects that a first start lists.
#include "testing/shell_test_support.h"

#include "nw_edition.h"

#include "core/global_state.h"
#include "core/procedures.h"
#include "core/project_file.h"
#include "shell/start.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <cerrno>

using namespace Global;

namespace {

// Tests what happens before the main window exists: taking the instance lock, explaining a
// refusal, and filling the user's folders. The lock's path follows TempDir, so a test picks the
// folder first and builds its QLockFile afterwards. Refusals are checked at three levels: the text
// alone from given error values, TakeInstanceLock on real folders, and the built program run as a
// child process. The last tests install the samples and open them as projects.
class Start : public ShellTest {};

// The sample's WAV header: format tag 1, mono, 16-bit, and its rate.
bool IsMonoPcmWave(const QString& path, quint32* rate) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    // 44 bytes is the plain WAV header with the format block straight after the file type; a file
    // with another block in between is refused. The rate is written only after these checks, so
    // the caller sets a start value.
    const QByteArray h = f.read(44);
    if (h.size() < 44 || !h.startsWith("RIFF") || h.mid(8, 8) != "WAVEfmt ") return false;
    // WAV numbers have the low byte first. The casts to quint8 stop a byte above 127 from being
    // extended as a negative number: 44 AC (hex) gives AC44, which is 44100.
    auto u16 = [&](int at) { return quint16(quint8(h[at]) | quint8(h[at + 1]) << 8); };
    *rate = quint32(u16(24)) | quint32(u16(26)) << 16;
    // Offset 20 holds the format tag, 22 the channel count and 34 the bits per sample.
    return u16(20) == 1 && u16(22) == 1 && u16(34) == 16;
}

} // namespace

TEST_F(Start, ASecondCopyIsRefused) {
    QLockFile first(InstanceLockPath());
    ASSERT_TRUE(TakeInstanceLock(first));
    // A second object on the same path is refused like another program would be, even though both
    // belong to this process.
    QLockFile second(InstanceLockPath());
    EXPECT_FALSE(TakeInstanceLock(second));
    first.unlock();
    // The object that was refused can try again and succeeds once the first has let go.
    EXPECT_TRUE(TakeInstanceLock(second));
    EXPECT_EQ(AlreadyRunningText(), AppTitle +
                                        QStringLiteral(" is already running.  You can only run one instance "
                                                       "of ") +
                                        AppTitle + QStringLiteral(" at a time."));
}

// Only a lock that a running copy holds is another copy; anything else that
// keeps the lock from being taken is the temporary folder, named with the cause.
TEST_F(Start, OnlyALockHeldByARunningCopyIsAnotherCopy) {
    // Used only as text. InstanceLockRefusal gets every fact as an argument, so no such folder is
    // needed.
    const QString lock = QStringLiteral("/run/user/1000/notewrighter/front-end.lock");
    // The %1 takes the system's text for the folder error, so ENOSPC ends the sentence with "No
    // space left on device".
    const QString folder =
        AppTitle + QStringLiteral(" cannot start: its temporary folder '/run/user/1000/notewrighter/' "
                                  "cannot be written (%1).");
    const QString untaken = AppTitle + QStringLiteral(" cannot start: its lock file '") + lock +
                            QStringLiteral("' cannot be taken, and no running copy holds it.");
    struct Case {
        QLockFile::LockError error;
        bool held;
        // The errno from trying to write in the folder, or 0 when that worked.
        int folderError;
        QString text;
    };
    // A held lock decides first: with ENOSPC and a running copy the text is still about the copy.
    // Without a holder the folder's error is named, and only when there is none does the text fall
    // back to the lock file itself. NoError gives no text.
    const Case cases[] = {
        {QLockFile::NoError, false, 0, QString()},
        {QLockFile::LockFailedError, true, 0, AlreadyRunningText()},
        {QLockFile::LockFailedError, true, ENOSPC, AlreadyRunningText()},
        {QLockFile::UnknownError, false, ENOSPC, folder.arg(QStringLiteral("No space left on device"))},
        {QLockFile::PermissionError, false, EACCES, folder.arg(QStringLiteral("Permission denied"))},
        {QLockFile::PermissionError, false, EROFS, folder.arg(QStringLiteral("Read-only file system"))},
        // A stale lock that cannot be removed from a full folder.
        {QLockFile::LockFailedError, false, EDQUOT, folder.arg(QStringLiteral("Disk quota exceeded"))},
        {QLockFile::LockFailedError, false, 0, untaken},
        {QLockFile::UnknownError, false, 0, untaken},
    };
    for (const Case& c : cases) {
        // The cases have no names, so the expected text tells which one failed.
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(InstanceLockRefusal(c.error, c.held, lock, c.folderError), c.text);
    }
}

TEST_F(Start, ALockThatCannotBeMadeIsNoSecondCopy) {
    // The temporary folder's name leads into a file.
    const QString file = Root() + QStringLiteral("not-a-folder");
    {
        QFile made(file);
        ASSERT_TRUE(made.open(QIODevice::WriteOnly));
    }
    // The path runs through a plain file, so no folder can be made there and the system answers
    // "Not a directory".
    TempDir = file + QStringLiteral("/");
    QLockFile lock(InstanceLockPath());
    QString refusal;
    EXPECT_FALSE(TakeInstanceLock(lock, &refusal));
    EXPECT_EQ(refusal, AppTitle + QStringLiteral(" cannot start: its temporary folder '") + TempDir +
                           QStringLiteral("' cannot be written (Not a directory)."));

    // Something that is not a lock stands at the lock's name: it names no copy.
    TempDir = Root() + QStringLiteral("temp/");
    // Makes a folder where the lock file should be. The temporary folder can be written, so the
    // refusal has to name the lock file.
    ASSERT_TRUE(QDir().mkpath(InstanceLockPath()));
    QLockFile blocked(InstanceLockPath());
    EXPECT_FALSE(TakeInstanceLock(blocked, &refusal));
    EXPECT_EQ(refusal, AppTitle + QStringLiteral(" cannot start: its lock file '") + InstanceLockPath() +
                           QStringLiteral("' cannot be taken, and no running copy holds it."));
    // Finding out whether the folder can be written must leave no file in it. The blocking folder
    // is not listed, as the filter takes files only.
    EXPECT_TRUE(QDir(TempDir).entryList(QDir::Files | QDir::Hidden).isEmpty()) << "nothing left behind";

    // A copy that runs holds it.
    ASSERT_TRUE(QDir().rmdir(InstanceLockPath()));
    QLockFile running(InstanceLockPath());
    ASSERT_TRUE(TakeInstanceLock(running));
    QLockFile second(InstanceLockPath());
    EXPECT_FALSE(TakeInstanceLock(second, &refusal));
    EXPECT_EQ(refusal, AlreadyRunningText());
}

// A temporary folder that takes no more bytes (here through the file size
// limit, which holds for every user) is said as such, not as another copy.
TEST_F(Start, TheProgramSaysItsTemporaryFolderCannotBeWritten) {
    // The built program is found through NW_BIN_DIR; if it is not there, the test stops at the
    // next check and does not wait for a process that cannot start.
    const QString program =
        QString::fromLocal8Bit(qgetenv("NW_BIN_DIR")) + QStringLiteral("/" NW_FRONTEND_NAME);
    ASSERT_TRUE(QFile::exists(program));
    const QString runtime = Root() + QStringLiteral("runtime");
    QDir().mkpath(runtime);
    // The runtime folder is made private to its owner, as XDG_RUNTIME_DIR is required to be.
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString project = Root() + QStringLiteral("x.npr");
    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The child's temporary folder comes from this variable, as the message below shows. HOME and
    // the configuration folder also point into the test's root, which keeps the child away from
    // the real user's files.
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("HOME"), Root());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), Root() + QStringLiteral("config"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Keeps the system's error text in English, since the check below looks for "File too large".
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    run.setProcessEnvironment(env);
    // Writing past the size limit normally kills a process with SIGXFSZ; with the signal ignored,
    // the write fails with an error the program can report. exec puts the program in the shell's
    // place, so the exit code is its own. Passing the paths as $0 and $1 keeps them whole even
    // with spaces.
    run.start(QStringLiteral("/bin/sh"),
              {QStringLiteral("-c"), QStringLiteral("trap '' XFSZ; ulimit -f 0; exec \"$0\" \"$1\""), program,
               QStringLiteral("/prf=") + project});
    ASSERT_TRUE(run.waitForFinished(20000));
    EXPECT_EQ(run.exitCode(), 1);
    const QString said = QString::fromLocal8Bit(run.readAllStandardError());
    EXPECT_TRUE(said.contains(QStringLiteral(" cannot start: its temporary folder '") + runtime +
                              QStringLiteral("/notewrighter/' cannot be written (File too large).")))
        << said.toStdString();
    EXPECT_FALSE(said.contains(QStringLiteral("already running"))) << said.toStdString();
    // Even an empty file would be listed, so a lock or trial file that was created and then could
    // not be filled must have been removed.
    EXPECT_TRUE(
        QDir(runtime + QStringLiteral("/notewrighter")).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(Start, TheProgramRefusesToStartBesideARunningCopy) {
    const QString program =
        QString::fromLocal8Bit(qgetenv("NW_BIN_DIR")) + QStringLiteral("/" NW_FRONTEND_NAME);
    ASSERT_TRUE(QFile::exists(program));
    const QString runtime = Root() + QStringLiteral("runtime");
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString temp = runtime + QStringLiteral("/notewrighter/");
    QDir().mkpath(temp);
    QFile::setPermissions(temp, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The same folder the child derives from XDG_RUNTIME_DIR, so that both processes arrive at one
    // lock path.
    TempDir = temp;
    // The test process plays the running copy and holds the lock until the end of the test, after
    // the child has finished.
    QLockFile running(InstanceLockPath());
    ASSERT_TRUE(TakeInstanceLock(running));

    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("HOME"), Root());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), Root() + QStringLiteral("config"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    second.setProcessEnvironment(env);
    // An unattended run says it on standard error instead of waiting on a message box.
    second.start(program, {QStringLiteral("/prf=") + Root() + QStringLiteral("x.npr")});
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitCode(), 1);
    EXPECT_TRUE(
        QString::fromLocal8Bit(second.readAllStandardError()).contains(QStringLiteral("is already running")));
}

TEST_F(Start, AFirstStartFillsTheUsersFoldersAndKeepsWhatIsThere) {
    // Ensembles exists with a file of the user's before the install, while Samples and Drum Kits
    // are left for it to make.
    QDir().mkpath(DocsDir + QStringLiteral("Ensembles"));
    QFile mine(DocsDir + QStringLiteral("Ensembles/Mine.ens"));
    ASSERT_TRUE(mine.open(QIODevice::WriteOnly));
    mine.close();
    InstallUserFolders();
    for (const char* sample : {"Sugarplum Fairy", "Pathetique Sonata", "Percussion"}) {
        const QString name = QString::fromLatin1(sample);
        EXPECT_TRUE(QFile::exists(DocsDir + QStringLiteral("Samples/") + name + QStringLiteral(".npr")))
            << sample;
        EXPECT_TRUE(QFile::exists(DocsDir + QStringLiteral("Samples/") + name + QStringLiteral(".wav")))
            << sample;
    }
    // Exactly one file: the install neither removed the user's file nor added its own beside it.
    EXPECT_EQ(QDir(DocsDir + QStringLiteral("Ensembles")).entryList(QDir::Files), QStringList{"Mine.ens"})
        << "an existing folder is the user's";
    EXPECT_TRUE(QDir(DocsDir + QStringLiteral("Drum Kits")).exists());
}

TEST_F(Start, TheSampleProjectsOpenWithTheirAudio) {
    InstallUserFolders();
    struct Case {
        const char* name;
        bool drums;
        bool onePart;
    };
    const Case cases[] = {
        {"Sugarplum Fairy", false, true},
        {"Pathetique Sonata", false, true},
        {"Percussion", true, false},
    };
    for (const Case& c : cases) {
        const QString project =
            DocsDir + QStringLiteral("Samples/") + QString::fromLatin1(c.name) + QStringLiteral(".npr");
        // The free function from the core, so the samples are opened without a main window.
        ASSERT_EQ(OpenProfile(project), OpenResult::Opened) << c.name;
        // Fatal, because element 1 of the file lists is read next.
        ASSERT_EQ(NumFiles, 1) << c.name;
        EXPECT_EQ(AudioFiles[1], DocsDir + QStringLiteral("Samples/") + QString::fromLatin1(c.name) +
                                     QStringLiteral(".wav"));
        EXPECT_EQ(MidiFiles[1],
                  DocsDir + QStringLiteral("Samples/") + QString::fromLatin1(c.name) + QStringLiteral(".mid"))
            << "the output does not overwrite the sample's own MIDI source";
        quint32 rate = 0;
        EXPECT_TRUE(IsMonoPcmWave(AudioFiles[1], &rate)) << c.name;
        EXPECT_TRUE(rate == 22050 || rate == 44100) << c.name;
        // 800 KB is 819200 bytes. At 16 bits mono and 22050 samples a second that is about 18
        // seconds of sound, at 44100 about 9.
        EXPECT_LT(QFile(AudioFiles[1]).size(), 800 * 1024) << c.name;
        // Beat detection is on just for Percussion, and Filter is -1 just for the two other
        // samples, so each project has to carry its own settings and not those of the one opened
        // before it.
        EXPECT_EQ(BeatDetect != 0, c.drums) << c.name;
        EXPECT_EQ(Filter == -1, c.onePart) << c.name;
    }
}
