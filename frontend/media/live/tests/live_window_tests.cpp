// The live panel with a scripted bridge: starting, the first level, the meter,
// the note display, the threshold, the instrument list, the engine's end and
// error reports, and every way of closing.
#include "live_test_support.h"

#include "core/global_state.h"
#include "forms/registry.h"
#include "toolkit/twips.h"

#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QTest>

using namespace media;
using namespace Global;

namespace {

// A QLabel paints its text with the palette's WindowText role, so this reads back the colour that
// the fine pitch gave the note.
QColor TextColour(const QLabel* label) {
    return label->palette().color(QPalette::WindowText);
}

// The row a meter mark stands on.
int MarkAt(const QFrame* line) {
    // The mark is a frame with a height of its own, so its middle row is compared with the scale,
    // not its top edge. At y 10 and height 3 the mark stands on row 11.
    return line->y() + line->height() / 2;
}

} // namespace

// ---- Start ---------------------------------------------------------------------------

TEST_F(LiveTest, StartsTheEngineAndWaitsForTheFirstLevel) {
    auto panel = StartPanel();
    // The list holds one entry, so this checks both that the run began with TempProfile and that
    // it began once.
    EXPECT_EQ(bridge_.begun, QStringList{TempProfile});
    EXPECT_EQ(main_->statusTexts, QStringList{"Converting..."});
    EXPECT_EQ(panel->StatusText(), QStringLiteral("Initializing..."));
    EXPECT_TRUE(panel->tmrStatus.isActive());
    EXPECT_EQ(panel->tmrStatus.interval(), 56);
    EXPECT_TRUE(panel->fraLevel->isHidden());
    EXPECT_EQ(panel->windowTitle(), QStringLiteral("Real Time Control Panel"));

    // No status yet, then silence: nothing changes.
    bridge_.Then(NW_BRIDGE_NO_STATUS);
    // The tests call the timer's handler themselves, so no case waits for real time to pass.
    panel->tmrStatus_Timer();
    Poll(*panel, LiveStatus(0));
    EXPECT_EQ(panel->StatusText(), QStringLiteral("Initializing..."));
    EXPECT_TRUE(panel->fraLevel->isHidden());
    EXPECT_TRUE(bridge_.commands.isEmpty());

    // The first level: active, the meter shows and the threshold becomes twice the level.
    Poll(*panel, LiveStatus(300));
    EXPECT_EQ(panel->StatusText(), QStringLiteral("Active"));
    EXPECT_FALSE(panel->fraLevel->isHidden());
    // Twice the first level: 2 * 300 = 600. Silence came before it and set no threshold, so a
    // level of 0 does not count as the first.
    EXPECT_EQ(InputThreshold, 600);
    // The first level sends the same command as the threshold button does in a later test, and
    // sends it once.
    EXPECT_EQ(bridge_.commands, QStringList{"2"});
    EXPECT_EQ(panel->fraLevel->shpForeground->FillColor(), kLevelRed); // below its own threshold
    const MeterScale scale = panel->fraLevel->Scale();
    EXPECT_EQ(MarkAt(panel->fraLevel->lineThres), scale.PositionOf(600));
    EXPECT_FALSE(panel->fraLevel->line50->isHidden()); // the threshold lies below the quarter mark
    EXPECT_FALSE(panel->Finished());
}

TEST_F(LiveTest, MeterLayoutFollowsTheBackground) {
    // Set before the panel is started, because this test polls no level: the meter has to take its
    // first layout from the stored threshold.
    InputThreshold = 9000;
    auto panel = StartPanel();
    LevelMeter& meter = *panel->fraLevel;
    const QRect background = meter.shpBackground->geometry();
    // At 15 twips to a pixel, 3375 twips are the 225 pixels on which the span below rests.
    EXPECT_EQ(background.height(), nw::Twips(3375));
    // 95 % of 225 is 213.75, rounded to 214. That leaves 225 - 214 = 11 rows for the bar at level
    // 0, so it does not vanish in silence.
    EXPECT_EQ(panel->MeterSpan(), 214); // 95 % of 225 pixels
    // The bar covers the bottom 5 % at level 0.
    EXPECT_EQ(meter.shpForeground->geometry().top(), background.top() + 214);
    EXPECT_EQ(meter.shpForeground->geometry().bottom(), background.bottom());
    EXPECT_EQ(MarkAt(meter.line50), meter.Scale().QuarterMark());
    // A threshold above the quarter mark hides it.
    EXPECT_TRUE(meter.line50->isHidden());
}

TEST_F(LiveTest, MeterColoursChangeAtTheirBoundaries) {
    auto panel = StartPanel();
    Poll(*panel, LiveStatus(192)); // first level: threshold 384
    ASSERT_EQ(InputThreshold, 384);
    // With the threshold at 384 the bar is red up to 383, yellow from 384 to 8191, green from 8192
    // to 32511 and red again from 32512. Neighbouring rows must differ in level, because a
    // repeated level leaves the meter untouched and would test nothing. 32768 is still drawn,
    // unlike the 40000 of the next test.
    const struct {
        float level;
        QColor colour;
    } cases[] = {{8191, kLevelYellow}, {8192, kLevelGreen}, {32511, kLevelGreen}, {32512, kLevelRed},
                 {383, kLevelRed},     {384, kLevelYellow}, {32768, kLevelRed}};
    const LevelMeter& meter = *panel->fraLevel;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        Poll(*panel, LiveStatus(c.level));
        EXPECT_EQ(meter.shpForeground->FillColor(), c.colour);
        // The bar grows upwards: its top follows the level while its bottom stays on the
        // background's bottom edge, so both edges are checked.
        EXPECT_EQ(meter.shpForeground->geometry().top(),
                  meter.Scale().PositionOf(static_cast<Long>(c.level)));
        EXPECT_EQ(meter.shpForeground->geometry().bottom(), meter.shpBackground->geometry().bottom());
    }
    EXPECT_EQ(InputThreshold, 384); // only the first level sets it
}

TEST_F(LiveTest, UnchangedLevelOrSilenceLeavesTheDisplay) {
    auto panel = StartPanel();
    // This is the panel's first level as well, and it already shows its note. Note 60 reads C5
    // because the octave is 60 / 12 = 5 with remainder 0.
    Poll(*panel, LiveStatus(5000, 60, 64));
    EXPECT_EQ(panel->lblNote->text(), QStringLiteral("C5"));
    const QRect bar = panel->fraLevel->shpForeground->geometry();

    // The same level: even a new note is not shown.
    Poll(*panel, LiveStatus(5000, 62, 64));
    EXPECT_EQ(panel->lblNote->text(), QStringLiteral("C5"));
    // Silence after activity leaves bar and note as they were.
    Poll(*panel, LiveStatus(0, 0, 64));
    // A note of 0 hides the label when it comes with a new level that can be shown. Here the level
    // is 0, and the label has to stay.
    EXPECT_EQ(panel->lblNote->text(), QStringLiteral("C5"));
    EXPECT_FALSE(panel->lblNote->isHidden());
    EXPECT_EQ(panel->fraLevel->shpForeground->geometry(), bar);
    // A level beyond full scale changes the level but not the display.
    Poll(*panel, LiveStatus(40000, 64, 64));
    // The level is kept even though it is not drawn, so a value read from InputLevel can differ
    // from what the meter shows.
    EXPECT_EQ(panel->InputLevel, 40000);
    EXPECT_EQ(panel->lblNote->text(), QStringLiteral("C5"));
    EXPECT_EQ(panel->fraLevel->shpForeground->geometry(), bar);
}

// ---- Note display ------------------------------------------------------------------

TEST_F(LiveTest, LoadChoosesTheNoteDisplay) {
    // The rows also fix which setting wins: beat detection turns the note display into the drum
    // display although PitchMode is 1, and stereo hides the frame although PitchMode is 1. The
    // slider ranges lie evenly around 64, 16 to either side without Constrain and 32 with it. A
    // sliderMax of 0 marks a row whose range is not checked.
    const struct {
        Long beatDetect, pitchMode, stereoMode, constrain;
        bool frameShown;
        const char* caption;
        int labelWidth; // twips
        int sliderMin, sliderMax;
    } cases[] = {
        {0, 1, 0, 0, true, "Current Note", 615, 48, 80},
        {0, 1, 0, 1, true, "Current Note", 615, 32, 96},
        {0, 4, 0, 0, true, "Current Chord", 1095, 0, 0},
        {1, 1, 0, 0, true, "Current Drum", 1095, 0, 0},
        {0, 1, 1, 0, false, "", 1095, 0, 0},
        {0, 0, 0, 0, false, "", 1095, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        // All four settings have to be in place before StartPanel, since the display is chosen
        // while the panel loads.
        BeatDetect = c.beatDetect;
        PitchMode = c.pitchMode;
        StereoMode = c.stereoMode;
        Constrain = c.constrain;
        auto panel = StartPanel();
        EXPECT_EQ(panel->fraNote->isHidden(), !c.frameShown);
        if (c.frameShown) {
            EXPECT_EQ(panel->fraNote->title(), QString::fromLatin1(c.caption));
        }
        EXPECT_EQ(panel->lblNote->width(), nw::Twips(c.labelWidth));
        if (c.sliderMax > 0) {
            EXPECT_EQ(panel->sldNote->minimum(), c.sliderMin);
            EXPECT_EQ(panel->sldNote->maximum(), c.sliderMax);
        }
        // The drum picture takes the label's place in the frame, so both must start on the same
        // row.
        if (c.beatDetect != 0) {
            EXPECT_EQ(panel->imgDrum->y(), panel->lblNote->y());
        }
        // Loading picks the kind of display but shows no content yet; that waits for a poll with a
        // note, chord or drum.
        EXPECT_TRUE(panel->lblNote->isHidden());
        EXPECT_TRUE(panel->sldNote->isHidden());
        EXPECT_TRUE(panel->imgDrum->isHidden());
        // Releasing a panel whose engine still runs sends a stop command. Ending the scripted run
        // first keeps that command out, and the next row can begin on the same bridge.
        bridge_.running = false;
        panel.reset();
    }
}

TEST_F(LiveTest, NoteShowsWithItsFinePitch) {
    // The key signature decides the spelling: with -3, note 68 is Ab5, from 68 / 12 = 5 with
    // remainder 8.
    KeySignature = -3;
    auto panel = StartPanel();
    Poll(*panel, LiveStatus(100)); // first level
    // The level differs from the 100 before it, as it must for the note to be shown at all. The
    // later polls go up by one for the same reason.
    Poll(*panel, LiveStatus(9000, 68, 64.4f));
    EXPECT_FALSE(panel->lblNote->isHidden());
    EXPECT_EQ(panel->lblNote->text(), QStringLiteral("Ab5"));
    EXPECT_FALSE(panel->sldNote->isHidden());
    EXPECT_EQ(panel->sldNote->value(), 64);
    EXPECT_EQ(TextColour(panel->lblNote), QColor(0, 192, 0));

    // Flat beyond the pointer's range: held at 48, pointer at 80, olive.
    Poll(*panel, LiveStatus(9001, 71, 40.0f));
    EXPECT_EQ(panel->lblNote->text(), QStringLiteral("B5"));
    // The pointer runs against the pitch: 40 is held at 48 and lands at 128 - 48 = 80. In the same
    // way 64.4 gives 63.6, which rounds to the 64 checked above.
    EXPECT_EQ(panel->sldNote->value(), 80);
    EXPECT_EQ(TextColour(panel->lblNote), QColor(192, 192, 0));

    // The note ends: label and pointer go.
    Poll(*panel, LiveStatus(9002, 0, 64));
    EXPECT_TRUE(panel->lblNote->isHidden());
    EXPECT_TRUE(panel->sldNote->isHidden());
    EXPECT_EQ(panel->ValToKey(68), QStringLiteral("Ab5"));
}

TEST_F(LiveTest, ChordAndDrumDisplays) {
    // In chord mode the label shows the record's text and leaves its note number 60 aside. The
    // table above reaches the chord display with PitchMode 4, so both values are covered.
    PitchMode = 3;
    auto chords = StartPanel();
    Poll(*chords, LiveStatus(100, 60, 64, "Cm7"));
    EXPECT_FALSE(chords->lblNote->isHidden());
    EXPECT_EQ(chords->lblNote->text(), QStringLiteral("Cm7"));
    EXPECT_TRUE(chords->sldNote->isHidden());
    // The text "N/C" counts as no chord and hides the label. The level has to move from 100 to 101
    // for this poll to have an effect.
    Poll(*chords, LiveStatus(101, 60, 64, "N/C"));
    EXPECT_TRUE(chords->lblNote->isHidden());
    bridge_.running = false;
    chords.reset();

    // PitchMode is still 3 from the first half, so this also shows that beat detection goes before
    // the chord display.
    BeatDetect = 1;
    auto drums = StartPanel();
    Poll(*drums, LiveStatus(100, 38));
    EXPECT_FALSE(drums->imgDrum->isHidden());
    EXPECT_TRUE(drums->lblNote->isHidden());
    Poll(*drums, LiveStatus(100, 0)); // same level: nothing changes
    EXPECT_FALSE(drums->imgDrum->isHidden());
    // A new level together with note 0 is what takes the drum away; the same note at the old level
    // did not.
    Poll(*drums, LiveStatus(120, 0));
    EXPECT_TRUE(drums->imgDrum->isHidden());
}

// ---- Threshold and instruments -----------------------------------------------------

TEST_F(LiveTest, SetThresholdSendsTheCommandAndKeepsOnlyThresholdsThatFit) {
    auto panel = StartPanel();
    Poll(*panel, LiveStatus(100));
    ASSERT_EQ(InputThreshold, 200);
    // Drops the command sent by the first level, so that the list below counts button clicks
    // alone.
    bridge_.commands.clear();

    // Twice 16385 is 32770, which is too large for a threshold. The click still sends the command,
    // but InputThreshold keeps its 200.
    Poll(*panel, LiveStatus(16385));
    panel->cmdThres->click();
    EXPECT_EQ(bridge_.commands, QStringList{"2"});
    EXPECT_EQ(InputThreshold, 200);

    // 2 * 4000 = 8000 lies just under the quarter mark at 8192, so that mark stays visible. 2 *
    // 4500 = 9000 lies above it and hides it.
    Poll(*panel, LiveStatus(4000));
    panel->cmdThres->click();
    EXPECT_EQ(InputThreshold, 8000);
    EXPECT_EQ(MarkAt(panel->fraLevel->lineThres), panel->fraLevel->Scale().PositionOf(8000));
    EXPECT_FALSE(panel->fraLevel->line50->isHidden());
    Poll(*panel, LiveStatus(4500));
    panel->cmdThres->click();
    EXPECT_EQ(InputThreshold, 9000);
    EXPECT_TRUE(panel->fraLevel->line50->isHidden());
    // Three clicks gave three commands. The polls between them added none, because the first level
    // had already come.
    EXPECT_EQ(bridge_.commands, QStringList({"2", "2", "2"}));
}

TEST_F(LiveTest, InstrumentListFollowsTheProject) {
    // One channel: the list, preselected at the project's program; its first
    // Click comes before the engine runs and is refused.
    auto panel = MakePanel();
    ASSERT_TRUE(panel->Load());
    EXPECT_FALSE(panel->cboPatch->isHidden());
    EXPECT_EQ(panel->lblPatch->text(), QStringLiteral("Current Patch:"));
    EXPECT_EQ(panel->cboPatch->count(), 3);
    EXPECT_EQ(panel->cboPatch->currentText(), QStringLiteral("24 - Nylon Guitar"));
    // A refused command is counted here and does not enter the list of commands, so the two checks
    // together tell "refused" from "not tried".
    EXPECT_EQ(bridge_.refused, 1);
    EXPECT_TRUE(bridge_.commands.isEmpty());
    panel->cboPatch->setCurrentIndex(2);
    // The command carries the program number at the start of the chosen line, 41, and not the row
    // index 2.
    EXPECT_EQ(bridge_.commands, QStringList{"3 41"});
    bridge_.running = false;
    panel.reset();

    // An ensemble of two active parts: no list.
    Filter = 0;
    // Both parts have to be active: with a single active part, as in the next case, the list comes
    // back.
    TempActive[0] = TempActive[15] = 1;
    auto ensemble = StartPanel();
    EXPECT_TRUE(ensemble->cboPatch->isHidden());
    EXPECT_TRUE(ensemble->lblPatch->isHidden());
    bridge_.running = false;
    ensemble.reset();

    // Channel 10: the drums, whole lines; a program without a line selects the first.
    TempActive[15] = 0;
    // Part 0 alone is active now, and the channel picks the file: 10 loads the percussion list in
    // place of the instruments.
    MidiChan = 10;
    MidiPat = 38;
    auto drums = StartPanel();
    EXPECT_FALSE(drums->cboPatch->isHidden());
    EXPECT_EQ(drums->lblPatch->text(), QStringLiteral("Current Percussion:"));
    EXPECT_EQ(drums->cboPatch->currentText(), QStringLiteral("38 - Acoustic Snare"));
    bridge_.commands.clear();
    drums->cboPatch->setCurrentIndex(2);
    EXPECT_EQ(bridge_.commands, QStringList{"3 42"});
    bridge_.running = false;
    drums.reset();

    MidiChan = 1;
    // No line of the list starts with 99, so the selection falls back to row 0 instead of staying
    // empty.
    MidiPat = 99;
    auto other = StartPanel();
    EXPECT_EQ(other->cboPatch->currentIndex(), 0);
}

TEST_F(LiveTest, UnreadableDrumListAbandonsTheLoad) {
    MidiChan = 10;
    // The file is needed for channel 10 alone, which is why the channel is set first. It must be
    // gone before RunPanel, which loads the panel.
    QFile::remove(programFolder_ + "percussion.txt");
    nw::ScriptedModalWindows modal;
    const QString error = RunPanel();
    EXPECT_TRUE(modal.Shown().isEmpty()) << "never shown";
    // The list is read before the engine is started, so a failed load leaves no run, no request
    // files and no status text to undo.
    EXPECT_TRUE(bridge_.begun.isEmpty());
    EXPECT_TRUE(error.contains("percussion.txt")) << error.toStdString();
    EXPECT_TRUE(messages_.Shown().empty()) << "its opener tells the user";
    EXPECT_FALSE(RequestFilesExist());
    EXPECT_TRUE(main_->statusTexts.isEmpty());
}

TEST_F(LiveTest, MixerAndHelpButtons) {
    auto panel = StartPanel();
    int helped = 0;
    // The handler writes to a local variable by reference, so it is taken out again below, before
    // that variable goes out of scope.
    nw::SetHelpHandler([&](int context) { helped = context; });
    panel->cmdMixer->click();
    panel->cmdHelp->click();
    nw::SetHelpHandler({});
    ASSERT_EQ(desktop_->started.size(), 1u);
    EXPECT_EQ(desktop_->started[0].program, Mixer);
    EXPECT_EQ(helped, 159);
    EXPECT_EQ(panel->cmdMixer->toolTip(), QStringLiteral("Adjust Recording Level"));
}

// ---- End of the run ----------------------------------------------------------------

TEST_F(LiveTest, EngineErrorsShowTheirTextThenUnload) {
    // The message is the text for the report's whole part, two spaces and the report to three
    // decimals. A report without a text of its own, such as -4.009, still shows its number, and
    // its help context is 0.
    const struct {
        float report;
        const char* text;
        int help;
    } cases[] = {
        {-3.008f, "Specified Project does not exist.  -3.008", 99},
        {-4.009f, "  -4.009", 0},
        {-11.002f, "Unable to open audio device.  -11.002", 172},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Clears the messages of the row before; otherwise the count of one below would fail from
        // the second row on.
        NextCase();
        QStringList statusWhileShown;
        // The status is copied while the message is open, because "Ready" replaces "Error" as soon
        // as the panel has finished. Afterwards the last text could no longer prove that "Error"
        // was shown.
        messages_.OnShow([&](const nw::Message&) { statusWhileShown = main_->statusTexts; });
        auto panel = StartPanel();
        Poll(*panel, LiveStatus(c.report));
        ASSERT_EQ(messages_.Shown().size(), 1u);
        const nw::Message& shown = messages_.Shown()[0];
        EXPECT_EQ(shown.text, QString::fromLatin1(c.text));
        EXPECT_EQ(shown.title, QStringLiteral("Conversion error"));
        EXPECT_EQ(shown.icon, nw::MsgIcon::Stop);
        EXPECT_EQ(shown.helpContext, c.help);
        // QStringList::value gives an empty string for an index outside the list, so a message
        // shown before any status text fails the check instead of crashing the test.
        EXPECT_EQ(statusWhileShown.value(statusWhileShown.size() - 1), QStringLiteral("Error"));
        EXPECT_TRUE(panel->Finished());
        EXPECT_EQ(main_->statusTexts.last(), QStringLiteral("Ready"));
        EXPECT_FALSE(panel->tmrStatus.isActive());
        EXPECT_FALSE(RequestFilesExist());
    }
}

TEST_F(LiveTest, EndsWithoutAWordAtTheEndOfTheRunOrAReportAboveMinusTwo) {
    // A report need not be a whole number to end the run quietly. The negative values here all lie
    // above -2, while -3.008 in the test before brings up a message.
    for (float report : {100000.0f, -1.0f, -1.5f, -0.5f}) {
        SCOPED_TRACE(report);
        NextCase();
        auto panel = StartPanel();
        Poll(*panel, LiveStatus(report));
        EXPECT_TRUE(panel->Finished());
        EXPECT_TRUE(messages_.Shown().empty());
        EXPECT_EQ(main_->statusTexts.last(), QStringLiteral("Ready"));
        EXPECT_FALSE(RequestFilesExist());
    }
}

TEST_F(LiveTest, CloseSendsTheStopUntilTheEngineAnswers) {
    auto panel = StartPanel();
    Poll(*panel, LiveStatus(300, 60));
    // Drops the threshold command that the first level sent, so that the stop commands stand
    // alone.
    bridge_.commands.clear();

    panel->cmdClose->click();
    // With the button disabled a second click cannot start the close again; repeating the stop is
    // the work of tmrClose.
    EXPECT_FALSE(panel->cmdClose->isEnabled());
    EXPECT_EQ(panel->StatusText(), QStringLiteral("Closing..."));
    EXPECT_TRUE(panel->fraLevel->isHidden());
    EXPECT_TRUE(panel->lblNote->isHidden());
    EXPECT_TRUE(panel->tmrClose.isActive());
    EXPECT_EQ(panel->tmrClose.interval(), 250);
    EXPECT_EQ(bridge_.commands, QStringList{"1"});
    EXPECT_FALSE(panel->Finished());

    // The stop command again at every tick of the close timer.
    panel->tmrClose_Timer();
    panel->tmrClose_Timer();
    EXPECT_EQ(bridge_.commands, QStringList({"1", "1", "1"}));
    // Levels still arrive; the panel stays in Closing.
    Poll(*panel, LiveStatus(500, 62));
    EXPECT_EQ(panel->StatusText(), QStringLiteral("Closing..."));

    // The engine's own report ends the close, not the click: until it comes, the panel stays open
    // and keeps polling.
    Poll(*panel, LiveStatus(-1.0f));
    EXPECT_TRUE(panel->Finished());
    EXPECT_FALSE(panel->tmrClose.isActive());
    EXPECT_FALSE(panel->tmrStatus.isActive());
    EXPECT_EQ(main_->statusTexts, QStringList({"Converting...", "Ready"}));
    EXPECT_FALSE(RequestFilesExist());
    EXPECT_TRUE(messages_.Shown().empty());
}

TEST_F(LiveTest, EscapeAndTheCloseBoxStopTheEngineToo) {
    auto escaped = StartPanel();
    // The window is shown so that the key press and the later hidden checks act on a visible
    // window.
    escaped->show();
    QTest::keyClick(escaped.get(), Qt::Key_Escape);
    EXPECT_EQ(bridge_.commands, QStringList{"1"});
    EXPECT_EQ(escaped->StatusText(), QStringLiteral("Closing..."));
    EXPECT_FALSE(escaped->Finished());
    EXPECT_FALSE(escaped->isHidden()); // open until the engine has stopped
    bridge_.running = false;
    escaped.reset();

    NextCase();
    auto boxed = StartPanel();
    boxed->show();
    // QWidget::close returns false when the close event is refused. The box thus asks for a stop,
    // and the window goes when the engine reports its end.
    EXPECT_FALSE(boxed->close());
    EXPECT_EQ(bridge_.commands, QStringList{"1"});
    EXPECT_EQ(boxed->StatusText(), QStringLiteral("Closing..."));
    Poll(*boxed, LiveStatus(-1.0f));
    EXPECT_TRUE(boxed->Finished());
    EXPECT_TRUE(boxed->isHidden());
}

TEST_F(LiveTest, DeadEngineEndsTheCloseWithAMessage) {
    auto panel = StartPanel();
    Poll(*panel, LiveStatus(300));
    panel->cmdClose->click();
    // The engine is gone without a report of its own: the bridge has no run.
    bridge_.Then(NW_BRIDGE_NOT_RUNNING);
    panel->tmrStatus_Timer();
    ASSERT_EQ(messages_.Shown().size(), 1u);
    // Without a report there is no fraction to print, so the number is a plain -12. The report
    // below, -12.009, gives the same sentence with its decimals.
    EXPECT_EQ(messages_.Shown()[0].text, QStringLiteral("The converter stopped unexpectedly.  -12"));
    EXPECT_TRUE(panel->Finished());
    EXPECT_FALSE(panel->tmrClose.isActive());
    EXPECT_EQ(main_->statusTexts.last(), QStringLiteral("Ready"));

    // The bridge's own report of a killed engine reads the same way.
    NextCase();
    // This time no close was asked for, so the same message must also appear in the middle of an
    // ordinary run.
    auto killed = StartPanel();
    Poll(*killed, LiveStatus(-12.009f));
    ASSERT_EQ(messages_.Shown().size(), 1u);
    EXPECT_EQ(messages_.Shown()[0].text, QStringLiteral("The converter stopped unexpectedly.  -12.009"));
    EXPECT_TRUE(killed->Finished());
}

TEST_F(LiveTest, FailedStartsAreReported) {
    // The bridge is busy: the program must close.
    bridge_.beginResult = NW_BRIDGE_BUSY;
    auto busy = MakePanel();
    EXPECT_FALSE(busy->Load()) << "unloaded while loading";
    EXPECT_TRUE(busy->Finished());
    ASSERT_EQ(messages_.Shown().size(), 1u);
    EXPECT_EQ(
        messages_.Shown()[0].text,
        QStringLiteral("Unable to run converter. Error: 2\nNotewrighter must now close. Please try again."));
    EXPECT_EQ(messages_.Shown()[0].title, QStringLiteral("Converter"));
    EXPECT_EQ(messages_.Shown()[0].helpContext, 98);
    EXPECT_EQ(messages_.Shown()[0].icon, nw::MsgIcon::Stop);
    // A busy bridge unloads the main window, which is how the program closes. The missing library
    // further down leaves this count at 0.
    EXPECT_EQ(main_->unloads, 1);
    EXPECT_FALSE(busy->tmrStatus.isActive());
    EXPECT_FALSE(RequestFilesExist());
    // The panel goes before NextCase renews the folders and the bridge that it works with.
    busy.reset();

    // No bridge library at all: the program stays.
    NextCase();
    bridge_.available = false;
    nw::ScriptedModalWindows modal;
    // The opener gets an empty text although no window appeared: the panel has told the user
    // itself, and a returned error would make a second message. The unreadable drum list takes the
    // other way round.
    EXPECT_EQ(RunPanel(), QString());
    EXPECT_TRUE(modal.Shown().isEmpty());
    EXPECT_TRUE(bridge_.begun.isEmpty());
    ASSERT_EQ(messages_.Shown().size(), 1u);
    EXPECT_EQ(messages_.Shown()[0].text, QStringLiteral("Unable to run converter. Invalid install."));
    EXPECT_EQ(messages_.Shown()[0].helpContext, 98);
    EXPECT_EQ(main_->unloads, 0);
    EXPECT_FALSE(RequestFilesExist());
}

TEST_F(LiveTest, ReleasedWhileRunningStopsTheEngine) {
    auto panel = StartPanel();
    Poll(*panel, LiveStatus(300));
    bridge_.commands.clear();
    // No close was asked for here; releasing the panel has to send the stop and remove the request
    // files by itself.
    panel.reset();
    EXPECT_EQ(bridge_.commands, QStringList{"1"});
    EXPECT_FALSE(RequestFilesExist());
}

TEST_F(LiveTest, TheDrumCaptionShowsWholeAndTheTextNamesTheRecordingMixer) {
    MidiChan = 10;
    auto panel = StartPanel();
    EXPECT_EQ(panel->lblPatch->text(), QStringLiteral("Current Percussion:"));
    // The size hint is the room the whole caption needs, so a label at least that wide does not
    // cut it.
    EXPECT_GE(panel->lblPatch->width(), panel->lblPatch->sizeHint().width()) << "not clipped";
    // QRect::right is the last column inside the label, so "greater than" means that the list
    // starts no earlier than the next pixel.
    EXPECT_GT(panel->cboPatch->x(), panel->lblPatch->geometry().right());
    EXPECT_LE(panel->cboPatch->geometry().right(), panel->lblLive->geometry().right());
    EXPECT_TRUE(panel->lblLive->text().contains(QStringLiteral("sliders in the recording mixer so that")));
    EXPECT_FALSE(panel->lblLive->text().contains(QStringLiteral("Recording Control")));
}
