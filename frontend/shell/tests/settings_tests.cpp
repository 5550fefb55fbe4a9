// The per-user settings: what an older version's keys give, and that what
// the window writes when it closes is what it reads at the next start.
#include "shell/tests/main_window_support.h"
#include "testing/shell_test_support.h"

#include "core/global_state.h"
#include "nw_edition.h"
#include "shell/frm_main.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QSettings>
#include <QVersionNumber>

using namespace Global;

namespace {

// Checks the settings by a round trip: a test fills the INI file or the globals, loads the window,
// which reads the file into the globals, and closes it, which writes them back. QSettings objects
// opened on the same path serve to prepare the file and to inspect it. Closing goes through Close,
// because destroying the window alone saves nothing. The globals outlive a window, so a test that
// loads twice overwrites values in between to show that they were read again.
class Settings : public ShellTest {
  protected:
    // Sends the event directly, so the window's handler has finished when this returns. A failed
    // ASSERT leaves only this helper; the test itself runs on.
    void Close(frmMain& w) {
        QCloseEvent close;
        QCoreApplication::sendEvent(&w, &close);
        ASSERT_TRUE(close.isAccepted());
    }
};

} // namespace

TEST_F(Settings, AnOlderVersionsAudioKeysAreReadAndTheNewOnesWritten) {
    const QString oldEditor = MakeProgram(QStringLiteral("old-wave-editor"));
    const QString newEditor = MakeProgram(QStringLiteral("new-audio-editor"));
    {
        // The block ends the object's life before the window loads, and its destructor writes
        // pending values to the file.
        QSettings old(SettingsPath(), QSettings::IniFormat);
        old.setValue(QStringLiteral("Version/Major"), QStringLiteral("6"));
        // Both the old and the new name of the editor are set, to different programs, and the same
        // is done for the audio folder. The old name wins in each pair, as the checks after
        // loading show.
        old.setValue(QStringLiteral("Custom/WaveEditor"), oldEditor);
        old.setValue(QStringLiteral("Custom/AudioEditor"), newEditor);
        old.setValue(QStringLiteral("Custom/WaveDevice"), QStringLiteral("3"));
        old.setValue(QStringLiteral("Path/Wave"), QStringLiteral("/old/audio/"));
        old.setValue(QStringLiteral("Path/Audio"), QStringLiteral("/new/audio/"));
        old.setValue(QStringLiteral("Recent File List/File-1"), QStringLiteral("/p/mine.npr"));
    }
    auto w = LoadMainWindow(SettingsPath());
    EXPECT_EQ(AudioEditor, oldEditor);
    EXPECT_EQ(AudioDevice, 3);
    EXPECT_EQ(LastAudioDir, QStringLiteral("/old/audio/"));
    EXPECT_EQ(w->RecentFiles().Paths(), QStringList{QStringLiteral("/p/mine.npr")})
        << "no samples over a used list";
    Close(*w);

    QSettings stored(SettingsPath(), QSettings::IniFormat);
    // Taken from NW_VERSION and not written out, so the test holds when the version changes. The
    // stored Major of 6 has to be replaced by this one.
    const QVersionNumber version = QVersionNumber::fromString(QStringLiteral(NW_VERSION));
    EXPECT_EQ(stored.value(QStringLiteral("Version/Major")).toString(),
              QString::number(version.majorVersion()));
    EXPECT_EQ(stored.value(QStringLiteral("Version/Minor")).toString(),
              QString::number(version.minorVersion()));
    EXPECT_EQ(stored.value(QStringLiteral("Version/Revision")).toString(),
              QString::number(version.microVersion()));
    // The values that came from the old keys are now stored under the new names, in place of what
    // those held before.
    EXPECT_EQ(stored.value(QStringLiteral("Custom/AudioEditor")).toString(), oldEditor);
    EXPECT_EQ(stored.value(QStringLiteral("Custom/AudioDevice")).toString(), QStringLiteral("3"));
    EXPECT_EQ(stored.value(QStringLiteral("Path/Audio")).toString(), QStringLiteral("/old/audio/"));
}

TEST_F(Settings, WhatClosingWritesTheNextStartReads) {
    const QString midi = MakeProgram(QStringLiteral("midi-editor"));
    {
        auto w = LoadMainWindow(SettingsPath());
        UserLevel = 0;
        UsagePlayback = 0;
        UsageNotate = 1;
        PreviewDuration = 400;
        PreviewVelocity = 90;
        MetronomeVolume = 20;
        AudioDevice = 2;
        MidiDevice = 1;
        BritishNames = 1;
        MidiEditor = midi;
        LastProjectDir = QStringLiteral("/music/projects/");
        LastAudioDir = QStringLiteral("/music/audio/");
        LastMidiDir = QStringLiteral("/music/midi/");
        LastEnsembleDir = QStringLiteral("/music/ensembles/");
        LastDrumKitDir = QStringLiteral("/music/kits/");
        // Set to 1 to show that closing leaves it out of the file; the second start then brings it
        // back to 0.
        AutoPlay = 1;
        Close(*w);
    }
    QSettings stored(SettingsPath(), QSettings::IniFormat);
    EXPECT_FALSE(stored.contains(QStringLiteral("Custom/AutoPlay"))) << "AutoPlay is read, never written";
    EXPECT_EQ(stored.value(QStringLiteral("Custom/NoteValue")).toString(), QStringLiteral("1"));
    EXPECT_EQ(stored.value(QStringLiteral("Path/Drum Kit")).toString(), QStringLiteral("/music/kits/"));

    // None of these was saved as -9, so a value that is right after the second load must have come
    // from the file.
    UserLevel = PreviewDuration = PreviewVelocity = MetronomeVolume = AudioDevice = MidiDevice =
        BritishNames = -9;
    MidiEditor.clear();
    auto w = LoadMainWindow(SettingsPath());
    EXPECT_EQ(UserLevel, 0);
    EXPECT_EQ(UsagePlayback, 0);
    EXPECT_EQ(UsageNotate, 1);
    EXPECT_EQ(PreviewDuration, 400);
    EXPECT_EQ(PreviewVelocity, 90);
    EXPECT_EQ(MetronomeVolume, 20);
    EXPECT_EQ(AudioDevice, 2);
    EXPECT_EQ(MidiDevice, 1);
    EXPECT_EQ(BritishNames, 1);
    EXPECT_EQ(AutoPlay, 0);
    EXPECT_EQ(MidiEditor, midi);
    EXPECT_EQ(LastAudioDir, QStringLiteral("/music/audio/"));
    EXPECT_EQ(LastMidiDir, QStringLiteral("/music/midi/"));
    EXPECT_EQ(LastEnsembleDir, QStringLiteral("/music/ensembles/"));
    EXPECT_EQ(LastDrumKitDir, QStringLiteral("/music/kits/"));
    // The three samples of the first start came back from the file and were not added a second
    // time.
    EXPECT_EQ(w->RecentFiles().Count(), 3);
}

TEST_F(Settings, NumbersThatCannotBeReadKeepTheirDefaults) {
    {
        QSettings bad(SettingsPath(), QSettings::IniFormat);
        // Text that is no number must not turn into 0: Duration stays at 750, the same default an
        // empty store gives.
        bad.setValue(QStringLiteral("Custom/Duration"), QStringLiteral("long"));
        bad.setValue(QStringLiteral("Custom/Velocity"), QStringLiteral(""));
    }
    auto w = LoadMainWindow(SettingsPath());
    EXPECT_EQ(PreviewDuration, 750);
    EXPECT_EQ(PreviewVelocity, 127);
}
