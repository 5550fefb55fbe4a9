// The outside MIDI editor: where an installed editor is found (the search
// path, then a desktop entry), what counts as not installed, and the one-time
// offer with its questions and the settings it leaves.
#include "testing/shell_test_support.h"

#include "core/global_state.h"
#include "outside/find_ts.h"
#include "outside/outside_tools.h"

#include <QDir>
#include <QFile>
#include <QSettings>

using namespace Global;

namespace {

// Builds a small file tree under Root() and hands its folders to the look-up, so the results don't
// depend on what the machine has installed. The order of the lists is the order of the search:
// bin1 before bin2, user-apps before system-apps. Tests add programs with Put and desktop entries
// with Entry.
class FindTS : public ShellTest {
  protected:
    void SetUp() override {
        ShellTest::SetUp();
        // The folder opt is in neither list below, so a program there can be reached only through
        // the Exec line of a desktop entry.
        for (const char* dir : {"bin1", "bin2", "user-apps", "system-apps", "opt"})
            QDir().mkpath(Root() + QString::fromLatin1(dir));
        places.programDirs = {Root() + QStringLiteral("bin1"), Root() + QStringLiteral("bin2")};
        places.applicationDirs = {Root() + QStringLiteral("user-apps"),
                                  Root() + QStringLiteral("system-apps")};
    }

    // A file at `relative`, executable or not, with `text`; returns its path.
    QString Put(const QString& relative, const QByteArray& text, bool executable) const {
        const QString path = Root() + relative;
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        // EXPECT and not ASSERT, because a fatal assertion can be used only in a function that
        // returns void.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        file.close();
        // The permissions are set outright, not added to those the new file got, so a file asked
        // for without the run bit surely has none.
        QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner;
        if (executable) permissions |= QFile::ExeOwner;
        file.setPermissions(permissions);
        return path;
    }
    // `body` continues the [Desktop Entry] group written here, so it can add keys to that group or
    // open another one after it.
    QString Entry(const char* folder, const QByteArray& body) const {
        return Put(QString::fromLatin1(folder) + QStringLiteral("/tstudio2.desktop"),
                   "[Desktop Entry]\nType=Application\nName=Tamberlo Studio\n" + body, false);
    }

    TSSearchPlaces places;
};

TEST_F(FindTS, StripAtNulCutsAtTheFirstNul) {
    // The second text has 26 units: 16 for the path, a NUL, 7 for the word, a NUL and the
    // literal's own terminator. The lengths must be given, because without one fromUtf16 stops at
    // the first NUL and there would be nothing left to cut.
    const struct {
        QString text, expected;
    } cases[] = {
        {QStringLiteral("/opt/ts/tstudio2"), QStringLiteral("/opt/ts/tstudio2")},
        {QString::fromUtf16(u"/opt/ts/tstudio2\0garbage\0", 26), QStringLiteral("/opt/ts/tstudio2")},
        {QString::fromUtf16(u"\0abc", 4), QString()},
        {QString(), QString()},
    };
    // The size printed on failure tells the cases apart: 16, 26, 4 and 0.
    for (const auto& c : cases)
        EXPECT_EQ(StripAtNul(c.text), c.expected) << c.text.size();
}

TEST_F(FindTS, TheProgramOnTheSearchPathWinsAndAnyLengthIsReadWhole) {
    EXPECT_EQ(FindTSPath(places), QString()) << "nothing installed";

    // A folder and a file without the run bit come first and are passed over.
    QDir().mkpath(Root() + QStringLiteral("bin1/tstudio2"));
    Put(QStringLiteral("bin2/tstudio2"), "#!/bin/sh\n", false);
    EXPECT_EQ(FindTSPath(places), QString()) << "a folder and a file that cannot run are not the editor";

    const QString deep =
        QStringLiteral("bin3/a folder whose name alone is longer than sixty-four characters, "
                       "to be read whole/tstudio2");
    const QString program = Put(deep, "#!/bin/sh\n", true);
    // Guards the test itself: with a path of 64 characters or fewer, a look-up that cuts at 64
    // would still pass.
    ASSERT_GT(program.size(), 64);
    // Appended last, so the search meets the folder in bin1 and the file that cannot run in bin2
    // first, and must go on past both.
    places.programDirs << QFileInfo(program).path();
    // A rival answer: if the entry were read before the search path was finished, the result would
    // not be `program`.
    Entry("user-apps", "Exec=/usr/bin/true %f\n");
    EXPECT_EQ(FindTSPath(places), program) << "the search path before any desktop entry, the whole path";
}

TEST_F(FindTS, ADesktopEntryNamesTheEditorUnlessItHidesItOrNamesNothingThatRuns) {
    // Neither in a search folder nor named tstudio2, so only an entry can lead to it.
    const QString longProgram =
        Put(QStringLiteral("opt/Tamberlo Studio with a long installation folder name/bin/tstudio2-bin"),
            "#!/bin/sh\n", true);
    ASSERT_GT(longProgram.size(), 64);
    // In a search folder but under another name, so the direct search for tstudio2 misses it and
    // only a bare name in Exec finds it.
    const QString onPath = Put(QStringLiteral("bin2/ts-launcher"), "#!/bin/sh\n", true);
    const QString notRunnable = Put(QStringLiteral("opt/not-runnable"), "#!/bin/sh\n", false);
    // The quotes hold the path together; without them the program name would end at the first
    // blank, after "Tamberlo".
    const QString spaced = "\"" + longProgram.toUtf8() + "\"";

    // In the row with the user's hidden entry, the system's entry is good but the result is still
    // empty: the first entry that exists decides, and there is no falling through to the next. In
    // the NUL row the length 11 covers the NUL, a blank, two dashes and 7 letters; without it
    // QByteArray would stop at the NUL and be empty. The last row opens a second group, so its
    // Exec does not belong to the main one.
    const struct {
        const char* name;
        QByteArray user;   // the user's entry, "" for none
        QByteArray system; // the system's entry, "" for none
        QString expected;
    } cases[] = {
        {"the system's entry, quoted path with blanks, longer than 64", "",
         "Exec=" + spaced.toUtf8() + " %f\n", longProgram},
        {"a program named bare is looked up on the search path", "", "Exec=ts-launcher %U\n", onPath},
        {"the user's entry before the system's", "Exec=ts-launcher\n", "Exec=" + spaced.toUtf8() + "\n",
         onPath},
        {"the value is cut at a NUL", "", "Exec=ts-launcher" + QByteArray("\0 --ignored", 11) + "\n", onPath},
        {"an entry marked Hidden", "Hidden=true\nExec=ts-launcher\n", "", QString()},
        {"the user's hidden entry hides the system's", "Hidden=true\n", "Exec=ts-launcher\n", QString()},
        {"an entry without Exec", "", "Comment=no command\n", QString()},
        {"Exec naming a file without the run bit", "", "Exec=" + notRunnable.toUtf8() + "\n", QString()},
        {"Exec naming a folder", "", "Exec=" + (Root() + QStringLiteral("opt")).toUtf8() + "\n", QString()},
        {"Exec naming no program that exists", "", "Exec=no-such-editor %f\n", QString()},
        {"Exec in another group only", "", "\n[Desktop Action New]\nExec=ts-launcher\n", QString()},
    };
    for (const auto& c : cases) {
        // Both entries go before each case, since a user's entry left from the case before would
        // win over the system's entry under test.
        QFile::remove(Root() + QStringLiteral("user-apps/tstudio2.desktop"));
        QFile::remove(Root() + QStringLiteral("system-apps/tstudio2.desktop"));
        if (!c.user.isEmpty()) Entry("user-apps", c.user);
        if (!c.system.isEmpty()) Entry("system-apps", c.system);
        EXPECT_EQ(FindTSPath(places), c.expected) << c.name;
    }
}

TEST_F(FindTS, TheEnvironmentGivesTheSearchPathAndTheApplicationsFolders) {
    // The environment belongs to the whole process, so the old values are kept to be put back for
    // the tests that run later.
    const QByteArray path = qgetenv("PATH"), home = qgetenv("XDG_DATA_HOME"), dirs = qgetenv("XDG_DATA_DIRS");
    // The doubled colon makes an empty element, which must be dropped: two folders are expected,
    // not three.
    qputenv("PATH", "/a/bin::/b/bin");
    qputenv("XDG_DATA_HOME", "/home/me/data");
    qunsetenv("XDG_DATA_DIRS");
    const TSSearchPlaces found = TSSearchPlaces::FromEnvironment();
    qputenv("PATH", path);
    // A null value means the variable was not set. It is removed again, because setting it to an
    // empty value would not be the same state.
    if (home.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", home);
    // Needs no other branch: the variable was unset above, which is already right if it had no
    // value before.
    if (!dirs.isNull()) qputenv("XDG_DATA_DIRS", dirs);
    EXPECT_EQ(found.programDirs, (QStringList{QStringLiteral("/a/bin"), QStringLiteral("/b/bin")}));
    // The home folder comes from the variable and the two system folders are the defaults for the
    // unset one, with "applications" added to each.
    EXPECT_EQ(found.applicationDirs, (QStringList{QStringLiteral("/home/me/data/applications"),
                                                  QStringLiteral("/usr/local/share/applications"),
                                                  QStringLiteral("/usr/share/applications")}));
}

// ---- The offer ---------------------------------------------------------------------

const QString kDownloadQuestion = QStringLiteral(
    "Notewrighter is compatible with all standard MIDI programs, including the award-winning Tamberlo Studio "
    "MIDI editing and notation program.  Would like to download the latest version of Tamberlo Studio now "
    "for "
    "free?  Note: Notewrighter works regardless of whether you install Tamberlo Studio or not.");
// The questions are compared whole, so a change to the offer's wording has to be made here as
// well.
const QString kInstallQuestion = QStringLiteral(
    "Notewrighter is compatible with all standard MIDI programs, including the award-winning Tamberlo Studio "
    "MIDI editing and notation program.  Would you like to install Tamberlo Studio now?  Note: Notewrighter "
    "works regardless of whether you install Tamberlo Studio or not.");
const QString kConfirm =
    QStringLiteral("Click OK after Tamberlo Studio has finished installing to continue.");

// Runs the offer against an INI file under Root() and a scripted look-up, with the message boxes
// and the desktop recorded by the base fixture. A test sets the answer, calls Start once for each
// start of the main window, then checks the boxes shown, what was started or opened, and the two
// settings.
class TSOffer : public ShellTest {
  protected:
    void SetUp() override {
        ShellTest::SetUp();
        AppTitle = QStringLiteral("Notewrighter Tuttora");
        // Ends with a slash because file names are added to it directly, as in MakeInstaller.
        ExePath = Root() + QStringLiteral("program/");
        QDir().mkpath(ExePath);
        settings = std::make_unique<QSettings>(Root() + QStringLiteral("offer.ini"), QSettings::IniFormat);
        // An editor set beforehand lets the tests tell a replaced setting from one left alone.
        settings->setValue(kMidiEditorKey, QStringLiteral("/usr/bin/old-editor"));
    }

    // One start of the main window: the offer with an editor found at these
    // calls of the look-up ("" not installed).
    void Start(QStringList installedAtCall) {
        // Reset so that it speaks for this start only; lookUps is not reset and counts over all
        // starts of a test.
        titled = false;
        TSLinkAndInstall(
            *settings, nullptr, [this] { titled = true; },
            [this, installedAtCall]() mutable {
                ++lookUps;
                // Each look-up takes the next answer, and once the list is used up nothing is
                // found. With {"", "/opt/ts/tstudio2"} the editor is missing before the question
                // and there after the confirmation.
                return installedAtCall.isEmpty() ? QString() : installedAtCall.takeFirst();
            });
    }
    // A key that was never written also reads as "", so a test that needs to know it is absent
    // asks contains().
    QString Setting(const QString& key) const { return settings->value(key).toString(); }
    // Joins title and text, so that one comparison covers the number, order and wording of the
    // boxes.
    QStringList Texts() const {
        QStringList texts;
        for (const nw::Message& m : messages->Shown())
            texts << m.title + QStringLiteral(": ") + m.text;
        return texts;
    }
    // An empty file will do, since the start is only recorded. A failed ASSERT leaves just this
    // helper; the test calling it goes on.
    void MakeInstaller() const {
        QFile installer(ExePath + QStringLiteral("tsinstall"));
        ASSERT_TRUE(installer.open(QIODevice::WriteOnly));
    }

    std::unique_ptr<QSettings> settings;
    int lookUps = 0;
    bool titled = false;
};

TEST_F(TSOffer, AnInstalledEditorBecomesTheMidiEditorWithoutAWordAndIsNeverLookedUpAgain) {
    Start({QStringLiteral("/opt/ts/tstudio2")});
    EXPECT_TRUE(messages->Shown().empty());
    EXPECT_FALSE(titled);
    EXPECT_EQ(Setting(kMidiEditorKey), QStringLiteral("/opt/ts/tstudio2"))
        << "replaces the editor set before";
    EXPECT_EQ(Setting(kTSOfferKey), QStringLiteral("1"));

    // A different path on purpose: if the offer ran again, the MIDI editor setting would change to
    // it.
    Start({QStringLiteral("/elsewhere/tstudio2")});
    EXPECT_EQ(lookUps, 1) << "the offer is over";
    EXPECT_EQ(Setting(kMidiEditorKey), QStringLiteral("/opt/ts/tstudio2"));
}

TEST_F(TSOffer, WithoutEditorAndInstallerTheDownloadQuestionAndNoEndsTheOffer) {
    // Set before Start, which returns only when the boxes have been answered.
    messages->Answer(nw::MsgAnswer::No);
    Start({});
    // Stops the test here if a box is missing, because the lines below index both.
    ASSERT_EQ(messages->Shown().size(), 2u);
    const nw::Message& question = messages->Shown()[0];
    EXPECT_EQ(question.title, QStringLiteral("Optional Tamberlo Studio Download"));
    EXPECT_EQ(question.text, kDownloadQuestion);
    EXPECT_EQ(question.icon, nw::MsgIcon::Question);
    EXPECT_EQ(question.buttons, nw::MsgButtons::YesNo);
    const nw::Message& told = messages->Shown()[1];
    EXPECT_EQ(told.title, AppTitle);
    EXPECT_EQ(told.buttons, nw::MsgButtons::OK);
    EXPECT_EQ(told.text, QStringLiteral("You can download Tamberlo Studio at any time by clicking on Help | "
                                        "Download Latest Tamberlo Studio."));
    EXPECT_TRUE(titled) << "the main window shows its plain title before asking";
    EXPECT_EQ(Setting(kTSOfferKey), QStringLiteral("1"));
    EXPECT_EQ(Setting(kMidiEditorKey), QStringLiteral("/usr/bin/old-editor"));
    EXPECT_TRUE(desktop->opened.empty());

    // Forgets the boxes of the first start, so that the check below counts those of the second
    // alone.
    messages->Clear();
    Start({});
    EXPECT_TRUE(messages->Shown().empty()) << "never asked again";
}

TEST_F(TSOffer, DownloadYesOpensThePageAndAnEditorFoundAfterTheConfirmationIsTaken) {
    messages->Answer(nw::MsgAnswer::Yes);
    // The first look-up fails and brings the question; the second, after the confirmation,
    // succeeds.
    Start({QString(), QStringLiteral("/opt/ts/tstudio2")});
    EXPECT_EQ(Texts(), (QStringList{QStringLiteral("Optional Tamberlo Studio Download: ") + kDownloadQuestion,
                                    AppTitle + QStringLiteral(": Click Run or Open when prompted."),
                                    AppTitle + QStringLiteral(": ") + kConfirm}));
    ASSERT_EQ(desktop->opened.size(), 1u);
    EXPECT_EQ(desktop->opened[0], QUrl(WebSite + QStringLiteral("x/tsinstall.exe")));
    EXPECT_EQ(Setting(kMidiEditorKey), QStringLiteral("/opt/ts/tstudio2"));
    EXPECT_EQ(Setting(kTSOfferKey), QStringLiteral("1"));
}

TEST_F(TSOffer, TheInstallerIsStartedAndAnInstallNotFinishedLeavesTheSettingsForTheNextStart) {
    MakeInstaller();
    messages->Answer(nw::MsgAnswer::Yes);
    Start({});
    EXPECT_EQ(Texts(), (QStringList{QStringLiteral("Optional Tamberlo Studio Install: ") + kInstallQuestion,
                                    AppTitle + QStringLiteral(": ") + kConfirm}));
    EXPECT_EQ(messages->Shown()[0].icon, nw::MsgIcon::Question);
    EXPECT_EQ(messages->Shown()[0].buttons, nw::MsgButtons::YesNo);
    ASSERT_EQ(desktop->started.size(), 1u);
    EXPECT_EQ(desktop->started[0].program, ExePath + QStringLiteral("tsinstall"));
    EXPECT_TRUE(desktop->started[0].arguments.isEmpty());
    EXPECT_EQ(desktop->started[0].folder, ExePath) << "run in the program folder";
    EXPECT_TRUE(desktop->opened.empty());
    EXPECT_EQ(lookUps, 2) << "looked up again after the confirmation";
    // Nothing may be recorded yet: a stored "1" would end the offer before the editor is
    // installed.
    EXPECT_FALSE(settings->contains(kTSOfferKey));
    EXPECT_EQ(Setting(kMidiEditorKey), QStringLiteral("/usr/bin/old-editor"));

    // The next start asks again; this time the install finishes.
    messages->Clear();
    messages->Answer(nw::MsgAnswer::Yes);
    // Again missing at first and found after the confirmation, so this start asks, confirms and
    // then records the editor.
    Start({QString(), QStringLiteral("/opt/ts/tstudio2")});
    EXPECT_EQ(messages->Shown().size(), 2u);
    EXPECT_EQ(Setting(kMidiEditorKey), QStringLiteral("/opt/ts/tstudio2"));
    EXPECT_EQ(Setting(kTSOfferKey), QStringLiteral("1"));
}

TEST_F(TSOffer, InstallNoTellsWhereToFindItAndEndsTheOffer) {
    MakeInstaller();
    messages->Answer(nw::MsgAnswer::No);
    Start({});
    ASSERT_EQ(messages->Shown().size(), 2u);
    EXPECT_EQ(messages->Shown()[1].text,
              QStringLiteral("You can install Tamberlo Studio at any time by clicking "
                             "on its shortcut in the applications menu."));
    // The installer is there, but only Yes may start it.
    EXPECT_TRUE(desktop->started.empty());
    EXPECT_EQ(Setting(kTSOfferKey), QStringLiteral("1"));
}

} // namespace
