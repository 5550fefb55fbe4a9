// The main window's offer of the outside MIDI editor: made once while it
// loads, before the settings are read (so a found editor is this run's MIDI
// editor) and before a project named on the command line opens; and the Help
// menu entry that opens the editor's download page.
#include "shell/tests/main_window_support.h"
#include "testing/shell_test_support.h"

#include "core/global_state.h"
#include "outside/find_ts.h"
#include "outside/outside_tools.h"
#include "shell/frm_main.h"
#include "testing/stand_ins.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QSettings>

using namespace Global;

namespace {

// Sets an environment variable for the life of the guard.
class EnvironmentValue {
  public:
    // The old value is saved in the initializer list, before the body overwrites it. A variable
    // that was not set gives a null array, which differs from one set to an empty text, so the
    // destructor can tell whether to unset it or put it back. The name is kept as a pointer, so it
    // must outlive the guard; a literal does.
    EnvironmentValue(const char* name, const QString& value) : name_(name), old_(qgetenv(name)) {
        qputenv(name, value.toLocal8Bit());
    }
    ~EnvironmentValue() {
        if (old_.isNull())
            qunsetenv(name_);
        else
            qputenv(name_, old_);
    }
    EnvironmentValue(const EnvironmentValue&) = delete;
    EnvironmentValue& operator=(const EnvironmentValue&) = delete;

  private:
    const char* name_;
    QByteArray old_;
};

// Confines the search for programs and desktop entries to folders under the test's root, so that
// an editor installed on the machine running the tests cannot change a result.
class OutsideEditorOffer : public ShellTest {
  protected:
    void SetUp() override {
        ShellTest::SetUp();
        // A first start: the offer has never been made.
        QSettings(SettingsPath(), QSettings::IniFormat).remove(kTSOfferKey);
        for (const char* dir : {"bin", "data/applications", "system/applications"})
            QDir().mkpath(Root() + QString::fromLatin1(dir));
        // Each guard replaces the whole value rather than adding to it: with PATH reduced to this
        // one folder, a program is on the search path only when a test puts it in "bin".
        path_ = std::make_unique<EnvironmentValue>("PATH", Root() + QStringLiteral("bin"));
        dataHome_ = std::make_unique<EnvironmentValue>("XDG_DATA_HOME", Root() + QStringLiteral("data"));
        dataDirs_ = std::make_unique<EnvironmentValue>("XDG_DATA_DIRS", Root() + QStringLiteral("system"));
    }
    void TearDown() override {
        // The guards go before the base class tears down; left to the destructor, they would keep
        // the changed environment until after TearDown.
        dataDirs_.reset();
        dataHome_.reset();
        path_.reset();
        ShellTest::TearDown();
    }
    QString Stored(const QString& key) const {
        return QSettings(SettingsPath(), QSettings::IniFormat).value(key).toString();
    }

  private:
    std::unique_ptr<EnvironmentValue> path_, dataHome_, dataDirs_;
};

} // namespace

// Each case starts with a different editor in the settings, so finding the installed one there
// afterwards proves that the offer replaced it. The order of the cases matters: the desktop entry
// written by the second is never removed, so the case for the search path must come first.
TEST_F(OutsideEditorOffer, AnInstalledEditorBecomesThisRunsMidiEditorWithoutAQuestion) {
    const QString onPath = MakeProgram(QStringLiteral("bin/tstudio2"));
    const QString byEntry = MakeProgram(QStringLiteral("tstudio2-launcher"));
    const struct {
        const char* name;
        QString installed;
    } cases[] = {{"on the search path", onPath}, {"through a desktop entry only", byEntry}};
    for (const auto& c : cases) {
        // Clears the program left by the set-up or by the case before, so that in the second case
        // the desktop entry is the one way to an editor.
        QFile::remove(onPath);
        if (c.installed == onPath) {
            MakeProgram(QStringLiteral("bin/tstudio2"));
        } else {
            QFile entry(Root() + QStringLiteral("system/applications/tstudio2.desktop"));
            ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
            // The "%f" stands for a file argument in a desktop entry; the expected setting is the
            // bare program path, without it.
            entry.write("[Desktop Entry]\nType=Application\nExec=" + byEntry.toUtf8() + " %f\n");
        }
        {
            // The block ends before the window loads, so the destructor has written these values
            // by then. Removing the offer key makes the second case a first start again, since the
            // first case left it at "1".
            QSettings before(SettingsPath(), QSettings::IniFormat);
            before.remove(kTSOfferKey);
            before.setValue(kMidiEditorKey, MakeProgram(QStringLiteral("older-midi-editor")));
        }
        messages->Clear();
        auto w = LoadMainWindow(SettingsPath());
        EXPECT_TRUE(messages->Shown().empty()) << c.name;
        EXPECT_EQ(MidiEditor, c.installed) << c.name << ": read after the offer, it is this run's editor";
        EXPECT_EQ(Stored(kMidiEditorKey), c.installed) << c.name;
        EXPECT_EQ(Stored(kTSOfferKey), QStringLiteral("1")) << c.name;
    }

    // Never looked up again: another editor later leaves the setting alone.
    MakeProgram(QStringLiteral("bin/tstudio2"));
    // With the global emptied, the value checked below must have come from the settings file,
    // where the last case left byEntry.
    MidiEditor.clear();
    auto w = LoadMainWindow(SettingsPath());
    EXPECT_EQ(MidiEditor, byEntry);
}

// No program is made here, so the search finds nothing and the question has to be asked.
TEST_F(OutsideEditorOffer, AProjectNamedAtStartOpensAfterTheOfferWhichNoEndsForGood) {
    const QString project =
        WriteProject(Root() + QStringLiteral("start.npr"), {Root() + QStringLiteral("x.wav")});
    CommandFile = project;
    const auto editor = BindStandIn<forms::frmProperties, ProjectEditorNoOps>();
    size_t messagesBeforeEditor = 0;
    // Records how many messages had been shown at the moment the project editor appears, which is
    // what proves the order; a count taken after loading could not.
    editor->onShow = [&] { messagesBeforeEditor = messages->Shown().size(); };
    messages->Answer(nw::MsgAnswer::No);
    {
        auto w = LoadMainWindow(SettingsPath());
        ASSERT_FALSE(messages->Shown().empty());
        EXPECT_EQ(messages->Shown().front().title, QStringLiteral("Optional Tamberlo Studio Download"));
        EXPECT_EQ(messagesBeforeEditor, 2u) << "the question and its answer come before the project opens";
        EXPECT_EQ(editor->shows, 1);
        EXPECT_EQ(ProjectFile, project);
        EXPECT_EQ(Stored(kTSOfferKey), QStringLiteral("1"));
    }

    messages->Clear();
    // CommandFile is still set, so the second start opens the project again and the count of shows
    // goes from 1 to 2, this time without a message.
    auto again = LoadMainWindow(SettingsPath());
    EXPECT_TRUE(messages->Shown().empty()) << "asked once only";
    EXPECT_EQ(editor->shows, 2);
}

TEST_F(OutsideEditorOffer, TheHelpMenuOpensTheDownloadPage) {
    // Marks the offer as already made, so that loading asks nothing and the test is left with the
    // menu alone.
    QSettings(SettingsPath(), QSettings::IniFormat).setValue(kTSOfferKey, QStringLiteral("1"));
    auto w = LoadMainWindow(SettingsPath());
    EXPECT_EQ(w->mnuTS->text(), QStringLiteral("&Download Latest Tamberlo Studio..."));
    EXPECT_EQ(w->mnuHelp->actions().indexOf(w->mnuTS), w->mnuHelp->actions().indexOf(w->mnuUpdate) + 1);
    // Drops whatever loading may have opened, so that the single page counted below is the one
    // from the menu entry.
    desktop->opened.clear();
    w->mnuTS->trigger();
    ASSERT_EQ(desktop->opened.size(), 1u);
    EXPECT_EQ(desktop->opened[0], QUrl(TSDownloadPage()));
    // The check above compares with the function that supplies the page; this one pins the address
    // itself, so a change in that function is noticed too.
    EXPECT_EQ(desktop->opened[0].toString(), WebSite + QStringLiteral("x/tsinstall.exe"));
}
