// The note tracker on injected spectrum cells: when notes start and end,
// polyphony, postponed note-offs, controllers, bends, chord and tempo marks,
// and the notes left sounding at the end of a pass.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <ostream>
#include <vector>

#include "chord_namer.h"
#include "config.h"
#include "driver.h"
#include "filter_bank.h"
#include "midi_writer.h"
#include "note_picker.h"
#include "note_tracker.h"
#include "status_file.h"

namespace nw::engine {
namespace {

struct Event {
    int step; // grid steps from the first block
    int status;
    int data1;
    int data2;
    int channel;
    bool operator==(const Event&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Event& e) {
    return out << "{step " << e.step << ", " << e.status << ", " << e.data1 << ", " << e.data2 << ", ch "
               << e.channel << "}";
}

std::vector<Event> events;
int clock_steps = 0;

// Records what the tracker sends, with the step it lands on, and clears the
// counter as the event sink does.
void capture(std::int32_t& counter, int status, std::int32_t data1, std::int32_t data2, int channel) {
    clock_steps += counter;
    events.push_back({clock_steps, status, data1, data2, channel});
    counter = 0;
}

constexpr int kOn = 144;
constexpr int kOff = 128;
constexpr int kControl = 176;
constexpr int kBend = 224;

// One block: amplitude by key, for track ordinal 0 unless given.
using Block = std::map<int, int>;

class NoteTrackerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        cfg = Config{};
        cfg.low_key = 60;
        cfg.note_top = 67;
        cfg.high_key = 100;
        cfg.PitchMode = 30;
        cfg.Filter = -1;
        cfg.OutputThreshold = 5;
        cfg.note_threshold = 10;
        cfg.min_frames = 2;
        cfg.substeps = 1;
        cfg.side_count = 1;
        cfg.active_count = 1;
        cfg.active_list[0] = 0;
        cfg.Poly[0] = 30;
        cfg.Channel[0] = 0;
        cfg.Controller = 0;
        cfg.Brightness = 0;
        cfg.PitchBend = 0;
        cfg.TempoTrack = 0;
        set_hold(3);
        clear_spectrum_table();
        clear_note_tracker();
        engine_status = Status{};
        std::strcpy(chord_name, "N/C");
        note_event_sink = capture;
        events.clear();
        clock_steps = 0;
        block_index = 0;
        block_taps.assign(1, 0);
        // The block-by-block logic, with events sent as they are made.
        date_note_onsets = false;
    }

    void TearDown() override {
        date_note_onsets = true;
        note_event_sink = emit_midi_event;
        block_taps.clear();
        cfg = Config{};
    }

    static void set_hold(int hold) {
        for (int key = 0; key < kKeySlots; ++key)
            band_records[key].hold_frames = hold;
    }

    static void start() { track_notes(1); }

    // Feeds the blocks through block 0 of the buffer, one tracker call each.
    static void run(const std::vector<Block>& blocks, int ordinal = 0) {
        for (const Block& block : blocks) {
            for (int key = cfg.low_key; key <= cfg.note_top; ++key)
                spectrum_cell(ordinal, key, 0, 0) = SpectrumCell{};
            for (const auto& [key, amplitude] : block)
                spectrum_cell(ordinal, key, 0, 0).amplitude = amplitude;
            block_index = 0;
            track_notes(0);
        }
    }

    static std::vector<Block> repeat(const Block& block, int times) {
        return std::vector<Block>(times, block);
    }

    static std::vector<Block> join(std::vector<Block> a, const std::vector<Block>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }

    static std::vector<Event> of_status(int status) {
        std::vector<Event> found;
        for (const Event& e : events)
            if (e.status == status) found.push_back(e);
        return found;
    }
};

TEST_F(NoteTrackerTest, NoteStartsAfterItsHoldFramesAndEndsAfterTheMinimumLength) {
    start();
    run(join(repeat({{60, 20}}, 4), repeat({}, 3)));
    // The first block passes no output time (min_frames - 1 = 1 block); the
    // note is on after 3 blocks, ends 2 blocks after it fell silent.
    EXPECT_EQ(events, (std::vector<Event>{{1, kOn, 60, 20, 0}, {4, kOff, 60, 20, 0}}));
    EXPECT_EQ(engine_status.lowest_note, 60);
    EXPECT_EQ(engine_status.highest_note, 60);
    EXPECT_EQ(engine_status.current_note, 0); // after its note-off
}

TEST_F(NoteTrackerTest, DatedNoteOnComesOutWhereItsRiseReachedItsLevel) {
    // The window of key 60 fills in 3 blocks; the note is confirmed after 6.
    date_note_onsets = true;
    cfg.hop_samples = 100;
    band_records[60].window_length[1] = 300;
    band_records[64].window_length[1] = 300;
    set_hold(6);
    start();
    // Key 60 rises over blocks 0 to 2 and is confirmed at block 5 (step 4);
    // key 64 starts at its full level at block 4.
    run(join({{{60, 10}}, {{60, 20}}, {{60, 40}}, {{60, 40}}, {{60, 39}, {64, 30}}, {{60, 38}, {64, 30}}},
             join(repeat({{64, 30}}, 6), repeat({}, 4))));
    release_sounding_notes();
    // Block b is heard at the step of block b + 1 (the first block passes no
    // time): key 60 at the step of block 3, key 64 at that of block 5.
    const std::vector<Event> ons = of_status(kOn);
    ASSERT_EQ(ons.size(), 2u);
    EXPECT_EQ(ons[0], (Event{2, kOn, 60, 40, 0}));
    EXPECT_EQ(ons[1], (Event{4, kOn, 64, 30, 0}));
    // Everything comes out in time order, each key's note-off after its note-on.
    for (std::size_t i = 1; i < events.size(); ++i)
        EXPECT_LE(events[i - 1].step, events[i].step) << i;
    EXPECT_EQ(of_status(kOff).size(), 2u);
    date_note_onsets = false;
    start();
    events.clear();
    clock_steps = 0;
    run(join({{{60, 10}}, {{60, 20}}, {{60, 40}}, {{60, 40}}, {{60, 39}}, {{60, 38}}}, repeat({}, 4)));
    ASSERT_FALSE(of_status(kOn).empty());
    EXPECT_EQ(of_status(kOn)[0].step, 4); // undated: the step of its confirmation
}

TEST_F(NoteTrackerTest, StrengthBelowTwiceTheThresholdNeverSounds) {
    start();
    run(repeat({{60, 9}}, 30));
    EXPECT_TRUE(events.empty());
    run(repeat({{61, 10}}, 5));
    EXPECT_EQ(of_status(kOn).size(), 1u);
}

TEST_F(NoteTrackerTest, ShortDropoutBeforeTheNoteSoundsIsBridged) {
    set_hold(4);
    start();
    // One silent block after two loud ones: the amplitude is held and the
    // count goes on, so the note starts on time.
    run({{{60, 20}}, {{60, 20}}, {}, {{60, 20}}, {{60, 20}}});
    ASSERT_EQ(of_status(kOn).size(), 1u);
    EXPECT_EQ(of_status(kOn)[0].step, 2);
}

// In the live analysis of one pitched instrument a dropout ends a rise: the
// faint peak a note's end leaves on a key and the brief one the next note's
// attack brings there, a few blocks apart, were bridged into one note.
// Ensembles, file conversions and drums bridge as before.
TEST_F(NoteTrackerTest, LiveDropoutEndsTheRiseOfOneInstrumentsNote) {
    const std::vector<Block> two_peaks = join({{{60, 4}}}, join(repeat({}, 4), {{{60, 12}}, {}, {}}));
    const std::vector<Block> steady_with_a_gap =
        join({{{60, 20}}, {{60, 20}}, {}}, join(repeat({{60, 20}}, 8), repeat({}, 3)));
    const struct {
        int live, filter, pitch_mode;
        const std::vector<Block>& blocks;
        std::vector<int> steps_on; // the steps of its note-ons (block b is step b - 1)
    } cases[] = {
        {0, -1, 3, two_peaks, {4}},         // bridged: 1 + 4 + 1 blocks of hold 6
        {1, -1, 3, two_peaks, {}},          // two peaks of a block each
        {1, -1, 1, two_peaks, {}},          // also one note at a time
        {1, 0, 3, two_peaks, {4}},          // an ensemble bridges
        {0, -1, 3, steady_with_a_gap, {4}}, // on after 6 blocks, the gap among them
        {1, -1, 3, steady_with_a_gap, {7}}, // on 6 blocks after the gap
    };
    for (const auto& c : cases) {
        cfg.live_mode = c.live;
        cfg.Filter = c.filter;
        cfg.PitchMode = c.pitch_mode;
        set_hold(6);
        clear_note_tracker();
        events.clear();
        clock_steps = 0;
        start();
        run(c.blocks);
        std::vector<int> steps;
        for (const Event& e : of_status(kOn))
            steps.push_back(static_cast<int>(e.step));
        EXPECT_EQ(steps, c.steps_on) << "live " << c.live << ", Filter " << c.filter << ", PitchMode "
                                     << c.pitch_mode << ", " << c.blocks.size() << " blocks";
    }
}

TEST_F(NoteTrackerTest, PolyphonyKeepsTheStrongestNewNotes) {
    cfg.Poly[0] = 2;
    start();
    run(repeat({{60, 50}, {62, 40}, {64, 30}}, 3));
    EXPECT_EQ(of_status(kOn), (std::vector<Event>{{1, kOn, 60, 50, 0}, {1, kOn, 62, 40, 0}}));
}

TEST_F(NoteTrackerTest, EqualCandidatesGoToTheHigherKey) {
    cfg.Poly[0] = 1;
    start();
    run(repeat({{60, 40}, {62, 40}}, 3));
    EXPECT_EQ(of_status(kOn), (std::vector<Event>{{1, kOn, 62, 40, 0}}));
}

TEST_F(NoteTrackerTest, StrongerNewNoteCutsTheSoundingOneOfAMonophonicTrack) {
    cfg.Poly[0] = 1;
    start();
    run(repeat({{60, 20}}, 4));
    run(repeat({{60, 20}, {64, 60}}, 3));
    const std::vector<Event> expected = {{1, kOn, 60, 20, 0}, {5, kOff, 60, 20, 0}, {5, kOn, 64, 60, 0}};
    EXPECT_EQ(events, expected);
}

TEST_F(NoteTrackerTest, NoteOffInTheStepOfItsNoteOnWaitsOneStep) {
    cfg.substeps = 2;
    cfg.min_frames = 1;
    set_hold(1);
    start();
    run({{{60, 50}}, {}});
    EXPECT_EQ(events, (std::vector<Event>{{0, kOn, 60, 50, 0}, {1, kOff, 60, 50, 0}}));
}

TEST_F(NoteTrackerTest, MonophonicTrackFollowsItsLevelWithTheDynamicsController) {
    cfg.Poly[0] = 1;
    cfg.Controller = 11;
    start();
    run({{{60, 40}}, {{60, 40}}, {{60, 40}}, {{60, 20}}, {{60, 20}}, {{60, 30}}, {{60, 80}}});
    const std::vector<Event> expected = {
        {1, kOn, 60, 40, 0},      {1, kControl, 11, 127, 0}, {2, kControl, 11, 63, 0},
        {4, kControl, 11, 95, 0}, {5, kControl, 11, 127, 0},
    };
    EXPECT_EQ(events, expected);
}

TEST_F(NoteTrackerTest, DynamicsControllerAtMostOncePerStepAndNeverOnPolyphonicTracks) {
    cfg.Poly[0] = 1;
    cfg.Controller = 11;
    cfg.substeps = 2;
    start();
    run({{{60, 40}}, {{60, 40}}, {{60, 40}}, {{60, 40}}, {{60, 20}}, {{60, 30}}});
    std::vector<int> values;
    for (const Event& e : of_status(kControl))
        values.push_back(e.data2);
    EXPECT_EQ(values, (std::vector<int>{127, 63})); // 95 fell in the step of 63

    cfg.Poly[0] = 2;
    events.clear();
    clear_note_tracker();
    start();
    run(repeat({{62, 40}}, 6));
    EXPECT_TRUE(of_status(kControl).empty());
}

TEST_F(NoteTrackerTest, PitchBendAndBrightnessOnMonophonicTracksWhenTheyChange) {
    cfg.Poly[0] = 1;
    cfg.PitchBend = 1;
    cfg.Brightness = 74;
    start();
    const auto block = [](int fine, int brightness) {
        for (int key = 60; key <= 67; ++key)
            spectrum_cell(0, key, 0, 0) = SpectrumCell{};
        spectrum_cell(0, 60, 0, 0) = SpectrumCell{30, fine, brightness};
        block_index = 0;
        track_notes(0);
    };
    block(0, 100);
    block(0, 100);
    block(0, 100); // note-on: the first bend is always sent, then brightness
    block(0, 100);
    block(3, 90);
    block(3, 90);
    const std::vector<Event> expected = {
        {1, kOn, 60, 30, 0},      {1, kControl, 74, 100, 0}, {1, kBend, 0, 64, 0},
        {3, kControl, 74, 90, 0}, {3, kBend, 0, 67, 0},
    };
    EXPECT_EQ(events, expected);

    cfg.Poly[0] = 4;
    events.clear();
    clear_note_tracker();
    start();
    for (int i = 0; i < 5; ++i)
        block(i, 100);
    EXPECT_TRUE(of_status(kBend).empty());
}

TEST_F(NoteTrackerTest, ReattackOfOneInstrumentSendsNoteOffAndNoteOnTogether) {
    start();
    run(join(repeat({{60, 20}}, 3), {{{60, 5}}, {{60, 1280}}, {{60, 1280}}, {{60, 1280}}}));
    const std::vector<Event> expected = {{1, kOn, 60, 20, 0}, {5, kOff, 60, 5, 0}, {5, kOn, 60, 1280, 0}};
    EXPECT_EQ(events, expected);

    cfg.Filter = 0; // named instruments: no re-attacks
    events.clear();
    clock_steps = 0;
    clear_note_tracker();
    start();
    run(join(repeat({{60, 20}}, 3), {{{60, 5}}, {{60, 1280}}, {{60, 1280}}, {{60, 1280}}}));
    EXPECT_EQ(of_status(kOn).size(), 1u);
    EXPECT_TRUE(of_status(kOff).empty());
}

TEST_F(NoteTrackerTest, CropSilenceStartsTheOutputWithTheFirstNote) {
    cfg.CropSilence = 1;
    start();
    run(join(repeat({}, 10), repeat({{60, 20}}, 3)));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], (Event{0, kOn, 60, 20, 0}));

    cfg.CropSilence = 0;
    events.clear();
    clock_steps = 0;
    clear_note_tracker();
    start();
    run(join(repeat({}, 10), repeat({{60, 20}}, 3)));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].step, 11);
}

TEST_F(NoteTrackerTest, ChordNameGoesOutOnceAtTheMinimumLengthBlock) {
    std::strcpy(chord_name, "Am");
    start();
    block_taps.assign(4, 0);
    for (int block = 0; block < 4; ++block) {
        block_index = block;
        track_notes(0);
    }
    ASSERT_EQ(of_status(255).size(), 1u);
    for (int block = 0; block < 4; ++block) {
        block_index = block;
        track_notes(0);
    }
    EXPECT_EQ(of_status(255).size(), 1u); // the same name is not repeated

    for (const auto& [pitch_mode, auto_timing] : {std::pair{0, 0}, std::pair{30, 1}}) {
        cfg.PitchMode = pitch_mode;
        cfg.AutoTiming = auto_timing;
        events.clear();
        std::strcpy(chord_name, "G");
        start();
        for (int block = 0; block < 4; ++block) {
            block_index = block;
            track_notes(0);
        }
        EXPECT_TRUE(of_status(255).empty()) << pitch_mode << " " << auto_timing;
    }
}

TEST_F(NoteTrackerTest, TappedTempoGoesOutWhenItChanges) {
    cfg.TempoTrack = 1;
    start();
    block_taps = {500, 500, 0, 450};
    for (int round = 0; round < 2; ++round)
        for (int block = 0; block < 4; ++block) {
            block_index = block;
            track_notes(0);
        }
    std::vector<int> taps;
    for (const Event& e : of_status(81))
        taps.push_back(e.data1);
    // The first block's tap falls while blocks are still swallowed.
    EXPECT_EQ(taps, (std::vector<int>{500, 450, 500, 450}));
}

TEST_F(NoteTrackerTest, SplitSidesAreTrackedApartAndOnlySideZeroSetsTheCurrentNote) {
    cfg.side_count = 2;
    start();
    for (int i = 0; i < 3; ++i) {
        spectrum_cell(0, 64, 0, 1).amplitude = 30;
        block_index = 0;
        track_notes(0);
    }
    EXPECT_EQ(events, (std::vector<Event>{{1, kOn, 64, 30, 0}}));
    EXPECT_EQ(engine_status.current_note, 0);
    EXPECT_EQ(engine_status.highest_note, 64);
    run(repeat({{62, 30}}, 3));
    EXPECT_EQ(engine_status.current_note, 62);
}

TEST_F(NoteTrackerTest, MutedOrdinalsAndChannelsFollowTheActiveList) {
    cfg.active_count = 2;
    cfg.active_list[1] = 5;
    cfg.Channel[5] = 3;
    cfg.Poly[5] = 4;
    start();
    run(repeat({{61, 25}}, 3), 1);
    EXPECT_EQ(events, (std::vector<Event>{{1, kOn, 61, 25, 3}}));
}

TEST_F(NoteTrackerTest, EveryNoteLeftSoundingEndsOnceAtTheEndOfThePass) {
    cfg.substeps = 4;
    start();
    run(repeat({{60, 20}, {65, 30}}, 4));
    ASSERT_EQ(of_status(kOn).size(), 2u);
    release_sounding_notes();
    std::vector<int> ended;
    for (const Event& e : of_status(kOff))
        ended.push_back(e.data1);
    EXPECT_EQ(ended, (std::vector<int>{60, 65}));
    release_sounding_notes();
    EXPECT_EQ(of_status(kOff).size(), 2u);
}

TEST_F(NoteTrackerTest, PostponedNoteOffIsSentAtTheEndOfThePass) {
    cfg.substeps = 8;
    cfg.min_frames = 1;
    set_hold(1);
    start();
    run({{{60, 50}}, {}}); // the note-off waits for the end of an 8-block step
    ASSERT_EQ(of_status(kOff).size(), 0u);
    release_sounding_notes();
    EXPECT_EQ(of_status(kOff), (std::vector<Event>{{0, kOff, 60, 50, 0}}));
}

TEST_F(NoteTrackerTest, ResetKeepsNothingSoundingButStartsCountsAtTheHoldFrames) {
    start();
    run(repeat({{60, 20}}, 4));
    start();
    const NoteRecord& r = note_records[0][60][0];
    EXPECT_EQ(r.on, 0);
    EXPECT_EQ(r.velocity, 0);
    EXPECT_EQ(r.count, 3);
    EXPECT_EQ(r.strength, 20); // kept
    EXPECT_EQ(last_bend_sent[0][60][0], 127);
    EXPECT_EQ(pending_steps, -1);
    EXPECT_EQ(substep_count, 1);
    EXPECT_EQ(nothing_yet, 1);
}

} // namespace
} // namespace nw::engine
