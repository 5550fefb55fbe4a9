/*
 * Tests saving and opening of project files through the process-wide project variables in Global.
 * A test typically fills those variables, calls SaveProfile or OpenProfile on files in a temporary
 * folder, and then compares the bytes on disk, the variables and the recorded messages with what
 * it expects. Because the variables outlive a single test, tests set the state they depend on
 * before acting, mostly with setVariedProject. The project and its tap file are treated as a pair
 * throughout: the tap file's path follows from the project's path, and a refused save must leave
 * both as they were. Expectations that differ between the two editions are chosen by one constant.
 */
#include "core/project_file.h"

#include "core/procedures.h"
#include "test_support.h"

#include <nw_edition.h>

#include <gtest/gtest.h>

#include "core/profile_reader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <clocale>
#include <cstdlib>
#include <sys/stat.h>

using namespace Global;
using coretest::readFile;
using coretest::RecordingMessages;
using coretest::TestFolder;
using coretest::writeFile;

namespace {

// Turns the edition macro into a typed constant, so that tests choose with a plain if or a
// conditional expression and the code for both editions is compiled in either build.
constexpr bool kTuttora = NW_EDITION_TUTTORA != 0;

QByteArray golden(const char* name, const QString& dir) {
    QByteArray text = readFile(QStringLiteral(NW_CORE_GOLDEN_DIR "/") + QString::fromLatin1(name));
    return text.replace("@DIR@", dir.toUtf8());
}

// A project that sets every key to something other than its default.
void setVariedProject(const QString& dir) {
    // The reset comes first so that variables not assigned below start from a new project's values
    // and not from what an earlier test left behind.
    ResetProject();
    ExePath = QStringLiteral("/usr/share/notewrighter/");
    ProjectFile = dir + QStringLiteral("Song.npr");
    NumFiles = 2;
    // The file lists count from 1: entry 0 is an empty placeholder, so a list holds NumFiles + 1
    // strings, here three for two files. A test that changes NumFiles has to change both lists
    // with it.
    AudioFiles = {QString(), QStringLiteral("/music/a.wav"), QStringLiteral("/music/b c.wav")};
    MidiFiles = {QString(), QStringLiteral("/music/a.mid"), QStringLiteral("/out/b c.mid")};
    EntireAudio = 0;
    StereoMode = 1;
    StartPoint = 1.5f;
    EndPoint = 95.25f;
    StereoPan = 40;
    ReferencePitch = 443.5f;
    PitchMode = 6;
    BeatDetect = 0;
    KeyMin = 36;
    KeyMax = 96;
    AutoDetectNote = 1;
    AutoDetectKey = 0;
    KeySignature = -3;
    MajorMinor = 1;
    Transpose = -12;
    Constrain = 1;
    PitchBend = 0;
    TempoDetect = 0;
    TempoTrack = 1;
    // 96.5, like 1.5, 95.25 and 443.5 above, is exact in binary, so its text has one obvious form.
    // Resolution below is not exact and shows how many digits are written.
    Tempo = 96.5f;
    Speed = 90;
    Resolution = 2.584963f;
    ChordRes = 4;
    TimeSignatureNumerator = 3;
    TimeSignatureDenominator = 2;
    AutoTiming = 0;
    InputThreshold = 500;
    OutputThreshold = 14;
    VelocityOn = 1;
    VelocityOff = 0;
    Controller = 7;
    Gain = 120;
    Compress = 0;
    Filter = 0;
    MidiChan = 2;
    MidiPat = 41;
    Brightness = 74;
    // Empty, as in a new project. Variant 2 of the round-trip test is where a master file path is
    // saved and read back.
    MasterFile.clear();
    DrumKit = QStringLiteral("35,38,42,");
    KitName = QStringLiteral("Basic Kit");
    Ensemble = QStringLiteral("Example - Piano and Organ");
    AutoEnsName = 1;
    for (std::size_t n = 0; n < kParts; ++n) {
        auto i = static_cast<Long>(n);
        // Values vary by part so that mixed-up indexes show. Part 3, for example, gets channel 4,
        // patch 9, track 1 and keys 24 to 105. Part 15 is the drum part and must stay on channel
        // 10: the reader makes it inactive on another channel, and its Active value of 1 would
        // then not survive a round trip.
        Channel[n] = n == 15 ? 10 : i + 1;
        Patch[n] = i * 3;
        Active[n] = (n < 3 || n == 15) ? 1 : 0;
        Track[n] = i % 2;
        Poly[n] = n == 15 ? 3 : 10;
        PartKeyMin[n] = 21 + i;
        PartKeyMax[n] = 108 - i;
    }
    // With no taps a save writes no tap file and removes an old writable one. Tests about taps
    // therefore have to assign Taps after calling this function.
    Taps.clear();
    AudioDevice = 2;
    MidiDevice = -1;
}

// Shared set-up for the tests below. It points the request file and its tap file into the
// temporary folder and clears the few variables that tests check without setting them first. It
// does not reset the project itself, so a test that needs known project values calls
// setVariedProject.
class ProjectFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        // The two names must match by the tap file rule, ~temp.npr giving ~temp.tt, because tests
        // expect a request to name TempTaps and also compare it with TapFilePathFor(TempProfile).
        TempProfile = folder.file(QStringLiteral("~temp.npr"));
        TempTaps = folder.file(QStringLiteral("~temp.tt"));
        LastProjectDir.clear();
        ProjectChanged = 0;
        AudioValid = 0;
    }
    QString dir() const { return folder.path(); }
    // Writes the text to a file in the test folder and returns its path. Repeated calls with the
    // default name overwrite the same file, which lets a loop of cases reuse it. The text ends at
    // its first zero byte, since it comes in as a C string.
    QString project(const char* text, const char* name = "p.npr") const {
        QString path = folder.file(QString::fromLatin1(name));
        writeFile(path, QByteArray(text));
        return path;
    }

    TestFolder folder;
    // Collects the messages that would be shown to the user. The list grows over the whole test,
    // so loops clear it before each attempt; otherwise a check for exactly one message would count
    // earlier ones too.
    RecordingMessages shown;
};

} // namespace

// ---- Writer ------------------------------------------------------------------------

TEST_F(ProjectFiles, WritesTheProjectByteForByte) {
    setVariedProject(dir());
    // Marks the project as changed, so that the 0 expected below must come from the save itself.
    ProjectChanged = -1;
    ASSERT_TRUE(SaveProfile());
    EXPECT_EQ(readFile(ProjectFile),
              golden(kTuttora ? "project-tuttora.npr" : "project-chordane.npr", dir()));
    EXPECT_EQ(TempoFile, dir() + QStringLiteral("Song.tt"));
    EXPECT_FALSE(QFileInfo::exists(TempoFile)); // no taps, no tap file
    EXPECT_EQ(ProjectChanged, 0);
    EXPECT_TRUE(shown.shown.empty());
    // Hidden files are listed as well, so a temporary file left by the save would raise the count
    // above the one project file.
    EXPECT_EQ(QDir(dir()).entryList(QDir::Files | QDir::Hidden).size(), 1); // nothing left behind
}

TEST_F(ProjectFiles, WritesTheRequestByteForByteAndKeepsTheProjectPath) {
    setVariedProject(dir());
    DecodedWaveFile = dir() + QStringLiteral("take.wav");
    EngineMidiFile = dir() + QStringLiteral("take.mid");
    ProjectChanged = -1;
    // A request is written to TempProfile instead of the project's path. The path is copied here
    // to show afterwards that the request neither changed ProjectFile nor created a file there.
    const QString projectPath = ProjectFile;
    ASSERT_TRUE(SaveProfile(true));
    EXPECT_EQ(readFile(TempProfile),
              golden(kTuttora ? "request-tuttora.npr" : "request-chordane.npr", dir()));
    EXPECT_EQ(ProjectFile, projectPath);
    EXPECT_EQ(TempoFile, TempTaps);
    EXPECT_EQ(ProjectChanged, -1); // a request does not save the project
    EXPECT_FALSE(QFileInfo::exists(projectPath));
}

TEST_F(ProjectFiles, LiveRequestAndEmptyProjectHoldEmptyFileKeys) {
    setVariedProject(dir());
    NumFiles = 0;
    // Even with no files the list keeps its placeholder at index 0, in step with NumFiles = 0.
    AudioFiles = {QString()};
    MidiFiles = {QString()};
    DecodedWaveFile.clear();
    EngineMidiFile.clear();
    // Saves the same state as a project and then as a request. The device keys belong to the
    // request alone, while the empty file keys and the tap file's path appear in both, the latter
    // even though there are no taps.
    for (bool request : {false, true}) {
        ASSERT_TRUE(SaveProfile(request));
        QString text = QString::fromUtf8(readFile(request ? TempProfile : ProjectFile));
        EXPECT_TRUE(text.startsWith(QStringLiteral("[audio]\nAudioFile=\n")));
        EXPECT_TRUE(text.contains(QStringLiteral("\n[midi]\nMidiFile=\n")));
        EXPECT_EQ(text.contains(QStringLiteral("\nAudioDevice=2\n")), request);
        EXPECT_EQ(text.contains(QStringLiteral("\nMidiDevice=-1\n")), request);
        EXPECT_TRUE(text.contains(QStringLiteral("\nTempoFile=") +
                                  TapFilePathFor(request ? TempProfile : ProjectFile) + QLatin1Char('\n')));
        EXPECT_EQ(text.contains(QStringLiteral("\nMasterFile=\n")), kTuttora);
    }
}

TEST_F(ProjectFiles, WritesNumbersWithAPointUnderACommaLocale) {
    // A locale with a decimal comma compiled into the test folder: the C
    // library then formats numbers as it does for such a user.
    const QString locales = folder.file(QStringLiteral("locales"));
    // localedef does not create missing parent folders for its output, so the folder has to exist
    // before it runs.
    QDir().mkpath(locales);
    writeFile(
        folder.file(QStringLiteral("comma.def")),
        "LC_NUMERIC\ndecimal_point \"<U002C>\"\nthousands_sep \"<U002E>\"\ngrouping 3;3\nEND LC_NUMERIC\n");
    // -c: the other categories are left out on purpose.
    QProcess::execute(QStringLiteral("localedef"),
                      {QStringLiteral("-c"), QStringLiteral("-i"), folder.file(QStringLiteral("comma.def")),
                       QStringLiteral("-f"), QStringLiteral("ANSI_X3.4-1968"),
                       locales + QStringLiteral("/xx_XX")});
    ::setenv("LOCPATH", locales.toLocal8Bit().constData(), 1);
    // LOCPATH has to be set before this call, because that is where the C library looks for the
    // newly compiled locale. A null result means it could not be loaded, for instance because
    // localedef is not installed, and the test is then skipped.
    const char* set = std::setlocale(LC_ALL, "xx_XX");
    if (!set) {
        ::unsetenv("LOCPATH");
        GTEST_SKIP() << "no locale with a decimal comma can be made here";
    }
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    // Qt keeps its own default locale apart from the C library's. Both are set to use a comma, so
    // a number formatted through either one would show up in the file.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));

    setVariedProject(dir());
    // The result is kept in a variable and checked only after both locales are restored. A failing
    // ASSERT leaves the function at once and would otherwise carry the comma locale into later
    // tests.
    bool saved = SaveProfile();
    std::setlocale(LC_ALL, "C");
    QLocale::setDefault(QLocale::c());
    ::unsetenv("LOCPATH");
    ASSERT_TRUE(saved);
    QString text = QString::fromUtf8(readFile(ProjectFile));
    // The line breaks on both sides make each check cover the whole line, so that extra digits or
    // a thousands separator would also fail it.
    for (const char* line : {"\nTempo=96.5\n", "\nResolution=2.584963\n", "\nReferencePitch=443.5\n",
                             "\nStartPoint=1.5\n", "\nEndPoint=95.25\n"})
        EXPECT_TRUE(text.contains(QString::fromLatin1(line))) << line;
}

TEST_F(ProjectFiles, TapFileLiesBesideTheProject) {
    struct Case {
        const char* project;
        const char* taps;
    };
    // Only a lower-case .npr ending is replaced by .tt. Other names, including one ending in .NPR,
    // get .tt added at the end, so Song.NPR becomes Song.NPR.tt.
    const Case cases[] = {{"/p/Song.npr", "/p/Song.tt"},
                          {"/p/Song.NPR", "/p/Song.NPR.tt"},
                          {"/p/Song", "/p/Song.tt"},
                          {"/tmp/x/~temp.npr", "/tmp/x/~temp.tt"}};
    for (const Case& c : cases)
        EXPECT_EQ(TapFilePathFor(QString::fromLatin1(c.project)), QString::fromLatin1(c.taps)) << c.project;
}

TEST_F(ProjectFiles, TapsAreWrittenExactlyAndAnEmptyListRemovesTheOldFile) {
    setVariedProject(dir());
    // 500, 510, 65535, 130 and 40000 ms: bytes in 0x80..0x9F stay as they are.
    Taps = QByteArray::fromHex("f401fe01ffff8200409c");
    ASSERT_TRUE(SaveProfile());
    // Each tap is two bytes, low byte first: f4 01 is 0x01F4 = 500, and 40 9c is 0x9C40 = 40000.
    // Values are unsigned, as ff ff stands for 65535.
    EXPECT_EQ(readFile(TempoFile), QByteArray::fromHex("f401fe01ffff8200409c"));

    ASSERT_TRUE(OpenProfile(ProjectFile) == OpenResult::Opened);
    EXPECT_EQ(Taps, QByteArray::fromHex("f401fe01ffff8200409c"));

    // Saving again without taps must delete the tap file written above. The project still stores
    // the path in TempoFile, so that key does not tell whether a tap file exists.
    Taps.clear();
    ASSERT_TRUE(SaveProfile());
    EXPECT_FALSE(QFileInfo::exists(TempoFile));
    EXPECT_TRUE(
        QString::fromUtf8(readFile(ProjectFile)).contains(QStringLiteral("\nTempoFile=") + TempoFile));
}

TEST_F(ProjectFiles, ReadsTapFilesPairByPair) {
    struct Case {
        QByteArray file;
        QByteArray taps;
    };
    // A lone byte at the end is half a pair and is dropped: five bytes give two taps, and one byte
    // gives none. Both still count as a successful read.
    const Case cases[] = {{QByteArray(), QByteArray()},
                          {QByteArray::fromHex("f401fe01ff"), QByteArray::fromHex("f401fe01")},
                          {QByteArray::fromHex("01"), QByteArray()}};
    for (const Case& c : cases) {
        const QString path = folder.file(QStringLiteral("t.tt"));
        writeFile(path, c.file);
        QByteArray taps;
        EXPECT_TRUE(ReadTapFile(path, taps));
        EXPECT_EQ(taps, c.taps);
    }
    // A missing tap file is a success with no taps, because a project saved without taps has none.
    // A FIFO in its place makes ReadTapFile return false, as a later test shows.
    QByteArray none;
    EXPECT_TRUE(ReadTapFile(folder.file(QStringLiteral("none.tt")), none));
    EXPECT_TRUE(none.isEmpty());
}

TEST_F(ProjectFiles, RefusesNamesAndValuesAProjectCannotHold) {
    struct Case {
        // The part of the message that names the offending character. The cases follow from the
        // file format: | separates names in a file list, and a line break would end the key's line
        // early.
        const char* what;
        std::function<void()> spoil;
    };
    const Case cases[] = {
        {"|", [] { AudioFiles[2] = QStringLiteral("/music/a|b.wav"); }},
        {"|", [] { MidiFiles[1] = QStringLiteral("/out/x|y.mid"); }},
        {"line break", [] { AudioFiles[1] = QStringLiteral("/music/a\nb.wav"); }},
        {"line break", [] { Ensemble = QStringLiteral("Two\r\nLines"); }},
        {"line break", [] { ExePath = QStringLiteral("/opt/\n/"); }},
    };
    for (const Case& c : cases) {
        setVariedProject(dir());
        writeFile(ProjectFile, "[other]\nNprFormat=3\n");
        ProjectChanged = -1;
        // Must come after setVariedProject, which would overwrite the spoiled value. The next
        // round's call to it also puts the good value back.
        c.spoil();
        // Skips just the case that spoils the ensemble. The other line break cases leave Ensemble
        // as setVariedProject set it, without a line break, so they still run in both editions.
        if (!kTuttora && QString::fromLatin1(c.what) == QStringLiteral("line break") &&
            Ensemble.contains('\n'))
            continue; // the one-part edition does not store the ensemble
        shown.shown.clear();
        EXPECT_FALSE(SaveProfile());
        ASSERT_EQ(shown.shown.size(), 1u);
        EXPECT_TRUE(shown.shown[0].text.startsWith(QStringLiteral("Error saving project: ")));
        EXPECT_TRUE(shown.shown[0].text.contains(QString::fromLatin1(c.what)))
            << shown.shown[0].text.toStdString();
        EXPECT_EQ(shown.shown[0].title, QStringLiteral("Save Project"));
        // The old project is still there byte for byte, so the values are checked before the file
        // is replaced.
        EXPECT_EQ(readFile(ProjectFile), QByteArray("[other]\nNprFormat=3\n"));
        EXPECT_EQ(ProjectChanged, -1);
    }
}

TEST_F(ProjectFiles, FailedSaveLeavesTheOldFilesWhole) {
    setVariedProject(dir());
    const QByteArray old = "[other]\nNprFormat=3\n";
    writeFile(ProjectFile, old);
    writeFile(TapFilePathFor(ProjectFile), QByteArray::fromHex("e803"));
    ProjectChanged = -1;

    // A read-only project is not replaced.
    QFile(ProjectFile).setPermissions(QFile::ReadOwner | QFile::ReadGroup);
    // Differs from the e803 on disk, so a tap file written before the project was refused would be
    // noticed below.
    Taps = QByteArray::fromHex("f401");
    EXPECT_FALSE(SaveProfile());
    ASSERT_EQ(shown.shown.size(), 1u);
    EXPECT_TRUE(shown.shown[0].text.startsWith(QStringLiteral("Error saving project: ")));
    EXPECT_EQ(readFile(ProjectFile), old);
    EXPECT_EQ(readFile(TapFilePathFor(ProjectFile)), QByteArray::fromHex("e803"));
    EXPECT_EQ(ProjectChanged, -1);
    // Makes the project writable again, so that the next refusal can come only from the tap file.
    QFile(ProjectFile).setPermissions(QFile::ReadOwner | QFile::WriteOwner);

    // A tap file that cannot be replaced fails the save before the project is touched.
    QFile::remove(TapFilePathFor(ProjectFile));
    // Puts a folder with something in it where the tap file belongs. A folder that is not empty
    // can be neither replaced by a file nor removed as an empty one.
    QDir().mkpath(TapFilePathFor(ProjectFile) + QStringLiteral("/blocked"));
    shown.shown.clear();
    EXPECT_FALSE(SaveProfile());
    EXPECT_EQ(shown.shown.size(), 1u);
    EXPECT_EQ(readFile(ProjectFile), old);
    EXPECT_EQ(ProjectChanged, -1);

    // A project in a folder that does not exist.
    ProjectFile = dir() + QStringLiteral("missing/Song.npr");
    shown.shown.clear();
    EXPECT_FALSE(SaveProfile());
    EXPECT_EQ(shown.shown.size(), 1u);
    QStringList left = QDir(dir()).entryList(QDir::Files | QDir::Hidden);
    // The tap path is a folder by now and QDir::Files leaves folders out, so the old project is
    // the one name expected.
    EXPECT_EQ(left, QStringList{QStringLiteral("Song.npr")}); // no temporary files left
}

// A project saved through a symbolic link replaces the file the link leads
// to, which keeps its permissions; the link stays a link.
TEST_F(ProjectFiles, SavesThroughALinkAndKeepsTheProjectsPermissions) {
    setVariedProject(dir());
    QDir().mkpath(dir() + QStringLiteral("shared"));
    const QString shared = dir() + QStringLiteral("shared/Song.npr");
    const QByteArray old = "[other]\nNprFormat=3\n";
    writeFile(shared, old);
    // Owner read and write only, 0600. A newly created file would usually get wider permissions
    // from the umask, so the check at the end can tell kept permissions from fresh ones.
    QFile::setPermissions(shared, QFile::ReadOwner | QFile::WriteOwner);
    // The target is relative and is resolved from the link's own folder, not from the working
    // directory. A save that wrote beside the link, or replaced the link itself, would fail the
    // checks below.
    ASSERT_TRUE(QFile::link(QStringLiteral("shared/Song.npr"), ProjectFile));
    ASSERT_TRUE(SaveProfile());
    EXPECT_TRUE(QFileInfo(ProjectFile).isSymLink());
    const QByteArray saved = readFile(shared);
    EXPECT_NE(saved, old);
    EXPECT_TRUE(saved.startsWith("[audio]\n"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(shared).constData(), &st), 0);
    // The mask 07777 keeps the permission bits together with the set-id and sticky bits and drops
    // the file type, which st_mode also holds.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// The project and its tap file are saved as a pair: when either cannot be
// replaced, the save is refused with the reason before either is written, and
// both stay byte for byte as they were.
TEST_F(ProjectFiles, ASaveWritesTheProjectAndItsTapFileOrNeither) {
    const QByteArray oldProject = "[other]\nNprFormat=3\n";
    const QByteArray oldTaps = QByteArray::fromHex("e803");
    // One way to make half of the pair impossible to replace. The message must name the path that
    // failed, which is the tap file's path in some cases and the project's in others.
    struct Case {
        const char* what;
        QString project;                                  // the path saved to
        std::function<void(const QString& taps)> prepare; // spoils the project or its tap file
        QString failing;                                  // the path the message names
        QString reason;
    };
    const QString song = dir() + QStringLiteral("Song.npr");
    const QString loop = dir() + QStringLiteral("f.npr");
    const auto readOnly = [](const QString& path) {
        QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    };
    const Case cases[] = {
        {"the project is a link to a folder", song,
         [&](const QString&) {
             // The round has already written a regular file under this name, and a link cannot be
             // created over an existing one.
             QFile::remove(song);
             QDir().mkpath(dir() + QStringLiteral("folder"));
             QFile::link(QStringLiteral("folder"), song);
         },
         song, QStringLiteral("it is not a regular file (a folder).")},
        {"the tap file is read-only", song, [&](const QString& taps) { readOnly(taps); },
         TapFilePathFor(song), QStringLiteral("the file is read-only.")},
        {"the project is read-only", song, [&](const QString&) { readOnly(song); }, song,
         QStringLiteral("the file is read-only.")},
        {"the project's links lead round in a loop", loop,
         [&](const QString&) {
             // f.npr leads to g.npr and g.npr back to f.npr, so following them never reaches a
             // file. The reason expected is the system's own text for that error. The tap file
             // case below does the same with Song.tt and u.tt.
             QFile::link(QStringLiteral("g.npr"), loop);
             QFile::link(QStringLiteral("f.npr"), dir() + QStringLiteral("g.npr"));
         },
         loop, QStringLiteral("Too many levels of symbolic links")},
        {"the tap file's links lead round in a loop", song,
         [&](const QString& taps) {
             QFile::remove(taps);
             QFile::link(QStringLiteral("u.tt"), taps);
             QFile::link(QStringLiteral("Song.tt"), dir() + QStringLiteral("u.tt"));
         },
         TapFilePathFor(song), QStringLiteral("Too many levels of symbolic links")},
        {"the tap file is a FIFO", song,
         [&](const QString& taps) {
             QFile::remove(taps);
             ::mkfifo(QFile::encodeName(taps).constData(), 0600);
         },
         TapFilePathFor(song), QStringLiteral("it is not a regular file (a FIFO).")},
    };
    // What the folder holds: every name, its kind, a link's target and a file's bytes.
    const auto contents = [&] {
        // Builds a text picture of the folder, sorted by name so that two pictures can be
        // compared. QDir::System is needed for the FIFO and for links that lead nowhere, which a
        // listing would otherwise leave out.
        QStringList entries;
        for (const QFileInfo& entry : QDir(dir()).entryInfoList(
                 QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name)) {
            QString line = entry.fileName() + QLatin1Char(' ');
            // Links are tested first because isDir and isFile follow them, and a link to a folder
            // would otherwise be recorded as a folder. Only regular files are opened for reading;
            // opening the FIFO would block.
            if (entry.isSymLink())
                line += QStringLiteral("link ") + entry.symLinkTarget();
            else if (entry.isDir())
                line += QStringLiteral("folder");
            else if (entry.isFile())
                line += QString::fromLatin1(readFile(entry.filePath()).toHex()) + QLatin1Char(' ') +
                        QString::number(entry.permissions(), 16);
            else
                line += QStringLiteral("other");
            entries << line;
        }
        return entries.join(QLatin1Char('\n')).toStdString();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const QString& name :
             QDir(dir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
            // Empties the folder from the previous case. Folders need the execute bit as well, or
            // their contents could not be reached for deletion. QFile::remove fails on a folder,
            // which then goes with everything in it.
            QFile::setPermissions(dir() + name, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            if (!QFile::remove(dir() + name)) QDir(dir() + name).removeRecursively();
        }
        setVariedProject(dir());
        // Order matters here: setVariedProject has just set ProjectFile to Song.npr and cleared
        // Taps, so both are replaced after it. The old files are written before prepare, which
        // makes them read-only or puts something else in their place.
        ProjectFile = c.project;
        writeFile(song, oldProject);
        writeFile(TapFilePathFor(song), oldTaps);
        c.prepare(TapFilePathFor(c.project));
        Taps = QByteArray::fromHex("f401fe01");
        ProjectChanged = -1;
        // Taken after prepare, so the comparison covers what the save does and not the spoiling.
        // It includes links and permissions as well as file contents.
        const std::string before = contents();
        shown.shown.clear();

        EXPECT_FALSE(SaveProfile());
        EXPECT_EQ(contents(), before);
        EXPECT_EQ(ProjectChanged, -1);
        EXPECT_EQ(shown.shown.size(), 1u);
        // The size check above does not stop the test, so this keeps the next line from indexing
        // an empty list while still running the other cases.
        if (shown.shown.empty()) continue;
        EXPECT_EQ(shown.shown[0].text.toStdString(),
                  (QStringLiteral("Error saving project: ") + c.failing + QStringLiteral(": ") + c.reason)
                      .toStdString());
    }
}

// A save without taps removes an old tap file, but not one the user made read-only.
TEST_F(ProjectFiles, ASaveWithoutTapsLeavesAReadOnlyTapFile) {
    setVariedProject(dir());
    const QString taps = TapFilePathFor(ProjectFile);
    writeFile(taps, QByteArray::fromHex("e803"));
    QFile::setPermissions(taps, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    // The save succeeds here, unlike in the previous test, because there are no taps to write: a
    // read-only tap file blocks a save only when it would have to be replaced.
    ASSERT_TRUE(SaveProfile());
    EXPECT_TRUE(readFile(ProjectFile).startsWith("[audio]\n"));
    EXPECT_EQ(readFile(taps), QByteArray::fromHex("e803"));
}

// ---- Reader ------------------------------------------------------------------------

TEST_F(ProjectFiles, RefusesMissingInvalidAndNewerProjects) {
    // Marks the case that needs a folder instead of a file. It is recognised by comparing
    // addresses, not text, so the same array has to be used in the table and in the check.
    static const char kFolder[] = "a folder";
    struct Case {
        const char* text; // nullptr: no file
        const char* message;
        std::int32_t help;
    };
    // A missing NprFormat and 0 count as no project at all, and 4 as too new; other tests open 3
    // and the older 2, 1 and -1. A missing file is the one case with a help page number.
    const Case cases[] = {
        {nullptr, "The file '%1' does not exist.", 99},
        {kFolder, "The file '%1' cannot be read: it is not a regular file (a folder).", 0},
        {"[audio]\nAudioFile=/a.wav\n", "The file '%1' is not a valid Notewrighter project.", 0},
        {"[other]\nNprFormat=0\n", "The file '%1' is not a valid Notewrighter project.", 0},
        {"[other]\nNprFormat=4\n",
         "The project '%1' is not supported by this version of Notewrighter.  Please upgrade to a newer "
         "version.",
         0},
    };
    for (const Case& c : cases) {
        setVariedProject(dir());
        // A snapshot of the open project as text. Comparing it after the refusal shows that the
        // new file is judged before values of the open project are replaced.
        const QString before = ProjectText(false);
        QString name = c.text ? project(c.text, "bad.npr") : folder.file(QStringLiteral("none.npr"));
        if (c.text == kFolder) {
            name = folder.file(QStringLiteral("songs.npr"));
            ASSERT_TRUE(QDir().mkpath(name));
        }
        shown.shown.clear();
        EXPECT_TRUE(OpenProfile(name) == OpenResult::Failed);
        ASSERT_EQ(shown.shown.size(), 1u);
        EXPECT_EQ(shown.shown[0].text, QString::fromLatin1(c.message).arg(name));
        EXPECT_EQ(shown.shown[0].title, QStringLiteral("Open Project"));
        EXPECT_EQ(shown.shown[0].icon, MessageIcon::Critical);
        EXPECT_EQ(shown.shown[0].helpContext, c.help);
        EXPECT_EQ(ProjectText(false), before); // the open project is unchanged
        EXPECT_EQ(ProjectFile, dir() + QStringLiteral("Song.npr"));
    }
}

// A FIFO would block a plain open until something is written to it.
TEST_F(ProjectFiles, FifosAreRefusedWithoutBlocking) {
    const QString fifo = folder.file(QStringLiteral("pipe.npr"));
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString notRegular = QStringLiteral("it is not a regular file (a FIFO).");

    // As the project: refused with the file's name and why.
    setVariedProject(dir());
    shown.shown.clear();
    EXPECT_TRUE(OpenProfile(fifo) == OpenResult::Failed);
    ASSERT_EQ(shown.shown.size(), 1u);
    EXPECT_EQ(shown.shown[0].text, QStringLiteral("The file '%1' cannot be read: ").arg(fifo) + notRegular);
    EXPECT_EQ(ProjectFile, dir() + QStringLiteral("Song.npr"));

    // As the project's tap file: the project opens without taps.
    const QString name = project("[other]\nNprFormat=3\n", "pipe.np");
    ASSERT_TRUE(QFile::rename(fifo, TapFilePathFor(name)));
    shown.shown.clear();
    EXPECT_TRUE(OpenProfile(name) == OpenResult::Opened);
    EXPECT_TRUE(Taps.isEmpty());
    QByteArray taps;
    // Asked directly, the reader reports failure for a FIFO, although OpenProfile above still
    // opened the project and simply left it without taps.
    EXPECT_FALSE(ReadTapFile(TapFilePathFor(name), taps));

    // As an ensemble or a drum kit file.
    bool missing = true;
    QString error;
    EXPECT_FALSE(ProfileReader::load(TapFilePathFor(name), &missing, &error).has_value());
    // The variable starts as true, so the load itself has to set it to false. A FIFO exists but
    // cannot be read, which is a different outcome from a missing file.
    EXPECT_FALSE(missing);
    EXPECT_EQ(error, notRegular);
}

TEST_F(ProjectFiles, MissingKeysGiveTheValuesOfANewProject) {
    const QString name = project("[other]\nNprFormat=3\n");
    // A nearly empty project and an empty name must lead to the same values. They differ in the
    // result, in ProjectFile and in AudioValid.
    for (bool named : {true, false}) {
        // Fills the variables with other values first, so that a setting the opening forgets to
        // touch keeps a varied value and fails the check below.
        setVariedProject(dir());
        Taps = "xx";
        AudioValid = 0;
        EXPECT_TRUE(OpenProfile(named ? name : QString()) ==
                    (named ? OpenResult::Opened : OpenResult::NewProject));
        EXPECT_EQ(ProjectFile, named ? name : QString());
        EXPECT_EQ(NumFiles, 0);
        EXPECT_EQ(AudioFiles.size(), 1);
        EXPECT_EQ(MidiFiles.size(), 1);
        EXPECT_TRUE(Taps.isEmpty());
        EXPECT_EQ(AudioValid, named ? -1 : 0); // a named project without audio converts live input
        // Paired by position with expected below, so an entry added, removed or moved here needs
        // the same change there. A failure prints the index counted from 0: value 5 is KeyMin with
        // 28, and value 21 is InputThreshold with 384.
        const Long longs[] = {EntireAudio,
                              StereoMode,
                              StereoPan,
                              PitchMode,
                              BeatDetect,
                              KeyMin,
                              KeyMax,
                              AutoDetectNote,
                              AutoDetectKey,
                              KeySignature,
                              MajorMinor,
                              Transpose,
                              Constrain,
                              PitchBend,
                              TempoDetect,
                              TempoTrack,
                              Speed,
                              TimeSignatureNumerator,
                              TimeSignatureDenominator,
                              ChordRes,
                              AutoTiming,
                              InputThreshold,
                              OutputThreshold,
                              VelocityOn,
                              VelocityOff,
                              Controller,
                              Gain,
                              Compress,
                              Brightness,
                              Filter,
                              AutoEnsName,
                              MidiChan,
                              MidiPat};
        const Long expected[] = {1, 0, 50, 30, 0,   28, 85, 0, 1,  8,   0, 0,  0,  1, 1, 1, 100,
                                 0, 2, 0,  0,  384, 5,  1,  1, 11, 100, 1, 74, -1, 1, 1, 0};
        for (std::size_t i = 0; i < std::size(longs); ++i)
            EXPECT_EQ(longs[i], expected[i]) << "value " << i;
        EXPECT_FLOAT_EQ(StartPoint, 0);
        EXPECT_FLOAT_EQ(EndPoint, 3600);
        EXPECT_FLOAT_EQ(ReferencePitch, 440);
        EXPECT_FLOAT_EQ(Tempo, 120);
        EXPECT_FLOAT_EQ(Resolution, -1);
        EXPECT_EQ(MasterFile, QString());
        EXPECT_EQ(DrumKit, QStringLiteral("35,38,42,47,57,"));
        EXPECT_EQ(KitName, QStringLiteral("Basic Kit"));
        EXPECT_EQ(Ensemble, QString());
        EXPECT_EQ(Active[0], 1);
        EXPECT_EQ(Channel[0], 1);
        // Part 0 takes the project's own key range, 28 to 85, while the other parts get 21 to 108.
        EXPECT_EQ(PartKeyMin[0], 28);
        EXPECT_EQ(PartKeyMax[0], 85);
        for (std::size_t n = 1; n < kParts; ++n) {
            EXPECT_EQ(Active[n], 0);
            EXPECT_EQ(Channel[n], static_cast<Long>(n) + 1);
            EXPECT_EQ(PartKeyMin[n], 21);
            EXPECT_EQ(PartKeyMax[n], 108);
        }
        EXPECT_EQ(Poly[0], 10);
        EXPECT_EQ(Poly[15], 3);
    }
}

TEST_F(ProjectFiles, ReadsLegacyFormats) {
    // The older layout uses [wave], WaveFile and EntireWave for the audio settings, and PatchMap
    // and AutoPatchName for the ensemble. %1 is filled with the format number, so the same text is
    // read as three different formats.
    const char* legacy = "[wave]\nWaveFile=a.wav|/abs/b.wav\nEntireWave=0\nStereoMode=2\nStereoPan=30\n"
                         "[midi]\nPatchMap=Strings\nAutoPatchName=0\nChannel=5\nPatch=20\nFilter=-1\n"
                         "Channel1=7\n[other]\nNprFormat=%1\nActive1=1\n";
    struct Case {
        int format;
        Long tempoDetect;
    };
    // The text has no key for tempo detection, so the value follows from the format number: 1 for
    // format 2, and 0 for formats 1 and -1.
    for (const Case c : {Case{2, 1}, Case{1, 0}, Case{-1, 0}}) {
        const QString name = project(QString::fromLatin1(legacy).arg(c.format).toLatin1().constData());
        ASSERT_TRUE(OpenProfile(name) == OpenResult::Opened) << c.format;
        EXPECT_EQ(NumFiles, 2);
        EXPECT_EQ(AudioFiles[1], dir() + QStringLiteral("a.wav"));
        EXPECT_EQ(AudioFiles[2], QStringLiteral("/abs/b.wav"));
        // No MIDI names are stored, so they are made from the audio names with the ending changed
        // to .mid, in the same folder as the audio file.
        EXPECT_EQ(MidiFiles[1], dir() + QStringLiteral("a.mid"));
        EXPECT_EQ(MidiFiles[2], QStringLiteral("/abs/b.mid"));
        EXPECT_EQ(EntireAudio, 0);
        EXPECT_EQ(StereoMode, 2);
        EXPECT_EQ(StereoPan, 30);
        EXPECT_EQ(Ensemble, QStringLiteral("Strings"));
        EXPECT_EQ(AutoEnsName, 0);
        // In a legacy project Channel and Patch set both the project's own channel and patch and
        // those of part 0. In format 3 the former have their own keys, MidiChan and MidiPat.
        EXPECT_EQ(MidiChan, 5);
        EXPECT_EQ(MidiPat, 20);
        EXPECT_EQ(Channel[0], 5);
        EXPECT_EQ(Patch[0], 20);
        EXPECT_EQ(Channel[1], 7);
        EXPECT_EQ(Active[1], 1);
        EXPECT_EQ(Filter, 0); // not read from a legacy project
        EXPECT_EQ(TempoDetect, c.tempoDetect);
    }
}

TEST_F(ProjectFiles, ReadsFileListsAndResolvesRelativeNames) {
    struct Case {
        const char* audio;
        const char* midi;
        QStringList audioFiles; // relative to the project folder unless absolute
        QStringList midiFiles;
    };
    // The audio list decides the count. A MIDI name missing from the list is made from the audio
    // name, so c.wav gives c.mid; a surplus one such as extra.mid is dropped; and without audio
    // files the MIDI list is ignored. An empty name between two separators still takes up its
    // place, which keeps the later pairs aligned.
    const Case cases[] = {
        {"a.wav|b.wav|c.wav", "a.mid|x/b.mid", {"a.wav", "b.wav", "c.wav"}, {"a.mid", "x/b.mid", "c.mid"}},
        {"a.wav||c.wav", "", {"a.wav", "", "c.wav"}, {"a.mid", ".mid", "c.mid"}},
        {"/abs/a.WAV|sub/b.wav",
         "/o/a.mid|b.mid|extra.mid",
         {"/abs/a.WAV", "sub/b.wav"},
         {"/o/a.mid", "b.mid"}},
        {"", "a.mid", {}, {}},
    };
    for (const Case& c : cases) {
        const QString name =
            project(QStringLiteral("[audio]\nAudioFile=%1\n[midi]\nMidiFile=%2\n[other]\nNprFormat=3\n")
                        .arg(QString::fromLatin1(c.audio), QString::fromLatin1(c.midi))
                        .toUtf8()
                        .constData());
        ASSERT_TRUE(OpenProfile(name) == OpenResult::Opened);
        EXPECT_EQ(LastProjectDir, dir());
        // An empty name becomes the project folder itself, and .mid a file of that name within it,
        // which is what the empty middle entry of the second case reads as.
        auto full = [&](const QString& f) { return f.startsWith('/') ? f : dir() + f; };
        // Stops the test on a wrong count, since the loop below would index past the end of the
        // expected lists. Those start at 0 and the project's lists at 1, hence j - 1.
        ASSERT_EQ(NumFiles, c.audioFiles.size()) << c.audio;
        for (Long j = 1; j <= NumFiles; ++j) {
            EXPECT_EQ(AudioFiles[j], full(c.audioFiles[j - 1])) << c.audio;
            EXPECT_EQ(MidiFiles[j], full(c.midiFiles[j - 1])) << c.audio;
        }
    }
}

TEST_F(ProjectFiles, ResolvesARelativeMasterFileAgainstTheProjectFolder) {
    if (!kTuttora) GTEST_SKIP() << "this edition has no master file";
    // An empty master file stays empty and does not become the project folder, unlike an empty
    // entry in the audio list.
    const std::pair<const char*, QString> cases[] = {
        {"score.mid", dir() + QStringLiteral("score.mid")},
        {"sub/score.mid", dir() + QStringLiteral("sub/score.mid")},
        {"/scores/score.mid", QStringLiteral("/scores/score.mid")},
        {"", QString()},
    };
    for (const auto& [stored, resolved] : cases) {
        const QString name = project(QStringLiteral("[audio]\nAudioFile=a.wav\n[midi]\nMasterFile=%1\n"
                                                    "[other]\nNprFormat=3\n")
                                         .arg(QString::fromLatin1(stored))
                                         .toUtf8()
                                         .constData());
        ASSERT_TRUE(OpenProfile(name) == OpenResult::Opened);
        EXPECT_EQ(MasterFile, resolved) << stored;
    }
}

TEST_F(ProjectFiles, ReadsCommaDecimalsAndAppliesTheChordAndGainRules) {
    struct Case {
        const char* keys;
        Single tempo, resolution;
        Long chordRes, gain;
    };
    // Decimals may be written with a comma or a point. A tempo that is not a number reads as 0,
    // while a missing one gives 120. A stored gain of 268 reads as 100, but its neighbours 267 and
    // 269 are kept.
    const Case cases[] = {
        {"Tempo=96,5\nResolution=2,584963\nChordRes=32\nTimeSignatureNumerator=3\n", 96.5f, 2.584963f, 24,
         100},
        {"Tempo=96.5\nChordRes=32\nTimeSignatureNumerator=5\n[dynamics]\nGain=268\n", 96.5f, -1, 20, 100},
        {"ChordRes=32\nTimeSignatureNumerator=30\n[dynamics]\nGain=267\n", 120, -1, 0, 267},
        {"ChordRes=32\nTimeSignatureNumerator=0\n[dynamics]\nGain=269\n", 120, -1, 0, 269},
        {"ChordRes=24\nTimeSignatureNumerator=5\nTempo=abc\n", 0, -1, 24, 100},
    };
    for (const Case& c : cases) {
        const QString name =
            project((QByteArray("[timing]\n") + c.keys + "[other]\nNprFormat=3\n").constData());
        ASSERT_TRUE(OpenProfile(name) == OpenResult::Opened);
        EXPECT_FLOAT_EQ(Tempo, c.tempo) << c.keys;
        EXPECT_FLOAT_EQ(Resolution, c.resolution) << c.keys;
        EXPECT_EQ(ChordRes, c.chordRes) << c.keys;
        EXPECT_EQ(Gain, c.gain) << c.keys;
    }
    // The cases fit this rule: up to 24 a value is kept, and above it the result is the largest
    // multiple of the numerator that is not over 24. So 25 in 4 gives 24, 30 in 7 gives 21, and 32
    // with numerator 30 gives 0. A numerator of 0 or less also gives 0 for values above 24.
    EXPECT_EQ(ChordResRule(25, 4), 24);
    EXPECT_EQ(ChordResRule(30, 7), 21);
    EXPECT_EQ(ChordResRule(30, -3), 0);
    EXPECT_EQ(ChordResRule(0, 0), 0);
}

TEST_F(ProjectFiles, PartsFollowTheEnsembleAndTheDrumChannel) {
    const char* parts = "[midi]\nEnsemble=%1\nChannel=4\nPatch=9\nMidiChan=2\nMidiPat=33\nChannel3=6\n"
                        "Patch3=50\nTrack3=1\nChannel15=%2\n[pitch]\nPoly3=7\nKeyMin3=40\nKeyMax3=70\n"
                        "[other]\nNprFormat=3\nActive3=1\nActive15=1\n";
    struct Case {
        const char* ensemble;
        const char* drumChannel;
        Long channel0, patch0, channel3, active3, keyMin3, active15;
    };
    // In the last row part 0 takes MidiChan 2 and MidiPat 33 instead of Channel 4 and Patch 9.
    // Part 3 falls back to its new-project values: channel 3 + 1 = 4, inactive, lowest key 21.
    const Case cases[] = {{"Quartet", "10", 4, 9, 6, 1, 40, 1},
                          {"Quartet", "9", 4, 9, 6, 1, 40, 0}, // the drum part is only active on channel 10
                          {"", "10", 2, 33, 4, 0, 21, 0}};     // without an ensemble parts 1..15 are not read
    for (const Case& c : cases) {
        const QString name =
            project(QString::fromLatin1(parts)
                        .arg(QString::fromLatin1(c.ensemble), QString::fromLatin1(c.drumChannel))
                        .toLatin1()
                        .constData());
        ASSERT_TRUE(OpenProfile(name) == OpenResult::Opened);
        EXPECT_EQ(Channel[0], c.channel0);
        EXPECT_EQ(Patch[0], c.patch0);
        EXPECT_EQ(Channel[3], c.channel3);
        EXPECT_EQ(Active[3], c.active3);
        EXPECT_EQ(PartKeyMin[3], c.keyMin3);
        EXPECT_EQ(Active[15], c.active15);
        EXPECT_EQ(Track[3], 1); // read with or without an ensemble
        EXPECT_EQ(Poly[3], 7);
        EXPECT_EQ(MidiChan, 2);
        EXPECT_EQ(MidiPat, 33);
    }
}

TEST_F(ProjectFiles, WhatIsWrittenReadsBackTheSame) {
    // Variant 0 saves the varied project as it is. Variant 1 has no ensemble, a negative start, a
    // tempo with many digits, names outside ASCII and some taps. Variant 2 adds a master file and
    // a project name ending in .NPR.
    for (int variant = 0; variant < 3; ++variant) {
        setVariedProject(dir());
        if (variant == 1) {
            StartPoint = -0.75f;
            Tempo = 133.3333f;
            Resolution = -1;
            Filter = -1;
            Ensemble.clear();
            NumFiles = 1;
            AudioFiles = {QString(), QStringLiteral("/music/Grüße.wav")};
            MidiFiles = {QString(), QStringLiteral("/music/Grüße.mid")};
            Taps = QByteArray::fromHex("2c012c01");
        } else if (variant == 2) {
            MasterFile = dir() + QStringLiteral("master.mid");
            KeySignature = 7;
            ReferencePitch = 427.5f;
            ProjectFile = dir() + QStringLiteral("Other Name.NPR");
        }
        // Without an ensemble the reader does not take these values from the file, so the varied
        // ones could not come back. Setting them to what will be read makes the two texts
        // comparable.
        if (Ensemble.isEmpty()) { // what a project without an ensemble reads back
            for (std::size_t n = 1; n < kParts; ++n) {
                Active[n] = 0;
                Channel[n] = static_cast<Long>(n) + 1;
                Patch[n] = 0;
                PartKeyMin[n] = 21;
                PartKeyMax[n] = 108;
            }
            Channel[0] = MidiChan;
            Patch[0] = MidiPat;
        }
        // Taken after ProjectFile has its final value, because the text contains the tap file's
        // path, which is made from it.
        const QString written = ProjectText(false);
        const QByteArray taps = Taps;
        ASSERT_TRUE(SaveProfile());
        const QString saved = ProjectFile;
        // Wipes the variables between saving and opening, so that the values compared afterwards
        // must have come from the file.
        ResetProject();
        ASSERT_TRUE(OpenProfile(saved) == OpenResult::Opened);
        EXPECT_EQ(Taps, taps);
        if (kTuttora) {
            EXPECT_EQ(ProjectText(false), written) << "variant " << variant;
        } else {
            // Every stored key reads back; compare the files themselves.
            ASSERT_TRUE(SaveProfile());
            EXPECT_EQ(QString::fromUtf8(readFile(ProjectFile)), written) << "variant " << variant;
        }
    }
}

// ---- The committed and the editing ensemble ------------------------------------------

TEST_F(ProjectFiles, EnsembleIsCopiedWholeBetweenItsTwoCopies) {
    setVariedProject(dir());
    // Part settings exist twice: the plain names belong to the committed copy and the Temp names
    // to the editing copy. Assigning one whole structure to the other is how edits are started and
    // how they are applied.
    EditingEnsemble = CommittedEnsemble;
    TempPatch[2] = 77;
    TempPartKeyMax[15] = 60;
    TempDrumKit = QStringLiteral("27,");
    TempAutoEnsName = 0;
    EXPECT_EQ(Patch[2], 6); // the committed copy is untouched until it is applied
    EXPECT_EQ(DrumKit, QStringLiteral("35,38,42,"));

    CommittedEnsemble = EditingEnsemble;
    EXPECT_EQ(Patch[2], 77);
    EXPECT_EQ(PartKeyMax[15], 60);
    EXPECT_EQ(DrumKit, QStringLiteral("27,"));
    EXPECT_EQ(AutoEnsName, 0);
    // The ensemble's parts are stored in this edition only, so the applied patch can be looked for
    // in the project text just here.
    if (kTuttora) {
        EXPECT_TRUE(ProjectText(false).contains(QStringLiteral("\nPatch2=77\n")));
    }

    // A new project resets the committed ensemble only.
    ResetProject();
    EXPECT_EQ(CommittedEnsemble, NewProjectEnsemble());
    // The editing copy still has the applied 77 after the reset, so code that starts editing again
    // has to copy the committed ensemble over first.
    EXPECT_EQ(TempPatch[2], 77);
    EXPECT_EQ(Active[0], 1);
    EXPECT_EQ(PartKeyMin[0], 28);
    EXPECT_EQ(PartKeyMax[0], 85);
}

// ---- Hostile project files ------------------------------------------------------------

// Projects made from a saved one by changing its values to extremes, dropping
// lines and adding junk, the way a fuzzer does; each opens or is refused, and
// an opened one can be saved again.
TEST_F(ProjectFiles, MutatedProjectsOpenOrAreRefusedWithoutHarm) {
    setVariedProject(dir());
    ASSERT_TRUE(SaveProfile());
    const QList<QByteArray> lines = readFile(ProjectFile).split('\n');
    // Chosen to strain number parsing: the limits of a 32-bit integer, values beyond them, one too
    // large for a float, one that is not a number, and 3000 digits. The last entry ends at its
    // zero byte, which leaves FF FE, bytes that are not valid UTF-8.
    const QByteArray extremes[] = {
        "",      "-1",  "999",          "2147483647",          "-2147483648", "99999999999",
        "1e308", "nan", "-99999999999", QByteArray(3000, '9'), "\xff\xfe\x00"};
    unsigned state = 12345; // a fixed sequence: the same cases on every run
    auto next = [&state](unsigned below) {
        // A simple generator that relies on unsigned arithmetic wrapping around. The lowest eight
        // bits are dropped because in such a generator they repeat after short cycles. The
        // argument must not be 0.
        state = state * 1103515245u + 12345u;
        return (state >> 8) % below;
    };
    for (int round = 0; round < 300; ++round) {
        QList<QByteArray> mutated = lines;
        // Makes one to four changes per round, the count being drawn once at the start of the
        // loop. At most four lines can be removed, so the list does not run empty and next is not
        // called with 0.
        for (unsigned change = 0, changes = 1 + next(4); change < changes; ++change) {
            const auto at = static_cast<qsizetype>(next(static_cast<unsigned>(mutated.size())));
            const int equals = static_cast<int>(mutated[at].indexOf('='));
            switch (next(3)) {
            case 0:
                // Keeps the key and replaces its value. Section headings and blank lines have no
                // equals sign and are left alone, although the round still uses up the change.
                if (equals >= 0)
                    mutated[at] = mutated[at].left(equals + 1) + extremes[next(std::size(extremes))];
                break;
            case 1:
                mutated.removeAt(at);
                break;
            default:
                // The line may land in whatever section surrounds that position, or ahead of the
                // first heading.
                mutated.insert(at, QByteArray("NumFiles=") + extremes[next(std::size(extremes))]);
                break;
            }
        }
        const QString name = folder.file(QStringLiteral("mutated.npr"));
        writeFile(name, mutated.join('\n'));
        SCOPED_TRACE(round);
        const OpenResult result = OpenProfile(name);
        // NewProject is not accepted, as that result belongs to an empty name. After a refusal
        // nothing more is checked in the round, and the next one writes a new file.
        ASSERT_TRUE(result == OpenResult::Opened || result == OpenResult::Failed);
        if (result == OpenResult::Opened) {
            EXPECT_GE(NumFiles, 0);
            ProjectFile = folder.file(QStringLiteral("again.npr"));
            // Whether the save succeeds is not checked, since the values just read may be ones
            // that a save refuses. It goes to a separate file and is there to run the writer on
            // extreme values.
            SaveProfile();
        }
    }
}
