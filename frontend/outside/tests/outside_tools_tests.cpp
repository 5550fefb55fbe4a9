// Help pages and outside tools: what is started with which arguments, what
// opens in the browser, and the messages when nothing can be started.
#include "testing/shell_test_support.h"

#include "core/global_state.h"
#include "core/services.h"
#include "outside/outside_tools.h"
#include "outside/window_services.h"

#include <QFileInfo>

using namespace Global;

namespace {
// Adds nothing to the base fixture, whose desktop records started programs and opened addresses
// and whose messages record the boxes. The tools read global settings, so each test sets those it
// needs and then calls the tool.
class OutsideTools : public ShellTest {};
} // namespace

TEST_F(OutsideTools, EditorsGetTheirFileAsOneArgument) {
    MidiEditor = MakeProgram(QStringLiteral("midi-editor"));
    AudioEditor = MakeProgram(QStringLiteral("audio-editor"));
    // Blanks and quotes would split or change the name if it passed through a command line; it
    // must arrive as one untouched argument.
    EditMidiFile = QStringLiteral("/My Songs/a \"b\".mid");
    RunMidiEditor();
    // With no file the editor must get an empty argument list, not one empty argument.
    EditMidiFile.clear();
    RunMidiEditor();
    EditAudioFile = QStringLiteral("/rec/take.aac");
    RunAudioEditor();
    ASSERT_EQ(desktop->started.size(), 3u);
    EXPECT_EQ(desktop->started[0].program, MidiEditor);
    EXPECT_EQ(desktop->started[0].arguments, QStringList{QStringLiteral("/My Songs/a \"b\".mid")});
    EXPECT_TRUE(desktop->started[1].arguments.isEmpty()) << "the editor alone";
    EXPECT_EQ(desktop->started[2].arguments, QStringList{QStringLiteral("/rec/take.aac")});
    EXPECT_TRUE(messages->Shown().empty());
}

TEST_F(OutsideTools, WithoutAnEditorTheDesktopOpensTheFile) {
    // MidiEditor is left alone here: the test counts on it being empty at the start.
    EditMidiFile = QStringLiteral("/songs/x.mid");
    RunMidiEditor();
    ASSERT_EQ(desktop->opened.size(), 1u);
    EXPECT_EQ(desktop->opened[0], QUrl::fromLocalFile(QStringLiteral("/songs/x.mid")));
    EXPECT_TRUE(desktop->started.empty());
}

TEST_F(OutsideTools, AToolThatCannotStartIsReported) {
    struct Case {
        // Plain function pointers are enough, since the tools take no arguments and read their
        // settings from globals.
        void (*run)();
        const char* text;
        const char* title;
        int help;
    };
    const Case cases[] = {
        {RunMidiEditor, "Unable to run MIDI Editor.", "MIDI Editor", 89},
        {RunAudioEditor, "Unable to run Audio File Editor.", "Audio File Editor", 86},
        {OpenRecordingMixer, "Unable to open Mixer.", "Recording Mixer", 146},
    };
    desktop->startSucceeds = false;
    // Each tool must be set for the run to reach StartDetached, whose failure is tested here; an
    // empty editor setting would never get there.
    MidiEditor = AudioEditor = Mixer = MakeProgram(QStringLiteral("tool"));
    for (const Case& c : cases) {
        // Cleared for each case, so that the count of one below belongs to this tool alone.
        messages->Clear();
        c.run();
        ASSERT_EQ(messages->Shown().size(), 1u) << c.title;
        const nw::Message& m = messages->Shown()[0];
        EXPECT_EQ(m.text, QString::fromLatin1(c.text));
        EXPECT_EQ(m.title, QString::fromLatin1(c.title));
        EXPECT_EQ(m.icon, nw::MsgIcon::Stop);
        EXPECT_EQ(m.helpContext, c.help);
        EXPECT_TRUE(m.HasHelpButton());
    }
}

TEST_F(OutsideTools, TheMixerAndSoundSettingsOpenOnTheirRecordingPages) {
    const QString pavucontrol = MakeProgram(QStringLiteral("pavucontrol"));
    // Mixer is still empty, so both calls below find pavucontrol through this search path entry.
    desktop->onPath[QStringLiteral("pavucontrol")] = pavucontrol;
    OpenRecordingMixer();
    OpenSoundControlPanel();
    Mixer = MakeProgram(QStringLiteral("other-mixer"));
    OpenRecordingMixer();
    ASSERT_EQ(desktop->started.size(), 3u);
    EXPECT_EQ(desktop->started[0].program, pavucontrol);
    EXPECT_EQ(desktop->started[0].arguments, QStringList{QStringLiteral("--tab=2")});
    EXPECT_EQ(desktop->started[1].arguments, QStringList{QStringLiteral("--tab=4")});
    EXPECT_EQ(desktop->started[2].program, Mixer);
    EXPECT_TRUE(desktop->started[2].arguments.isEmpty());

    // Without pavucontrol the sound settings quietly do nothing.
    desktop->onPath.clear();
    Mixer.clear();
    OpenSoundControlPanel();
    // Still the three starts from above; the last call added none.
    EXPECT_EQ(desktop->started.size(), 3u);
    EXPECT_TRUE(messages->Shown().empty());
}

TEST_F(OutsideTools, AWebPageThatCannotOpenNamesItsAddress) {
    desktop->openSucceeds = false;
    OpenWebPage(QStringLiteral("https://example.org/x"));
    ASSERT_EQ(messages->Shown().size(), 1u);
    const nw::Message& m = messages->Shown()[0];
    EXPECT_EQ(m.text,
              AppTitle + QStringLiteral(" is unable to open your Web browser.  Please open it manually and "
                                        "enter the address: https://example.org/x"));
    EXPECT_EQ(m.title, QStringLiteral("Open Web Page"));
    EXPECT_EQ(m.icon, nw::MsgIcon::Exclamation);
    EXPECT_EQ(m.helpContext, 155);
    // The box carries a help context like the others, but the button is switched off explicitly.
    EXPECT_FALSE(m.HasHelpButton());
}

TEST_F(OutsideTools, HelpOpensTheTopicsPageOrTheIndex) {
    // Topic 99 has a page of its own and 123456 has none, so the second call must land on the
    // index.
    ShowHelpTopic(99);
    ShowHelpTopic(123456);
    ShowHelpContents();
    ASSERT_EQ(desktop->opened.size(), 3u);
    EXPECT_EQ(desktop->opened[0].toLocalFile(), HelpFile + QStringLiteral("99.html"));
    EXPECT_EQ(desktop->opened[1].toLocalFile(), HelpFile + QStringLiteral("index.html"));
    EXPECT_EQ(desktop->opened[2].toLocalFile(), HelpFile + QStringLiteral("index.html"));
}

TEST_F(OutsideTools, EveryHelpTopicTheShellUsesHasItsPage) {
    // A missing page would go unnoticed in use, because HelpPageFor quietly gives the index
    // instead. A new topic used in a message belongs in this list.
    for (int context : {86, 89, 97, 99, 116, 146, 155, 172, 173})
        EXPECT_TRUE(QFileInfo::exists(HelpFile + QString::number(context) + QStringLiteral(".html")))
            << context;
    EXPECT_TRUE(QFileInfo::exists(HelpFile + QStringLiteral("index.html")));
}

TEST_F(OutsideTools, AMessageBoxHelpButtonOpensItsTopic) {
    // Must come before ShowMessage, so that the core's message service leads to the recorded
    // window boxes.
    UseWindowServices();
    Global::Messages().ShowMessage(QStringLiteral("x"), MessageIcon::Critical, QStringLiteral("Open Project"),
                                   99);
    ASSERT_EQ(messages->Shown().size(), 1u);
    EXPECT_EQ(messages->Shown()[0].helpContext, 99);
    EXPECT_EQ(messages->Shown()[0].icon, nw::MsgIcon::Stop);
    // Calls the help directly in place of pressing the button, as the box is only recorded.
    nw::RunHelp(99);
    ASSERT_EQ(desktop->opened.size(), 1u);
    EXPECT_EQ(desktop->opened[0].toLocalFile(), HelpFile + QStringLiteral("99.html"));
}

TEST_F(OutsideTools, DefaultToolsReplaceOnlyWhatNamesNoProgram) {
    const QString kept = MakeProgram(QStringLiteral("kept-editor"));
    const QString pavucontrol = MakeProgram(QStringLiteral("pavucontrol"));
    const QString found = MakeProgram(QStringLiteral("found-player"));
    desktop->onPath[QStringLiteral("pavucontrol")] = pavucontrol;
    desktop->onPath[QStringLiteral("found-player")] = found;

    MidiEditor = kept;
    // This file is never made. Its name holds a slash, so it is emptied without a search, unlike
    // the bare name given to CDPlayer.
    AudioEditor = Root() + QStringLiteral("deleted-editor");
    CDPlayer = QStringLiteral("found-player");
    Mixer.clear();
    FindDefaultTools();
    EXPECT_EQ(MidiEditor, kept);
    EXPECT_EQ(AudioEditor, QString()) << "the desktop's default application";
    EXPECT_EQ(CDPlayer, found) << "a bare name becomes the program on the search path";
    EXPECT_EQ(Mixer, pavucontrol);

    desktop->onPath.clear();
    // The loop empties this path and the search for pavucontrol now finds nothing either, so Mixer
    // stays empty.
    Mixer = Root() + QStringLiteral("gone-mixer");
    FindDefaultTools();
    EXPECT_EQ(Mixer, QString());
}
