// The recorder window's binding: its controls show the recorder's state and
// drive it, on the fake clock with a timed MIDI sink, a scripted level
// source and a stand-in project editor.
#include "media/recorder/frm_record.h"
#include "media/recorder/master_player.h"
#include "media/recorder/tests/recorder_test_support.h"

#include "audio/wav_reader.h"
#include "core/procedures.h"
#include "toolkit/fakes.h"
#include "toolkit/transport_bar.h"
#include "toolkit/twips.h"
#include "wav_writer.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTest>
#include <gtest/gtest.h>
#include <map>
#include <thread>

using namespace recordertest;
using media::frmRecord;

namespace {

// Runs the real recorder form against fakes and checks both directions of its binding: what the
// controls show, and what pressing or typing changes in the editor. Make() builds and loads a form
// on the fixture's clock, MIDI sink, level source and editor, then switches its timer off, so that
// time passes just where a test ticks. Takes that capture audio use the system clock and a WAV
// file as input instead. Globals and environment variables are shared by the whole process, so the
// fixture sets and clears them around each test.
class RecordWindow : public ::testing::Test {
  protected:
    // The application object has to exist before any widget. The globals are set here because the
    // form reads them when it loads, and a value left by an earlier test would change what it
    // shows.
    RecordWindow() {
        nw::TestApplication();
        Global::TempDir = folder.path();
        Global::AudioDir = Global::TempDir;
        Global::ExePath = folder.path();
        Global::TempMasterFile.clear();
        Global::MetronomeVolume = 63;
        Global::TempChannel[0] = 1;
        Global::AudioReady = 0;
        Global::WizardMode = 0;
        coretest::writeFile(folder.file(QStringLiteral("filter.txt")),
                            "0 - Acoustic Grand Piano,21,108,10\n");
    }

    // Clearing these here and not at the end of a test matters: an ASSERT leaves the test early,
    // and the next form would otherwise record from the old file or lose its input.
    ~RecordWindow() override {
        unsetenv("NOTEWRIGHTER_FAKE_AUDIO_INPUT");
        unsetenv("NOTEWRIGHTER_FAKE_AUDIO_INPUT_FAIL");
        Global::WizardMode = 0;
    }

    // `realTime`: the take needs the audio to run, so the system clock paces it.
    std::unique_ptr<frmRecord> Make(bool realTime = false) {
        frmRecord::Setup setup;
        setup.editor = &editor;
        // A null clock makes the recorder use the system clock. The audio runs in real time, so a
        // fake clock that stands still couldn't pace such a take.
        setup.devices.clock = realTime ? nullptr : &clock;
        setup.devices.midi = &midi;
        setup.devices.level = &level;
        auto form = std::make_unique<frmRecord>(setup, nullptr);
        EXPECT_TRUE(form->Load());
        // Without this, the timer could fire whenever a key press or click lets events run, and
        // add ticks that the test didn't count.
        form->tmrTick.SetEnabled(false); // the tests tick it themselves
        return form;
    }

    // The clock moves before the tick, so the first tick falls at 1 ms, not at 0. The ticks call
    // the timer's handler directly, as no event loop is running.
    void TickFor(frmRecord& form, int ms) {
        for (int i = 0; i < ms; ++i) {
            clock.advance(std::chrono::milliseconds(1));
            form.tmrTick_Timer();
        }
    }

    // The MIDI sink refers to the clock, so the clock must be declared above it. Forms are locals
    // of the tests and so go before these fakes, which they point to.
    coretest::TestFolder folder;
    coretest::RecordingMessages messages;
    nw::ScriptedFileDialogs dialogs;
    nw::FakeClock clock;
    TimedMidiSink midi{clock};
    FakeLevelSource level;
    FakeEditor editor;
};

TEST_F(RecordWindow, OpensCollapsedAndTheMetronomeButtonExpandsIt) {
    auto form = Make();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Record Audio File"));
    // isHidden() tells the widget's own setting; isVisible() would also be false for every control
    // while the window itself isn't on screen.
    EXPECT_TRUE(form->fraMetronome->isHidden());
    EXPECT_TRUE(form->fraMasterFile->isHidden());
    EXPECT_EQ(form->cmdMetronome->text(), QStringLiteral("&Metronome>>"));
    EXPECT_TRUE(form->MMControl->ButtonEnabled(nw::TransportButton::Record));
    EXPECT_FALSE(form->MMControl->ButtonEnabled(nw::TransportButton::Play));
    EXPECT_FALSE(form->cmdSave->isEnabled());
    EXPECT_EQ(form->statusText->text(), QStringLiteral("Ready to Record"));
    EXPECT_EQ(form->lblFileName->text(), QStringLiteral("<NONE>"));
    const int collapsed = form->width();

    form->cmdMetronome->click();
    EXPECT_EQ(form->cmdMetronome->text(), QStringLiteral("<<&Metronome"));
    EXPECT_FALSE(form->fraMetronome->isHidden());
    EXPECT_FALSE(form->fraMasterFile->isHidden());
    EXPECT_GT(form->width(), 2 * collapsed);
    form->cmdMetronome->click();
    EXPECT_EQ(form->width(), collapsed);
}

TEST_F(RecordWindow, TheBeatsBoxDrivesTheCountInWithARedCounter) {
    // The editor's meter is read when the form loads, so it must be set before Make().
    editor.timeNum = QStringLiteral("4");
    auto form = Make();
    EXPECT_EQ(form->txtTimeNum->text(), QStringLiteral("4"));
    form->cmdMetronome->click();
    ASSERT_TRUE(form->MMControl->Press(nw::TransportButton::Record));
    EXPECT_EQ(form->statusText->text(), QStringLiteral("STAND BY..."));
    EXPECT_FALSE(form->fraMetronome->isEnabled());
    EXPECT_EQ(form->lblCounter->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    // 120 beats a minute: four clicks of the count-in, 500 ms apart, accented first.
    TickFor(*form, 1990);
    const auto sends = midi.Sends();
    ASSERT_GE(sends.size(), 4u);
    EXPECT_EQ(sends[0].bytes[0], 0x90); // note on, channel 1
    EXPECT_EQ(sends[0].bytes[1], media::recorder::kAccentNote);
    EXPECT_EQ(sends[1].bytes[1], media::recorder::kClickNote);
    // The first tick comes at 1 ms, so the first click may lie 1 ms behind its beat and the gap
    // may be 499 ms.
    EXPECT_NEAR(sends[1].ms - sends[0].ms, 500, 1);
    // A stop during the count-in leaves no take behind, so the status goes back to the start and
    // Save stays off.
    form->MMControl_StopClick();
    EXPECT_EQ(form->statusText->text(), QStringLiteral("Ready to Record"));
    EXPECT_TRUE(form->fraMetronome->isEnabled());
    EXPECT_FALSE(form->cmdSave->isEnabled());
}

TEST_F(RecordWindow, KeepSettingsWritesTheBoxesIntoTheEditor) {
    auto form = Make();
    EXPECT_FALSE(form->cmdKeep->isEnabled());
    form->cmdMetronome->click();
    // One step of the spinner is 5, from the default tempo of 120. Any change to the boxes turns
    // Keep on, and keeping turns it off again.
    form->spnTempo_UpClick();
    EXPECT_EQ(form->txtTempo->text(), QStringLiteral("125"));
    EXPECT_TRUE(form->cmdKeep->isEnabled());
    form->cmdKeep->click();
    EXPECT_FLOAT_EQ(editor.tempTempo, 125);
    EXPECT_EQ(editor.tempoText, QStringLiteral("125"));
    EXPECT_FALSE(form->cmdKeep->isEnabled());
}

TEST_F(RecordWindow, ATempoIsTypedDigitByDigitAndCheckedWhenTheBoxIsLeftOrOnEnter) {
    auto form = Make();
    form->cmdMetronome->click();
    struct Case {
        const char* typed;
        const char* shown; // while typing
        const char* left;  // after leaving, or Enter
        float tempo;
    };
    // The limits wait until the box is left: applied at every key, the "1" of "120" would at once
    // become 5. So 51200 stays as typed and then becomes 1080. In "1e1" the letter is swallowed,
    // because a number reader would take it as an exponent and make 10 of it.
    for (const Case c :
         {Case{"120", "120", "120", 120}, Case{"90.5", "90.5", "90.5", 90.5f},
          Case{"51200", "51200", "1080", 1080}, Case{"1e1", "11", "11", 11}, Case{"3", "3", "5", 5}}) {
        for (const bool enter : {false, true}) {
            SCOPED_TRACE(std::string(c.typed) + (enter ? " Enter" : " left"));
            form->txtTempo_GotFocus();
            // Selecting everything lets the typed keys replace the value left by the previous
            // round instead of adding to it.
            form->txtTempo->selectAll();
            QTest::keyClicks(form->txtTempo, QString::fromLatin1(c.typed));
            EXPECT_EQ(form->txtTempo->text(), QString::fromLatin1(c.shown));
            EXPECT_TRUE(form->cmdKeep->isEnabled());
            if (enter)
                QTest::keyClick(form->txtTempo, Qt::Key_Return);
            else
                form->txtTempo_LostFocus();
            EXPECT_EQ(form->txtTempo->text(), QString::fromLatin1(c.left));
            EXPECT_FLOAT_EQ(form->Display().tempTempo, c.tempo);
            EXPECT_TRUE(form->Loaded()) << "Enter does not close the recorder";
        }
    }
}

TEST_F(RecordWindow, TheBeatsBoxTakesOnlyDigitsAndKeepHandsOverWhatItShows) {
    auto form = Make();
    form->cmdMetronome->click();
    form->txtTimeNum_GotFocus();
    form->txtTimeNum->selectAll();
    // The point is dropped and the digits around it stay, which makes 25 of 2.5; the beats box has
    // no use for fractions.
    QTest::keyClicks(form->txtTimeNum, QStringLiteral("2.5"));
    EXPECT_EQ(form->txtTimeNum->text(), QStringLiteral("25"));
    form->txtTimeNum->selectAll();
    QTest::keyClicks(form->txtTimeNum, QStringLiteral("3,"));
    EXPECT_EQ(form->txtTimeNum->text(), QStringLiteral("3"));
    // The handler takes the key by reference and sets it to 0 to swallow it, so the variable shows
    // the verdict.
    int key = '.';
    form->txtTimeNum_KeyPress(key);
    EXPECT_EQ(key, 0);
    key = '7';
    form->txtTimeNum_KeyPress(key);
    EXPECT_EQ(key, '7');
    // 8 is the backspace. It is no digit, but must get through, or a typed value couldn't be
    // corrected.
    key = 8;
    form->txtTempo_KeyPress(key);
    EXPECT_EQ(key, 8);
    key = 'e';
    form->txtTempo_KeyPress(key);
    EXPECT_EQ(key, 0);
    form->cmdKeep->click();
    EXPECT_EQ(editor.timeNum, QStringLiteral("3"));
    EXPECT_EQ(form->Display().beats, 3);
}

TEST_F(RecordWindow, AccessKeysAreDistinctAndTheLoadedWindowIsCentredForItsFullSize) {
    auto form = Make();
    std::map<QChar, QString> seen;
    // Notes the letter behind the ampersand, in lower case because Alt combinations ignore case.
    // When two visible controls share a letter, Qt treats the shortcut as ambiguous and moves the
    // focus instead of clicking.
    const auto note = [&](const QString& text) {
        const qsizetype at = text.indexOf(QLatin1Char('&'));
        if (at < 0 || at + 1 >= text.size()) return;
        const QChar key = text.at(at + 1).toLower();
        EXPECT_FALSE(seen.count(key)) << text.toStdString() << " and " << seen[key].toStdString();
        seen[key] = text;
    };
    for (const QAbstractButton* button : form->findChildren<QAbstractButton*>())
        note(button->text());
    for (const QLabel* label : form->findChildren<QLabel*>())
        note(label->text());
    EXPECT_TRUE(seen.count(QLatin1Char('t'))) << "Test keeps its T";

    const QRect screen = form->screen()->geometry();
    // The window opens collapsed but is centred for its expanded width, so opening the metronome
    // panel doesn't push it off to one side. Width and offset are halved separately, in the same
    // order as the form's own sum, to round alike.
    EXPECT_EQ(form->x(), screen.x() + screen.width() / 2 - nw::Twips(11295) / 2);
    EXPECT_EQ(form->y(), screen.y() + screen.height() / 2 - nw::Twips(3990) / 2);
}

TEST_F(RecordWindow, AChosenMasterFileListsItsChannelsAndKey) {
    const QString path = folder.file(QStringLiteral("master.mid"));
    coretest::writeFile(path, MasterFixture(500000, 3, 2, -3, 1));
    // The answer is laid out beforehand, because the browse handler asks for a file and goes on at
    // once with what it gets.
    dialogs.Choose(path);
    auto form = Make();
    form->cmdMetronome->click();
    EXPECT_TRUE(form->lstChannels->isHidden());
    form->cmdMasterBrowse_Click();
    EXPECT_EQ(form->TempMasterFile1, path);
    EXPECT_EQ(form->txtMasterFile->text(), QStringLiteral("master"));
    ASSERT_FALSE(form->lstChannels->isHidden());
    ASSERT_EQ(form->lstChannels->count(), 16);
    EXPECT_EQ(form->lstChannels->item(0)->text(), QStringLiteral("1: Acoustic Grand Piano"));
    EXPECT_EQ(form->lblKey1->text(), QStringLiteral("C minor (3 flats)"));
    // The master file also sets the beats box: its meter of 3/4 brings the 3.
    EXPECT_EQ(form->txtTimeNum->text(), QStringLiteral("3"));

    // Backspace in the box drops the master file.
    QTest::keyClick(form->txtMasterFile, Qt::Key_Backspace);
    EXPECT_TRUE(form->TempMasterFile1.isEmpty());
    EXPECT_EQ(form->txtMasterFile->text(), QStringLiteral("<NONE>"));
    EXPECT_TRUE(form->lstChannels->isHidden());
    EXPECT_TRUE(form->lblKey1->isHidden());
}

TEST_F(RecordWindow, TheLevelMeterColoursItsBarAndSetsTheEditorsThreshold) {
    auto form = Make();
    // The meter shows as soon as it opens; its bar waits for the first reading.
    EXPECT_FALSE(form->fraLevel->isHidden());
    EXPECT_TRUE(form->fraLevel->shpForeground->isHidden());
    // The first reading becomes the threshold. 20000 is not below 20000, so the bar isn't red, and
    // it lies between 8192 and 32512, so it is green.
    level.level = 20000;
    TickFor(*form, 2);
    ASSERT_FALSE(form->fraLevel->isHidden());
    EXPECT_FALSE(form->fraLevel->shpForeground->isHidden());
    // The first reading sets the threshold; at it the bar is green.
    EXPECT_EQ(editor.threshold, 20000);
    EXPECT_EQ(form->fraLevel->shpForeground->FillColor(), media::kLevelGreen);
    // 5000 is below the threshold of 20000 and turns red, although it would otherwise be yellow:
    // the threshold is looked at first.
    level.level = 5000;
    TickFor(*form, 2);
    EXPECT_EQ(form->fraLevel->shpForeground->FillColor(), media::kLevelRed);
    ASSERT_TRUE(form->cmdThres->isEnabled());
    // The button takes the current level as the threshold. With 5000 set, 6000 passes it but is
    // below 8192, hence yellow.
    form->cmdThres->click();
    EXPECT_EQ(editor.threshold, 5000);
    level.level = 6000;
    TickFor(*form, 2);
    EXPECT_EQ(form->fraLevel->shpForeground->FillColor(), media::kLevelYellow);
}

TEST_F(RecordWindow, TheLevelMeterHidesWhileATakeRecordsAndShowsWhenItReopens) {
    editor.timeNum = QStringLiteral("4");
    auto form = Make();
    ASSERT_FALSE(form->fraLevel->isHidden());
    level.level = 20000;
    TickFor(*form, 2);
    form->cmdMetronome->click();
    ASSERT_TRUE(form->MMControl->Press(nw::TransportButton::Record));
    // The level source closes as soon as Record is pressed, not when the count-in ends. The 100 ms
    // below lie inside the count-in and show that it stays closed.
    EXPECT_FALSE(level.open);
    EXPECT_TRUE(form->fraLevel->isHidden()) << "no frozen bar while the take records";
    EXPECT_FALSE(form->cmdThres->isEnabled());
    TickFor(*form, 100);
    EXPECT_TRUE(form->fraLevel->isHidden());
    form->MMControl_StopClick();
    EXPECT_TRUE(level.open);
    EXPECT_FALSE(form->fraLevel->isHidden());
}

TEST_F(RecordWindow, AnInputThatStopsDeliveringIsReportedAndTheMeterCloses) {
    auto form = Make();
    level.level = 20000;
    TickFor(*form, 2);
    ASSERT_FALSE(form->fraLevel->isHidden());
    level.failed = true;
    // Five ticks pass, yet one message is expected: closing the meter at the failure is what keeps
    // the later ticks from reporting it again.
    TickFor(*form, 5);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, QStringLiteral("Unable to monitor recording level."));
    EXPECT_EQ(messages.shown[0].title, QStringLiteral("Level Error"));
    EXPECT_EQ(messages.shown[0].helpContext, 171);
    EXPECT_EQ(messages.shown[0].icon, Global::MessageIcon::Exclamation);
    EXPECT_FALSE(level.open);
    EXPECT_TRUE(form->fraLevel->isHidden());
    EXPECT_FALSE(form->cmdThres->isEnabled());
}

TEST_F(RecordWindow, ATakeIsRecordedSavedAndAFailedSaveKeepsIt) {
    const QString input = folder.file(QStringLiteral("input.wav"));
    // 0.3 seconds are 13,230 frames, well above the 4410 (0.1 seconds) that the loop waits for.
    // The tone goes to both channels because the take is stereo.
    const auto tone = nw::testsupport::sine(440, 0.3, 44100, 0.5);
    nw::testsupport::write_wav(input.toStdString(), {tone, tone});
    // Must be set before Record is pressed, as the capture takes its input from this file instead
    // of a device.
    setenv("NOTEWRIGHTER_FAKE_AUDIO_INPUT", input.toUtf8().constData(), 1);
    auto form = Make(true);
    ASSERT_TRUE(form->MMControl->Press(nw::TransportButton::Record));
    EXPECT_EQ(form->statusText->text(), QStringLiteral("Recording..."));
    // Save is on while the take still runs, because saving ends the take first.
    EXPECT_TRUE(form->cmdSave->isEnabled());
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The ticks carry the captured frames into the file, so the count grows here and nowhere else.
    // The time limit turns an input that delivers nothing into a failed check instead of a hang,
    // and the sleep leaves the audio time to run.
    while (form->Logic().FramesRecorded() < 4410 && std::chrono::steady_clock::now() < limit) {
        form->tmrTick_Timer();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(form->MMControl->Press(nw::TransportButton::Stop));
    EXPECT_EQ(form->statusText->text(), QStringLiteral("Wave File Recorded"));
    EXPECT_TRUE(form->MMControl->ButtonEnabled(nw::TransportButton::Play));
    EXPECT_TRUE(form->MMControl->ButtonEnabled(nw::TransportButton::Record));
    const QString tempWave = form->Logic().TempWaveFile();
    nw::audio::WavAudio take;
    std::string error;
    ASSERT_TRUE(nw::audio::read_wav(tempWave.toStdString(), take, error)) << error;
    EXPECT_EQ(take.rate, 44100);
    EXPECT_EQ(take.channels, 2);
    // The samples of both channels lie in turn, so half their number is the number of frames.
    EXPECT_GE(take.samples.size() / 2, 4410u);

    // A folder that is a plain file: the save is reported, the take stays.
    coretest::writeFile(folder.file(QStringLiteral("plain")), "a file where a folder must be");
    // A path below a plain file can't be created by any user, while a write-protected folder
    // wouldn't stop a test run as root.
    dialogs.Choose(folder.file(QStringLiteral("plain/take.wav")));
    form->cmdSave->click();
    ASSERT_EQ(messages.shown.size(), 1u);
    // After the failure nothing may look saved: the flag stays 0, the editor gets no path, and the
    // temporary file is there for another try.
    EXPECT_EQ(form->Logic().TakeSaved(), 0);
    EXPECT_TRUE(QFile::exists(tempWave));
    EXPECT_TRUE(editor.waveFile.isEmpty());
    EXPECT_TRUE(form->cmdSave->isEnabled());

    const QString target = folder.file(QStringLiteral("take.wav"));
    dialogs.Choose(target);
    form->cmdSave->click();
    EXPECT_EQ(editor.waveFile, target);
    // The save is a byte-for-byte copy, and the temporary file must still exist at this point;
    // closing the window is what deletes it.
    EXPECT_EQ(coretest::readFile(target), coretest::readFile(tempWave));
    EXPECT_EQ(form->lblFileName->text(), QStringLiteral("take"));
    EXPECT_EQ(Global::RecordingSaved, -1);
    // Closing asks nothing here because the take is saved. It hands tempo detection to the editor
    // and then removes the temporary WAV.
    EXPECT_TRUE(form->Unload());
    EXPECT_EQ(editor.tempoDetect, 1); // recorded without the metronome
    EXPECT_FALSE(QFile::exists(tempWave));
}

// The wizard's side of a recorder it keeps hidden: its Stop runs the
// recorder's and notes what the recorder showed.
class StopMirror final : public forms::RecordWizardMirror {
  public:
    void SetRecordCounter(const QString&, bool) override {}
    void SetRecordStatus(const QString& text) override { status = text; }
    void SetRecordSaveEnabled(bool) override {}
    void SetMetronomeLamp(const QPixmap&) override {}
    void SetRecordLevel(const QColor&, double, double, bool) override {}
    // Counts the call, then passes it to the form, so a test can see that a stop took the way
    // through the wizard and still ended the take.
    void MMControl_StopClick() override {
        ++stops;
        if (form) form->MMControl_StopClick();
    }
    // Not owned. It may be null, and then a stop is counted without reaching a recorder.
    frmRecord* form = nullptr;
    QString status;
    int stops = 0;
};

TEST_F(RecordWindow, AnInputLostDuringATakeStopsItInTheWindowAndInTheWizard) {
    const QString input = folder.file(QStringLiteral("input.wav"));
    const auto tone = nw::testsupport::sine(440, 1.0, 44100, 0.5);
    nw::testsupport::write_wav(input.toStdString(), {tone, tone});
    setenv("NOTEWRIGHTER_FAKE_AUDIO_INPUT", input.toUtf8().constData(), 1);
    // The input breaks off after 0.2 seconds. The tone lasts a full second, so the take can't have
    // ended because the file ran out.
    setenv("NOTEWRIGHTER_FAKE_AUDIO_INPUT_FAIL", "fail:0.2", 1);
    for (const bool wizard : {false, true}) {
        messages.shown.clear();
        // Declared before the form, so it is destroyed after it and the form's pointer to it stays
        // valid until then.
        StopMirror mirror;
        Global::WizardMode = wizard ? 1 : 0;
        auto form = Make(true);
        if (wizard) {
            mirror.form = form.get();
            form->WizardMirror = &mirror;
        }
        ASSERT_TRUE(form->MMControl->Press(nw::TransportButton::Record));
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // The loop ends at the message, with no Stop pressed: the tick that notices the loss must
        // itself run the stop.
        while (messages.shown.empty() && std::chrono::steady_clock::now() < limit) {
            form->tmrTick_Timer();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_EQ(messages.shown.size(), 1u) << wizard;
        EXPECT_EQ(messages.shown[0].text, QStringLiteral("Unable to monitor recording level.")) << wizard;
        EXPECT_EQ(messages.shown[0].helpContext, 171) << wizard;
        EXPECT_EQ(form->statusText->text(), QStringLiteral("Wave File Recorded")) << wizard;
        EXPECT_TRUE(form->MMControl->ButtonEnabled(nw::TransportButton::Play)) << wizard;
        EXPECT_TRUE(form->MMControl->ButtonEnabled(nw::TransportButton::Record)) << wizard;
        EXPECT_FALSE(form->MMControl->ButtonEnabled(nw::TransportButton::Stop)) << wizard;
        EXPECT_TRUE(form->cmdSave->isEnabled()) << wizard;
        // A stop normally reopens the meter. After a lost input it stays closed, since opening it
        // again would just report the same failure a second time.
        EXPECT_TRUE(form->fraLevel->isHidden()) << wizard;
        // 0.2 x 44100 = 8820: every frame delivered before the loss is in the take.
        EXPECT_EQ(form->Logic().FramesRecorded(), 8820u) << wizard;
        // In the wizard the Stop went through the wizard, which mirrored it.
        EXPECT_EQ(mirror.stops, wizard ? 1 : 0);
        EXPECT_EQ(mirror.status, wizard ? QStringLiteral("Wave File Recorded") : QString());
        form->WizardMirror = nullptr;
    }
}

// The master file player reads our fixture and plays its notes on the fake clock.
class CollectingSink final : public nw::smf::MidiSink {
  public:
    void send(std::uint32_t message) override {
        // Guards the list in case the player sends from a thread of its own while another one uses
        // the sink.
        const std::lock_guard lock(mutex);
        messages.push_back(message);
    }
    std::mutex mutex;
    std::vector<std::uint32_t> messages;
};

TEST_F(RecordWindow, TheMasterPlayerRefusesAFileThatIsNoMidiAndPlaysOneThatIs) {
    // Declared before the player, which keeps a reference to it and so has to be destroyed first.
    CollectingSink sink;
    media::SmfMasterPlayer player(sink, clock);
    const QString bad = folder.file(QStringLiteral("bad.mid"));
    coretest::writeFile(bad, "not midi at all");
    EXPECT_NE(player.Open(bad), 0);
    EXPECT_FALSE(player.ErrorText().isEmpty());
    // After a refused file Play has nothing to run and must answer with an error code, not with 0
    // as if music were playing.
    EXPECT_NE(player.Play(), 0);

    const QString good = folder.file(QStringLiteral("master.mid"));
    coretest::writeFile(good, MasterFixture(500000, 4, 2, 0, 0));
    // The same player is used again without a Close, so a refused file mustn't leave it in a state
    // that blocks the next Open.
    ASSERT_EQ(player.Open(good), 0);
    EXPECT_EQ(player.Play(), 0);
    player.Stop();
    player.Close();
    EXPECT_FALSE(player.IsOpen());
}

} // namespace
