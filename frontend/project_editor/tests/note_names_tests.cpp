/*
 * Checks the conversion of note names to numbers, the way back, and which key signatures use flat
 * names. A number is 12 times the octave plus the steps above C, so C5 is 60. KeyToVal answers -1
 * for anything unreadable, while ValToKey takes the spelling as a flag, and the two must undo each
 * other from 0 to 127.
 */
#include "core/note_names.h"

#include <gtest/gtest.h>

#include <climits>

using namespace project_editor;

TEST(KeyToVal, ReadsNoteNamesInAnyCaseWithTheirAccidentals) {
    // Accidentals are added after the octave is counted and may cross it: Cb5 is 60 - 1 = 59, B#4
    // is 48 + 11 + 1 = 60.
    const struct {
        const char* name;
        Long value;
    } cases[] = {
        {"C5", 60},    {"c#4", 49},   {"Db3", 37},  {"bb4", 58},     {"Cb5", 59},  {"B#4", 60},
        {"E#5", 65},   {" A4 ", 57},  {"A10", 129}, {"C#10", 121},   {"G10", 127}, {"C0", 0},
        {"G#10", 128}, {"B#10", 132}, {"DB3", 37},  {"\tF#3\t", 42},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KeyToVal(QString::fromLatin1(c.name)), c.value) << c.name;
}

TEST(KeyToVal, RejectsWhatIsNoNoteName) {
    // Cb0 is well formed but would be -1, and octaves end at 10.
    for (const char* name :
         {"H5", "C", "C#", "C00", "C11", "C#15", "C-1", "C 5", "C5X", "Db", "", "  ", "Cb0", "5C", "C##5",
          "C#b5", "Cx5", "C5 5", "C٣"}) // the last: an Arabic-Indic digit
        EXPECT_EQ(KeyToVal(QString::fromUtf8(name)), -1) << name;
}

TEST(ValToKey, NamesNotesWithSharpsOrWithFlatsInFlatKeys) {
    const struct {
        Long value;
        const char* sharp;
        const char* flat;
    } cases[] = {
        {60, "C5", "C5"},      {61, "C#5", "Db5"},  {51, "D#4", "Eb4"}, {42, "F#3", "Gb3"},
        {44, "G#3", "Ab3"},    {58, "A#4", "Bb4"},  {0, "C0", "C0"},    {127, "G10", "G10"},
        {128, "G#10", "Ab10"}, {129, "A10", "A10"}, {59, "B4", "B4"},   {65, "F5", "F5"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ValToKey(c.value, false), QString::fromLatin1(c.sharp)) << c.value;
        EXPECT_EQ(ValToKey(c.value, true), QString::fromLatin1(c.flat)) << c.value;
    }
}

TEST(ValToKey, EveryNoteReadsBackInBothSpellings) {
    for (Long v = 0; v <= 127; ++v) {
        EXPECT_EQ(KeyToVal(ValToKey(v, false)), v);
        EXPECT_EQ(KeyToVal(ValToKey(v, true)), v);
    }
}

TEST(ValToKey, IsSafeForAnyInteger) {
    EXPECT_EQ(ValToKey(-1, false), QString());
    EXPECT_EQ(ValToKey(INT_MIN, true), QString());
    // 2147483647 is 12 * 178956970 + 7, and 7 steps above C is G.
    EXPECT_EQ(ValToKey(INT_MAX, false), QStringLiteral("G178956970"));
}

TEST(FlatNames, AreInForceForTheFlatKeysOnly) {
    for (int position = 0; position <= 15; ++position)
        EXPECT_EQ(FlatNamesFor(position), position >= 9) << position;
}
