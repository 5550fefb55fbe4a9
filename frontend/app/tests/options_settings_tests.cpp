// The Options dialog opened from the main window: what the user chooses in it
// is written to the settings file when the program closes, read back at the
// next start (the synthesizer taking the soundfont at once) and shown again.
#include "core/global_state.h"
#include "core/services.h"
#include "forms/registry.h"
#include "media/options/frm_customize.h"
#include "media/tests/device_fakes.h"
#include "midiout/synth.h"
#include "shell/frm_main.h"
#include "shell/tests/main_window_support.h"
#include "testing/shell_test_support.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSlider>
#include <QToolButton>

using namespace Global;

namespace {

// Drives the real Options dialog from the main window, on fake devices, and checks what reaches
// the settings file, the globals and the synthesizer. The fixture binds the dialog to its fakes.
// Options registers a callback for the modal window and then runs the menu command, so the
// callback acts while the dialog is open. Close delivers the close event, after which the tests
// read the settings file or start a second main window on it. The option globals and the
// synthesizer's soundfont outlive each window, so they must be reset wherever a test means to
// prove that a value came from the file.
class FakeCatalog final : public media::DeviceCatalog {
  public:
    QStringList AudioInputs() const override { return {"Built-in Microphone", "USB Audio CODEC"}; }
    // The last port has index 2, which the first test selects and then expects in the file as "2".
    QStringList MidiOutputs() const override { return {"Built-in Software Synthesizer", "Port A", "Port B"}; }
};

class OptionsSettings : public ShellTest {
  protected:
    void SetUp() override {
        ShellTest::SetUp();
        // The global and the synthesizer hold the path separately, so both are emptied, here and
        // again in TearDown. Otherwise one test's soundfont would reach the next.
        Soundfont.clear();
        UseSoundfont(QString());
        // The program's Options command, on fake devices.
        forms::Forms().Bind<forms::frmCustomize>(
            [this](QWidget* owner) { return new media::frmCustomize(devices, level, midi, clock, owner); });
    }
    void TearDown() override {
        Soundfont.clear();
        UseSoundfont(QString());
        ShellTest::TearDown();
    }

    void Close(frmMain& w) {
        // A QCloseEvent starts out accepted, so the check below fails only if a handler refuses
        // the close. The ASSERT leaves just this helper; the calling test goes on.
        QCloseEvent close;
        QCoreApplication::sendEvent(&w, &close);
        ASSERT_TRUE(close.isAccepted());
    }
    // Runs the main window's Options command; `user` acts while the dialog is open.
    void Options(frmMain& w, std::function<void(media::frmCustomize&)> user) {
        // Without this flag, a command that opened nothing would skip every expectation inside
        // `user` and the test would still pass.
        bool opened = false;
        // The handler refers to locals of this call, so it is valid only until Options returns.
        // Each opening of the dialog needs its own call.
        modal->On(QStringLiteral("frmCustomize"), [&](QDialog& window) {
            opened = true;
            user(dynamic_cast<media::frmCustomize&>(window));
            // The same result follows OK and Cancel. What is kept or dropped is decided by the
            // button that `user` clicked.
            return 0;
        });
        w.mnuCustomize_Click();
        ASSERT_TRUE(opened);
    }

    FakeCatalog devices;
    // Must stay above midi, which is built from it: members are constructed in the order of
    // declaration.
    nw::FakeClock clock;
    mediatest::TimedMidiSink midi{clock};
    mediatest::FakeLevelSource level;
};

TEST_F(OptionsSettings, ChoicesMadeInTheDialogAreStoredAndReadBackOnTheNextStart) {
    const QString midiEditor = MakeProgram(QStringLiteral("midi-editor"));
    const QString soundfont = Root() + QStringLiteral("Grand Piano.sf2");
    // The link gives the soundfont a path with a space in it, under the test's own folder. That
    // path, not the link's target, is compared below.
    ASSERT_TRUE(QFile::link(QStringLiteral("/usr/share/sounds/sf2/TimGM6mb.sf2"), soundfont));
    {
        auto w = LoadMainWindow(SettingsPath());
        // Queues the answer for the file dialog, so it has to come before the click on
        // cmdSoundfont.
        files->Choose(soundfont);
        Options(*w, [&](media::frmCustomize& d) {
            d.optUserLevel[0]->click();
            d.chkPlayEdit->click();
            d.optBritish[1]->click();
            d.sldDur->setValue(1000);
            d.sldVel->setValue(64);
            d.cboWaveDevice->setCurrentIndex(1);
            d.cboMidiDevice->setCurrentIndex(2);
            d.txtMidi->setText(midiEditor);
            d.cmdSoundfont->click();
            d.cmdOK->click();
        });
        Close(*w);
    }
    // Opened only after the window has closed and been destroyed, so it sees what the closing
    // wrote.
    QSettings stored(SettingsPath(), QSettings::IniFormat);
    EXPECT_EQ(stored.value(QStringLiteral("Custom/Soundfont")).toString(), soundfont);
    EXPECT_EQ(stored.value(QStringLiteral("Custom/MidiDevice")).toString(), QStringLiteral("2"));

    // A new start: other values in memory until the settings are read.
    UserLevel = 1;
    UsagePlayback = 1;
    UsageNotate = 1;
    BritishNames = 0;
    // These differ from the choices made above (750 against 1000, 127 against 64), so a setting
    // that was not read back shows up in the second dialog.
    PreviewDuration = 750;
    PreviewVelocity = 127;
    AudioDevice = 0;
    MidiDevice = 0;
    MidiEditor.clear();
    Soundfont.clear();
    // Without this the synthesizer would still hold the first run's path, and the check after
    // loading would prove nothing.
    UseSoundfont(QString());

    auto w = LoadMainWindow(SettingsPath());
    EXPECT_EQ(QString::fromStdString(nw::midiout::soundfont()), soundfont)
        << "the synthesizer takes it at start";
    Options(*w, [&](media::frmCustomize& d) {
        EXPECT_TRUE(d.optUserLevel[0]->isChecked());
        EXPECT_FALSE(d.chkPlayEdit->isChecked());
        // Never clicked in the first run: unticking chkPlayEdit must leave this box ticked.
        EXPECT_TRUE(d.chkTranscribe->isChecked());
        EXPECT_TRUE(d.optBritish[1]->isChecked());
        EXPECT_EQ(d.sldDur->value(), 1000);
        EXPECT_EQ(d.sldVel->value(), 64);
        EXPECT_EQ(d.cboWaveDevice->currentIndex(), 1);
        EXPECT_EQ(d.cboMidiDevice->currentIndex(), 2);
        EXPECT_EQ(d.txtMidi->text(), midiEditor);
        EXPECT_EQ(d.txtSoundfont->text(), soundfont);
        d.cmdCancel->click();
    });
    EXPECT_TRUE(messages->Shown().empty());
}

TEST_F(OptionsSettings, ClearingTheSoundfontStoresTheDefault) {
    {
        // The inner scope matters: QSettings writes its pending changes when destroyed, before the
        // main window reads the file.
        QSettings old(SettingsPath(), QSettings::IniFormat);
        old.setValue(QStringLiteral("Custom/Soundfont"), QStringLiteral("/gone/Strings.sf2"));
    }
    {
        auto w = LoadMainWindow(SettingsPath());
        EXPECT_EQ(nw::midiout::soundfont(), "/gone/Strings.sf2");
        Options(*w, [&](media::frmCustomize& d) {
            EXPECT_EQ(d.txtSoundfont->text(), QStringLiteral("/gone/Strings.sf2"));
            d.txtSoundfont->clear();
            d.cmdOK->click();
        });
        EXPECT_TRUE(Soundfont.isEmpty());
        // Only the old path is ruled out; the test does not fix which soundfont is the default.
        EXPECT_NE(nw::midiout::soundfont(), "/gone/Strings.sf2") << "back to the default";
        Close(*w);
    }
    QSettings stored(SettingsPath(), QSettings::IniFormat);
    // An empty value and an absent key both read as an empty string, so either form of storing the
    // default passes.
    EXPECT_EQ(stored.value(QStringLiteral("Custom/Soundfont")).toString(), QString());
}

} // namespace
