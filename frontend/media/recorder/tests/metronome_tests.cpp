// The metronome and the counter clock on the fake clock: count-in, clicks
// on an absolute time line, the accent, "Auto", channels, volume, and the
// tempo and beats box rules.
#include "recorder_test_support.h"

#include "core/services.h"
#include "media/recorder/metronome.h"
#include "midiout/midiout.h"
#include "midiout/recording.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace media;
using namespace media::recorder;
using namespace recordertest;
using namespace std::chrono_literals;

namespace {

// Drives RecorderTiming by hand on a fake clock and compares clicks, counter texts and callbacks
// with exact times. The fixture plays the recorder's part: it owns the state that the timing asks
// for, and moves it to Record when the timing says that the take begins. A test sets the boxes and
// the state, starts the metronome or the clock, then lets Run() pass the time. The sink stamps its
// calls with the same clock, so times compare exactly.
class Timing : public ::testing::Test {
  protected:
    // The state is passed as a function because it changes while the timing runs. The first
    // callback must set Record itself, since the timing just reports the moment; the second counts
    // how often the end of playback is signalled.
    Timing()
        : sink(clock), timing(clock, sink, settings, [this] { return state; },
                              {[this] {
                                   state = RecState::Record;
                                   recordingStartedAt = Ms();
                               },
                               [this] { ++playbackEnds; }}) {}

    double Ms() const { return std::chrono::duration<double, std::milli>(clock.now() - start).count(); }
    // Ticks every millisecond for `ms` milliseconds, noting each new counter text.
    void Run(int ms) {
        // The tick comes before the step, so Run(3001) ticks at 0 to 3000 and includes a beat due
        // at 3000, while Run(3000) would miss it.
        for (int i = 0; i < ms; ++i) {
            timing.Tick();
            // A text is noted when it differs from the last one, so a change of colour alone
            // leaves no entry.
            if (timing.Counter() != lastCounter) {
                lastCounter = timing.Counter();
                counters.push_back({lastCounter, timing.CounterRed()});
            }
            clock.advance(1ms);
        }
    }

    // Members are built in this order, and the sink and the timing refer to those above them, so
    // the clock must stay first and the timing below everything that it uses.
    nw::FakeClock clock;
    nw::Clock::time_point start = clock.now();
    TimedMidiSink sink;
    MetronomeSettings settings;
    RecState state = RecState::Idle;
    double recordingStartedAt = -1;
    int playbackEnds = 0;
    RecorderTiming timing;
    QString lastCounter;
    std::vector<std::pair<QString, bool>> counters;
};

struct Click {
    double ms;
    int note;
};

// Takes the second byte of each note-on as the note. Sends() leaves out the program change that
// StartMetronome sends first, so index 0 is the first click.
std::vector<Click> Clicks(const TimedMidiSink& sink) {
    std::vector<Click> clicks;
    for (const MidiCall& call : sink.Sends())
        clicks.push_back({call.ms, call.bytes[1]});
    return clicks;
}

} // namespace

TEST_F(Timing, CountsInOneMeasureThenRecordsOnTheAccentedDownbeat) {
    settings.SetTempoText(QStringLiteral("120"));
    settings.SetBeatsText(QStringLiteral("4"));
    // The slider runs negative, so that up is louder: -100 gives velocity 100.
    settings.SetVolumeSlider(-100);
    timing.SetChannel(1);
    timing.SetMidiDevice(0);
    // The state must be set before StartMetronome: RecordStarted is what makes the first measure a
    // count-in.
    state = RecState::RecordStarted;
    timing.SetCounterRed(true);
    ASSERT_EQ(timing.StartMetronome(), 0);
    Run(3001);

    // The output is opened and set to the click sound before the first click.
    ASSERT_GE(sink.calls.size(), 2u);
    EXPECT_EQ(sink.calls[0].kind, "open");
    EXPECT_EQ(sink.calls[0].bytes, std::vector<int>{0});
    // A program change has one data byte, 115 here; the closing 0 fills up the three-byte message.
    EXPECT_EQ(sink.calls[1].bytes, (std::vector<int>{0xC0, 115, 0}));

    // At 120 a beat lasts 500 ms, so four beats fill 0 to 1999 and the fifth click, at 2000, is
    // the take's first downbeat. Every fourth beat from 0 is accented with note 60.
    const std::vector<std::pair<double, int>> expected = {{0, 60},    {500, 55},  {1000, 55}, {1500, 55},
                                                          {2000, 60}, {2500, 55}, {3000, 55}};
    std::vector<Click> clicks = Clicks(sink);
    ASSERT_EQ(clicks.size(), expected.size());
    for (std::size_t i = 0; i < clicks.size(); ++i) {
        EXPECT_DOUBLE_EQ(clicks[i].ms, expected[i].first) << i;
        EXPECT_EQ(clicks[i].note, expected[i].second) << i;
    }
    for (const MidiCall& call : sink.Sends()) {
        EXPECT_EQ(call.bytes[0], 0x90);
        EXPECT_EQ(call.bytes[2], 100);
    }
    EXPECT_DOUBLE_EQ(recordingStartedAt, 2000);

    // Measure 0 is the count-in, in red. The start of the take turns the counter to 1:1 and takes
    // the red away.
    const std::vector<std::pair<QString, bool>> shown = {{"0:1", true}, {"0:2", true},  {"0:3", true},
                                                         {"0:4", true}, {"1:1", false}, {"1:2", false},
                                                         {"1:3", false}};
    EXPECT_EQ(counters, shown);
    // The count-in is not part of the take.
    EXPECT_DOUBLE_EQ(timing.TakeLength(), 1500);
}

TEST_F(Timing, AutoHasNoCountInAndNoAccent) {
    settings.SetTempoText(QStringLiteral("100"));
    settings.SetBeatsText(QStringLiteral("Auto"));
    state = RecState::RecordStarted;
    ASSERT_EQ(timing.StartMetronome(), 0);
    // 60000 / 100 = 600 ms a beat, so 1300 ms hold the beats at 0, 600 and 1200. Without measures
    // the counter is a plain beat number from 0.
    Run(1300);
    EXPECT_DOUBLE_EQ(recordingStartedAt, 0);
    std::vector<Click> clicks = Clicks(sink);
    ASSERT_EQ(clicks.size(), 3u);
    for (std::size_t i = 0; i < clicks.size(); ++i) {
        EXPECT_DOUBLE_EQ(clicks[i].ms, 600.0 * static_cast<double>(i));
        EXPECT_EQ(clicks[i].note, 55);
    }
    ASSERT_EQ(counters.size(), 3u);
    EXPECT_EQ(counters[0].first, "0");
    EXPECT_EQ(counters[2].first, "2");
}

TEST_F(Timing, BeatsThatReadZeroOrNothingNeverDivide) {
    // All three texts read as 0 beats, and a remainder by 0 would crash where the accent or the
    // measure is worked out. Both states are run because Idle clicks while Play just counts.
    for (const char* beats : {"0", "", "x"}) {
        sink.calls.clear();
        counters.clear();
        lastCounter.clear();
        settings.SetBeatsText(QString::fromLatin1(beats));
        state = RecState::Idle;
        ASSERT_EQ(timing.StartMetronome(), 0);
        Run(1100);
        state = RecState::Play; // the beats box may change while a take plays back
        Run(600);
        timing.StopMetronome();
        for (const Click& click : Clicks(sink))
            EXPECT_EQ(click.note, 55) << beats;
    }
}

// Beats due at 500, 1000 and 1500 are caught up one per tick at 1730. The next is still due at
// 2000; counted from the late tick it would come at 2230. Beat 4 keeps its accent as well, since
// late beats are counted, not dropped.
TEST_F(Timing, LateTicksKeepTheBeatsOnTheirGrid) {
    settings.SetTempoText(QStringLiteral("120"));
    settings.SetBeatsText(QStringLiteral("4"));
    ASSERT_EQ(timing.StartMetronome(), 0);
    timing.Tick();         // 0
    clock.advance(1730ms); // the machine was busy: three beats are due
    for (int i = 0; i < 3; ++i)
        timing.Tick(); // one beat per tick, all late
    timing.Tick();     // nothing more is due
    clock.advance(270ms);
    timing.Tick(); // 2000 exactly: on the grid again
    std::vector<Click> clicks = Clicks(sink);
    ASSERT_EQ(clicks.size(), 5u);
    EXPECT_DOUBLE_EQ(clicks[3].ms, 1730);
    EXPECT_DOUBLE_EQ(clicks[4].ms, 2000);
    EXPECT_EQ(clicks[4].note, 60);
}

TEST_F(Timing, ChannelSetsTheStatusByteAndZeroSendsNothing) {
    struct Case {
        Long channel;
        int programStatus; // -1: nothing sent
    };
    // The status is 0xC0 plus the channel less 1, so channel 10 gives 0xC9, and taking off 0x30
    // gives its note-on, 0x99. Run(600) holds the clicks at 0 and 500, hence two note-ons.
    // Channels outside 1 to 16 mute the metronome.
    for (const Case& c :
         {Case{1, 0xC0}, Case{10, 0xC9}, Case{16, 0xCF}, Case{0, -1}, Case{17, -1}, Case{-1, -1}}) {
        sink.calls.clear();
        timing.SetChannel(c.channel);
        ASSERT_EQ(timing.StartMetronome(), 0);
        Run(600);
        timing.StopMetronome();
        std::vector<int> statuses;
        for (const MidiCall& call : sink.calls)
            if (call.kind == "send") statuses.push_back(call.bytes[0]);
        if (c.programStatus < 0) {
            EXPECT_TRUE(statuses.empty()) << c.channel;
        } else {
            EXPECT_EQ(statuses,
                      (std::vector<int>{c.programStatus, c.programStatus - 0x30, c.programStatus - 0x30}))
                << c.channel;
        }
        // A muted channel still opens the output, so it must be closed as well.
        EXPECT_EQ(sink.calls.back().kind, "close");
    }
}

TEST_F(Timing, VolumeIsReadAtEveryClickAndHeldToSevenBits) {
    // The velocity is the negated slider, held to 0 to 127: -200 gives 127, -40 gives 40 and +30
    // gives 0. A data byte above 127 would be read as a status byte. The runs cover the beats at
    // 0, 500 and 1000, one for each setting.
    settings.SetVolumeSlider(-200);
    ASSERT_EQ(timing.StartMetronome(), 0);
    Run(10);
    settings.SetVolumeSlider(-40);
    Run(500);
    settings.SetVolumeSlider(30);
    Run(500);
    std::vector<MidiCall> sends = sink.Sends();
    ASSERT_EQ(sends.size(), 3u);
    EXPECT_EQ(sends[0].bytes[2], 127);
    EXPECT_EQ(sends[1].bytes[2], 40);
    EXPECT_EQ(sends[2].bytes[2], 0);
}

TEST_F(Timing, FailedOpenLeavesTheMetronomeStopped) {
    sink.openResult = 4;
    EXPECT_EQ(timing.StartMetronome(), 4);
    EXPECT_FALSE(timing.MetronomeRunning());
    Run(1000);
    EXPECT_TRUE(sink.Sends().empty());
    // The start hands back the sink's code unchanged, and this turns it into words. Code 4 has a
    // text of its own, while 3 falls back to the bare number.
    EXPECT_EQ(Global::MidiOpenErrorText(4),
              QStringLiteral("MMSYSTEM: The specified resource is already allocated.  If "
                             "another MIDI program is running, close it and try again."));
    EXPECT_EQ(Global::MidiOpenErrorText(3), QStringLiteral("MMSYSTEM: Error 3"));
}

TEST_F(Timing, PlayCountsMeasuresWithoutTheOutputAndEndsAtTheTakeLength) {
    settings.SetBeatsText(QStringLiteral("3"));
    state = RecState::RecordStarted;
    ASSERT_EQ(timing.StartMetronome(), 0);
    // The three beats of the take make it 3 x 500 = 1500 ms long, although the run ends 1200 ms
    // into it: a beat that has begun counts in full.
    Run(1500 + 1200); // count-in of 1500 ms, then beats at 0, 500 and 1000 ms of the take
    timing.StopMetronome();
    EXPECT_DOUBLE_EQ(timing.TakeLength(), 1500);

    sink.calls.clear();
    counters.clear();
    lastCounter.clear();
    state = RecState::Play;
    ASSERT_EQ(timing.StartMetronome(), 0);
    // The end is signalled within 1400 ms, before the take's 1500 ms are over, so it doesn't wait
    // for the full length to run out.
    Run(1400);
    EXPECT_TRUE(sink.calls.empty());
    ASSERT_EQ(counters.size(), 3u);
    EXPECT_EQ(counters[0].first, "1:1");
    EXPECT_EQ(counters[2].first, "1:3");
    EXPECT_EQ(playbackEnds, 1);
}

TEST_F(Timing, CounterClockShowsWholeSecondsAndStopsPlaybackAtTheLastOne) {
    state = RecState::Record;
    timing.StartClock();
    // Seconds 0 to 3 have begun by 3500 ms, and each counts in full, hence 4000. Played back, the
    // end therefore comes once within 3200 ms, with :03 still showing.
    Run(3500);
    std::vector<QString> texts;
    for (const auto& c : counters)
        texts.push_back(c.first);
    EXPECT_EQ(texts, (std::vector<QString>{":00", ":01", ":02", ":03"}));
    EXPECT_DOUBLE_EQ(timing.TakeLength(), 4000);

    counters.clear();
    lastCounter.clear();
    state = RecState::Play;
    timing.StartClock();
    Run(3200);
    EXPECT_EQ(playbackEnds, 1);
    EXPECT_EQ(counters.back().first, ":03");
    EXPECT_TRUE(sink.calls.empty());

    // Long takes: minutes and hours.
    state = RecState::Record;
    timing.StartClock();
    clock.advance(3725s);
    // 3725 seconds are 1 hour, 2 minutes and 5 seconds. With the tick for second 0 that makes
    // 3726, enough even if a tick moves the counter by one second.
    for (int i = 0; i < 3726; ++i)
        timing.Tick();
    EXPECT_EQ(timing.Counter(), QStringLiteral("1:02:05"));
}

TEST(MetronomeOutput, ClicksReachTheSharedMidiOutput) {
    coretest::TestFolder folder;
    const QString recording = folder.file(QStringLiteral("midi.txt"));
    // Must come before the sink opens its output, so that the calls land in the text file and no
    // real device is touched.
    nw::midiout::use_recording_fake(recording.toStdString());
    {
        nw::FakeClock clock;
        SharedMidiSink sink;
        MetronomeSettings settings;
        settings.SetBeatsText(QStringLiteral("2"));
        settings.SetVolumeSlider(-90);
        // No callbacks are given: in the Idle state there is neither a take to begin nor a
        // playback to end.
        RecorderTiming timing(clock, sink, settings, [] { return RecState::Idle; }, {});
        timing.SetChannel(3);
        timing.SetMidiDevice(1);
        ASSERT_EQ(timing.StartMetronome(), 0);
        timing.Tick();
        clock.advance(500ms);
        timing.Tick();
        timing.StopMetronome();
    }
    nw::midiout::use_recording_fake("");
    std::vector<std::string> lines;
    for (const auto& call : nw::midiout::read_recording(recording.toStdString())) {
        std::string line = call.kind;
        if (call.kind == "open") line += " " + std::to_string(call.device);
        for (std::uint8_t b : call.bytes)
            line += " " + std::to_string(b);
        lines.push_back(line);
    }
    // Channel 3 gives 194 (0xC2) for the program change and 146 (0x92) for the note-ons. Two beats
    // to the measure make the first click the accent. The reset before the close silences notes
    // still sounding, since no note-off is sent.
    EXPECT_EQ(lines, (std::vector<std::string>{"open 1", "short 194 115", "short 146 60 90",
                                               "short 146 55 90", "reset", "close"}));
}

// ---- Boxes ---------------------------------------------------------------------------

TEST(MetronomeBoxes, TempoIsClampedAtOnceAndTheDialStopsAt235) {
    struct Case {
        const char* text;
        const char* shown;
        float tempo;
        int dial;
    };
    // The tempo is held to 5 to 1080, while the dial ends at 235 and shows whole numbers, so 97.5
    // sets it to 98. Text that is no number falls back to 120. The dial's limit leaves the tempo
    // alone: 300 stays 300.
    const Case cases[] = {{"3", "5", 5, 5},
                          {"2000", "1080", 1080, 235},
                          {"300", "300", 300, 235},
                          {"97.5", "97.5", 97.5f, 98},
                          {"abc", "120", 120, 120}};
    for (const Case& c : cases) {
        MetronomeSettings settings;
        settings.HoldTempo();
        settings.SetTempoText(QString::fromLatin1(c.text));
        EXPECT_EQ(settings.TempoText(), QString::fromLatin1(c.shown)) << c.text;
        EXPECT_FLOAT_EQ(settings.Tempo(), c.tempo) << c.text;
        EXPECT_EQ(settings.DialValue(), c.dial) << c.text;
        EXPECT_TRUE(settings.KeepEnabled());
    }
}

TEST(MetronomeBoxes, SpinnerStepsFiveInsideItsLimits) {
    struct Case {
        const char* from;
        bool up;
        const char* to;
    };
    // A step that would leave 5 to 1080 is refused, not shortened: 7 would go to 2 and 1078 to
    // 1083, so both stay. 1075 lands exactly on the limit and is allowed.
    const Case cases[] = {{"7", false, "7"},
                          {"10", false, "5"},
                          {"1078", true, "1078"},
                          {"1075", true, "1080"},
                          {"120", true, "125"}};
    for (const Case& c : cases) {
        MetronomeSettings settings;
        settings.SetTempoText(QString::fromLatin1(c.from));
        c.up ? settings.TempoUp() : settings.TempoDown();
        EXPECT_EQ(settings.TempoText(), QString::fromLatin1(c.to)) << c.from;
    }
}

TEST(MetronomeBoxes, ExactTempoStaysBehindItsRoundedText) {
    MetronomeSettings settings;
    // The beat must follow the exact value: 124.9 gives about 480.38 ms, the rounded 125 would
    // give 480. Over a long take the difference would add up.
    settings.SetExactTempo(124.9f);
    EXPECT_EQ(settings.TempoText(), QStringLiteral("125"));
    EXPECT_FLOAT_EQ(settings.Tempo(), 124.9f);
    EXPECT_DOUBLE_EQ(settings.BeatInterval(), 60000.0 / double(124.9f));
}

TEST(MetronomeBoxes, BeatsBoxRules) {
    struct Case {
        const char* typed;
        const char* left;
    };
    // Typed beats end between 1 and 99 once the box is left, and an empty box becomes Auto. Zero
    // beats can't be typed but are what Auto reads as, as the spinner's 0 shows below.
    for (const Case& c : {Case{"0", "1"}, Case{"150", "99"}, Case{"7", "7"}, Case{"", "Auto"}}) {
        MetronomeSettings settings;
        settings.HoldBeats();
        settings.SetBeatsText(QString::fromLatin1(c.typed));
        settings.LeaveBeats();
        EXPECT_EQ(settings.BeatsText(), QString::fromLatin1(c.left)) << c.typed;
    }
    MetronomeSettings settings;
    settings.SpinBeats(0);
    EXPECT_EQ(settings.BeatsText(), QStringLiteral("Auto"));
    EXPECT_EQ(settings.Beats(), 0);
    settings.SpinBeats(3);
    EXPECT_EQ(settings.Beats(), 3);
}
