// The filter bank: tables, magnitudes of tones, fine pitch, peak picking and
// the drum branch's removal of harmonic tones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <utility>
#include <vector>

#include "config.h"
#include "driver.h"
#include "filter_bank.h"

namespace nw::engine {
namespace {

constexpr double kTwoPi = 6.283185307179586476925286766559;

double key_frequency(double key) {
    return 440.0 * std::pow(2.0, (key - 69.0) / 12.0);
}

// A conversion at 44100 Hz; each test builds the bank it needs (the lowest
// keys cost the most to build).
class FilterBankTest : public ::testing::Test {
  protected:
    void configure(int low_key, int note_top, int high_key, int pitch_mode = 30) {
        reset_filter_bank();
        cfg = Config{};
        cfg.sample_rate = 44100;
        cfg.ReferencePitch = 440.0;
        cfg.low_key = low_key;
        cfg.window_key = low_key;
        cfg.note_top = note_top;
        cfg.high_key = high_key;
        cfg.PitchMode = pitch_mode;
        cfg.hop_samples = 689.0;
        cfg.min_frames = 2;
        difference_reading = 0;
        const int window =
            static_cast<int>(44100 / (std::pow(2.0, (low_key - 4.0 / 3.0 - 69.0) / 12.0) * 440.0) * 17.0);
        cfg.window_samples = window;
        sample_window.assign(static_cast<std::size_t>(window) + 2, 0);
        peak_array.assign(static_cast<std::size_t>(high_key) + 2, 0.0f);
        amplitude_array.assign(static_cast<std::size_t>(high_key) + 1, 0);
        fine_pitch_array.assign(static_cast<std::size_t>(high_key) + 2, 0.0f);
        build_filter_bank();
        build_harmonic_table();
    }

    // Samples 1 .. window_samples of a sine at the frequency of `key`.
    void fill_sine(double key, double amplitude) {
        const double omega = kTwoPi * key_frequency(key) / 44100.0;
        for (int j = 1; j <= cfg.window_samples; ++j)
            sample_window[static_cast<std::size_t>(j)] =
                static_cast<std::int32_t>(std::lround(amplitude * std::sin(j * omega)));
    }

    void TearDown() override {
        release_filter_bank();
        sample_window.clear();
        peak_array.clear();
        amplitude_array.clear();
        fine_pitch_array.clear();
        cfg = Config{};
    }
};

TEST_F(FilterBankTest, HarmonicTableIsTheSameForEveryAllowedReferencePitch) {
    configure(60, 85, 127);
    for (const double reference : {427.5, 433.0, 440.0, 446.3, 452.8}) {
        cfg.ReferencePitch = reference;
        build_harmonic_table();
        const std::vector<int> expected = {0, 12, 19, 24, 28, 31, 34, 36, 38, 40, 42};
        for (int n = 1; n <= 11; ++n)
            EXPECT_EQ(harmonic_table[n], expected[n - 1]) << reference << " harmonic " << n;
    }
}

// The set-up rotates its sines on from exact values; every table entry and
// the response curve must still equal what the library's sin and cos give.
TEST_F(FilterBankTest, TheQuickSetUpBuildsTheSameTablesAsTheLibrarysSines) {
    struct Case {
        int rate;
        double reference;
        int low_key;
    };
    for (const Case c : {Case{44100, 440.0, 21}, Case{22050, 427.5, 28}, Case{8000, 452.8, 36},
                         Case{96000, 446.3, 40}, Case{11025, 433.0, 1}}) {
        SCOPED_TRACE(c.rate);
        std::vector<std::int16_t> tables[2][2];
        std::vector<double> curves[2];
        for (const bool exact : {true, false}) {
            use_exact_table_sines(exact);
            configure(c.low_key, 100, 108);
            cfg.sample_rate = c.rate;
            cfg.ReferencePitch = c.reference;
            const int window = static_cast<int>(
                c.rate / (std::pow(2.0, (c.low_key - 4.0 / 3.0 - 69.0) / 12.0) * c.reference) * 17.0);
            sample_window.assign(static_cast<std::size_t>(window) + 2, 0);
            build_filter_bank();
            tables[exact][0] = filter_sine_table();
            tables[exact][1] = filter_cosine_table();
            curves[exact].assign(std::begin(response_curve), std::end(response_curve));
        }
        use_exact_table_sines(false);
        ASSERT_FALSE(tables[0][0].empty());
        EXPECT_TRUE(tables[0][0] == tables[1][0]);
        EXPECT_TRUE(tables[0][1] == tables[1][1]);
        EXPECT_TRUE(curves[0] == curves[1]);
    }
}

TEST_F(FilterBankTest, BandRecordsHoldSeventeenPeriodsAndTheHoldFrames) {
    configure(28, 85, 127); // the default note range
    const BandRecord& a4 = band_records[69];
    EXPECT_DOUBLE_EQ(a4.period[1], 44100.0 / 440.0);
    EXPECT_EQ(a4.window_length[1], static_cast<int>(17.0 * 44100.0 / 440.0 + 0.5));
    EXPECT_DOUBLE_EQ(a4.normaliser[1], (a4.window_length[1] + 1) * 1073676289.0);
    EXPECT_GT(a4.period[0], a4.period[1]); // sub-band 0 is flat
    EXPECT_LT(a4.period[2], a4.period[1]);
    // One key beyond each end of the range is built; nothing beyond that.
    EXPECT_GT(band_records[27].window_length[0], 0);
    EXPECT_GT(band_records[128].window_length[2], 0);
    EXPECT_EQ(band_records[26].window_length[1], 0);
    EXPECT_EQ(band_records[129].window_length[1], 0);
    // Hold frames: the centre window in blocks, plus one, at least 6.
    EXPECT_EQ(band_records[28].hold_frames,
              static_cast<int>(band_records[28].window_length[1] / 689.0 + 1.0));
    EXPECT_EQ(band_records[85].hold_frames, 6);
    EXPECT_EQ(band_records[86].hold_frames, 0); // above note_top
}

TEST_F(FilterBankTest, LiveHoldFramesOfOneInstrumentLastUntilTheWindowIsFull) {
    const auto live_hold = [&](int pitch_mode, int filter, int window_key, int key) {
        configure(41, 85, 127, pitch_mode);
        cfg.live_mode = 1;
        cfg.Filter = filter;
        cfg.window_key = window_key;
        build_filter_bank();
        return band_records[key].hold_frames;
    };
    // One instrument: the centre window (17 periods) in live blocks of 441
    // samples, plus one, at least 6 blocks as in a file conversion (and at
    // least the minimum length).
    EXPECT_EQ(live_hold(3, -1, 41, 41), 8587 / 441 + 1);
    EXPECT_EQ(live_hold(3, -1, 41, 60), 2866 / 441 + 1);
    EXPECT_EQ(live_hold(3, -1, 41, 66), 6); // 2026 / 441 + 1 = 5
    EXPECT_EQ(live_hold(3, -1, 41, 72), 6); // 1433 / 441 + 1 = 4
    EXPECT_EQ(live_hold(3, -1, 41, 85), 6);
    // Monophonic: keys below the bank take the lowest window's (key 59's).
    EXPECT_EQ(live_hold(1, -1, 60, 45), 3036 / 441 + 1);
    EXPECT_EQ(live_hold(1, -1, 60, 72), 6);
    // An ensemble keeps the minimum length.
    EXPECT_EQ(live_hold(3, 0, 41, 60), 2);
    EXPECT_EQ(live_hold(3, 0, 41, 41), 2);
}

// The magnitude from an independent evaluation of the design's formula:
// tables from the band record, 64-bit products and sums.
double reference_magnitude(int key, int sub_band) {
    const BandRecord& band = band_records[key];
    const int length = band.window_length[sub_band];
    std::int64_t s = 0;
    std::int64_t c = 0;
    for (int i = 0; i <= length; ++i) {
        const double w = (1.0 - std::cos(kTwoPi * i / (length + 1))) / 2.0;
        const double phase = i * kTwoPi / band.period[sub_band];
        const auto sine = static_cast<std::int64_t>(std::round(32767.0 * w * std::sin(phase)));
        const auto cosine = static_cast<std::int64_t>(std::round(32767.0 * w * std::cos(phase)));
        const std::size_t j = static_cast<std::size_t>(i) + 1;
        const std::int64_t x = j < sample_window.size() ? sample_window[j] : 0;
        s += x * sine;
        c += x * cosine;
    }
    const double sn = static_cast<double>(s) / band.normaliser[sub_band];
    const double cn = static_cast<double>(c) / band.normaliser[sub_band];
    return 4.0 * 127.0 * std::sqrt(sn * sn + cn * cn);
}

TEST_F(FilterBankTest, MagnitudeIsExactForSamplesOfAnyWidth) {
    configure(28, 85, 127); // the default note range
    // 16-bit samples, a few samples past 16 bits among them (each taken on its
    // own, also right at the end of a band and just past it), samples a gain
    // has pushed past 16 bits, and samples past 2^30: each product exceeds 32
    // bits in the last three.
    struct Case {
        std::int32_t scale;
        const char* what;
        bool few_loud = false;
    };
    for (const DotKernel kernel : {DotKernel::portable, DotKernel::sse2, DotKernel::avx2, DotKernel::avx512})
        for (const Case& c : {Case{1, "16-bit"}, Case{1, "a few past 16 bits", true}, Case{5, "past 16 bits"},
                              Case{60000, "past 2^30"}}) {
            if (!select_dot_kernel(kernel)) continue; // the processor lacks it
            std::uint32_t seed = 12345;
            for (std::size_t j = 1; j < sample_window.size(); ++j) {
                seed = seed * 1664525u + 1013904223u;
                const auto noise = static_cast<std::int32_t>(seed >> 16) - 32768; // -32768 .. 32767
                sample_window[j] = static_cast<std::int32_t>(static_cast<std::int64_t>(noise) * c.scale / 2);
            }
            sample_window[7] = -32768 * c.scale;
            if (c.few_loud) {
                // Key 69's centre band ends at sample 1705.
                ASSERT_EQ(band_records[69].window_length[1] + 1, 1705);
                for (const std::size_t j : {std::size_t{1}, std::size_t{2}, std::size_t{500},
                                            std::size_t{1705}, std::size_t{1706}, sample_window.size() - 1})
                    sample_window[j] = j % 2 ? 40000 + static_cast<std::int32_t>(j) : -70000;
            }
            for (const int key : {27, 40, 69, 100, 128})
                for (int sub_band = 0; sub_band < 3; ++sub_band)
                    EXPECT_EQ(key_magnitude(key, sub_band), reference_magnitude(key, sub_band))
                        << c.what << " key " << key << " band " << sub_band << " kernel "
                        << static_cast<int>(kernel);
        }
    select_dot_kernel(DotKernel::avx2) || select_dot_kernel(DotKernel::sse2);
}

TEST_F(FilterBankTest, MagnitudeIsExactForTheLargestSumsSixteenBitsAllow) {
    // A full-scale square wave in phase with the band: every product is as
    // large as 16-bit samples make it, and they all add up.
    configure(28, 85, 127);
    const BandRecord& band = band_records[27];
    for (std::size_t j = 1; j < sample_window.size(); ++j)
        sample_window[j] =
            std::sin(static_cast<double>(j - 1) * kTwoPi / band.period[0]) >= 0.0 ? 32767 : -32768;
    for (const DotKernel kernel :
         {DotKernel::portable, DotKernel::sse2, DotKernel::avx2, DotKernel::avx512}) {
        if (!select_dot_kernel(kernel)) continue;
        EXPECT_EQ(key_magnitude(27, 0), reference_magnitude(27, 0)) << static_cast<int>(kernel);
        EXPECT_GT(key_magnitude(27, 0), 150.0);
    }
    select_dot_kernel(DotKernel::avx2) || select_dot_kernel(DotKernel::sse2);
}

TEST_F(FilterBankTest, FullScaleSineGivesItsKeyAtAbout127InTune) {
    configure(28, 85, 127); // the default note range
    for (const int key : {33, 45, 57, 60, 69, 81, 96}) {
        fill_sine(key, 32767.0);
        analyse_spectrum();
        EXPECT_NEAR(peak_array[key], 127.0, 3.0) << key;
        EXPECT_EQ(fine_pitch_array[key], 0.0f) << key;
        for (const int other : {key - 2, key - 1, key + 1, key + 2})
            EXPECT_EQ(peak_array[other], 0.0f) << key << " neighbour " << other;
    }
}

TEST_F(FilterBankTest, MagnitudeFollowsTheAmplitude) {
    configure(40, 90, 127);
    fill_sine(69, 32767.0 / 4.0);
    analyse_spectrum();
    EXPECT_NEAR(peak_array[69], 127.0 / 4.0, 1.0);
}

TEST_F(FilterBankTest, QuarterToneSharpGivesEightThirtyThirdsOfASemitone) {
    configure(40, 90, 127);
    // A quarter of a semitone is 8.25 steps of 1/33 semitone: the nearest step
    // of the response curve is 8, so the fine pitch is 32 x 8 / 33.
    const float expected = static_cast<float>(32.0 * (8.0 / 33.0));
    for (const int key : {45, 69, 88}) {
        fill_sine(key + 0.25, 32767.0);
        analyse_spectrum();
        EXPECT_GT(peak_array[key], 100.0f) << key;
        EXPECT_EQ(fine_pitch_array[key], expected) << key;
    }
    fill_sine(69 - 0.25, 32767.0);
    analyse_spectrum();
    EXPECT_EQ(fine_pitch_array[69], -expected);
}

TEST_F(FilterBankTest, DetuneAccumulatesMagnitudeWeightedSemitones) {
    configure(40, 90, 127);
    fill_sine(69.25, 32767.0);
    analyse_spectrum();
    ASSERT_GT(detune_weight, 0.0);
    EXPECT_NEAR(detune_sum / detune_weight, 8.0 / 33.0, 1e-9);
}

TEST_F(FilterBankTest, SilenceMeasuresNothing) {
    configure(40, 90, 127);
    analyse_spectrum();
    for (int key = 39; key <= 128; ++key) {
        EXPECT_EQ(magnitude_array[key], 0.0) << key;
        EXPECT_EQ(peak_array[key], 0.0f) << key;
    }
    EXPECT_EQ(detune_weight, 0.0);
    // Equal side bands correlate with nothing: the fine offset is 0.
    EXPECT_EQ(estimate_fine_pitch(60, 0.0), 0.0);
}

TEST_F(FilterBankTest, BankEndsCanBePeaks) {
    configure(28, 85, 127); // the default note range
    fill_sine(28, 32767.0);
    analyse_spectrum();
    EXPECT_GT(peak_array[28], 100.0f);
    fill_sine(127, 32767.0);
    analyse_spectrum();
    EXPECT_GT(peak_array[127], 100.0f);
}

TEST_F(FilterBankTest, DifferenceReadingSubtractsAndKeepsTheFinePitch) {
    configure(40, 90, 127);
    fill_sine(69.25, 32767.0);
    analyse_spectrum();
    const float fine = fine_pitch_array[69];
    ASSERT_NE(fine, 0.0f);
    difference_reading = 1;
    analyse_spectrum(); // the same sound again: as loud in the difference as in the mix
    for (int key = 39; key <= 128; ++key)
        EXPECT_EQ(magnitude_array[key], 0.0) << key;
    EXPECT_EQ(peak_array[69], 0.0f);
    EXPECT_EQ(fine_pitch_array[69], fine);
}

// Two blocks measured in one pass over the tables give each block what it
// gives measured on its own: magnitudes, peaks and fine pitch (whose side
// bands are measured together where both blocks peak at the same key), for
// 16-bit blocks, blocks with a few samples past 16 bits and blocks split into
// two parts (those are measured on their own), with every kernel.
TEST_F(FilterBankTest, BlocksMeasuredInPairsGiveWhatEachGivesAlone) {
    configure(28, 85, 127); // the default note range
    struct Block {
        double key;
        double amplitude;
        int loud_samples; // samples set past 16 bits
    };
    const Block blocks[] = {{57.2, 30000.0, 0}, {57.4, 20000.0, 3}, {69.4, 32767.0, 0}, {64.0, 20000.0, 0},
                            {45.0, 32767.0, 0}, {44.7, 25000.0, 0}, {71.0, 60000.0, 0}, {52.3, 25000.0, 0}};
    const auto fill = [&](const Block& b) {
        fill_sine(b.key, b.amplitude);
        for (int i = 0; i < b.loud_samples; ++i)
            sample_window[static_cast<std::size_t>(1 + 997 * i)] = i % 2 ? -50000 : 41000;
    };
    struct Reading {
        std::vector<double> magnitudes;
        std::vector<float> peaks, fine;
    };
    const auto reading = [] {
        return Reading{std::vector<double>(std::begin(magnitude_array), std::end(magnitude_array)),
                       peak_array, fine_pitch_array};
    };
    for (const DotKernel kernel :
         {DotKernel::portable, DotKernel::sse2, DotKernel::avx2, DotKernel::avx512}) {
        if (!select_dot_kernel(kernel)) continue;
        std::vector<Reading> alone;
        for (const Block& b : blocks) {
            fill(b);
            analyse_spectrum();
            alone.push_back(reading());
        }
        // Pairs (0, 1), (2, 3), (4, 5), (6, 7); the second of each pair is read into
        // the sample window before the first is analysed.
        for (std::size_t first = 0; first + 1 < std::size(blocks); first += 2) {
            fill(blocks[first]);
            hold_block_samples();
            fill(blocks[first + 1]);
            hold_next_block_samples();
            analyse_spectrum();
            const Reading first_reading = reading();
            std::fill(sample_window.begin(), sample_window.end(), 0); // the held samples are the ones used
            use_next_block();
            analyse_spectrum();
            const Reading second_reading = reading();
            for (const auto& [index, got] :
                 {std::pair{first, first_reading}, std::pair{first + 1, second_reading}}) {
                SCOPED_TRACE(testing::Message()
                             << "block " << index << " kernel " << static_cast<int>(kernel));
                EXPECT_EQ(got.magnitudes, alone[index].magnitudes);
                EXPECT_EQ(got.peaks, alone[index].peaks);
                EXPECT_EQ(got.fine, alone[index].fine);
                EXPECT_GT(*std::max_element(got.peaks.begin(), got.peaks.end()), 10.0f);
            }
        }
    }
    select_dot_kernel(DotKernel::avx2) || select_dot_kernel(DotKernel::sse2);
}

// Peak picking on injected magnitudes.
TEST_F(FilterBankTest, PitchedPeaksAreStrictLocalMaximaOfAtLeastOneHalf) {
    configure(40, 90, 127);
    struct Case {
        double left, centre, right;
        bool peak;
    };
    const Case cases[] = {
        {0.1, 0.5, 0.1, true},  {0.1, 0.4999, 0.1, false}, {0.5, 0.5, 0.1, false},
        {0.1, 0.5, 0.5, false}, {10.0, 20.0, 19.9, true},
    };
    for (const Case& c : cases) {
        std::fill(std::begin(magnitude_array), std::end(magnitude_array), 0.0);
        magnitude_array[59] = c.left;
        magnitude_array[60] = c.centre;
        magnitude_array[61] = c.right;
        pick_spectrum_peaks();
        EXPECT_EQ(peak_array[60] != 0.0f, c.peak) << c.left << " " << c.centre << " " << c.right;
        if (c.peak) {
            EXPECT_EQ(peak_array[60], static_cast<float>(c.centre));
        }
    }
}

TEST_F(FilterBankTest, DrumPeaksAreEveryKeyFromOne512th) {
    configure(36, 85, 85, 0);
    std::fill(std::begin(magnitude_array), std::end(magnitude_array), 0.0);
    magnitude_array[40] = 1.0 / 512.0;
    magnitude_array[41] = 0.0019;
    magnitude_array[42] = 3.0;
    magnitude_array[43] = 3.0; // no local-maximum test for drums
    pick_spectrum_peaks();
    EXPECT_EQ(peak_array[40], static_cast<float>(1.0 / 512.0));
    EXPECT_EQ(peak_array[41], 0.0f);
    EXPECT_EQ(peak_array[42], 3.0f);
    EXPECT_EQ(peak_array[43], 3.0f);
    EXPECT_EQ(fine_pitch_array[42], 0.0f); // drums get no fine pitch
}

TEST_F(FilterBankTest, DrumsFlattenHarmonicTonesToTheLineBetweenTheirValleys) {
    configure(36, 100, 100, 0);
    std::fill(std::begin(magnitude_array), std::end(magnitude_array), 0.0);
    // A harmonic tone on 40: peaks on 40, 52 (octave) and 59 (harmonic 3),
    // each with a valley on either side.
    const double shape[] = {1.0, 4.0, 10.0, 4.0, 1.0};
    for (const int centre : {40, 52, 59})
        for (int i = 0; i < 5; ++i)
            magnitude_array[centre - 2 + i] = shape[i];
    // A lone peak whose octave is no peak stays.
    for (int i = 0; i < 5; ++i)
        magnitude_array[68 - 2 + i] = shape[i];
    // A peak in the top octave of the bank stays.
    for (int i = 0; i < 5; ++i)
        magnitude_array[95 - 2 + i] = shape[i];
    pick_spectrum_peaks();

    // Valleys at 37 and 43 (magnitude 0): the lobe becomes 0; likewise for the others.
    for (const int centre : {40, 52, 59})
        for (int key = centre - 2; key <= centre + 2; ++key)
            EXPECT_EQ(magnitude_array[key], 0.0) << key;
    EXPECT_EQ(magnitude_array[68], 10.0);
    EXPECT_EQ(peak_array[68], 10.0f);
    EXPECT_EQ(magnitude_array[95], 10.0);
    EXPECT_EQ(peak_array[95], 10.0f);
    EXPECT_EQ(peak_array[40], 0.0f);
}

TEST_F(FilterBankTest, FlatteningDrawsAStraightLineBetweenUnequalValleys) {
    configure(36, 100, 100, 0);
    std::fill(std::begin(magnitude_array), std::end(magnitude_array), 0.0);
    // A peak on 41 with its left valley (2.0) on 38 and its right valley (5.0)
    // on 44; its octave 53 is a peak too.
    const double lobe[] = {2.0, 6.0, 9.0, 12.0, 8.0, 7.0, 5.0};
    for (int i = 0; i < 7; ++i)
        magnitude_array[38 + i] = lobe[i];
    magnitude_array[37] = 3.0;
    magnitude_array[45] = 6.0;
    magnitude_array[52] = 1.0;
    magnitude_array[53] = 4.0;
    magnitude_array[54] = 1.0;
    pick_spectrum_peaks();
    for (int key = 39; key <= 43; ++key)
        EXPECT_DOUBLE_EQ(magnitude_array[key], 2.0 + (key - 38) * 3.0 / 6.0) << key;
    EXPECT_EQ(magnitude_array[38], 2.0);
    EXPECT_EQ(magnitude_array[44], 5.0);
}

// A single-drum conversion of `drum_note` (its range is that one note).
void configure_single_drum(int drum_note) {
    reset_filter_bank();
    cfg = Config{};
    cfg.rhythm_mode = 1;
    cfg.PitchMode = 0;
    cfg.sample_rate = 44100;
    cfg.ReferencePitch = 440.0;
    cfg.single_key = drum_note;
    cfg.low_key = cfg.note_top = cfg.window_key = drum_note;
    cfg.high_key = std::min(drum_note, 127);
    cfg.min_frames = 3;
}

TEST(FilterBankRhythmTest, SingleDrumNoteBuildsNoTablesAndHoldsMinimumLength) {
    configure_single_drum(38);
    build_filter_bank();
    EXPECT_EQ(band_records[38].hold_frames, 3);
    EXPECT_EQ(band_records[38].window_length[1], 0);
    EXPECT_GT(band_records[38].period[1], 0.0);
    EXPECT_EQ(key_magnitude(38, 1), 0.0);
    cfg = Config{};
}

TEST(FilterBankRhythmDeathTest, DrumNoteOutsideTheMidiRangeIsRefused) {
    configure_single_drum(999); // a request without MidiPat
    EXPECT_EXIT(build_filter_bank(), ::testing::ExitedWithCode(0), "");
    cfg = Config{};
}

} // namespace
} // namespace nw::engine
