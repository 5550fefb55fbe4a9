// The Options dialog's window: device lists from fake device sets, the
// preferences it hands to the shared variables (and so to the settings file),
// Cancel, the level lamp on the fake clock, the test note and the tool boxes.
#include "core/tests/test_support.h"
#include "media/tests/device_fakes.h"

#include "core/control_visibility.h"
#include "core/global_state.h"
#include "core/services.h"
#include "forms/registry.h"
#include "media/options/frm_customize.h"
#include "midiout/synth.h"
#include "toolkit/fakes.h"
#include "wav_writer.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

using namespace mediatest;
using media::DeviceCatalog;
using media::frmCustomize;

namespace {

// Both lists are plain fields, so a test sets the devices before it makes the dialog and no real
// hardware decides the outcome.
class FakeCatalog final : public DeviceCatalog {
  public:
    QStringList AudioInputs() const override { return inputs; }
    QStringList MidiOutputs() const override { return outputs; }
    QStringList inputs;
    QStringList outputs;
};

// The lamp's colour while a level test waits for its first reading. The other states checked below
// are yellow for a level under the threshold, green from the threshold on, and red for a failed
// input.
const QColor kCyan{128, 255, 255};

// The Global variables belong to the whole process, so the constructor puts them back to known
// values and no test depends on the one before it. The tests then compare against these numbers.
// The fakes are members, so a dialog made in a test body is destroyed before the fakes it was
// built on.
class OptionsWindow : public ::testing::Test {
  protected:
    OptionsWindow() {
        // Qt needs its application object before the first widget is made, so this comes ahead of
        // any dialog.
        nw::TestApplication();
        Global::AudioEditor.clear();
        Global::MidiEditor.clear();
        Global::CDPlayer.clear();
        Global::Mixer.clear();
        Global::Soundfont.clear();
        Global::UseSoundfont(QString());
        Global::UserLevel = 1;
        Global::UsagePlayback = 1;
        Global::UsageNotate = 1;
        Global::BritishNames = 0;
        Global::AutoPlay = 0;
        Global::PreviewDuration = 750;
        Global::PreviewVelocity = 127;
        Global::AudioDevice = 0;
        Global::MidiDevice = 0;
        // The lamp test uses the two sides of this limit: a level of 383 must give yellow and 384
        // must give green.
        Global::InputThreshold = 384;
        devices.inputs = {"Built-in Microphone", "USB Audio CODEC"};
        devices.outputs = {"Notewrighter Synthesizer", "Port A", "Port B"};
    }

    // Each call builds a new dialog on the same fakes, so the counts in `level` add up when a test
    // makes several dialogs.
    std::unique_ptr<frmCustomize> Make() {
        return std::make_unique<frmCustomize>(devices, level, midi, clock);
    }
    // Shows the dialog modally; `user` acts while it is open.
    void ShowWith(frmCustomize& dialog, std::function<void()> user) {
        // The handler runs inside ShowModal, so `user` acts on a loaded dialog, and the scripts
        // end by clicking OK or Cancel. A failing ASSERT in a script leaves only that lambda; the
        // lines after ShowWith still run.
        modal.On(QStringLiteral("frmCustomize"), [user](QDialog&) {
            user();
            return 0;
        });
        dialog.ShowModal();
    }
    // One tick of the lamp's 1 ms timer on the fake clock.
    void Tick(frmCustomize& dialog) {
        // The fake clock stands still between calls, so the advance must come before the poll for
        // the timer to be due.
        clock.advance(std::chrono::milliseconds(1));
        dialog.tmrLevel.Poll();
    }

    coretest::RecordingMessages shown;
    nw::ScriptedMessages boxes;
    nw::ScriptedFileDialogs files;
    nw::ScriptedModalWindows modal;
    nw::FakeClock clock;
    // The sink is built on the clock, so it must stay declared after it: members are initialised
    // in the order of their declaration.
    TimedMidiSink midi{clock};
    FakeLevelSource level;
    FakeCatalog devices;
};

// The event is sent straight to the control, so no window needs the real keyboard focus. sendEvent
// returns after the control has handled it, and the caller can check the result on the next line.
void LoseFocus(QWidget* control) {
    QFocusEvent event(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(control, &event);
}

// These are the texts as displayed. A long device name is shortened in the list, so comparing with
// the catalog's names works only for names that fit.
QStringList Entries(const QComboBox* list) {
    QStringList entries;
    for (int i = 0; i < list->count(); ++i)
        entries << list->itemText(i);
    return entries;
}

} // namespace

TEST_F(OptionsWindow, ListsFilledFromNoneOneAndSeveralDevices) {
    struct Case {
        QStringList inputs, outputs;
        Long storedAudio, storedMidi;
        int audioEntry, midiEntry;
    };
    // The third case stores audio device 3 where the list has only two inputs, so the box falls
    // back to entry 0. Its MIDI device 2 is the last of three outputs and is selected as stored.
    // With no devices at all the index is -1, which is how Qt says that nothing is selected.
    const Case cases[] = {
        {{}, {}, 0, 0, -1, -1},
        {{"Built-in Microphone"}, {"Notewrighter Synthesizer"}, 0, 0, 0, 0},
        {{"Built-in Microphone", "USB Audio CODEC"},
         {"Notewrighter Synthesizer", "Port A", "Port B"},
         3,
         2,
         0,
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inputs.join(',').toStdString());
        devices.inputs = c.inputs;
        devices.outputs = c.outputs;
        Global::AudioDevice = c.storedAudio;
        Global::MidiDevice = c.storedMidi;
        // The counter lives in the fixture and would carry over from the case before, so it starts
        // again for each dialog.
        level.opens = 0;
        auto dialog = Make();
        ShowWith(*dialog, [&] {
            EXPECT_EQ(Entries(dialog->cboWaveDevice), c.inputs);
            EXPECT_EQ(Entries(dialog->cboMidiDevice), c.outputs);
            EXPECT_EQ(dialog->cboWaveDevice->currentIndex(), c.audioEntry);
            EXPECT_EQ(dialog->cboMidiDevice->currentIndex(), c.midiEntry);
            EXPECT_EQ(dialog->shpAudio->isHidden(), c.inputs.isEmpty());
            EXPECT_EQ(dialog->lblWait->isHidden(), c.inputs.isEmpty());
            EXPECT_EQ(dialog->cmdsndTest->isEnabled(), !c.outputs.isEmpty());
            EXPECT_FALSE(dialog->cmdApply->isEnabled()) << "filling the lists is no change";
            // The level test runs once, on the chosen input.
            EXPECT_EQ(level.opens, c.inputs.isEmpty() ? 0 : 1);
            EXPECT_EQ(dialog->tmrLevel.Running(), !c.inputs.isEmpty());
            dialog->cmdOK->click();
        });
        // OK unloads the dialog, but `dialog` still owns the object, so its state can be read
        // here.
        EXPECT_FALSE(dialog->Loaded());
        EXPECT_FALSE(dialog->tmrLevel.Running());
        // OK without a change stores nothing: a stored number past the list stays.
        EXPECT_EQ(Global::AudioDevice, c.storedAudio);
        EXPECT_EQ(Global::MidiDevice, c.storedMidi);
    }
    // Neither empty lists nor a stored number past the end of the list may bring up a message.
    EXPECT_TRUE(shown.shown.empty());
}

// The name is cut in the middle because both ends matter to the user: the start tells the kind of
// device and the end tells which one. The checks therefore look at the first and last characters
// and leave the exact cut open, since it depends on the font.
TEST_F(OptionsWindow, ALongDeviceNameIsShortenedInItsMiddleAndWholeInItsToolTip) {
    const QString name =
        QStringLiteral("Fake Audio Input (input_long_name_of_the_recording_on_the_desk.wav)");
    devices.inputs = {name, QStringLiteral("USB Audio CODEC")};
    auto dialog = Make();
    ShowWith(*dialog, [&] {
        QComboBox* list = dialog->cboWaveDevice;
        ASSERT_EQ(list->count(), 2);
        const QString shown0 = list->itemText(0);
        EXPECT_NE(shown0, name);
        EXPECT_TRUE(shown0.startsWith(QStringLiteral("Fake"))) << shown0.toStdString();
        EXPECT_TRUE(shown0.endsWith(QStringLiteral(".wav)"))) << shown0.toStdString();
        // Measured with the list's own font, so the check holds for whatever font the machine
        // running the test has.
        EXPECT_LE(list->fontMetrics().horizontalAdvance(shown0), list->width());
        // The full name is kept twice: with its entry, for the open list, and on the box itself,
        // where it follows the chosen entry. The change to entry 1 below checks the second of
        // these.
        EXPECT_EQ(list->itemData(0, Qt::ToolTipRole).toString(), name);
        EXPECT_EQ(list->toolTip(), name);
        EXPECT_EQ(list->itemText(1), QStringLiteral("USB Audio CODEC")) << "a name that fits stays whole";
        list->setCurrentIndex(1);
        EXPECT_EQ(list->toolTip(), QStringLiteral("USB Audio CODEC"));
        dialog->cmdCancel->click();
    });
}

// Here the dialog is only loaded and its handlers are called directly, with no ShowWith. Storing
// the choices must work without the window having been open.
TEST_F(OptionsWindow, LoadedHiddenOpensNoDeviceAndAppliesTheChosenMidiEditor) {
    // A program that exists, so that no warning about a missing file gets into the boxes checked
    // at the end.
    files.Choose(QStringLiteral("/bin/sh"));
    frmCustomize* dialog = nullptr;
    auto owned = Make();
    dialog = owned.get();
    ASSERT_TRUE(dialog->Load());
    // Loading alone leaves the recording device closed; showing the dialog is what starts the
    // level test. The test that goes through the registry checks the other half, with one open
    // once the window is up.
    EXPECT_EQ(level.opens, 0);
    EXPECT_FALSE(dialog->tmrLevel.Running());
    EXPECT_FALSE(dialog->shpAudio->isHidden()) << "the lamp is there, waiting";
    dialog->cmdMidi_Click();
    ASSERT_EQ(files.Asks().size(), 1u);
    EXPECT_EQ(files.Asks()[0].request.title, QStringLiteral("Select MIDI Editor"));
    EXPECT_TRUE(files.Asks()[0].request.fileMustExist);
    dialog->cmdOK_Click();
    EXPECT_FALSE(dialog->Loaded());
    EXPECT_EQ(Global::MidiEditor, QStringLiteral("/bin/sh"));
    EXPECT_EQ(Global::UserLevel, 1);
    EXPECT_EQ(level.opens, 0);
    EXPECT_TRUE(shown.shown.empty());
    EXPECT_TRUE(boxes.Shown().empty());
}

// The same steps are run twice, first ended by Cancel and then by OK, so the button alone explains
// the difference in the stored values.
TEST_F(OptionsWindow, OkHandsThePreferencesToTheSharedVariablesAndCancelChangesNothing) {
    // The steps move each setting away from its value in the fixture, for example the length from
    // 750 to 400 and the velocity from 127 to 90. A value that was not handed over therefore shows
    // up. UsagePlayback is left alone and must still be 1 after OK.
    const auto choose = [](frmCustomize& d) {
        d.optUserLevel[0]->click();
        // A click toggles the box, so this ends at 0 only because UsageNotate starts at 1. It
        // holds for the second run too, since Cancel has left the variable alone.
        d.chkTranscribe->click();
        d.optBritish[1]->click();
        d.sldDur->setValue(400);
        d.sldVel->setValue(90);
        d.cboWaveDevice->setCurrentIndex(1);
        d.cboMidiDevice->setCurrentIndex(2);
        d.txtWave->setText(QStringLiteral("/bin/sh"));
    };
    {
        auto dialog = Make();
        ShowWith(*dialog, [&] {
            choose(*dialog);
            // Apply is enabled only once something has changed, so this shows that the dialog
            // noticed the changes Cancel then drops.
            EXPECT_TRUE(dialog->cmdApply->isEnabled());
            dialog->cmdCancel->click();
        });
        EXPECT_FALSE(dialog->Loaded());
    }
    EXPECT_EQ(Global::UserLevel, 1);
    EXPECT_EQ(Global::UsageNotate, 1);
    EXPECT_EQ(Global::BritishNames, 0);
    EXPECT_EQ(Global::PreviewDuration, 750);
    EXPECT_EQ(Global::PreviewVelocity, 127);
    EXPECT_EQ(Global::AudioDevice, 0);
    EXPECT_EQ(Global::MidiDevice, 0);
    EXPECT_TRUE(Global::AudioEditor.isEmpty());

    auto dialog = Make();
    ShowWith(*dialog, [&] {
        choose(*dialog);
        dialog->cmdOK->click();
    });
    EXPECT_EQ(Global::UserLevel, 0);
    EXPECT_EQ(Global::UsagePlayback, 1);
    EXPECT_EQ(Global::UsageNotate, 0);
    EXPECT_EQ(Global::BritishNames, 1);
    EXPECT_EQ(Global::PreviewDuration, 400);
    EXPECT_EQ(Global::PreviewVelocity, 90);
    EXPECT_EQ(Global::AudioDevice, 1);
    EXPECT_EQ(Global::MidiDevice, 2);
    EXPECT_EQ(Global::AudioEditor, QStringLiteral("/bin/sh"));
}

// Apply stores the user level at once. Cancel then drops only what was changed after it, which
// here is the switch to British names.
TEST_F(OptionsWindow, CancelAfterApplyKeepsTheAppliedValues) {
    auto dialog = Make();
    ShowWith(*dialog, [&] {
        dialog->optUserLevel[0]->click();
        dialog->cmdApply->click();
        // With the values stored there is nothing left to apply, until the next change.
        EXPECT_FALSE(dialog->cmdApply->isEnabled());
        dialog->optBritish[1]->click();
        dialog->cmdCancel->click();
    });
    EXPECT_EQ(Global::UserLevel, 0);
    EXPECT_EQ(Global::BritishNames, 0);
}

TEST_F(OptionsWindow, LampFollowsTheInputLevelOnItsTimer) {
    auto dialog = Make();
    ShowWith(*dialog, [&] {
        EXPECT_EQ(dialog->shpAudio->FillColor(), kCyan);
        EXPECT_FALSE(dialog->lblWait->isHidden()) << "waiting for the first reading";
        // One below the threshold of 384. The next reading is exactly 384 and turns the lamp
        // green, so the limit itself counts as loud enough.
        level.level = 383;
        Tick(*dialog);
        EXPECT_EQ(dialog->shpAudio->FillColor(), QColor(255, 255, 0));
        EXPECT_TRUE(dialog->lblWait->isHidden());
        level.level = 384;
        Tick(*dialog);
        EXPECT_EQ(dialog->shpAudio->FillColor(), QColor(0, 255, 0));
        // The lamp goes back to yellow when the input gets quiet: it shows the latest reading, not
        // the loudest so far.
        level.level = 10;
        Tick(*dialog);
        EXPECT_EQ(dialog->shpAudio->FillColor(), QColor(255, 255, 0));

        // Another input restarts the test on it.
        dialog->cboWaveDevice->setCurrentIndex(1);
        // The first open came with showing the dialog and the second with the new choice. The
        // first input must have been closed for it, hence one close by now and a second one after
        // Cancel.
        EXPECT_EQ(level.opens, 2);
        EXPECT_EQ(level.closes, 1);
        EXPECT_EQ(level.lastDevice, 1);
        EXPECT_EQ(dialog->shpAudio->FillColor(), kCyan);
        dialog->cmdCancel->click();
    });
    EXPECT_EQ(level.closes, 2) << "unloading ends the test";
    EXPECT_FALSE(level.open);
}

// Tests an input that is refused at the moment it is opened; the next test covers one that breaks
// later, which has another message and another help topic.
TEST_F(OptionsWindow, InputThatCannotOpenIsNamedAndTheStoredChoiceStays) {
    Global::AudioDevice = 0;
    auto dialog = Make();
    ShowWith(*dialog, [&] {
        // Set only now, after the first input was opened on showing, so that just the change to
        // entry 1 fails. The number 3 comes back in the message text.
        level.openResult = 3;
        dialog->cboWaveDevice->setCurrentIndex(1);
        ASSERT_EQ(shown.shown.size(), 1u);
        EXPECT_EQ(shown.shown[0].text,
                  QStringLiteral("ERROR 3: Unable to open audio device.  (USB Audio CODEC)"));
        EXPECT_EQ(shown.shown[0].title, QStringLiteral("Audio Device Test Error"));
        EXPECT_EQ(shown.shown[0].helpContext, 172);
        EXPECT_EQ(dialog->shpAudio->FillColor(), QColor(255, 0, 0));
        EXPECT_TRUE(dialog->lblWait->isHidden());
        // A timer left running would go on reading an input that was never opened.
        EXPECT_FALSE(dialog->tmrLevel.Running());
        dialog->cmdCancel->click();
    });
    // The list stood at entry 1, but the dialog was cancelled, so the stored number is still 0.
    EXPECT_EQ(Global::AudioDevice, 0);
}

TEST_F(OptionsWindow, AnInputThatStopsDeliveringIsReportedAndTheTestStops) {
    auto dialog = Make();
    ShowWith(*dialog, [&] {
        // The lamp is brought to green first, so that the red after the failure can only come from
        // the failure.
        level.level = 5000;
        Tick(*dialog);
        ASSERT_EQ(dialog->shpAudio->FillColor(), QColor(0, 255, 0));
        level.failed = true; // unplugged, or taken by another program
        Tick(*dialog);
        ASSERT_EQ(shown.shown.size(), 1u);
        EXPECT_EQ(shown.shown[0].text, QStringLiteral("Unable to monitor recording level."));
        EXPECT_EQ(shown.shown[0].title, QStringLiteral("Audio Device Test Error"));
        EXPECT_EQ(shown.shown[0].helpContext, 171);
        EXPECT_EQ(shown.shown[0].icon, Global::MessageIcon::Exclamation);
        EXPECT_EQ(dialog->shpAudio->FillColor(), QColor(255, 0, 0));
        EXPECT_TRUE(dialog->lblWait->isHidden());
        EXPECT_FALSE(dialog->tmrLevel.Running());
        EXPECT_FALSE(level.open);
        // One more tick after the stop: the failure is still set in the fake, and a test that went
        // on would report it again.
        Tick(*dialog);
        EXPECT_EQ(shown.shown.size(), 1u) << "said once";
        dialog->cmdCancel->click();
    });
}

// Unlike the tests above, this one runs the real level source and gives it a recording as its
// input. Two ways of breaking are tried. With "fail" the message comes while the loop goes on
// ticking; with "stall" the frames just stop, and only the time without data shows it. Both must
// end in the same message and the same red lamp.
TEST_F(OptionsWindow, AnInputThatFailsOrStallsWhileTestedTurnsTheLampRedWithTheMessage) {
    // The real input level on the fake input: quiet, loud in its last frames
    // before it breaks 0.3 s in (so a green lamp says the break has come).
    nw::testsupport::Signal input = nw::testsupport::silence(1.0, 44100);
    // 0.3 s at 44100 frames per second is frame 13230. The 64 frames before it, 13166 to 13229,
    // are loud and everything before them is silence, so a green lamp means that the input has
    // reached its break.
    for (std::size_t f = 13230 - 64; f < 13230; ++f)
        input[f] = 0.6;
    coretest::TestFolder folder;
    const QString wav = folder.file(QStringLiteral("input.wav"));
    nw::testsupport::write_wav(wav.toStdString(), {input});
    setenv("NOTEWRIGHTER_FAKE_AUDIO_INPUT", wav.toUtf8().constData(), 1);
    devices.inputs = {QStringLiteral("Fake Audio Input (input.wav)")};
    Global::AudioDevice = 0;
    const QColor red(255, 0, 0), green(0, 255, 0);

    for (const char* how : {"fail:0.3", "stall:0.3"}) {
        const bool stall = std::string(how).starts_with("stall");
        shown.shown.clear();
        setenv("NOTEWRIGHTER_FAKE_AUDIO_INPUT_FAIL", how, 1);
        // Made anew for each way of breaking, after the variable is set. It is declared ahead of
        // the dialog that uses it, so it is destroyed after the dialog.
        const std::unique_ptr<media::LevelSource> source = media::MakeCaptureLevelSource(clock);
        frmCustomize dialog(devices, *source, midi, clock);
        ShowWith(dialog, [&] {
            // Ticks that let the fake clock run no faster than the input plays.
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            // Either event may be seen first: the lamp turning green, or the message when the
            // failure is noticed in the same tick. The real-time limit turns a hang into a failed
            // check.
            while (shown.shown.empty() && dialog.shpAudio->FillColor() != green &&
                   std::chrono::steady_clock::now() < limit) {
                Tick(dialog);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            if (stall) {
                ASSERT_EQ(dialog.shpAudio->FillColor(), green) << how;
                ASSERT_TRUE(shown.shown.empty()) << how;
                // This tick takes in whatever still arrived after the green reading, so that the
                // silence is measured from here. The next tick comes 1990 + 1 = 1991 ms later and
                // must not report yet. The one after it comes at 1991 + 20 + 1 = 2012 ms, past the
                // two seconds, and must.
                Tick(dialog);
                clock.advance(std::chrono::milliseconds(1990));
                Tick(dialog);
                EXPECT_EQ(dialog.shpAudio->FillColor(), green) << how << ": nothing for under two seconds";
                EXPECT_TRUE(shown.shown.empty()) << how;
                clock.advance(std::chrono::milliseconds(20));
                Tick(dialog);
            } else {
                // The lamp may have turned green before the failure came through, so the ticks go
                // on until the message is there or the time is up.
                while (shown.shown.empty() && std::chrono::steady_clock::now() < limit) {
                    Tick(dialog);
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            }
            ASSERT_EQ(shown.shown.size(), 1u) << how;
            EXPECT_EQ(shown.shown[0].text, QStringLiteral("Unable to monitor recording level.")) << how;
            EXPECT_EQ(shown.shown[0].title, QStringLiteral("Audio Device Test Error")) << how;
            EXPECT_EQ(shown.shown[0].helpContext, 171) << how;
            EXPECT_EQ(dialog.shpAudio->FillColor(), red) << how;
            EXPECT_TRUE(dialog.lblWait->isHidden()) << how;
            EXPECT_FALSE(dialog.tmrLevel.Running()) << how;
            dialog.cmdCancel->click();
        });
    }
    // The environment belongs to the process, and later tests must not find a breaking input in
    // it. This is reached even when an ASSERT above fails, since that ends only the lambda.
    unsetenv("NOTEWRIGHTER_FAKE_AUDIO_INPUT_FAIL");
    unsetenv("NOTEWRIGHTER_FAKE_AUDIO_INPUT");
}

// The note is followed at both ends: in the calls that reach the MIDI sink and in the model's own
// state.
TEST_F(OptionsWindow, TestNotePlaysOnTheChosenOutputForTheChosenLength) {
    auto dialog = Make();
    ShowWith(*dialog, [&] {
        dialog->cboMidiDevice->setCurrentIndex(1);
        dialog->sldDur->setValue(250);
        // The lowest velocity that still sounds. In MIDI a note-on with velocity 0 counts as a
        // note-off.
        dialog->sldVel->setValue(1);
        dialog->cmdsndTest->click();
        ASSERT_GE(midi.calls.size(), 3u);
        const auto opened = std::find_if(midi.calls.begin(), midi.calls.end(),
                                         [](const MidiCall& call) { return call.kind == "open"; });
        ASSERT_NE(opened, midi.calls.end());
        // Entry 1 of the list is Port A, and the output is opened by that same number.
        EXPECT_EQ(opened->bytes, std::vector<int>{1});
        // 0x90 is a note-on on the first channel, 60 is middle C, and the 1 is the velocity set on
        // the slider.
        EXPECT_EQ(midi.calls.back().bytes, (std::vector<int>{0x90, 60, 1}));
        EXPECT_TRUE(dialog->Model().NoteSounding());
        const size_t before = midi.calls.size();
        // The length counts from this poll. After 249 ms the note still sounds; the 1 ms more
        // makes exactly 250 and ends it.
        dialog->tmrMidi.Poll(); // its start
        clock.advance(std::chrono::milliseconds(249));
        dialog->tmrMidi.Poll();
        EXPECT_TRUE(dialog->Model().NoteSounding());
        clock.advance(std::chrono::milliseconds(1));
        dialog->tmrMidi.Poll();
        EXPECT_FALSE(dialog->Model().NoteSounding());
        ASSERT_GT(midi.calls.size(), before);
        // The output is closed with the end of the note, so the port is not held while the dialog
        // stays open.
        EXPECT_EQ(midi.calls.back().kind, "close");
        dialog->cmdCancel->click();
    });
}

TEST_F(OptionsWindow, ToolBoxesDropQuotesAndWarnAboutAMissingProgram) {
    auto dialog = Make();
    ShowWith(*dialog, [&] {
        // A typed quote is dropped; a pasted pair goes when the box loses the focus.
        QTest::keyClicks(dialog->txtWave, QStringLiteral("\"/bin\"/sh"));
        EXPECT_EQ(dialog->txtWave->text(), QStringLiteral("/bin/sh"));
        // setText goes past the handling of typed keys, as a paste does, so the quotes stay in the
        // box until it loses the focus.
        dialog->txtMixer->setText(QStringLiteral("\"/bin/sh\""));
        LoseFocus(dialog->txtMixer);
        EXPECT_EQ(dialog->txtMixer->text(), QStringLiteral("/bin/sh"));
        EXPECT_TRUE(boxes.Shown().empty());
        // A missing program only brings a warning. The text stays as typed, so the user can
        // correct it and does not have to start again.
        dialog->txtCDPlayer->setText(QStringLiteral("/no/such/player"));
        LoseFocus(dialog->txtCDPlayer);
        ASSERT_EQ(boxes.Shown().size(), 1u);
        EXPECT_EQ(boxes.Shown()[0].text,
                  QStringLiteral("The CD Player file '/no/such/player' does not exist."));
        EXPECT_EQ(boxes.Shown()[0].title, QStringLiteral("Customize"));
        EXPECT_EQ(boxes.Shown()[0].helpContext, 143);
        EXPECT_EQ(dialog->txtCDPlayer->text(), QStringLiteral("/no/such/player"));
        dialog->cmdCancel->click();
    });
}

TEST_F(OptionsWindow, SoundfontChosenInTheDialogReachesTheSynthesizerAfterOk) {
    setenv("NOTEWRIGHTER_SYNTH_OUTPUT", "offline", 1);
    unsetenv("NOTEWRIGHTER_SOUNDFONT");
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString chosen = folder.filePath(QStringLiteral("My Piano.sf2"));
    // The link gives an installed soundfont a path of its own, with a space in its name. The
    // comparison at the end can then be met only by the path chosen in the dialog.
    ASSERT_TRUE(QFile::link(QStringLiteral("/usr/share/sounds/sf2/TimGM6mb.sf2"), chosen));
    // Taken before the first dialog, to show after Cancel that choosing a file has not reached the
    // synthesizer by itself.
    const std::string before = nw::midiout::soundfont();
    {
        files.Choose(chosen);
        auto dialog = Make();
        ShowWith(*dialog, [&] {
            EXPECT_TRUE(dialog->txtSoundfont->text().isEmpty()) << "the default";
            dialog->cmdSoundfont->click();
            EXPECT_EQ(dialog->txtSoundfont->text(), chosen);
            EXPECT_TRUE(dialog->cmdApply->isEnabled());
            dialog->cmdCancel->click();
        });
        ASSERT_EQ(files.Asks().size(), 1u);
        const nw::FileDialogRequest& asked = files.Asks()[0].request;
        EXPECT_EQ(asked.title, QStringLiteral("Select Soundfont"));
        EXPECT_EQ(asked.initialDir, QStringLiteral("/usr/share/sounds/sf2/"));
        EXPECT_TRUE(asked.filter.contains(QStringLiteral("*.sf2;*.sf3")));
        EXPECT_TRUE(asked.fileMustExist);
    }
    EXPECT_TRUE(Global::Soundfont.isEmpty());
    EXPECT_EQ(nw::midiout::soundfont(), before) << "Cancel leaves the synthesizer as it was";

    files.Choose(chosen);
    auto dialog = Make();
    ShowWith(*dialog, [&] {
        dialog->cmdSoundfont->click();
        dialog->cmdOK->click();
    });
    EXPECT_EQ(Global::Soundfont, chosen);
    Long handle = 0;
    // The name of the loaded soundfont is read while the output is open, which shows that the
    // synthesizer took up the file and that more than the variable changed.
    ASSERT_EQ(Global::MidiOutOpen(handle, 0), 0);
    EXPECT_EQ(QString::fromStdString(nw::midiout::loaded_soundfont()), chosen);
    Global::MidiOutClose(handle);
    EXPECT_TRUE(shown.shown.empty());
    // Takes the choice back, as the fixture does at the start of each test. The temporary folder
    // with the link is deleted when this test ends.
    Global::UseSoundfont(QString());
}

TEST_F(OptionsWindow, SoundfontBoxWarnsAboutAFileThatIsNoSoundfont) {
    auto dialog = Make();
    ShowWith(*dialog, [&] {
        // The quotes go first and the bare path is checked after that, so the warning names the
        // path without them.
        dialog->txtSoundfont->setText(QStringLiteral("\"/no/such/font.sf2\""));
        LoseFocus(dialog->txtSoundfont);
        EXPECT_EQ(dialog->txtSoundfont->text(), QStringLiteral("/no/such/font.sf2"));
        ASSERT_EQ(boxes.Shown().size(), 1u);
        EXPECT_EQ(boxes.Shown()[0].text,
                  QStringLiteral("The soundfont file '/no/such/font.sf2' does not exist. "
                                 "The built-in synthesizer will use the default soundfont."));
        // The count stays at 1, the warning from before: a cleared box must not be reported as a
        // missing file.
        dialog->txtSoundfont->clear();
        LoseFocus(dialog->txtSoundfont);
        EXPECT_EQ(boxes.Shown().size(), 1u) << "an empty box is the default";
        dialog->cmdCancel->click();
    });
}

// Connects the dialog with the project editor's rules without opening the editor: only the
// functions that work out its controls and list texts are called.
TEST_F(OptionsWindow, PreferencesChangeWhatTheProjectEditorShowsAfterOk) {
    // Reads the shared variables at each call, so the same lambda shows the state before and after
    // OK. In the result true means that the control is shown, in spite of the function's name.
    const auto visible = [] {
        return project_editor::HideControls(Global::UserLevel, Global::UsagePlayback, Global::UsageNotate);
    };
    const auto names = [] {
        return project_editor::ResolutionListTexts(Global::UsageNotate, Global::BritishNames, 4);
    };
    ASSERT_TRUE(visible().at(QStringLiteral("fraStereo")));
    ASSERT_TRUE(visible().at(QStringLiteral("fraKey")));
    const QStringList american = names();

    auto dialog = Make();
    ShowWith(*dialog, [&] {
        dialog->optBritish[1]->click();
        dialog->cmdOK->click();
    });
    EXPECT_NE(names(), american) << "British note values";
    // A new point of comparison: the names have already changed once, and the second change must
    // be told from the first.
    const QStringList british = names();

    // The new dialog is built before the assignment destroys the old one, which OK has already
    // unloaded.
    dialog = Make();
    ShowWith(*dialog, [&] {
        dialog->optUserLevel[0]->click();
        dialog->chkTranscribe->click();
        // Nothing reaches the editor before OK.
        EXPECT_TRUE(visible().at(QStringLiteral("fraStereo")));
        dialog->cmdOK->click();
    });
    EXPECT_FALSE(visible().at(QStringLiteral("fraStereo"))) << "an advanced control, hidden at Basic";
    EXPECT_FALSE(visible().at(QStringLiteral("fraKey"))) << "a notation control, hidden without notation";
    EXPECT_NE(names(), british) << "notes per beat without notation";
}

// The registry takes over the dialog, which is why the bound maker releases its pointer. The level
// test must start on this path as it does when a test shows the dialog itself.
TEST_F(OptionsWindow, OpenedThroughTheRegistryRunsTheLevelTest) {
    // The main window's Options command: the registry loads the form, then shows it.
    forms::Forms().Bind<forms::frmCustomize>([&](QWidget*) { return Make().release(); });
    modal.On(QStringLiteral("frmCustomize"), [&](QDialog& window) {
        // A cast to a reference throws when the registry shows some other window, so the test
        // cannot go on with the wrong one.
        auto& dialog = dynamic_cast<frmCustomize&>(window);
        EXPECT_EQ(level.opens, 1);
        EXPECT_TRUE(dialog.tmrLevel.Running());
        level.level = 500;
        Tick(dialog);
        EXPECT_EQ(dialog.shpAudio->FillColor(), QColor(0, 255, 0));
        dialog.cmdCancel->click();
        return 0;
    });
    forms::Forms().Show<forms::frmCustomize>();
    forms::Forms().Release<forms::frmCustomize>();
    EXPECT_EQ(level.closes, 1);
    // The bound maker captures this fixture and must not outlive it, so the registry is reset
    // before the test ends.
    forms::Forms().Reset();
}

// A picture of the dialog for a look at it: written only when
// NW_SCREENSHOT_DIR names a folder (run under a real display server).
TEST_F(OptionsWindow, Screenshot) {
    const QString folder = QString::fromLocal8Bit(qgetenv("NW_SCREENSHOT_DIR"));
    if (folder.isEmpty()) GTEST_SKIP() << "NW_SCREENSHOT_DIR not set";
    Global::MidiEditor = QStringLiteral("/usr/bin/rosegarden");
    Global::Soundfont = QStringLiteral("/usr/share/sounds/sf2/FluidR3_GM.sf2");
    auto dialog = Make();
    ShowWith(*dialog, [&] {
        dialog->show();
        // Well over the threshold of 384, so that the picture shows the lamp in green.
        level.level = 2000;
        Tick(*dialog);
        dialog->grab().save(folder + QStringLiteral("/options.png"));
        dialog->txtSoundfont->clear();
        dialog->grab().save(folder + QStringLiteral("/options_default_soundfont.png"));
        dialog->cmdCancel->click();
    });
}
