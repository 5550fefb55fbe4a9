// Chord naming on injected spectrum cells: the chord each pitch-class profile
// gets, its spelling in the key of the conversion, and the key histogram.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "chord_namer.h"
#include "config.h"
#include "driver.h"
#include "note_picker.h"

namespace nw::engine {
namespace {

// Major tonic of key signatures -7 .. 7, as the request set-up derives it.
int tonic_of(int key_signature) {
    static const int tonics[15] = {11, 6, 1, 8, 3, 10, 5, 0, 7, 2, 9, 4, 11, 6, 1};
    return key_signature == 8 ? 0 : tonics[key_signature + 7];
}

class ChordNamerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        cfg = Config{};
        cfg.low_key = 28;
        cfg.note_top = 85;
        cfg.high_key = 127;
        cfg.PitchMode = 30;
        cfg.KeySignature = 8;
        cfg.AutoDetectKey = 1;
        clear_spectrum_table();
        reset_chord_namer();
        block_index = 0;
    }
    void TearDown() override {
        cfg = Config{};
        block_index = -1;
    }

    static void key_of(int key_signature, int minor = 0) {
        cfg.KeySignature = key_signature;
        cfg.MajorMinor = minor;
        cfg.tonic = tonic_of(key_signature);
    }

    // Equal amounts on the given keys in block 0, ordinal 0.
    static std::string name_of(const std::vector<int>& keys, int amount = 50) {
        clear_spectrum_table();
        for (const int key : keys)
            spectrum_cell(0, key, 0, 0).amplitude = amount;
        detect_chord();
        return chord_name;
    }
};

TEST_F(ChordNamerTest, ChordsInCMajor) {
    struct Case {
        std::vector<int> keys;
        const char* name;
    };
    const Case cases[] = {
        {{}, "N/C"},
        {{60, 64, 67}, "C"},
        {{48, 64, 67, 76}, "C"}, // octaves fold into one pitch class
        {{57, 60, 64}, "Am"},
        {{55, 59, 62, 65}, "G7"},
        {{62, 65, 69, 72}, "F6"}, // same four classes as Dm7: F major comes first
        {{53, 57, 60, 64}, "FM7"},
        {{60, 62, 64, 67}, "C2"},
        {{60, 64, 65, 67}, "C4"},
        {{60, 64, 67, 69}, "C6"}, // same four classes as Am7: C major comes first
        {{49, 52, 56, 60}, "C#mM7"},
        {{63, 66, 70, 72}, "D#m6"},
    };
    key_of(0);
    for (const Case& c : cases)
        EXPECT_EQ(name_of(c.keys), c.name) << c.name;
}

TEST_F(ChordNamerTest, RootIsSpelledFromTheKeySignature) {
    key_of(2); // D major: sharps
    EXPECT_EQ(name_of({54, 58, 61}), "F#");
    key_of(-3); // E flat major: flats
    EXPECT_EQ(name_of({54, 58, 61}), "Gb");
    EXPECT_EQ(name_of({49, 52, 56, 60}), "DbmM7");
    key_of(8); // no key: sharps
    EXPECT_EQ(name_of({54, 58, 61}), "F#");
}

TEST_F(ChordNamerTest, TransposeMovesTheNameIntoZeroToEleven) {
    key_of(0);
    cfg.Transpose = -14;
    EXPECT_EQ(name_of({60, 64, 67}), "A#");
    key_of(-1);
    cfg.Transpose = -14;
    EXPECT_EQ(name_of({60, 64, 67}), "Bb");
    cfg.Transpose = 13;
    EXPECT_EQ(name_of({60, 63, 67}), "Dbm");
}

TEST_F(ChordNamerTest, MinorKeyListDecidesTiesItsOwnWay) {
    // C#, F, G# and A# are both C#6 and A#m7: the major list has A#m before
    // C#, the minor list C# before A#m.
    key_of(0, 0);
    EXPECT_EQ(name_of({49, 53, 56, 58}), "A#m7");
    key_of(0, 1);
    EXPECT_EQ(name_of({49, 53, 56, 58}), "C#6");
    EXPECT_EQ(name_of({62, 65, 69, 60}), "F6");
}

TEST_F(ChordNamerTest, FlatProfileHasNoChord) {
    key_of(0);
    std::vector<int> every_class;
    for (int key = 60; key < 72; ++key)
        every_class.push_back(key);
    EXPECT_EQ(name_of(every_class), "N/C");
    EXPECT_EQ(name_of({60, 64, 67}), "C");
    EXPECT_EQ(name_of({}), "N/C");
}

TEST_F(ChordNamerTest, ProfileCoversEveryBufferedBlockOrdinalAndSide) {
    key_of(0);
    block_index = 2;
    spectrum_cell(0, 57, 0, 0).amplitude = 40; // A
    spectrum_cell(3, 60, 1, 1).amplitude = 40; // C on another track and side
    spectrum_cell(1, 64, 2, 0).amplitude = 40; // E in the last buffered block
    spectrum_cell(0, 67, 3, 0).amplitude = 90; // G beyond the buffer: not counted
    spectrum_cell(0, 86, 0, 0).amplitude = 90; // above note_top: not counted
    detect_chord();
    EXPECT_STREQ(chord_name, "Am");
    EXPECT_EQ(key_histogram[9], 40);
    EXPECT_EQ(key_histogram[7], 0);
    EXPECT_EQ(key_histogram[2], 0);
}

TEST_F(ChordNamerTest, KeyHistogramAddsEveryProfileInSixtyFourBits) {
    key_of(0);
    spectrum_cell(0, 60, 0, 0).amplitude = 2000000000;
    for (int i = 0; i < 3; ++i)
        detect_chord();
    EXPECT_EQ(key_histogram[0], 6000000000LL);
    cfg.AutoDetectKey = 0;
    detect_chord();
    EXPECT_EQ(key_histogram[0], 6000000000LL);
}

TEST_F(ChordNamerTest, AutoTimingGrowsTheHistogramButKeepsTheName) {
    key_of(0);
    cfg.AutoTiming = 1;
    EXPECT_EQ(name_of({60, 64, 67}), "N/C");
    EXPECT_EQ(key_histogram[4], 50);
}

TEST_F(ChordNamerTest, DrumsAndLiveMonophonicInputLeaveEverythingAsItIs) {
    key_of(0);
    ASSERT_EQ(name_of({60, 64, 67}), "C");
    for (const auto& [pitch_mode, live] : {std::pair{0, 0}, std::pair{1, 1}}) {
        cfg.PitchMode = pitch_mode;
        cfg.live_mode = live;
        EXPECT_EQ(name_of({57, 60, 64}), "C");
        EXPECT_EQ(key_histogram[9], 0);
    }
    cfg.PitchMode = 1;
    cfg.live_mode = 0; // monophonic files are named
    EXPECT_EQ(name_of({57, 60, 64}), "Am");
}

} // namespace
} // namespace nw::engine
