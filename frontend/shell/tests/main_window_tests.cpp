// The main window: first start, the recent-file list, saving changes before
// New, Open and Exit, Open / Save / Save As through the file dialog, the
// project named on the command line, and the buttons that follow the project.
#include "shell/tests/main_window_support.h"
#include "testing/shell_test_support.h"

#include "core/global_state.h"
#include "core/procedures.h"
#include "core/startup.h"
#include "shell/frm_main.h"
#include "testing/stand_ins.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QToolBar>

using namespace Global;

namespace {

// Runs a real frmMain on the test's own settings file and checks it from three sides: its menu and
// toolbar actions, the project state in the globals, and the INI file it leaves. Messages, file
// dialogs, modal boxes and desktop opening go to recorders held by the fixture, so an answer or a
// file choice is set before the call that asks for it. Loading the window starts a new project or
// opens the one in CommandFile, which is why most tests load first and set the globals afterwards.
// Flags in those globals are -1 for true and 0 for false.
class MainWindow : public ShellTest {};

// Entries run from 1 to 6 and end at the first hidden one, so an entry shown after a gap would be
// missing from the result. The path comes from the action's data because the caption also carries
// a number and doubled ampersands.
QStringList RecentMenu(const frmMain& w) {
    QStringList shown;
    for (int i = 1; i <= 6; ++i)
        if (!w.mnuFileArray[static_cast<size_t>(i)]->isVisible())
            break;
        else
            shown << w.mnuFileArray[static_cast<size_t>(i)]->data().toString();
    return shown;
}

} // namespace

TEST_F(MainWindow, FirstStartShowsTheSplashAndListsTheSampleProjects) {
    // Starts at 0, so the -1 expected below can only have been read while the About box was up.
    Flag splashFlag = 0;
    // The handler has to be in place before the window loads, since loading is what shows the box.
    // It reads ShowingSplash from inside, because the flag is back at 0 once loading returns.
    modal->On(QStringLiteral("frmAbout"), [&](QDialog&) {
        splashFlag = ShowingSplash;
        return int(QDialog::Accepted);
    });
    auto w = LoadMainWindow(SettingsPath());

    EXPECT_EQ(modal->Shown(), QStringList{QStringLiteral("frmAbout")});
    EXPECT_EQ(splashFlag, -1) << "the About box runs as the splash";
    EXPECT_EQ(ShowingSplash, 0);
    const QString samples = DocsDir + QStringLiteral("Samples/");
    // The list is most recent first, so Sugarplum Fairy holds entry 1 and Percussion entry 3.
    EXPECT_EQ(RecentMenu(*w), (QStringList{samples + QStringLiteral("Sugarplum Fairy.npr"),
                                           samples + QStringLiteral("Pathetique Sonata.npr"),
                                           samples + QStringLiteral("Percussion.npr")}));
    // Element 0 is not a project; it shows along with the list, and the entries start at element
    // 1.
    EXPECT_TRUE(w->mnuFileArray[0]->isVisible());
    EXPECT_EQ(w->mnuFileArray[1]->text(),
              QStringLiteral("&1 ") + samples + QStringLiteral("Sugarplum Fairy.npr"));

    // The samples are stored at once, before the window ever closes.
    QSettings stored(SettingsPath(), QSettings::IniFormat);
    // The window is still open here, so these keys can only come from loading, not from the save
    // at closing.
    EXPECT_EQ(stored.value(QStringLiteral("Recent File List/File-1")).toString(),
              samples + QStringLiteral("Sugarplum Fairy.npr"));
    EXPECT_EQ(stored.value(QStringLiteral("Recent File List/File-3")).toString(),
              samples + QStringLiteral("Percussion.npr"));

    // Defaults of an empty store, a new untitled project, the help contents offered.
    EXPECT_EQ(UserLevel, 1);
    EXPECT_EQ(PreviewDuration, 750);
    EXPECT_EQ(PreviewVelocity, 127);
    EXPECT_EQ(MetronomeVolume, 63);
    EXPECT_EQ(LastProjectDir, samples);
    EXPECT_EQ(LastAudioDir, MusicDir);
    EXPECT_EQ(LastEnsembleDir, DocsDir + QStringLiteral("Ensembles/"));
    EXPECT_EQ(ProjectFile, QString());
    EXPECT_EQ(w->windowTitle(), AppTitle);
    // A fatal check, because front() on an empty list is undefined.
    ASSERT_FALSE(desktop->opened.empty());
    EXPECT_TRUE(desktop->opened.front().toLocalFile().endsWith(QStringLiteral("help/index.html")));
    EXPECT_EQ(w->StatusText(), QStringLiteral("Ready"));
    // An untitled, unchanged project has nothing to save or edit: Save, Project and button 5 (Edit
    // Project) are off, while button 1 (New) stays on.
    EXPECT_FALSE(w->mnuSave->isEnabled());
    EXPECT_FALSE(w->mnuProject->isEnabled());
    EXPECT_FALSE(w->Button(5)->isEnabled());
    EXPECT_TRUE(w->Button(1)->isEnabled());
}

TEST_F(MainWindow, ToolbarButtonsSitAtTheirPositionsWithTheirKeys) {
    auto w = LoadMainWindow(SettingsPath());
    // Separators take a position of their own, so Save is button 3 and Edit Project is button 5. A
    // null key marks a separator.
    const char* keys[] = {"New",       "Open",     "Save",    nullptr, "Edit Project", nullptr,
                          "Recognize", "SyncPlay", "Options", nullptr, "Help"};
    for (int p = 1; p <= 11; ++p) {
        const char* key = keys[p - 1];
        if (!key)
            EXPECT_TRUE(w->Button(p)->isSeparator()) << p;
        else
            EXPECT_EQ(w->Button(p)->data().toString(), QString::fromLatin1(key)) << p;
    }
    // The key and the tip differ: clicks are told apart by "Recognize", while the user reads
    // "Convert Now".
    EXPECT_EQ(w->Button(7)->toolTip(), QStringLiteral("Convert Now"));

    const auto editor = BindStandIn<forms::frmProperties, ProjectEditorNoOps>();
    w->Toolbar1_ButtonClick(QStringLiteral("Edit Project"));
    EXPECT_EQ(editor->shows, 1);
    EXPECT_EQ(forms::Forms().Instance<forms::frmProperties>(), nullptr) << "released when it closes";
    // Loading on an empty store has already opened the help contents, so only the growth by one
    // shows what the Help button did.
    const size_t before = desktop->opened.size();
    w->Toolbar1_ButtonClick(QStringLiteral("Help"));
    EXPECT_EQ(desktop->opened.size(), before + 1);
}

TEST_F(MainWindow, ToolbarPicturesShareOneSizeSoTheCaptionsLineUp) {
    auto w = LoadMainWindow(SettingsPath());
    auto* toolbar = w->findChild<QToolBar*>();
    ASSERT_NE(toolbar, nullptr);
    for (int p = 1; p <= 11; ++p) {
        QAction* button = w->Button(p);
        if (button->isSeparator()) continue;
        // QIcon may return a smaller pixmap than asked for but does not enlarge one, so a picture
        // below the toolbar's icon size fails here.
        EXPECT_EQ(button->icon().pixmap(toolbar->iconSize()).size(), toolbar->iconSize())
            << button->data().toString().toStdString();
    }
}

// Tests RecentFileList by itself, without a window. Put places a path at the top, removes its
// earlier position and cuts the list after six.
TEST_F(MainWindow, RecentListMovesAProjectUpAndKeepsSixAtMost) {
    struct Case {
        const char* name;
        QStringList start;
        QString put;
        QStringList expected;
    };
    const QStringList six = {"/p/1", "/p/2", "/p/3", "/p/4", "/p/5", "/p/6"};
    // With six entries, putting /p/4 closes the gap it leaves, so /p/5 and /p/6 keep their places.
    // Putting /p/7 moves every entry down one and /p/6 falls off the end. Paths are compared by
    // exact case, so /p/a and /p/A are two projects.
    const Case cases[] = {
        {"fourth moves to the top", six, "/p/4", {"/p/4", "/p/1", "/p/2", "/p/3", "/p/5", "/p/6"}},
        {"a seventh drops the sixth", six, "/p/7", {"/p/7", "/p/1", "/p/2", "/p/3", "/p/4", "/p/5"}},
        {"a new one grows a short list", {"/p/1", "/p/2"}, "/p/9", {"/p/9", "/p/1", "/p/2"}},
        {"the top stays", {"/p/1", "/p/2"}, "/p/1", {"/p/1", "/p/2"}},
        {"case matters", {"/p/A"}, "/p/a", {"/p/a", "/p/A"}},
        {"empty is ignored", {"/p/1"}, "", {"/p/1"}},
    };
    for (const Case& c : cases) {
        RecentFileList list;
        // Each Put goes on top, so the start list is put in backwards: /p/2 and then /p/1 gives
        // /p/1, /p/2.
        for (auto it = c.start.rbegin(); it != c.start.rend(); ++it)
            list.Put(*it);
        // Stops if the list was not built as meant, since the result after the next Put would then
        // say nothing about the case.
        ASSERT_EQ(list.Paths(), c.start) << c.name;
        list.Put(c.put);
        EXPECT_EQ(list.Paths(), c.expected) << c.name;
    }
}

TEST_F(MainWindow, RecentCaptionsShowAmpersandsAndKeepThePath) {
    const QString path = Root() + QStringLiteral("Rock & Roll.npr");
    WriteProject(path, {});
    auto w = LoadMainWindow(SettingsPath());
    w->OpenProfile(path);
    // Qt takes a single ampersand in an action's text as the mark of a shortcut key. The leading
    // &1 uses that, while the one in the file name is doubled so that it shows as a character.
    EXPECT_EQ(w->mnuFileArray[1]->text(),
              QStringLiteral("&1 ") + Root() + QStringLiteral("Rock && Roll.npr"));
    // The data keeps the path with its single ampersand, as it is used to open the file and not
    // for display.
    EXPECT_EQ(w->mnuFileArray[1]->data().toString(), path);
    // A window title has no shortcut keys, so its ampersand stays single.
    EXPECT_EQ(w->windowTitle(), AppTitle + QStringLiteral(" - Rock & Roll"));
    // Every ampersand is doubled, even one that already stands in a pair: two become four and the
    // last one becomes two.
    EXPECT_EQ(CheckAmpersand(QStringLiteral("a&&b&")), QStringLiteral("a&&&&b&&"));
}

TEST_F(MainWindow, ARecentEntryNamingTheOpenProjectDoesNothing) {
    const QString path = WriteProject(Root() + QStringLiteral("open.npr"), {});
    auto w = LoadMainWindow(SettingsPath());
    w->OpenProfile(path);
    // Marked as changed, so that a click which went as far as CheckChanges would put up a question
    // and be noticed.
    ProjectChanged = -1;
    messages->Clear();
    w->mnuFileArray_Click(1);
    EXPECT_TRUE(messages->Shown().empty()) << "not even the save question";
    EXPECT_EQ(ProjectFile, path);
}

TEST_F(MainWindow, ARecentEntryOpensItsProjectAndGoesOnToTheEditorOrConvert) {
    const QString withAudio =
        WriteProject(Root() + QStringLiteral("song.npr"), {Root() + QStringLiteral("a.wav")});
    const QString live = WriteProject(Root() + QStringLiteral("live.npr"), {});
    auto w = LoadMainWindow(SettingsPath());
    const auto editor = BindStandIn<forms::frmProperties, ProjectEditorNoOps>();
    StandInConversion conversion;
    // Opened in this order, withAudio ends as entry 1 and live as entry 2.
    w->OpenProfile(live);
    w->OpenProfile(withAudio);
    ASSERT_EQ(w->mnuFileArray[2]->data().toString(), live);

    // Opening entry 2 brings live to the top and pushes withAudio down to 2, so the second click
    // on the same index below opens the other project.
    w->mnuFileArray_Click(2);
    EXPECT_EQ(ProjectFile, live);
    EXPECT_EQ(conversion.conversions, 1) << "a project without audio converts live";
    EXPECT_EQ(editor->shows, 0);
    EXPECT_TRUE(w->mnuProject->isEnabled());
    EXPECT_TRUE(w->Button(5)->isEnabled());
    // This project names an audio file, so the editor is shown. The audio file itself is never
    // created; the name in the project is enough.
    w->mnuFileArray_Click(2);
    EXPECT_EQ(ProjectFile, withAudio);
    EXPECT_EQ(editor->shows, 1);
}

TEST_F(MainWindow, CheckChangesFollowsTheAnswer) {
    struct Case {
        const char* name;
        // Untitled means an empty ProjectFile: Yes then leads to Save As, and the question has no
        // file name to give.
        bool titled;
        // False puts the project in a folder that does not exist, which makes the save fail.
        bool savable;
        nw::MsgAnswer answer;
        // 0 lets the caller go on and -1 stops it. A failed save and a cancelled Save As count as
        // a stop just like Cancel, so the changes are not lost.
        Flag result;
        bool saved;
    };
    const Case cases[] = {
        {"yes saves a titled project", true, true, nw::MsgAnswer::Yes, 0, true},
        {"yes whose save fails stops the caller", true, false, nw::MsgAnswer::Yes, -1, false},
        {"yes on an untitled project whose Save As is cancelled", false, true, nw::MsgAnswer::Yes, -1, false},
        {"no goes on without saving", true, true, nw::MsgAnswer::No, 0, false},
        {"cancel stops", true, true, nw::MsgAnswer::Cancel, -1, false},
    };
    for (const Case& c : cases) {
        auto w = LoadMainWindow(SettingsPath());
        const QString path = c.savable ? Root() + QStringLiteral("changed.npr")
                                       : Root() + QStringLiteral("missing-folder/changed.npr");
        // The first case leaves changed.npr behind; without this the No and Cancel cases would
        // find it and seem to have saved.
        QFile::remove(path);
        // Set after loading, because loading leaves a new project with an empty name.
        ProjectFile = c.titled ? path : QString();
        ProjectChanged = -1;
        messages->Clear();
        messages->Answer(c.answer);
        EXPECT_EQ(w->CheckChanges(), c.result) << c.name;
        ASSERT_FALSE(messages->Shown().empty()) << c.name;
        // The question is the first message of the case; any message after it is not looked at
        // here.
        const nw::Message& asked = messages->Shown().front();
        EXPECT_EQ(asked.title, AppTitle);
        EXPECT_EQ(asked.buttons, nw::MsgButtons::YesNoCancel);
        EXPECT_EQ(asked.icon, nw::MsgIcon::Question);
        EXPECT_EQ(asked.text,
                  c.titled ? QStringLiteral("The file '") + path +
                                 QStringLiteral("' has been changed.  Do you want to save these changes?")
                           : QStringLiteral("Save project changes?"))
            << c.name;
        EXPECT_EQ(QFile::exists(path), c.saved) << c.name;
        // The flag is global and outlives the window, so it is cleared before the next window
        // loads.
        ProjectChanged = 0;
    }
    auto w = LoadMainWindow(SettingsPath());
    messages->Clear();
    EXPECT_EQ(w->CheckChanges(), 0);
    EXPECT_TRUE(messages->Shown().empty()) << "an unchanged project asks nothing";
}

TEST_F(MainWindow, NewAndOpenDoNotGoOnWhenTheSaveDidNotHappen) {
    const QString other = WriteProject(Root() + QStringLiteral("other.npr"), {});
    auto w = LoadMainWindow(SettingsPath());
    // The folder is missing, so answering Yes starts a save that cannot succeed.
    ProjectFile = Root() + QStringLiteral("no-folder/current.npr");
    ProjectChanged = -1;
    messages->Answer(nw::MsgAnswer::Yes);
    // A valid choice is waiting, so if Open went on in spite of the failed save, ProjectFile would
    // become other.npr and the check below would fail.
    files->Choose(other);
    w->mnuOpen_Click();
    EXPECT_EQ(ProjectFile, Root() + QStringLiteral("no-folder/current.npr"));
    EXPECT_EQ(ProjectChanged, -1);
    messages->Answer(nw::MsgAnswer::Yes);
    // New would empty ProjectFile, so the unchanged name shows that it stopped.
    w->mnuNew_Click();
    EXPECT_EQ(ProjectFile, Root() + QStringLiteral("no-folder/current.npr"));
}

TEST_F(MainWindow, OpenTakesTheChosenProject) {
    const QString path =
        WriteProject(Root() + QStringLiteral("Song.npr"), {Root() + QStringLiteral("song.wav")});
    auto w = LoadMainWindow(SettingsPath());
    const auto editor = BindStandIn<forms::frmProperties, ProjectEditorNoOps>();

    files->Cancel();
    w->mnuOpen_Click();
    EXPECT_EQ(ProjectFile, QString()) << "a cancelled dialog changes nothing";

    files->Choose(path);
    w->mnuOpen_Click();
    // The cancelled dialog is recorded too, so the one that chose the file is number 1 and the
    // later one is number 2. The size is checked first because the next line indexes the list.
    ASSERT_EQ(files->Asks().size(), 2u);
    const nw::FileDialogRequest& asked = files->Asks()[1].request;
    EXPECT_FALSE(files->Asks()[1].save);
    EXPECT_EQ(asked.title, QStringLiteral("Open Project"));
    EXPECT_EQ(asked.filter, QStringLiteral("Projects (*.npr)|*.npr|All Files (*.*)|*.*"));
    EXPECT_TRUE(asked.fileMustExist);
    // No project is open yet, so the dialog starts in the last project folder, which a first start
    // sets to the samples.
    EXPECT_EQ(asked.initialDir, DocsDir + QStringLiteral("Samples/"));
    EXPECT_EQ(ProjectFile, path);
    EXPECT_EQ(NumFiles, 1);
    EXPECT_EQ(w->windowTitle(), AppTitle + QStringLiteral(" - Song"));
    EXPECT_EQ(w->mnuFileArray[1]->data().toString(), path);
    EXPECT_EQ(editor->shows, 1);
    EXPECT_FALSE(w->mnuSave->isEnabled());
    EXPECT_TRUE(w->mnuPlayer->isEnabled()) << "the project names an audio file";

    // Opened again, the dialog proposes the file's name in its folder.
    files->Cancel();
    w->mnuOpen_Click();
    // The name is given without its folder, which goes into initialDir instead.
    EXPECT_EQ(files->Asks()[2].request.fileName, QStringLiteral("Song.npr"));
    EXPECT_EQ(files->Asks()[2].request.initialDir, Root());
}

TEST_F(MainWindow, SaveWritesTheOpenProjectAndSaveAsAsksForAName) {
    auto w = LoadMainWindow(SettingsPath());
    NumFiles = 1;
    // The file lists count from 1: element 0 is an unused empty string, and NumFiles = 1 refers to
    // element 1.
    AudioFiles = {QString(), QStringLiteral("/rec/Take 1.wav")};
    MidiFiles = {QString(), QStringLiteral("/rec/Take 1.mid")};
    ProjectChanged = -1;
    // Setting ProjectChanged directly does not touch the window, so Save is enabled by hand; the
    // checks below then show that saving turns it off.
    w->EnableSave(true);

    // Save on an untitled project is Save As.
    const QString chosen = Root() + QStringLiteral("Take 1.npr");
    files->Choose(chosen);
    EXPECT_TRUE(w->mnuSave_Click());
    ASSERT_EQ(files->Asks().size(), 1u);
    const nw::FileDialogRequest& asked = files->Asks()[0].request;
    EXPECT_TRUE(files->Asks()[0].save);
    EXPECT_EQ(asked.title, QStringLiteral("Save Project As"));
    // An untitled project is offered the name of its first file with the project extension: Take 1
    // gives Take 1.npr.
    EXPECT_EQ(asked.fileName, QStringLiteral("Take 1.npr"));
    EXPECT_EQ(asked.defaultExt, QStringLiteral("npr"));
    EXPECT_TRUE(asked.overwritePrompt);
    EXPECT_TRUE(QFile::exists(chosen));
    EXPECT_EQ(ProjectFile, chosen);
    EXPECT_EQ(ProjectChanged, 0);
    EXPECT_EQ(NumFiles, 1) << "the project is read back from the file";
    EXPECT_EQ(AudioFiles.value(1), QStringLiteral("/rec/Take 1.wav"));
    EXPECT_EQ(w->windowTitle(), AppTitle + QStringLiteral(" - Take 1"));
    EXPECT_EQ(w->mnuFileArray[1]->data().toString(), chosen);
    EXPECT_FALSE(w->mnuSave->isEnabled());
    EXPECT_FALSE(w->Button(3)->isEnabled());

    // Save on a titled project writes it without a dialog.
    QFile::remove(chosen);
    ProjectChanged = -1;
    EXPECT_TRUE(w->mnuSave_Click());
    // Still the one dialog from the first save, so the titled project was written without asking.
    EXPECT_EQ(files->Asks().size(), 1u);
    EXPECT_TRUE(QFile::exists(chosen));
}

TEST_F(MainWindow, SaveAsThatFailsKeepsTheProjectAsItWas) {
    const QString path = WriteProject(Root() + QStringLiteral("kept.npr"), {});
    auto w = LoadMainWindow(SettingsPath());
    w->OpenProfile(path);
    ProjectChanged = -1;
    // The saved file does not hold this value, so a reload from disk would replace it.
    Tempo = 97;
    // The dialog succeeds and the write fails, since the folder does not exist. The new name must
    // then reach neither ProjectFile, the title nor the recent list.
    files->Choose(Root() + QStringLiteral("no-such-folder/new.npr"));
    EXPECT_FALSE(w->mnuSaveAs_Click());
    EXPECT_EQ(ProjectFile, path);
    EXPECT_EQ(ProjectChanged, -1);
    EXPECT_EQ(Tempo, 97.0f) << "not reloaded";
    EXPECT_EQ(w->windowTitle(), AppTitle + QStringLiteral(" - kept"));
    EXPECT_EQ(w->mnuFileArray[1]->data().toString(), path);
}

TEST_F(MainWindow, ExitAndAnUnloadByAnotherWindowAskLikeTheCloseBox) {
    // One pass goes through the Exit command and one through the registry's Unload; both have to
    // ask the same question and obey its answer.
    for (const bool byExit : {true, false}) {
        auto w = LoadMainWindow(SettingsPath());
        ProjectChanged = -1;
        messages->Answer(nw::MsgAnswer::Cancel);
        if (byExit)
            w->mnuExit_Click();
        else
            forms::Forms().Get<forms::frmMain>()->Unload();
        EXPECT_EQ(forms::Forms().Get<forms::frmMain>(), w.get()) << byExit << ": a cancel keeps the program";
        // Version/Major is written when the window closes, so its absence means the settings were
        // not saved. The file itself may already exist, because loading stores the sample list.
        EXPECT_FALSE(
            QSettings(SettingsPath(), QSettings::IniFormat).contains(QStringLiteral("Version/Major")));

        messages->Answer(nw::MsgAnswer::No);
        if (byExit)
            w->mnuExit_Click();
        else
            forms::Forms().Get<forms::frmMain>()->Unload();
        // The registry has let the window go, but w still owns the object and deletes it at the
        // end of the pass.
        EXPECT_EQ(forms::Forms().Get<forms::frmMain>(), nullptr) << byExit;
        EXPECT_TRUE(
            QSettings(SettingsPath(), QSettings::IniFormat).contains(QStringLiteral("Version/Major")));
        ProjectChanged = 0;
        // The second pass again expects no Version/Major after Cancel, so the file from this pass
        // has to go.
        QFile::remove(SettingsPath());
    }
}

TEST_F(MainWindow, ClosingSavesChangesFirstOrStaysOpenOnCancel) {
    const QString path = WriteProject(Root() + QStringLiteral("closing.npr"), {});
    {
        auto w = LoadMainWindow(SettingsPath());
        w->OpenProfile(path);
        ProjectChanged = -1;
        messages->Answer(nw::MsgAnswer::Cancel);
        // A close event starts out accepted, so a refusal has to come from the window. sendEvent
        // returns after the handler has run, and the answer can be read at once.
        QCloseEvent stay;
        QCoreApplication::sendEvent(w.get(), &stay);
        EXPECT_FALSE(stay.isAccepted());
        EXPECT_FALSE(
            QSettings(SettingsPath(), QSettings::IniFormat).contains(QStringLiteral("Version/Major")));

        // Removed so that its return shows the save at closing.
        QFile::remove(path);
        // Creates an empty temporary wave file, so that its removal at closing can be seen.
        QFile(TempWaveFile()).open(QIODevice::WriteOnly);
        messages->Answer(nw::MsgAnswer::Yes);
        QCloseEvent close;
        QCoreApplication::sendEvent(w.get(), &close);
        EXPECT_TRUE(close.isAccepted());
        EXPECT_TRUE(QFile::exists(path)) << "saved before the settings";
        EXPECT_FALSE(QFile::exists(TempWaveFile()));
    }
    QSettings stored(SettingsPath(), QSettings::IniFormat);
    EXPECT_EQ(stored.value(QStringLiteral("Recent File List/File-1")).toString(), path);
    // The opened project took entry 1 and moved the three samples down by one, which puts
    // Percussion at 4.
    EXPECT_EQ(stored.value(QStringLiteral("Recent File List/File-4")).toString(),
              DocsDir + QStringLiteral("Samples/Percussion.npr"));
}

TEST_F(MainWindow, AProjectNamedAtStartOpensInTheEditor) {
    const QString path =
        WriteProject(Root() + QStringLiteral("start.npr"), {Root() + QStringLiteral("x.wav")});
    CommandFile = path;
    const auto editor = BindStandIn<forms::frmProperties, ProjectEditorNoOps>();
    auto w = LoadMainWindow(SettingsPath());
    EXPECT_EQ(ProjectFile, path);
    EXPECT_EQ(editor->shows, 1);
    EXPECT_TRUE(w->mnuProject->isEnabled());
    EXPECT_TRUE(desktop->opened.empty()) << "no help contents over the project the user asked for";
}

TEST_F(MainWindow, AProjectNamedAtStartThatCannotBeOpenedLeavesANewProject) {
    CommandFile = Root() + QStringLiteral("gone.npr");
    Tempo = -5; // whatever an earlier state left
    // Stale values that a new project does not have: the 0 files and positive tempo below prove
    // that the failed open was followed by a full reset.
    NumFiles = 3;
    auto w = LoadMainWindow(SettingsPath());
    EXPECT_EQ(ProjectFile, QString());
    EXPECT_EQ(NumFiles, 0);
    EXPECT_GT(Tempo, 0.0f) << "a new project's settings";
    ASSERT_FALSE(messages->Shown().empty());
    EXPECT_EQ(messages->Shown().front().text,
              QStringLiteral("The file '") + CommandFile + QStringLiteral("' does not exist."));
    EXPECT_EQ(w->windowTitle(), AppTitle);
}

TEST_F(MainWindow, ButtonsFollowTheProjectsAudio) {
    auto w = LoadMainWindow(SettingsPath());
    const QString present = Root() + QStringLiteral("here.wav");
    // An empty file will do, as these checks depend on the file being there and not on its
    // contents.
    QFile(present).open(QIODevice::WriteOnly);
    struct Case {
        QStringList audio;
        bool syncPlay;
        bool tapsKept;
    };
    // Sync play needs only a named file, while the taps need that file on disk: missing.wav keeps
    // the button on but loses the taps. An entry with an empty name counts as no audio, although
    // NumFiles is 1.
    const Case cases[] = {
        {{}, false, false},
        {{present}, true, true},
        {{Root() + QStringLiteral("missing.wav")}, true, false},
        {{QString()}, false, false},
    };
    for (const Case& c : cases) {
        NumFiles = static_cast<Long>(c.audio.size());
        AudioFiles = QStringList{QString()} + c.audio;
        // Filled again for each case, since CheckEditFiles empties the taps in some of them.
        Taps = QByteArray("\xF4\x01", 2);
        w->CheckEditFiles(1);
        EXPECT_EQ(w->mnuPlayer->isEnabled(), c.syncPlay);
        EXPECT_EQ(w->Button(8)->isEnabled(), c.syncPlay);
        EXPECT_EQ(!Taps.isEmpty(), c.tapsKept);
    }
    // The last case left a single entry without a name, yet Recognize turns on: it follows
    // AudioValid and not the file list.
    AudioValid = -1;
    w->CheckRecognize();
    EXPECT_TRUE(w->mnuRecognize->isEnabled());
    EXPECT_TRUE(w->Button(7)->isEnabled());
    AudioValid = 0;
    w->CheckRecognize();
    EXPECT_FALSE(w->Button(7)->isEnabled());
}

TEST_F(MainWindow, TheProjectEditorsChangesOfferAConversion) {
    auto w = LoadMainWindow(SettingsPath());
    NumFiles = 1;
    AudioFiles = {QString(), Root() + QStringLiteral("a.wav")};
    const auto editor = BindStandIn<forms::frmProperties, ProjectEditorNoOps>();
    editor->onShow = [] {
        SettingsApplied = -1;
        AudioValid = -1;
    };
    StandInConversion conversion;
    const auto results = BindStandIn<forms::frmResults, ResultsNoOps>();
    // A results window has to be loaded for the conversion to have one to close; its unload is
    // counted below.
    forms::Forms().Load<forms::frmResults>();
    // References, so that each check reads the count as it stands then and not a copy taken here.
    int& converted = conversion.conversions;
    const int& resultsClosed = results->unloads;
    messages->Answer(nw::MsgAnswer::No);
    w->mnuProject_Click();
    EXPECT_EQ(converted, 0);
    ASSERT_EQ(messages->Shown().size(), 1u);
    EXPECT_EQ(messages->Shown()[0].title, QStringLiteral("Converter"));
    messages->Answer(nw::MsgAnswer::Yes);
    w->mnuProject_Click();
    EXPECT_EQ(converted, 1);
    EXPECT_EQ(resultsClosed, 1);
    // Without files the project is live, and the conversion runs as soon as the editor has closed.
    NumFiles = 0;
    w->mnuProject_Click();
    EXPECT_EQ(converted, 2) << "a live project converts without asking";
}
