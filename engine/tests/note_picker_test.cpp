// Note picking on injected peak arrays: the polyphonic picker's harmonic
// removal, the monophonic picker's choice, brightness and hysteresis, the
// single drum key, and the cells each of them writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "config.h"
#include "driver.h"
#include "filter_bank.h"
#include "instrument_templates.h"
#include "note_picker.h"
#include "single_key.h"

namespace nw::engine {
namespace {

class NotePickerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        cfg = Config{};
        cfg.ReferencePitch = 440.0;
        cfg.low_key = 28;
        cfg.window_key = 28;
        cfg.note_top = 85;
        cfg.high_key = 127;
        cfg.PitchMode = 30;
        cfg.Filter = -1;
        cfg.velocity_gain = 1.0;
        cfg.Brightness = 0;
        cfg.active_count = 1;
        cfg.active_list[0] = 0;
        cfg.PartKeyMin[0] = 28;
        cfg.PartKeyMax[0] = 85;
        cfg.key_mask.assign(86, 0);
        for (int k = 28; k <= 85; ++k)
            cfg.key_mask[k] = 1;
        build_harmonic_table();
        peak_array.assign(129, 0.0f);
        fine_pitch_array.assign(129, 0.0f);
        amplitude_array.assign(128, 0);
        clear_spectrum_table();
        reset_note_picker();
        block_index = 3;
        current_side = 0;
    }

    void TearDown() override {
        peak_array.clear();
        fine_pitch_array.clear();
        amplitude_array.clear();
        cfg = Config{};
        block_index = -1;
    }

    static const SpectrumCell& cell(int key, int ordinal = 0, int side = 0) {
        return spectrum_cell(ordinal, key, block_index, side);
    }

    // Keys with a nonzero amplitude in the block, for ordinal 0.
    static std::map<int, int> notes(int ordinal = 0, int side = 0) {
        std::map<int, int> found;
        for (int key = 0; key < kNoteSlots; ++key)
            if (cell(key, ordinal, side).amplitude != 0) found[key] = cell(key, ordinal, side).amplitude;
        return found;
    }
};

// ---- Polyphonic picker -------------------------------------------------------

TEST_F(NotePickerTest, OctaveIsReducedByTheFundamentalAndTheFundamentalTakesWhatItRemoved) {
    peak_array[48] = 50.0f;
    peak_array[60] = 70.0f;
    pick_notes();
    // 48 takes 50 from 60 (and nothing from the empty higher harmonics, whose
    // fitted prediction falls below what is there); 60 keeps the 20 left.
    EXPECT_EQ(notes(), (std::map<int, int>{{48, 100}, {60, 20}}));
}

TEST_F(NotePickerTest, OctaveSmallerThanTheFundamentalVanishes) {
    peak_array[48] = 50.0f;
    peak_array[60] = 30.0f;
    pick_notes();
    EXPECT_EQ(notes(), (std::map<int, int>{{48, 80}}));
    EXPECT_EQ(peak_array[60], 0.0f);
}

TEST_F(NotePickerTest, FittedHarmonicTrendPredictsWhatToRemove) {
    // The fit through what was removed (64, 64, then 32) keeps predicting more
    // than the 20 at harmonic 4, so that goes too; the octave keeps what is
    // left after 64.
    peak_array[40] = 64.0f;
    peak_array[52] = 100.0f; // octave
    peak_array[59] = 32.0f;  // harmonic 3
    peak_array[64] = 20.0f;  // harmonic 4
    pick_notes();
    EXPECT_EQ(notes(), (std::map<int, int>{{40, 64 + 64 + 32 + 20}, {52, 36}}));
    EXPECT_EQ(peak_array[64], 0.0f);
}

TEST_F(NotePickerTest, KeyWhoseOctaveIsAboveTheBankKeepsItsPeakAndRemovesNothing) {
    cfg.high_key = 70;
    peak_array[60] = 40.0f;
    peak_array[70] = 9.0f;
    pick_notes();
    EXPECT_EQ(notes(), (std::map<int, int>{{60, 40}, {70, 9}}));
}

TEST_F(NotePickerTest, MaskedKeyStillRemovesItsHarmonicsButReportsNothing) {
    cfg.key_mask[48] = 0;
    peak_array[48] = 50.0f;
    peak_array[60] = 70.0f;
    pick_notes();
    EXPECT_EQ(notes(), (std::map<int, int>{{60, 20}}));
}

TEST_F(NotePickerTest, AmplitudeScalesByGainAndFinePitchRoundsHalfUpCutTowardZero) {
    cfg.velocity_gain = 1.5;
    const struct {
        int key;
        float fine;
        int expected;
    } cases[] = {{30, 3.5f, 4}, {32, -3.5f, -3}, {34, -3.7f, -3}, {36, 3.4f, 3}, {38, 0.0f, 0}};
    for (const auto& c : cases) {
        peak_array[c.key] = 11.0f;
        fine_pitch_array[c.key] = c.fine;
    }
    cfg.high_key = 40; // no octaves inside the bank: nothing removed
    pick_notes();
    for (const auto& c : cases) {
        EXPECT_EQ(cell(c.key).fine_pitch, c.expected) << c.fine;
        EXPECT_EQ(cell(c.key).amplitude, 17) << c.key; // 11 x 1.5 + 0.5
    }
}

TEST_F(NotePickerTest, PolyphonicPickerClearsTheBlockFirst) {
    peak_array[50] = 20.0f;
    pick_notes();
    ASSERT_EQ(cell(50).amplitude, 20);
    peak_array.assign(129, 0.0f);
    pick_notes();
    EXPECT_TRUE(notes().empty());
}

TEST_F(NotePickerTest, NamedInstrumentsAreMatchedByTheirTemplatesNotByHarmonicRemoval) {
    // With no templates loaded the matcher explains nothing: the block's cells
    // stay empty where harmonic removal would have reported the peak.
    reset_instrument_templates();
    std::memset(instrument_template, 0, sizeof instrument_template);
    cfg.Filter = 0;
    peak_array[50] = 20.0f;
    spectrum_cell(0, 50, block_index, 0).amplitude = 99;
    pick_notes();
    EXPECT_TRUE(notes().empty());

    cfg.PitchMode = 1; // one note at a time is picked without templates
    pick_notes();
    EXPECT_EQ(notes(), (std::map<int, int>{{50, 20}}));
}

// ---- Live polyphonic picker ------------------------------------------------------

// Peaks of live blocks, 10 ms apart, as the filter bank measured them.
using LiveBlock = std::vector<std::pair<int, float>>;

class LivePolyphonicPickerTest : public NotePickerTest {
  protected:
    void SetUp() override {
        NotePickerTest::SetUp();
        cfg.PitchMode = 3;
        // The centre windows of the bank, 17 periods at 44100 Hz.
        for (int key = 0; key < kKeySlots; ++key)
            band_records[key].window_length[1] =
                static_cast<int>(17.0 * 44100.0 / (440.0 * std::pow(2.0, (key - 69) / 12.0)) + 0.5);
    }
    void TearDown() override {
        std::memset(band_records, 0, sizeof band_records);
        cfg.live_mode = 0;
        start_note_picking();
        NotePickerTest::TearDown();
    }

    // The amplitude of each key in each block, picked one block after the other.
    static std::vector<std::map<int, int>> pick(const std::vector<LiveBlock>& blocks, bool live) {
        cfg.live_mode = live ? 1 : 0;
        start_note_picking();
        std::vector<std::map<int, int>> picked;
        for (const LiveBlock& block : blocks) {
            peak_array.assign(129, 0.0f);
            for (const auto& [key, peak] : block)
                peak_array[static_cast<std::size_t>(key)] = peak;
            pick_notes();
            picked.push_back(notes());
        }
        return picked;
    }
};

// A key reads its window from the window's oldest sample, so at a note's end
// the fundamental's longer window meets the silence first and its harmonics
// stand alone, loud enough to sound, for a few blocks.  Live blocks (recorded here from live runs of
// tones with harmonics 2, 3 and 4) lose those harmonics with what was removed
// from them while the fundamental still covered the same sound; the file
// conversion's rule leaves them, and its hold of six longer blocks hides them.
TEST_F(LivePolyphonicPickerTest, HarmonicsThatOutlastTheirFundamentalAreRemoved) {
    const struct {
        const char* name;
        std::vector<int> played;
        std::vector<LiveBlock> blocks;
    } cases[] = {
        {"the end of C4",
         {60},
         {{{60, 73.1f}, {72, 45.0f}, {79, 27.3f}, {84, 16.7f}},
          {{60, 53.9f}, {72, 33.1f}, {79, 20.0f}, {84, 12.3f}},
          {{60, 47.1f}, {72, 29.0f}, {79, 17.5f}, {84, 10.8f}},
          {{60, 42.9f}, {72, 27.0f}, {79, 16.3f}, {84, 10.0f}},
          {{60, 35.7f}, {72, 25.9f}, {79, 15.6f}, {84, 9.6f}},
          {{60, 24.3f}, {72, 25.2f}, {79, 15.3f}, {84, 9.4f}},
          {{60, 12.0f}, {67, 0.6f}, {72, 22.6f}, {79, 14.9f}, {84, 9.1f}},
          {{52, 0.6f}, {54, 0.7f}, {61, 3.7f}, {72, 11.0f}, {79, 12.0f}, {84, 8.7f}},
          {{55, 1.1f}, {57, 1.2f}, {73, 1.2f}, {79, 2.0f}, {84, 2.3f}},
          {{59, 3.6f}}}},
        {"the end of an F major triad",
         {53, 57, 60},
         {{{53, 30.3f},
           {57, 32.4f},
           {60, 32.9f},
           {65, 20.0f},
           {69, 19.9f},
           {72, 24.7f},
           {76, 11.7f},
           {79, 12.4f},
           {84, 7.4f}},
          {{53, 28.2f},
           {57, 33.5f},
           {60, 33.7f},
           {65, 20.8f},
           {69, 20.8f},
           {72, 25.1f},
           {76, 15.9f},
           {79, 12.6f},
           {84, 7.9f}},
          {{53, 23.1f},
           {57, 31.5f},
           {60, 34.5f},
           {65, 21.0f},
           {69, 21.3f},
           {72, 25.2f},
           {76, 9.2f},
           {79, 12.2f},
           {84, 7.7f}},
          {{53, 16.6f},
           {57, 25.3f},
           {60, 29.5f},
           {65, 20.6f},
           {69, 21.3f},
           {72, 25.0f},
           {76, 15.2f},
           {79, 12.4f},
           {84, 7.8f}},
          {{54, 10.7f},
           {59, 21.3f},
           {65, 19.0f},
           {69, 21.5f},
           {72, 25.7f},
           {76, 14.1f},
           {79, 13.3f},
           {84, 8.3f}},
          {{60, 10.5f}, {65, 12.6f}, {69, 17.9f}, {72, 23.3f}, {76, 11.1f}, {79, 13.6f}, {84, 8.2f}},
          {{56, 2.3f}, {62, 2.8f}, {72, 12.7f}, {77, 13.5f}, {79, 12.5f}, {84, 8.2f}},
          {{64, 0.6f}, {73, 2.1f}, {76, 2.1f}, {80, 1.7f}, {84, 2.6f}}}},
    };
    for (const auto& c : cases) {
        // The harmonics 2 to 11 of the notes played, that no note played holds.
        std::vector<int> harmonics;
        for (const int key : c.played)
            for (int n = 2; n <= 11; ++n)
                if (std::find(c.played.begin(), c.played.end(), key + harmonic_table[n]) == c.played.end())
                    harmonics.push_back(key + harmonic_table[n]);
        // A harmonic loud enough to sound as a note: twice the default output threshold.
        const auto heard = [&](const std::vector<std::map<int, int>>& picked) {
            std::string found;
            for (std::size_t b = 0; b < picked.size(); ++b)
                for (const auto& [key, amplitude] : picked[b])
                    if (amplitude >= 10 &&
                        std::find(harmonics.begin(), harmonics.end(), key) != harmonics.end())
                        found += " " + std::to_string(key) + ":" + std::to_string(amplitude) + "@" +
                                 std::to_string(b);
            return found;
        };
        const auto live = pick(c.blocks, true);
        EXPECT_EQ(heard(live), "") << c.name;
        // The notes themselves keep their amplitude while their peaks last.
        for (const int key : c.played)
            EXPECT_GT(live[0].count(key), 0u) << c.name << ", key " << key;
        EXPECT_NE(heard(pick(c.blocks, false)), "") << c.name << ": the file conversion's rule";
    }
}

// A note played on the octave of a note that has just ended is heard at once:
// only what was removed from the octave before comes off it.
TEST_F(LivePolyphonicPickerTest, NoteOnTheOctaveOfANoteJustEndedStillSounds) {
    std::vector<LiveBlock> blocks(6, LiveBlock{{60, 73.0f}, {72, 45.0f}, {79, 27.0f}, {84, 17.0f}});
    for (int b = 0; b < 6; ++b)
        blocks.push_back({{72, 75.0f}, {84, 45.0f}});
    const auto live = pick(blocks, true);
    for (std::size_t b = 6; b < live.size(); ++b) {
        ASSERT_EQ(live[b].count(72), 1u) << "block " << b;
        EXPECT_GE(live[b].at(72), 30) << "block " << b;
        EXPECT_EQ(live[b].count(84), 0u) << "block " << b;
    }
    EXPECT_EQ(live.back().at(72), 120); // beyond the reach: all of it
}

// ---- Monophonic picker ---------------------------------------------------------

class MonophonicPickerTest : public NotePickerTest {
  protected:
    void SetUp() override {
        NotePickerTest::SetUp();
        cfg.PitchMode = 1;
    }
};

TEST_F(MonophonicPickerTest, PicksTheKeyWhoseHarmonicsCarryThePeaks) {
    // A tone on 45 with harmonics at 57, 64, 69.
    peak_array[45] = 40.0f;
    peak_array[57] = 30.0f;
    peak_array[64] = 20.0f;
    peak_array[69] = 10.0f;
    fine_pitch_array[45] = 2.0f;
    pick_notes();
    EXPECT_EQ(notes(), (std::map<int, int>{{45, 100}}));
    EXPECT_EQ(cell(45).fine_pitch, 2);
    EXPECT_EQ(last_mono_key[0], 45);
    EXPECT_EQ(last_mono_fine[0], 2.0f);
}

TEST_F(MonophonicPickerTest, NothingScoresAboveZeroSoNoNote) {
    pick_notes();
    EXPECT_TRUE(notes().empty());
    EXPECT_EQ(last_mono_key[0], 0);
}

TEST_F(MonophonicPickerTest, DriftOfLessThanHalfASemitoneStaysOnThePreviousKey) {
    struct Case {
        int previous_key;
        float previous_fine;
        int key; // the best key of the block
        float fine;
        int written_key;
        float written_fine;
    };
    const Case cases[] = {
        {60, 10.0f, 61, -12.0f, 60, 20.0f},  // up by 0.3125: stays on 60
        {60, -10.0f, 59, 12.0f, 60, -20.0f}, // down by 0.3125: stays on 60
        {60, 0.0f, 73, -16.0f, 72, 16.0f},   // up by 12.5, an octave away: held
        {60, 0.0f, 61, 0.0f, 61, 0.0f},      // a whole semitone: a new note
        {60, 0.0f, 62, -16.0f, 62, -16.0f},  // two keys away: a new note
    };
    for (const Case& c : cases) {
        reset_note_picker();
        clear_spectrum_table();
        peak_array.assign(129, 0.0f);
        fine_pitch_array.assign(129, 0.0f);
        last_mono_key[0] = c.previous_key;
        last_mono_fine[0] = c.previous_fine;
        peak_array[c.key] = 100.0f;
        fine_pitch_array[c.key] = c.fine;
        pick_notes();
        EXPECT_EQ(notes(), (std::map<int, int>{{c.written_key, 100}})) << c.key;
        EXPECT_EQ(last_mono_key[0], c.written_key);
        EXPECT_EQ(last_mono_fine[0], c.written_fine);
        EXPECT_EQ(cell(c.written_key).fine_pitch, static_cast<int>(c.written_fine + 0.5)) << c.key;
    }
}

TEST_F(MonophonicPickerTest, LiveAttackOnTheKeyBesideDoesNotHoldTheNote) {
    // A few blocks picked on 60 (sharp, as an attack reaching the longer
    // window of the key below reads), then 61 a little flat: 0.47 semitone up.
    struct Case {
        bool live;
        int blocks_on_60; // in a row
        bool quiet_block_between;
        int written_key;
    };
    const Case cases[] = {
        {true, 2, false, 61},  // an attack shorter than 60's hold: picked on its own key
        {true, 3, false, 61},  // still shorter
        {true, 4, false, 60},  // a note as long as its hold drifts as before
        {true, 9, false, 60},  //
        {true, 9, true, 61},   // a block without a note ends the previous one
        {false, 1, false, 60}, // a file conversion keeps the drift rule
        {false, 9, true, 60},  //
    };
    for (const Case& c : cases) {
        reset_note_picker();
        clear_spectrum_table();
        cfg.live_mode = c.live;
        band_records[60].hold_frames = 4;
        const auto block = [&](int key, float fine) {
            peak_array.assign(129, 0.0f);
            fine_pitch_array.assign(129, 0.0f);
            if (key != 0) {
                peak_array[key] = 100.0f;
                fine_pitch_array[key] = fine;
            }
            pick_notes();
        };
        for (int b = 0; b < c.blocks_on_60; ++b)
            block(60, 15.0f);
        if (c.quiet_block_between) block(0, 0.0f);
        block(61, -2.0f);
        EXPECT_EQ(last_mono_key[0], c.written_key)
            << c.live << " " << c.blocks_on_60 << " " << c.quiet_block_between;
        EXPECT_EQ(notes().count(c.written_key), 1u);
    }
    band_records[60].hold_frames = 0;
}

TEST_F(MonophonicPickerTest, BrightnessFollowsTheSlopeOfTheHarmonics) {
    cfg.Brightness = 74;
    const auto from_slope = [](double slope) {
        return static_cast<int>((std::atan(slope) + 1.5707963267949) * 80.85071109068265 + 0.5);
    };
    struct Case {
        std::vector<float> harmonics; // peaks of harmonics 1, 2, 3 ...
        int expected;
    };
    const Case cases[] = {
        {{50.0f}, 64},                              // one harmonic: no slope
        {{50.0f, 50.0f, 50.0f}, 127},               // flat
        {{30.0f, 40.0f, 50.0f}, 127},               // rising, limited to 127
        {{60.0f, 40.0f, 20.0f}, from_slope(-20.0)}, // steeply falling: dark
        {{60.0f, 59.0f, 58.0f}, from_slope(-1.0)},
    };
    EXPECT_EQ(from_slope(-20.0), 4);
    for (const Case& c : cases) {
        peak_array.assign(129, 0.0f);
        for (std::size_t n = 0; n < c.harmonics.size(); ++n)
            peak_array[45 + harmonic_table[n + 1]] = c.harmonics[n];
        pick_notes();
        ASSERT_NE(cell(45).amplitude, 0);
        EXPECT_EQ(cell(45).brightness, c.expected) << c.harmonics.back();
    }
}

TEST_F(MonophonicPickerTest, FundamentalBelowTheBankIsFilledInFromItsHarmonics) {
    // Live monophonic input: the bank starts 19 semitones above the lowest note.
    // Harmonics 2 to 11 of key 40 are in the bank, all at 10.
    cfg.window_key = 47;
    for (int n = 2; n <= 11; ++n)
        peak_array[40 + harmonic_table[n]] = 10.0f;
    fine_pitch_array[52] = 3.0f;
    pick_notes();
    // The flat trend fills in 10 for the missing fundamental, which adds to the total.
    EXPECT_EQ(notes(), (std::map<int, int>{{40, 110}}));
    EXPECT_NEAR(peak_array[40], 10.0f, 1e-4);
    EXPECT_EQ(cell(40).fine_pitch, 3);
}

TEST_F(MonophonicPickerTest, LiveInputPicksTheNoteNotALowerOneSharingItsHarmonics) {
    // Live monophonic input with KeyMin 41: the bank starts at 60, so only the
    // upper harmonics of a low candidate are measured.  A note in the bank must
    // not lose to a lower key of which it is a harmonic (60 is 41's third).
    cfg.low_key = 41;
    cfg.window_key = 60;
    cfg.note_top = 84;
    cfg.high_key = 126;
    cfg.PartKeyMin[0] = 41;
    cfg.PartKeyMax[0] = 84;
    cfg.key_mask.assign(85, 0);
    for (int k = 41; k <= 84; ++k)
        cfg.key_mask[k] = 1;
    struct Case {
        std::map<int, float> peaks;
        int expected;
    };
    const Case cases[] = {
        {{{60, 100.0f}}, 60},                           // pure tone
        {{{59, 5.0f}, {60, 100.0f}, {61, 5.0f}}, 60},   // with the bank's leakage
        {{{60, 100.0f}, {72, 30.0f}, {79, 10.0f}}, 60}, // quickly decaying harmonics
        {{{63, 4.0f}, {64, 90.0f}, {65, 4.0f}}, 64},    // 64 is 45's fourth harmonic
        {{{67, 90.0f}, {68, 3.0f}}, 67},                // 67 is 43's fourth and 48's third
        {{{72, 80.0f}, {73, 2.0f}}, 72},                // 72 is 53's third
        // A harmonic-rich note below the bank is still found from its harmonics 3 to 11.
        {{{64, 60.0f},
          {69, 50.0f},
          {73, 40.0f},
          {76, 32.0f},
          {79, 25.0f},
          {81, 20.0f},
          {83, 16.0f},
          {85, 12.0f},
          {87, 10.0f}},
         45},
    };
    for (const Case& c : cases) {
        reset_note_picker();
        clear_spectrum_table();
        peak_array.assign(129, 0.0f);
        for (const auto& [key, peak] : c.peaks)
            peak_array[static_cast<std::size_t>(key)] = peak;
        pick_notes();
        const auto found = notes();
        ASSERT_EQ(found.size(), 1u) << c.expected;
        EXPECT_EQ(found.begin()->first, c.expected);
        EXPECT_EQ(last_mono_key[0], c.expected);
    }
}

TEST_F(MonophonicPickerTest, SplitStereoWritesOnlyTheTracksOfItsSide) {
    cfg.StereoMode = 1;
    cfg.active_count = 2;
    cfg.active_list[1] = 1;
    cfg.Track[0] = 0;
    cfg.Track[1] = 1;
    cfg.PartKeyMin[1] = 28;
    cfg.PartKeyMax[1] = 85;
    current_side = 1;
    peak_array[50] = 60.0f;
    pick_notes();
    EXPECT_TRUE(notes(0, 1).empty());
    EXPECT_EQ(notes(1, 1), (std::map<int, int>{{50, 60}}));
    EXPECT_EQ(last_mono_key[1], 50);
    EXPECT_EQ(last_mono_key[0], 0);
}

TEST_F(MonophonicPickerTest, NoteGoesToEveryTrackWhoseRangeHoldsIt) {
    cfg.active_count = 3;
    cfg.active_list[1] = 1;
    cfg.active_list[2] = 2;
    cfg.PartKeyMin[1] = 40;
    cfg.PartKeyMax[1] = 60;
    cfg.PartKeyMin[2] = 61;
    cfg.PartKeyMax[2] = 85;
    peak_array[50] = 60.0f;
    pick_notes();
    EXPECT_EQ(notes(0), (std::map<int, int>{{50, 60}}));
    EXPECT_EQ(notes(1), (std::map<int, int>{{50, 60}}));
    EXPECT_TRUE(notes(2).empty());
}

// ---- Single drum key -------------------------------------------------------------

TEST_F(NotePickerTest, SingleKeyHitIsThePeakOverEightBitsWithoutBrightness) {
    cfg.rhythm_mode = 1;
    cfg.PitchMode = 0;
    cfg.single_key = 38;
    cfg.low_key = cfg.note_top = cfg.window_key = cfg.high_key = 38;
    cfg.Brightness = 74;
    cfg.velocity_gain = 2.0;
    const struct {
        int peak;
        int amplitude;
    } cases[] = {{255, 0}, {256, 1}, {32767, 127}, {32768, 128}};
    for (const auto& c : cases) {
        fine_pitch_array[38] = 5.0f;
        detect_single_key(c.peak);
        EXPECT_EQ(amplitude_array[38], c.amplitude) << c.peak;
        EXPECT_EQ(fine_pitch_array[38], 0.0f);
        pick_monophonic_note();
        EXPECT_EQ(cell(38).amplitude, 2 * c.amplitude) << c.peak;
        EXPECT_EQ(cell(38).brightness, 0);
        EXPECT_EQ(cell(38).fine_pitch, 0);
    }
    EXPECT_EQ(notes().size(), 1u);
}

TEST_F(NotePickerTest, SingleKeyOutsideTheMidiRangeIsNeverUsedAsAnIndex) {
    cfg.rhythm_mode = 1;
    cfg.single_key = 999;
    detect_single_key(32767);
    for (const std::int32_t a : amplitude_array)
        EXPECT_EQ(a, 0);
}

} // namespace
} // namespace nw::engine
