// Key detection and the AutoTiming tempo correction of the end of a pass.
#include "end_of_pass.h"

#include <array>
#include <cstdint>

#include <gtest/gtest.h>

namespace nw::engine {
namespace {

// Each enumerator is its distance in semitones above C, so it serves directly as the index into a
// twelve-entry histogram. A sharp without a name of its own goes in under its flat, as D# does
// under Eb.
enum PitchClass { C, Cs, D, Eb, E, F, Fs, G, Ab, A, Bb, B };

// Pitch classes left out keep weight 0, so an empty list gives the histogram of a piece without
// notes. A class listed twice keeps its last weight, since weights are assigned and not added.
std::array<std::int64_t, 12> histogram(std::initializer_list<std::pair<PitchClass, std::int64_t>> weights) {
    std::array<std::int64_t, 12> h{};
    for (const auto& [pc, weight] : weights)
        h[pc] = weight;
    return h;
}

TEST(KeyDetection, KeysOfPitchClassHistograms) {
    struct Case {
        const char* what;
        std::array<std::int64_t, 12> histogram;
        int transpose;
        int key_signature;
        int minor;
    };
    // Sharps count up and flats count down from 0 in key_signature. Transposition moves the
    // detected key: C major taken down one semitone is B major, hence 5.
    const Case cases[] = {
        {"no notes: C major", histogram({}), 0, 0, 0},
        {"no notes, transposed up a tone: D major", histogram({}), 2, 2, 0},
        {"C E G: C major beats G major and A minor", histogram({{C, 60}, {E, 60}, {G, 60}}), 0, 0, 0},
        {"C major transposed down a semitone: B major", histogram({{C, 60}, {E, 60}, {G, 60}}), -1, 5, 0},
        {"A C E: A minor", histogram({{A, 60}, {C, 60}, {E, 60}}), 0, 0, 1},
        {"D F# A with C#: D major",
         histogram({{D, 100}, {Fs, 80}, {A, 90}, {Cs, 30}, {E, 20}, {G, 10}, {B, 10}}), 0, 2, 0},
        {"Bb D F with Eb: Bb major", histogram({{Bb, 100}, {D, 70}, {F, 90}, {Eb, 40}, {C, 20}, {A, 10}}), 0,
         -2, 0},
        {"E G B with D# and F#: E minor", histogram({{E, 100}, {G, 80}, {B, 90}, {Fs, 30}, {Eb, 25}}), 0, 1,
         1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const DetectedKey key = detect_key(k.histogram.data(), k.transpose);
        EXPECT_EQ(key.key_signature, k.key_signature);
        EXPECT_EQ(key.minor, k.minor);
    }
}

TEST(TempoCorrection, TheMeasuredTempoTimesOrDividedByAWholeNumberNearestTheRequest) {
    struct Case {
        double requested;
        double measured;
        double written;
    };
    // Nearness is the plain difference in tempo, not the ratio: for 90 against 61, the measured 61
    // is 29 away and the doubled 122 is 32 away, so 61 stays.
    const Case cases[] = {
        {200, 97, 194}, {100, 250, 250.0 / 3}, {120, 120, 120}, {90, 61, 61}, {60, 121, 60.5}};
    for (const Case& k : cases) {
        const double scale = tempo_correction(k.requested, k.measured);
        EXPECT_NEAR(k.requested / scale, k.written, 1e-9) << k.requested << " " << k.measured;
    }
    EXPECT_DOUBLE_EQ(tempo_correction(200, 97), 200.0 / 194);
}

} // namespace
} // namespace nw::engine
