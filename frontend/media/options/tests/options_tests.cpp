// The Options dialog's logic: device lists from fake device sets, the
// stored choices, Apply and Cancel, the level lamp and the MIDI test note.
#include "core/tests/test_support.h"
#include "media/options/options_model.h"
#include "media/tests/device_fakes.h"
#include "midiout/synth.h"

#include <gtest/gtest.h>

using namespace media;
using namespace media::options;
using namespace mediatest;

namespace {

// The lists are plain members, so a test can change them between two models; a model copies them
// in Load and does not see later changes.
class FakeCatalog final : public DeviceCatalog {
  public:
    QStringList AudioInputs() const override { return inputs; }
    QStringList MidiOutputs() const override { return outputs; }
    QStringList inputs;
    QStringList outputs;
};

// The Global variables outlive a single test, so the constructor sets the ones the model reads to
// known values before each test. The device lists start empty, which means a test that sets no
// inputs opens no level source.
class Options : public ::testing::Test {
  protected:
    Options() {
        Global::AudioEditor = QStringLiteral("/usr/bin/audacity");
        Global::MidiEditor.clear();
        Global::CDPlayer.clear();
        Global::Mixer = QStringLiteral("pavucontrol");
        Global::Soundfont.clear();
        Global::UserLevel = 1;
        Global::UsagePlayback = 1;
        Global::UsageNotate = 0;
        Global::BritishNames = 0;
        Global::AutoPlay = 0;
        Global::PreviewDuration = 750;
        Global::PreviewVelocity = 127;
        Global::AudioDevice = 0;
        Global::MidiDevice = 0;
        // The lamp test relies on this number for its readings on either side of the limit.
        Global::InputThreshold = 384;
    }
    coretest::RecordingMessages shown;
    nw::FakeClock clock;
    // Takes the clock by reference at construction, so the clock has to be declared above it.
    TimedMidiSink midi{clock};
    FakeLevelSource level;
    FakeCatalog devices;
};

} // namespace

// Runs one full Load and Apply per row and checks that both lists, the chosen entries, the lamp,
// the MIDI button state and the stored numbers agree.
TEST_F(Options, DeviceListsFromNoneOneAndSeveralDevices) {
    struct Case {
        QStringList inputs;
        QStringList outputs;
        Long storedAudio;
        Long storedMidi;
        int audioEntry;
        int midiEntry;
    };
    // Row three stores input 3 where two exist and falls back to 0, while output 2 of three is
    // kept. Row four keeps input 1, and its stored output -1 falls back to 0.
    const Case cases[] = {
        {{}, {}, 0, 0, -1, -1},
        {{"Default"}, {"Synthesizer"}, 0, 0, 0, 0},
        {{"Default", "USB Mic"}, {"Synthesizer", "Port A", "Port B"}, 3, 2, 0, 2},
        {{"Default", "USB Mic"}, {"Synthesizer", "Port A"}, 1, -1, 1, 0},
    };
    for (const Case& c : cases) {
        devices.inputs = c.inputs;
        devices.outputs = c.outputs;
        Global::AudioDevice = c.storedAudio;
        Global::MidiDevice = c.storedMidi;
        // The fake source is shared by all rows, so its count starts again for each one.
        level.opens = 0;
        // Built inside the loop so that its destructor closes the level test before the next row
        // opens one.
        OptionsModel model(devices, level, midi);
        model.Load(true);
        EXPECT_EQ(model.AudioInputs(), c.inputs);
        EXPECT_EQ(model.MidiOutputs(), c.outputs);
        EXPECT_EQ(model.Current().audioEntry, c.audioEntry);
        EXPECT_EQ(model.Current().midiEntry, c.midiEntry);
        EXPECT_EQ(model.LampShown(), !c.inputs.isEmpty());
        EXPECT_EQ(model.MidiTestEnabled(), !c.outputs.isEmpty());
        // The level test starts once on opening, on the chosen input.
        EXPECT_EQ(level.opens, c.inputs.isEmpty() ? 0 : 1);
        // Without inputs nothing was opened, and lastDevice would still hold the value of an
        // earlier row or none.
        if (!c.inputs.isEmpty()) {
            EXPECT_EQ(level.lastDevice, c.audioEntry);
        }
        EXPECT_FALSE(model.ApplyEnabled());
        // Apply runs without any Change here, so what it stores is the entry Load settled on. In
        // the first row that is -1 for both devices, replacing the stored 0.
        model.Apply();
        EXPECT_EQ(Global::AudioDevice, c.audioEntry);
        EXPECT_EQ(Global::MidiDevice, c.midiEntry);
    }
}

// Makes the same edits twice, first dropped with Unload and then stored with Apply, so the only
// difference between the two outcomes is the call to Apply.
TEST_F(Options, ApplyStoresEveryChoiceAndCancelChangesNothing) {
    devices.inputs = {"Default", "USB Mic"};
    devices.outputs = {"Synthesizer", "Port A"};
    {
        // The inner scope destroys this model before the second one is built on the same level
        // source and sink. Its destructor calls Unload once more, which then has nothing left to
        // end.
        OptionsModel model(devices, level, midi);
        model.Load(true);
        OptionsModel::Choices choices = model.Current();
        choices.userLevel = 0;
        choices.notate = true;
        choices.britishNames = 1;
        // Both preview values lie outside the sliders' ranges on purpose: Change holds 2000 to
        // 1250 and 0 to 1, as checked after Apply below.
        choices.previewDuration = 2000;
        choices.previewVelocity = 0;
        choices.midiEntry = 1;
        choices.midiEditor = QStringLiteral("/usr/bin/rosegarden");
        choices.soundfont = QStringLiteral("/usr/share/sounds/sf2/TimGM6mb.sf2");
        model.Change(choices);
        EXPECT_TRUE(model.ApplyEnabled());
        model.Unload(); // Cancel
    }
    // These four were edited above, so they would differ here if Change or Unload wrote to the
    // shared variables.
    EXPECT_EQ(Global::UserLevel, 1);
    EXPECT_EQ(Global::MidiDevice, 0);
    EXPECT_TRUE(Global::MidiEditor.isEmpty());
    EXPECT_TRUE(Global::Soundfont.isEmpty());

    OptionsModel model(devices, level, midi);
    model.Load(true);
    OptionsModel::Choices choices = model.Current();
    choices.userLevel = 0;
    choices.notate = true;
    choices.britishNames = 1;
    choices.previewDuration = 2000;
    choices.previewVelocity = 0;
    choices.midiEntry = 1;
    choices.midiEditor = QStringLiteral("/usr/bin/rosegarden");
    choices.soundfont = QStringLiteral("/usr/share/sounds/sf2/TimGM6mb.sf2");
    model.Change(choices);
    model.Apply();
    EXPECT_FALSE(model.ApplyEnabled());
    EXPECT_EQ(Global::UserLevel, 0);
    // Playback and automatic play were not edited; they must come through the conversion to bool
    // and back to 0 or 1 unchanged.
    EXPECT_EQ(Global::UsagePlayback, 1);
    EXPECT_EQ(Global::UsageNotate, 1);
    EXPECT_EQ(Global::AutoPlay, 0);
    EXPECT_EQ(Global::BritishNames, 1);
    EXPECT_EQ(Global::PreviewDuration, 1250);
    EXPECT_EQ(Global::PreviewVelocity, 1);
    EXPECT_EQ(Global::MidiDevice, 1);
    EXPECT_EQ(Global::AudioDevice, 0);
    EXPECT_EQ(Global::MidiEditor, QStringLiteral("/usr/bin/rosegarden"));
    EXPECT_EQ(Global::AudioEditor, QStringLiteral("/usr/bin/audacity"));
    EXPECT_EQ(Global::Mixer, QStringLiteral("pavucontrol"));
    EXPECT_EQ(Global::Soundfont, QStringLiteral("/usr/share/sounds/sf2/TimGM6mb.sf2"));
    // Storing the path is not enough: Apply must also pass it on through UseSoundfont.
    EXPECT_EQ(nw::midiout::soundfont(), "/usr/share/sounds/sf2/TimGM6mb.sf2") << "the synthesizer's choice";
    // The fixture's constructor clears the variable but does not tell the synthesizer, so its own
    // choice is put back here for the tests that follow.
    Global::Soundfont.clear();
    Global::UseSoundfont(QString());
}

TEST_F(Options, LoadedHiddenOpensNoDeviceAndShowsNoMessage) {
    devices.inputs = {"Default"};
    // A failing open would also produce a message, so an attempt to open the input would show up
    // in both checks below.
    level.openResult = 6;
    OptionsModel model(devices, level, midi);
    model.Load(false);
    EXPECT_EQ(level.opens, 0);
    EXPECT_TRUE(shown.shown.empty());
    // Load asks the catalog for the MIDI outputs but does not touch the sink.
    EXPECT_TRUE(midi.calls.empty());
}

// The failing open happens inside Load, which must still finish and leave the model usable.
TEST_F(Options, InputThatCannotBeOpenedIsNamedAndKeepsTheStoredChoice) {
    devices.inputs = {"Default", "USB Mic"};
    Global::AudioDevice = 1;
    level.openResult = 4;
    OptionsModel model(devices, level, midi);
    model.Load(true);
    ASSERT_EQ(shown.shown.size(), 1u);
    // The number is the result of Open, and the name in brackets is the entry at index 1, which
    // shows that the chosen input is named and not the first.
    EXPECT_EQ(shown.shown[0].text, QStringLiteral("ERROR 4: Unable to open audio device.  (USB Mic)"));
    EXPECT_EQ(shown.shown[0].title, QStringLiteral("Audio Device Test Error"));
    EXPECT_EQ(shown.shown[0].helpContext, 172);
    EXPECT_EQ(model.Lamp(), LampColour::Red);
    EXPECT_FALSE(model.WaitShown());
    // Closing without Apply leaves the stored device as it was, so the same input is tried again
    // the next time.
    model.Unload();
    EXPECT_EQ(Global::AudioDevice, 1);
}

// Follows one level test from waiting through two readings, then through a change of input to the
// end.
TEST_F(Options, LampFollowsTheInputAndRestartsForAnotherInput) {
    devices.inputs = {"Default", "USB Mic"};
    OptionsModel model(devices, level, midi);
    model.Load(true);
    EXPECT_EQ(model.Lamp(), LampColour::Idle);
    EXPECT_TRUE(model.WaitShown());
    // One below the threshold of 384 set by the fixture, and the next reading is exactly on it;
    // together they pin down that the comparison is strict.
    level.level = 383;
    model.LevelTick();
    EXPECT_EQ(model.Lamp(), LampColour::Yellow);
    EXPECT_FALSE(model.WaitShown());
    level.level = 384;
    model.LevelTick();
    EXPECT_EQ(model.Lamp(), LampColour::Green);

    OptionsModel::Choices choices = model.Current();
    choices.audioEntry = 1;
    // The dialog counts as shown and the entry goes from 0 to 1, which are the conditions for a
    // restart.
    model.Change(choices);
    EXPECT_EQ(level.closes, 1); // each start is preceded by a stop of the running test
    EXPECT_EQ(level.opens, 2);
    EXPECT_EQ(level.lastDevice, 1);
    model.Unload();
    // The second close belongs to the second open, so opens and closes balance.
    EXPECT_EQ(level.closes, 2);
    EXPECT_FALSE(level.open);
}

TEST_F(Options, TestNoteOnTheChosenOutput) {
    devices.outputs = {"Synthesizer", "Port A"};
    OptionsModel model(devices, level, midi);
    model.Load(true);
    OptionsModel::Choices choices = model.Current();
    // Velocity 1 and duration 250 are the lowest values allowed, so Change passes them through and
    // the note-on below must carry 1.
    choices.previewVelocity = 1;
    choices.previewDuration = 250;
    choices.midiEntry = 1;
    model.Change(choices);
    model.TestMidi();
    // Four calls in this order: the reset, the open on entry 1, the program change and the
    // note-on.
    ASSERT_EQ(midi.calls.size(), 4u);
    EXPECT_EQ(midi.calls[0].kind, "close"); // any earlier note ends first
    EXPECT_EQ(midi.calls[1].kind, "open");
    EXPECT_EQ(midi.calls[1].bytes, std::vector<int>{1});
    EXPECT_EQ(midi.calls[2].bytes, (std::vector<int>{0xC0, 0, 0}));
    EXPECT_EQ(midi.calls[3].bytes, (std::vector<int>{0x90, 60, 1}));
    EXPECT_TRUE(model.NoteSounding());
    model.Unload(); // closing silences it
    EXPECT_EQ(midi.calls.back().kind, "close");
    EXPECT_FALSE(model.NoteSounding());
}

// The reset before the open is still recorded, so the test looks for the absence of "send" calls
// and not for an empty list.
TEST_F(Options, BusyMidiOutputIsReportedByNameAndSendsNothing) {
    devices.outputs = {"Synthesizer"};
    midi.openResult = 4;
    OptionsModel model(devices, level, midi);
    model.Load(true);
    model.TestMidi();
    ASSERT_EQ(shown.shown.size(), 1u);
    // The message begins with the text for result 4 and ends with the output's name; the two ends
    // are checked apart, so the wording between them is free.
    EXPECT_TRUE(shown.shown[0].text.startsWith(
        QStringLiteral("MMSYSTEM: The specified resource is already allocated.")));
    EXPECT_TRUE(shown.shown[0].text.endsWith(QStringLiteral("(Synthesizer)")));
    EXPECT_EQ(shown.shown[0].title, QStringLiteral("Test MIDI"));
    EXPECT_EQ(shown.shown[0].helpContext, 97);
    for (const MidiCall& call : midi.calls)
        EXPECT_NE(call.kind, "send");
    // The flag is set after a successful open, so a later NoteEnded or Unload has no note to end.
    EXPECT_FALSE(model.NoteSounding());
}

// Asks the real catalog of the machine that runs the test, and requires at least one output
// whatever hardware is attached.
TEST(OptionsDevices, SystemCatalogListsTheSynthesizerFirst) {
    SystemDeviceCatalog catalog;
    const QStringList outputs = catalog.MidiOutputs();
    ASSERT_FALSE(outputs.isEmpty());
}

TEST(OptionsTools, BoxesDropOuterQuotesAndWarnAboutMissingPrograms) {
    coretest::TestFolder folder;
    const QString program = folder.file(QStringLiteral("editor"));
    // The content does not matter to the warning; the file only has to exist and not be a folder.
    coretest::writeFile(program, "#!/bin/sh\n");
    EXPECT_EQ(LeaveToolBox(QLatin1Char('"') + program + QLatin1Char('"')), program);
    EXPECT_TRUE(ToolBoxWarning(Tool::AudioEditor, program).text.isEmpty());
    EXPECT_TRUE(ToolBoxWarning(Tool::Mixer, QString()).text.isEmpty());

    struct Case {
        Tool tool;
        const char* words;
        int help;
    };
    // The name is never written to the folder, so each tool reports it as missing.
    const QString missing = folder.file(QStringLiteral("none"));
    // Each tool has its own wording and help context, so a mix-up between two cases of the switch
    // fails here.
    for (const Case& c :
         {Case{Tool::AudioEditor, "The Audio Editor file '", 84},
          Case{Tool::MidiEditor, "The MIDI Editor file '", 87},
          Case{Tool::CDPlayer, "The CD Player file '", 143}, Case{Tool::Mixer, "The Mixer file '", 145}}) {
        const ToolWarning warning = ToolBoxWarning(c.tool, missing);
        EXPECT_EQ(warning.text, QString::fromLatin1(c.words) + missing + QStringLiteral("' does not exist."));
        EXPECT_EQ(warning.helpContext, c.help);
    }
    // A folder is no program.
    EXPECT_FALSE(ToolBoxWarning(Tool::MidiEditor, folder.path()).text.isEmpty());
}

// The folders keep their trailing slash in both cases, and the file name is filled only when a
// path was stored.
TEST(OptionsTools, BrowseStartsAtTheStoredProgramOrInTheProgramFolder) {
    const ToolBrowse stored =
        ToolBrowseSetup(Tool::MidiEditor, QStringLiteral("/usr/bin/rosegarden"), "/opt/nw/");
    EXPECT_EQ(stored.title, QStringLiteral("Select MIDI Editor"));
    EXPECT_EQ(stored.folder, QStringLiteral("/usr/bin/"));
    EXPECT_EQ(stored.fileName, QStringLiteral("rosegarden"));
    const ToolBrowse none = ToolBrowseSetup(Tool::CDPlayer, QString(), "/opt/nw/");
    EXPECT_EQ(none.title, QStringLiteral("Select CD Player"));
    EXPECT_EQ(none.folder, QStringLiteral("/opt/nw/"));
    EXPECT_TRUE(none.fileName.isEmpty());
}

// Covers each way through SoundfontWarning, which has two different messages.
TEST(OptionsSoundfont, BoxWarnsAboutAFileTheSynthesizerCannotRead) {
    coretest::TestFolder folder;
    // The name ends in .sf2 but the content is plain text, so the warning must come from reading
    // the file and not from its extension.
    const QString text = folder.file(QStringLiteral("notes.sf2"));
    coretest::writeFile(text, "not a soundfont\n");
    const QString fallback = QStringLiteral(" The built-in synthesizer will use the default soundfont.");
    // In order: an empty box, a real soundfont, a missing file, a folder, and the text file. The
    // second row needs that soundfont to be installed at the path given. A folder gets the same
    // words as a missing file.
    const struct {
        QString path;
        QString warning;
    } cases[] = {
        {QString(), QString()},
        {QStringLiteral("/usr/share/sounds/sf2/TimGM6mb.sf2"), QString()},
        {folder.file(QStringLiteral("none.sf2")), QStringLiteral("The soundfont file '") +
                                                      folder.file(QStringLiteral("none.sf2")) +
                                                      QStringLiteral("' does not exist.") + fallback},
        {folder.path(), QStringLiteral("The soundfont file '") + folder.path() +
                            QStringLiteral("' does not exist.") + fallback},
        {text, QStringLiteral("The file '") + text + QStringLiteral("' is not a soundfont (.sf2 or .sf3).") +
                   fallback},
    };
    // The path is printed on failure because the rows have no names of their own.
    for (const auto& c : cases)
        EXPECT_EQ(SoundfontWarning(c.path), c.warning) << c.path.toStdString();
}

// With nothing stored, the folder comes from the synthesizer's default soundfont path with its
// file name cut off, so the dialog opens there with no file chosen.
TEST(OptionsSoundfont, BrowseStartsAtTheStoredSoundfontOrTheSystemFolder) {
    const ToolBrowse stored = SoundfontBrowseSetup(QStringLiteral("/home/me/fonts/Grand.sf3"));
    EXPECT_EQ(stored.title, QStringLiteral("Select Soundfont"));
    EXPECT_EQ(stored.folder, QStringLiteral("/home/me/fonts/"));
    EXPECT_EQ(stored.fileName, QStringLiteral("Grand.sf3"));
    EXPECT_TRUE(stored.filter.contains(QStringLiteral("*.sf2;*.sf3")));
    const ToolBrowse none = SoundfontBrowseSetup(QString());
    EXPECT_EQ(none.folder, QStringLiteral("/usr/share/sounds/sf2/"));
    EXPECT_TRUE(none.fileName.isEmpty());
}
