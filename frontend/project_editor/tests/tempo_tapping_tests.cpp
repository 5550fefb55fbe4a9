/*
 * Drives tempo tapping from the first tap to the extended recording, with a fake clock that makes
 * every gap exact to the millisecond. A playback runs through Start, Tap and Stop; the gaps
 * between taps collect in `NewTapData` as two-byte values, while the first tap is kept apart as an
 * offset in seconds. Stop settles the tempo and says whether the recording can be used. ExtendTaps
 * then works on that tempo, the data and a time range, so its tests first complete an accepted
 * recording. The beat counter texts and the dialog's check boxes are tested on their own.
 */
#include "project_editor/tempo_tapping.h"

#include "nw_clock.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace project_editor;
using std::chrono::milliseconds;

namespace {

// Decodes intervals stored low byte first: the bytes 0xF4 0x01 give 244 + 256 = 500 ms. The casts
// to unsigned char matter because a plain char may be signed, and 0xF4 would then turn negative.
std::vector<int> Intervals(const QByteArray& data) {
    std::vector<int> out;
    // Testing `i + 1` keeps the loop from reading past the end if the length is odd, and also
    // handles empty data.
    for (qsizetype i = 0; i + 1 < data.size(); i += 2)
        out.push_back(static_cast<unsigned char>(data[i]) | static_cast<unsigned char>(data[i + 1]) << 8);
    return out;
}

class Tapping : public ::testing::Test {
  protected:
    // Playback starts, then one tap after each gap.
    void TapAfter(std::initializer_list<int> gaps) {
        // Start discards the previous tapping, so a test can call this helper several times and
        // each call begins with a count of zero.
        tapper.Start();
        for (int gap : gaps) {
            clock.advance(milliseconds(gap));
            tapper.Tap();
        }
    }

    // Must stay declared before `tapper`: members are constructed in this order, and the tapper is
    // built on the clock and sees its later advances.
    nw::FakeClock clock;
    TempoTapper tapper{clock};
};

} // namespace

TEST_F(Tapping, TapsEveryHalfSecondGive120BeatsPerMinute) {
    // The first gap becomes the offset of 2.0 s and not an interval, so four taps give three
    // intervals. They last 1500 ms, and 3 x 60000 / 1500 = 120.
    TapAfter({2000, 500, 500, 500});
    EXPECT_EQ(tapper.TapCount, 4);
    EXPECT_EQ(Intervals(tapper.NewTapData), (std::vector<int>{500, 500, 500}));
    EXPECT_FLOAT_EQ(tapper.FirstTapOffset, 2.0f);
    EXPECT_EQ(tapper.BeatCountVal, 3);
    EXPECT_EQ(tapper.Stop(), TempoTapper::StopResult::Accepted);
    EXPECT_FLOAT_EQ(tapper.TempTempo, 120.f);
    EXPECT_EQ(TempoTapper::StopMessage(TempoTapper::StopResult::Accepted), std::nullopt);
}

TEST_F(Tapping, TheTempoFollowsFromTheThirdTapAsTheAverageBeforeIt) {
    tapper.Start();
    clock.advance(milliseconds(100));
    EXPECT_EQ(tapper.Tap(), TempoTapper::TapResult::FirstTap);
    clock.advance(milliseconds(600));
    EXPECT_EQ(tapper.Tap(), TempoTapper::TapResult::Counted);
    // The second tap completes the first interval but does not yet report a tempo.
    EXPECT_FALSE(tapper.tempoChanged);
    clock.advance(milliseconds(400));
    tapper.Tap();
    EXPECT_TRUE(tapper.tempoChanged);
    EXPECT_FLOAT_EQ(tapper.TempTempo, 100.f); // one interval of 600 ms before this tap
    EXPECT_EQ(tapper.Stop(), TempoTapper::StopResult::Accepted);
    EXPECT_FLOAT_EQ(tapper.TempTempo, 120.f); // two intervals in 1000 ms
}

TEST_F(Tapping, TapsInTheSameMillisecondNeverDivideByZero) {
    // A tap with no time since the last one is dropped: it adds neither to the count nor to the
    // data, so only the first tap remains.
    TapAfter({300, 0, 0, 0});
    EXPECT_EQ(tapper.TapCount, 1);
    EXPECT_TRUE(tapper.NewTapData.isEmpty());
    EXPECT_EQ(tapper.Stop(), TempoTapper::StopResult::NotEnoughTaps);

    // The dropped tap in the middle leaves its neighbours intact: the next gap is still measured
    // as 500 ms, which gives two intervals and 120 beats per minute.
    TapAfter({300, 500, 0, 500});
    EXPECT_EQ(Intervals(tapper.NewTapData), (std::vector<int>{500, 500}));
    EXPECT_EQ(tapper.Stop(), TempoTapper::StopResult::Accepted);
    EXPECT_FLOAT_EQ(tapper.TempTempo, 120.f);
}

TEST_F(Tapping, AGapOf65535IsKeptAndALongerOneEndsTheTapping) {
    // 65535 is the largest gap that fits in the two bytes of an interval; one millisecond more
    // would no longer fit.
    TapAfter({10, 65535});
    EXPECT_EQ(tapper.NewTapData, QByteArray("\xff\xff", 2));
    EXPECT_EQ(tapper.TapCount, 2);

    TapAfter({10, 500});
    clock.advance(milliseconds(65536));
    EXPECT_EQ(tapper.Tap(), TempoTapper::TapResult::WaitedTooLong);
    // A count of -1 marks the tapping as ended by a long wait, and Stop reports the same reason
    // afterwards.
    EXPECT_EQ(tapper.TapCount, -1);
    EXPECT_EQ(tapper.Stop(), TempoTapper::StopResult::WaitedTooLong);

    // A 70-second gap right after playback began is the first tap, not a gap.
    TapAfter({70000, 500});
    EXPECT_EQ(tapper.TapCount, 2);
    TapAfter({500, 70000});
    EXPECT_EQ(tapper.Stop(), TempoTapper::StopResult::WaitedTooLong);
}

TEST_F(Tapping, StopReportsEveryWayTappingCanFail) {
    const struct {
        std::initializer_list<int> gaps;
        bool cancel;
        TempoTapper::StopResult result;
        // Null where no message is expected, as when playback ends without a single tap.
        const char* text;
        Long help;
    } cases[] = {
        {{}, false, TempoTapper::StopResult::NoTaps, nullptr, 0},
        {{100},
         false,
         TempoTapper::StopResult::NotEnoughTaps,
         "Not enough taps.  New tempo recording will be discarded.",
         115},
        {{100, 70000},
         false,
         TempoTapper::StopResult::WaitedTooLong,
         "You waited too long between taps.  New tempo recording will be discarded.",
         114},
        {{100, 500, 500},
         true,
         TempoTapper::StopResult::Cancelled,
         "Tempo recording canceled and will be discarded.",
         0},
    };
    for (const auto& c : cases) {
        TapAfter(c.gaps);
        // Cancel comes before Stop and outweighs the taps: this row has three good ones, which
        // would otherwise be accepted.
        if (c.cancel) tapper.Cancel();
        const auto result = tapper.Stop();
        EXPECT_EQ(result, c.result);
        const auto message = TempoTapper::StopMessage(result);
        if (!c.text) {
            EXPECT_EQ(message, std::nullopt);
            continue;
        }
        // ASSERT rather than EXPECT, because the lines below dereference the message.
        ASSERT_TRUE(message);
        EXPECT_EQ(message->text, QString::fromLatin1(c.text));
        EXPECT_EQ(message->title, QStringLiteral("Project"));
        EXPECT_EQ(message->helpContext, c.help);
        EXPECT_EQ(message->icon,
                  c.cancel ? Global::MessageIcon::Information : Global::MessageIcon::Exclamation);
    }
}

TEST_F(Tapping, OnlyTheFirstStopOfAPlaybackEndsTheTapping) {
    // Before any Start, both Stop and Tap answer NotPlaying.
    EXPECT_EQ(tapper.Stop(), TempoTapper::StopResult::NotPlaying);
    clock.advance(milliseconds(100));
    EXPECT_EQ(tapper.Tap(), TempoTapper::TapResult::NotPlaying);
    TapAfter({100, 500, 500});
    EXPECT_TRUE(tapper.Playing());
    EXPECT_EQ(tapper.Stop(), TempoTapper::StopResult::Accepted);
    EXPECT_FALSE(tapper.Playing());
    // The end of playback after Stop: no second Tap Extender.
    EXPECT_EQ(tapper.Stop(), TempoTapper::StopResult::NotPlaying);
    EXPECT_EQ(tapper.Tap(), TempoTapper::TapResult::NotPlaying);
    // The late tap was refused without touching the finished recording, which still counts three.
    EXPECT_EQ(tapper.TapCount, 3);
}

// Bar and beat both count from 1: 7 beats in a meter of 3 are 7 / 3 + 1 = 3 and 7 % 3 + 1 = 2,
// shown as "3:2". With a meter of 0, or without notation, the plain number of beats is shown.
TEST(BeatCounter, ShowsBarAndBeatForNotationWithAMeter) {
    const struct {
        Long beats;
        bool notate;
        Long meter;
        const char* text;
    } cases[] = {
        {4, true, 4, "2:1"}, {0, true, 4, "1:1"}, {7, true, 3, "3:2"}, {5, true, 0, "5"}, {5, false, 4, "5"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BeatCounterText(c.beats, c.notate, c.meter), QString::fromLatin1(c.text));
    EXPECT_EQ(FirstTapCounterText(true), QStringLiteral("1:1"));
    EXPECT_EQ(FirstTapCounterText(false), QStringLiteral("0"));

    // Without recorded data the text is empty, not "1:1" as for a count of zero beats.
    EXPECT_EQ(CheckTempoStatus(QByteArray(), true, 4).counterText, QString());
    EXPECT_EQ(CheckTempoStatus(QByteArray(), true, 4).BeatCountVal, 0);
    // Ten bytes are five intervals of two bytes, hence five beats: bar 2, beat 2 in a meter of 4.
    const TempoStatus status = CheckTempoStatus(QByteArray(10, '\x01'), true, 4);
    EXPECT_EQ(status.BeatCountVal, 5);
    EXPECT_EQ(status.counterText, QStringLiteral("2:2"));
}

namespace {

// Tapping at 120 beats per minute whose first tap fell `firstTapMs` into playback.
struct Tapped {
    explicit Tapped(int firstTapMs, int taps = 4) {
        tapper.Start();
        clock.advance(milliseconds(firstTapMs));
        tapper.Tap();
        for (int i = 1; i < taps; ++i) {
            clock.advance(milliseconds(500));
            tapper.Tap();
        }
        // Stop has to come before the data is used, since it sets the final tempo of 120 that
        // ExtendTaps relies on.
        EXPECT_EQ(tapper.Stop(), TempoTapper::StopResult::Accepted);
        data = tapper.NewTapData;
        range = TimeRange::Opening(0, 60, 0);
        // The range starts at the first tap, in seconds, and ExtendTaps moves this point back from
        // there.
        range.ExactStartPoint = tapper.FirstTapOffset;
    }
    nw::FakeClock clock;
    TempoTapper tapper{clock};
    QByteArray data;
    TimeRange range;
};

} // namespace

TEST(ExtendTaps, ToTheBeginningByWholeMeasures) {
    Tapped t(2500);
    // From 0 to 2.5 s there is room for 5 beats of 0.5 s, which are rounded up to two measures of
    // 4. The 8 beats put the start at 2.5 - 4.0 = -1.5 s.
    t.tapper.ExtendTaps(true, false, 60.f, 4, t.data, t.range);
    // After ExtendTaps, `TapCount` holds the number of beats added, no longer the number of taps.
    EXPECT_EQ(t.tapper.TapCount, 8);
    EXPECT_FLOAT_EQ(t.range.ExactStartPoint, -1.5f);
    EXPECT_EQ(Intervals(t.data), (std::vector<int>{500, 500, 500, 500, 500, 500, 500, 500, 500, 500, 500}));
    EXPECT_EQ(t.tapper.BeatCountVal, 3 + 8);
    // The shown start stops at zero although the exact one is negative.
    EXPECT_EQ(t.range.startText, QStringLiteral("00:00:00"));
    EXPECT_EQ(t.range.selStart, 0);
    // The end is the last tap: 2.5 s + 3 x 0.5 s.
    EXPECT_FLOAT_EQ(t.range.ExactEndPoint, 4.0f);
    EXPECT_EQ(t.range.endText, QStringLiteral("00:00:04"));
    EXPECT_EQ(t.range.selLength, 4);
    // A start below 0 survives Apply.
    EXPECT_EQ(t.range.StartPointForApply(), -1.5f);
}

TEST(ExtendTaps, ToTheBeginningByBeatsWithoutAMeter) {
    Tapped t(2500);
    // A meter of 0 leaves no measures to fill, so exactly 5 beats are added and the start lands on
    // 0.
    t.tapper.ExtendTaps(true, false, 60.f, 0, t.data, t.range);
    EXPECT_EQ(t.tapper.TapCount, 5);
    EXPECT_FLOAT_EQ(t.range.ExactStartPoint, 0.f);
    EXPECT_EQ(Intervals(t.data).size(), 3u + 5u);
}

TEST(ExtendTaps, ToTheEndOrOnlyTheTappedStretch) {
    Tapped t(2300);
    // Extending to the end moves only the range and adds no intervals. Shown times drop the
    // fraction, so 2.3 and 30.7 become 2 and 30, and the length is 28.
    t.tapper.ExtendTaps(false, true, 30.7f, 4, t.data, t.range);
    EXPECT_EQ(Intervals(t.data).size(), 3u);
    EXPECT_EQ(t.range.startText, QStringLiteral("00:00:02"));
    EXPECT_EQ(t.range.selStart, 2);
    EXPECT_FLOAT_EQ(t.range.ExactEndPoint, 30.7f);
    EXPECT_EQ(t.range.endText, QStringLiteral("00:00:30"));
    EXPECT_EQ(t.range.selLength, 28);
    // The exact start of the first tap survives Apply while its second is shown.
    EXPECT_FLOAT_EQ(*t.range.StartPointForApply(), 2.3f);
}

TEST(ExtendTaps, IntervalsOfAnUnevenBeatAddUpWithoutDrift) {
    Tapped t(1000, 3);
    // Replaces the 120 left by Stop, because beats of 500 ms would have no fraction to round.
    t.tapper.TempTempo = 140; // a beat of 428.571... ms
    t.tapper.ExtendTaps(true, false, 60.f, 0, t.data, t.range);
    const std::vector<int> all = Intervals(t.data);
    // Guards the iterator range below, which takes the added intervals from the front of the data,
    // ahead of the tapped ones.
    ASSERT_GE(all.size(), static_cast<std::size_t>(t.tapper.TapCount));
    const std::vector<int> added(all.begin(), all.begin() + t.tapper.TapCount);
    int sum = 0;
    for (int ms : added) {
        EXPECT_TRUE(ms == 428 || ms == 429) << ms;
        sum += ms;
    }
    // Rounding each beat alike would drift: three beats last 1285.7 ms, but 3 x 429 is 1287 and 3
    // x 428 is 1284, both outside the tolerance of 1 ms.
    EXPECT_NEAR(sum, t.tapper.TapCount * 60000.0 / 140, 1.0);
}

TEST(ExtendTaps, WithoutAUsableTempoOnlyTheRangeIsSet) {
    // Zero and negative tempos give no usable beat length. NaN needs its own case because every
    // ordered comparison with it is false, so a plain `tempo <= 0` would let it through.
    for (Single tempo : {0.f, -5.f, std::nanf("")}) {
        Tapped t(2500);
        t.tapper.TempTempo = tempo;
        t.tapper.ExtendTaps(true, false, 60.f, 4, t.data, t.range);
        // No beats are added although the extension to the beginning was requested, and the range
        // keeps the first tap at 2.5 s, shown as second 2.
        EXPECT_EQ(Intervals(t.data).size(), 3u);
        EXPECT_EQ(t.range.startText, QStringLiteral("00:00:02"));
    }
}

// Bar and box share one state: a click on the bar flips `chkStart`, and the colour follows it.
// ExtendStart and ExtendEnd return -1 for a checked box and 0 for an unchecked one, so callers
// must not compare with 1.
TEST(TapExtender, StartsUncheckedAndBarsToggleTheirBoxes) {
    TapExtender dialog;
    EXPECT_EQ(dialog.StartBar(), TapExtender::BarColour::Inactive);
    EXPECT_EQ(dialog.ExtendStart(), 0);
    dialog.ClickStartBar();
    EXPECT_TRUE(dialog.chkStart);
    EXPECT_EQ(dialog.StartBar(), TapExtender::BarColour::Active);
    EXPECT_EQ(dialog.ExtendStart(), -1);
    dialog.ClickStartBar();
    EXPECT_FALSE(dialog.chkStart);
    dialog.SetEnd(true);
    EXPECT_EQ(dialog.EndBar(), TapExtender::BarColour::Active);
    EXPECT_EQ(dialog.ExtendEnd(), -1);
    // Checking the end leaves the start unchecked; the two boxes are independent.
    EXPECT_EQ(dialog.ExtendStart(), 0);
}
