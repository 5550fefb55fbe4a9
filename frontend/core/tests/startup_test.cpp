/*
 * Checks how the command line and the folders of the system become the program's start-up state.
 * ParseCommandLine and GetCommandOption read the arguments, and DefaultStartUpFolders fills a
 * StartUpFolders from the environment. StartUp combines arguments and folders into the Global
 * paths that the rest of the program uses. Folder paths end in a slash, so file names can be
 * appended directly. StartUp writes to globals, so the tests that call it twice also show which
 * values are set anew.
 */
#include "core/startup.h"

#include "test_support.h"

#include <nw_edition.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <unistd.h>

using namespace Global;
using coretest::readFile;
using coretest::TestFolder;
using coretest::writeFile;

TEST(CommandLine, ReadsProjectsAndOptions) {
    struct Case {
        QStringList arguments;
        const char* commandFile;
        // -1 means on and 0 off. /prf= turns it on even when no path follows.
        Flag batch;
        const char* programDir; // nullptr: not given
        const char* logFile;    // nullptr: not given
    };
    // Absolute paths begin with "/" just as options do, so the slash alone does not mark an
    // option. Option names match in any case, while their values keep theirs. In the last row both
    // a plain path and /prf= are given: the /prf= path wins and batch mode is on.
    const Case cases[] = {
        {{}, "", 0, nullptr, nullptr},
        {{"/home/u/My Music/Song.npr"}, "/home/u/My Music/Song.npr", 0, nullptr, nullptr},
        {{"/home/u/My", "Music/Song.npr"},
         "/home/u/My Music/Song.npr",
         0,
         nullptr,
         nullptr},                                                           // unquoted blanks
        {{"\"/home/u/Song.NPR\""}, "/home/u/Song.NPR", 0, nullptr, nullptr}, // case kept
        {{"/PRF=/A B/x.npr", "/LOG=/logs/Run.txt"}, "/A B/x.npr", -1, nullptr, "/logs/Run.txt"},
        {{"/prf=\"/a b/x.npr\""}, "/a b/x.npr", -1, nullptr, nullptr},
        {{"/prf=\"/a b/x.npr"},
         "/a b/x.npr",
         -1,
         nullptr,
         nullptr}, // a quote left open ends with the argument
        {{"/prf="}, "", -1, nullptr, nullptr},
        {{"/Dir=/opt/prog"}, "", 0, "/opt/prog/", nullptr}, // only an option: no project to open
        {{"/dir=/opt/prog/", "/p/Song.npr", "/log=/l.txt"}, "/p/Song.npr", 0, "/opt/prog/", "/l.txt"},
        {{"/p/x.npr", "/prf=/q/y.npr"}, "/q/y.npr", -1, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        const QString shown = c.arguments.join(QLatin1Char(' '));
        CommandLine line = ParseCommandLine(c.arguments);
        EXPECT_EQ(line.CommandFile, QString::fromUtf8(c.commandFile)) << shown.toStdString();
        EXPECT_EQ(line.BatchMode, c.batch) << shown.toStdString();
        EXPECT_EQ(line.HasProgramDir, c.programDir != nullptr) << shown.toStdString();
        // An option that is not given must leave its text empty as well as its Has flag false.
        EXPECT_EQ(line.ProgramDir, QString::fromUtf8(c.programDir ? c.programDir : ""));
        EXPECT_EQ(line.HasLogFile, c.logFile != nullptr) << shown.toStdString();
        EXPECT_EQ(line.LogFile, QString::fromUtf8(c.logFile ? c.logFile : ""));
    }
}

// The value is written only when the option is found, so a caller can put a default in it
// beforehand. The result is -1 for found and 0 for absent.
TEST(CommandLine, GetCommandOptionLeavesTheValueAloneWhenAbsent) {
    QString value = QStringLiteral("kept");
    EXPECT_EQ(GetCommandOption({QStringLiteral("/p/x.npr")}, QStringLiteral("/log="), value), 0);
    EXPECT_EQ(value, QStringLiteral("kept"));
    EXPECT_EQ(GetCommandOption({QStringLiteral("/LoG=/x")}, QStringLiteral("/log="), value), -1);
    EXPECT_EQ(value, QStringLiteral("/x"));
}

TEST(Folders, ProgramFolderLiesBesideTheProgramsFolder) {
    EXPECT_EQ(ProgramFolderFor(QStringLiteral("/usr/bin")), QStringLiteral("/usr/share/notewrighter/"));
    // The last folder of the path is swapped for share/notewrighter/, and a slash at the end of
    // the input makes no difference.
    EXPECT_EQ(ProgramFolderFor(QStringLiteral("/work/build/bin/")),
              QStringLiteral("/work/build/share/notewrighter/"));
    EXPECT_EQ(WithTrailingSlash(QStringLiteral("/a")), QStringLiteral("/a/"));
    EXPECT_EQ(WithTrailingSlash(QStringLiteral("/a/")), QStringLiteral("/a/"));
    // An empty path stays empty; with a slash added, a folder that was never set would turn into
    // the root folder.
    EXPECT_EQ(WithTrailingSlash(QString()), QString());
}

TEST(Folders, StartUpSetsEveryFolderAndTheCommandLineValues) {
    TestFolder folder;
    StartUpFolders folders{folder.file(QStringLiteral("bin")),
                           folder.file(QStringLiteral("Documents")),
                           folder.file(QStringLiteral("Music")),
                           folder.file(QStringLiteral("run")),
                           {},
                           {}};
    StartUp({QStringLiteral("/prf=/p/Song.npr"), QStringLiteral("/DIR=/opt/nw")}, folders);
    EXPECT_EQ(AppTitle, QStringLiteral("Notewrighter " NW_EDITION_NAME));
    EXPECT_EQ(Quote, QStringLiteral("\""));
    // /DIR= replaces the folder derived from bin and gains its closing slash here.
    EXPECT_EQ(ExePath, QStringLiteral("/opt/nw/"));
    EXPECT_EQ(HelpFile, folder.path() + QStringLiteral("share/notewrighter/help/")); // not moved by /dir=
    EXPECT_EQ(DocsDir, folder.path() + QStringLiteral("Documents/Notewrighter/"));
    // StartUp creates the program's own folder below Documents, parents included, while the music
    // folder is used as given.
    EXPECT_TRUE(QFileInfo(DocsDir).isDir());
    EXPECT_EQ(MusicDir, folder.path() + QStringLiteral("Music/"));
    EXPECT_EQ(TempDir, folder.path() + QStringLiteral("run/"));
    EXPECT_EQ(TempProfile, folder.path() + QStringLiteral("run/~temp.npr"));
    EXPECT_EQ(TempTaps, folder.path() + QStringLiteral("run/~temp.tt"));
    EXPECT_EQ(BatchMode, -1);
    EXPECT_EQ(CommandFile, QStringLiteral("/p/Song.npr"));
    // In batch mode the path goes to ProjectFile as well as to CommandFile.
    EXPECT_EQ(ProjectFile, QStringLiteral("/p/Song.npr"));
    // With no /log= option the log goes to the program folder, so /DIR= moves it too.
    EXPECT_EQ(LogFile, QStringLiteral("/opt/nw/log.txt"));

    // Emptied so that the second start can be judged: without /prf= the path reaches CommandFile
    // only, and ProjectFile must still be empty afterwards.
    ProjectFile.clear();
    StartUp({QStringLiteral("/p/Other.npr")},
            StartUpFolders{
                folder.file(QStringLiteral("bin")), {}, {}, folder.file(QStringLiteral("run")), {}, {}});
    EXPECT_EQ(BatchMode, 0);
    EXPECT_EQ(CommandFile, QStringLiteral("/p/Other.npr"));
    EXPECT_EQ(ProjectFile, QString());
    // The /DIR= of the first start leaves no trace: without the option, the folder is derived from
    // bin again.
    EXPECT_EQ(ExePath, folder.path() + QStringLiteral("share/notewrighter/"));
    EXPECT_EQ(DocsDir, ExePath); // no documents folder: the program folder stands in
    EXPECT_EQ(MusicDir, ExePath);
    EXPECT_EQ(LogFile, ExePath + QStringLiteral("log.txt"));
}

TEST(Folders, DefaultFoldersUseThePrivateTemporaryFolder) {
    TestFolder folder;
    ::setenv("XDG_RUNTIME_DIR", folder.path().toLocal8Bit().constData(), 1);
    StartUpFolders folders;
    QString error;
    ASSERT_TRUE(DefaultStartUpFolders(QStringLiteral("/usr/bin"), folders, &error)) << error.toStdString();
    EXPECT_EQ(folders.TempDir, folder.path() + QStringLiteral("notewrighter/"));
    // The call itself creates this folder, so it is ready before StartUp runs.
    EXPECT_TRUE(QFileInfo(folders.TempDir).isDir());
    // The documents folder depends on the account that runs the test, so only its presence is
    // checked.
    EXPECT_FALSE(folders.DocumentsRoot.isEmpty());

    // Audio as large as a recording goes to a folder on disk, not to the
    // runtime folder; the program still starts when that folder is refused.
    ::setenv("TMPDIR", (folder.path() + QStringLiteral("disk")).toLocal8Bit().constData(), 1);
    // The folder named by TMPDIR must exist before the call, which creates only the notewrighter-
    // folder inside it.
    QDir().mkpath(folder.path() + QStringLiteral("disk"));
    ASSERT_TRUE(DefaultStartUpFolders(QStringLiteral("/usr/bin"), folders, &error)) << error.toStdString();
    // The user id in the name gives each user a separate folder where the temporary folder is
    // shared.
    EXPECT_EQ(folders.AudioDir, folder.path() + QStringLiteral("disk/notewrighter-%1/").arg(::geteuid()));
    EXPECT_TRUE(QFileInfo(folders.AudioDir).isDir());
    EXPECT_TRUE(folders.AudioDirError.isEmpty());
    StartUp({}, folders);
    // TempWaveFile works from what StartUp took over, so StartUp has to run first.
    EXPECT_EQ(TempWaveFile(), folders.AudioDir + QStringLiteral("~temp.wav"));

    ::setenv("TMPDIR", (folder.path() + QStringLiteral("missing")).toLocal8Bit().constData(), 1);
    ASSERT_TRUE(DefaultStartUpFolders(QStringLiteral("/usr/bin"), folders, &error)) << error.toStdString();
    // The same folders object is used again, so the AudioDir of the successful call must be
    // cleared, not left standing beside the new error.
    EXPECT_TRUE(folders.AudioDir.isEmpty());
    EXPECT_TRUE(folders.AudioDirError.contains(folder.path() + QStringLiteral("missing/notewrighter-")))
        << folders.AudioDirError.toStdString();
    StartUp({}, folders);
    // An empty name is how a missing audio folder is reported, so callers have to test for it
    // before they write audio.
    EXPECT_TRUE(TempWaveFile().isEmpty());
}
