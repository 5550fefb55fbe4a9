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

using namespace Global;

namespace {

class Start : public ShellTest {};

// The sample's WAV header: format tag 1, mono, 16-bit, and its rate.
bool IsMonoPcmWave(const QString& path, quint32* rate) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray h = f.read(44);
    if (h.size() < 44 || !h.startsWith("RIFF") || h.mid(8, 8) != "WAVEfmt ") return false;
    auto u16 = [&](int at) { return quint16(quint8(h[at]) | quint8(h[at + 1]) << 8); };
    *rate = quint32(u16(24)) | quint32(u16(26)) << 16;
    return u16(20) == 1 && u16(22) == 1 && u16(34) == 16;
}

} // namespace

TEST_F(Start, ASecondCopyIsRefused) {
    QLockFile first(InstanceLockPath());
    ASSERT_TRUE(TakeInstanceLock(first));
    QLockFile second(InstanceLockPath());
    EXPECT_FALSE(TakeInstanceLock(second));
    first.unlock();
    EXPECT_TRUE(TakeInstanceLock(second));
    EXPECT_EQ(AlreadyRunningText(), AppTitle +
                                        QStringLiteral(" is already running.  You can only run one instance "
                                                       "of ") +
                                        AppTitle + QStringLiteral(" at a time."));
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
    TempDir = temp;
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
        ASSERT_EQ(OpenProfile(project), OpenResult::Opened) << c.name;
        ASSERT_EQ(NumFiles, 1) << c.name;
        EXPECT_EQ(AudioFiles[1], DocsDir + QStringLiteral("Samples/") + QString::fromLatin1(c.name) +
                                     QStringLiteral(".wav"));
        EXPECT_EQ(MidiFiles[1],
                  DocsDir + QStringLiteral("Samples/") + QString::fromLatin1(c.name) + QStringLiteral(".mid"))
            << "the output does not overwrite the sample's own MIDI source";
        quint32 rate = 0;
        EXPECT_TRUE(IsMonoPcmWave(AudioFiles[1], &rate)) << c.name;
        EXPECT_TRUE(rate == 22050 || rate == 44100) << c.name;
        EXPECT_LT(QFile(AudioFiles[1]).size(), 800 * 1024) << c.name;
        EXPECT_EQ(BeatDetect != 0, c.drums) << c.name;
        EXPECT_EQ(Filter == -1, c.onePart) << c.name;
    }
}
