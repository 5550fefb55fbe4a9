/*
 * Checks the functions behind the editor's preferences and list boxes: which controls a user level
 * and two usage flags hide, the texts and positions of the timing resolution list, and the chord
 * list made from the beats of a measure. They are called directly, without a window, mostly over
 * small tables of inputs and expected results. Hidden turns the result of HideControls into a list
 * of names, so that whole sets can be compared.
 */
#include "core/control_visibility.h"

#include <gtest/gtest.h>

using namespace project_editor;

namespace {

QStringList Hidden(Long level, Long playback, Long notate) {
    QStringList hidden;
    for (const auto& [control, shown] : HideControls(level, playback, notate))
        if (!shown) hidden.append(control);
    return hidden;
}

} // namespace

TEST(HideControls, EachPreferenceHidesItsControls) {
    const QStringList basic = {"cboCCBright",    "cboCCVolume",      "cboChordRes",       "chkAGC",
                               "chkTrackTempo",  "cmdGainZero",      "fraDetect",         "fraSpeed",
                               "fraStereo",      "fraThreshold",     "fraTimeRange",      "fraTranspose",
                               "lblBoost",       "lblCCBright",      "lblCCVolume",       "lblChordRes",
                               "lblCut",         "lblNoChange",      "lblReferencePitch", "lblSpeedFaster",
                               "lblSpeedSlower", "lblVolume",        "sldGain",           "spnReferencePitch",
                               "spnSpeed",       "txtReferencePitch"};
    const QStringList noPlayback = {"chkPitchBend", "chkTrackTempo", "cmdGainZero", "fraDetect", "lblBoost",
                                    "lblCut",       "lblNoChange",   "lblVolume",   "sldGain"};
    const QStringList noNotation = {"fraKey", "fraMeter", "lblMiddleC"};
    // lblBlank runs against the rest: it is hidden at level 1 and shown at level 0, where the
    // expected lists leave it out. In the last row level 0 already hides eight of the nine names
    // in noPlayback, so turning playback off adds only chkPitchBend.
    const struct {
        Long level, playback, notate;
        QStringList hidden;
    } cases[] = {
        {1, 1, 1, {"lblBlank"}},
        {0, 1, 1, basic},
        {1, 0, 1, noPlayback + QStringList{"lblBlank"}},
        {1, 1, 0, noNotation + QStringList{"lblBlank"}},
        {1, 0, 0, noPlayback + noNotation + QStringList{"lblBlank"}},
        {0, 0, 0, basic + QStringList{"chkPitchBend"} + noNotation},
    };
    for (const auto& c : cases) {
        QStringList expected = c.hidden;
        expected.removeDuplicates();
        expected.sort();
        QStringList hidden = Hidden(c.level, c.playback, c.notate);
        hidden.sort();
        EXPECT_EQ(hidden, expected) << c.level << c.playback << c.notate;
    }
    // at() throws for a name the map lacks, so these controls must be listed as shown and not
    // merely be absent from the hidden ones.
    const auto basicShown = HideControls(0, 1, 1);
    for (const char* stays : {"fraNoteRange", "chkPitchBend", "fraKey", "fraMeter", "lblBlank"})
        EXPECT_TRUE(basicShown.at(QString::fromLatin1(stays))) << stays;
}

// Entry 0 is Auto Detect. Without notation, entries 1 to 16 are 1, 1.5, 2, 3, 4, 6 and so on up to
// 192 notes in a whole note, divided by the beat value: entry 8 is 12, which gives 3 for a beat
// value of 4 and 1.5 for 8.
TEST(ResolutionList, AmericanBritishOrNotesPerBeat) {
    const QStringList american = ResolutionListTexts(1, 0, 4);
    ASSERT_EQ(american.size(), 17);
    EXPECT_EQ(american[0], QStringLiteral("Auto Detect"));
    EXPECT_EQ(american[8], QStringLiteral("Eighth triplets"));
    EXPECT_EQ(american[16], QStringLiteral("Hundred twenty-eighth triplets"));
    const QStringList british = ResolutionListTexts(1, 1, 4);
    EXPECT_EQ(british[8], QStringLiteral("Quaver triplets"));
    EXPECT_EQ(british[15], QStringLiteral("Quasihemidemisemiquaver"));
    EXPECT_EQ(ResolutionLabel(1), QStringLiteral("Timing Resolution:"));
    EXPECT_EQ(ResolutionLabel(0), QStringLiteral("Notes Per Beat:"));

    QStringList perBeat = ResolutionListTexts(0, 1, 4);
    ASSERT_EQ(perBeat.size(), 17);
    perBeat.removeFirst();
    EXPECT_EQ(perBeat, (QStringList{" .25", " .375", " .5", " .75", " 1", " 1.5", " 2", " 3", " 4", " 6",
                                    " 8", " 12", " 16", " 24", " 32", " 48"}));
    const QStringList eighth = ResolutionListTexts(0, 0, 8);
    EXPECT_EQ(eighth[1], QStringLiteral(" .125"));
    EXPECT_EQ(eighth[2], QStringLiteral(" .1875"));
    EXPECT_EQ(eighth[8], QStringLiteral(" 1.5")); // 12 / b
    const QStringList thirtySecond = ResolutionListTexts(0, 0, 32);
    EXPECT_EQ(thirtySecond[2], QStringLiteral(" .046875"));
    EXPECT_EQ(ResolutionListTexts(0, 0, 1)[16], QStringLiteral(" 192"));
}

// A stored resolution is the base 2 logarithm of the notes in a whole note, with -1 for Auto
// Detect. 2.5849625 is log2 of 6 and lands on position 6, 3.585 is about log2 of 12 and lands on
// 8. 20 is past the end and is held to 16, and -0.5 falls to 0.
TEST(ResolutionList, PositionsAndStoredResolutions) {
    const struct {
        Single resolution;
        int position;
    } cases[] = {{-1, 0}, {0, 1}, {2.5849625f, 6}, {3.585f, 8}, {7.585f, 16}, {20, 16}, {-0.5f, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(ResolutionPosition(c.resolution), c.position) << c.resolution;
    EXPECT_EQ(ResolutionForPosition(0), -1.f);
    EXPECT_EQ(ResolutionForPosition(6), static_cast<Single>(2.584962500721156));
    EXPECT_EQ(ResolutionForPosition(7), 3.f);
    for (int position = 0; position <= 16; ++position)
        EXPECT_EQ(ResolutionPosition(ResolutionForPosition(position)), position);
}

// The entries after Auto are the divisors of the beats, then their multiples up to 24: 6 gives 1,
// 2, 3, 6, 12, 18, 24. An even count selects its half and an odd count itself; 0 leaves Auto
// selected.
TEST(ChordResList, FollowsTheMeter) {
    const struct {
        Long beats;
        QStringList items;
        const char* selected;
    } cases[] = {
        {4, {"Auto", "1", "2", "4", "8", "12", "16", "20", "24"}, "2"},
        {3, {"Auto", "1", "3", "6", "9", "12", "15", "18", "21", "24"}, "3"},
        {12, {"Auto", "1", "2", "3", "4", "6", "12", "24"}, "6"},
        {13, {"Auto", "1", "13"}, "13"},
        {0, {"Auto", "1"}, "Auto"},
        {6, {"Auto", "1", "2", "3", "6", "12", "18", "24"}, "3"},
    };
    for (const auto& c : cases) {
        const ChordResList list = LoadChordRes(c.beats);
        EXPECT_EQ(list.items, c.items) << c.beats;
        EXPECT_EQ(list.items.value(list.selected), QString::fromLatin1(c.selected)) << c.beats;
    }
    const ChordResList one = LoadChordRes(1);
    EXPECT_EQ(one.items.size(), 25);
    EXPECT_EQ(one.items.value(one.selected), QStringLiteral("1"));
    EXPECT_EQ(one.items.last(), QStringLiteral("24"));
}

TEST(ChordList, AnyCountOfBeatsGivesItsDivisorsInOrder) {
    const struct {
        Long beats;
        // For the positive beats this is Auto plus the divisors, as beats past 24 add no
        // multiples: 9999 is 3 x 3 x 11 x 101 with 12 divisors, so 13 entries.
        int count; // entries, "Auto" and "1" included
        const char* selected;
        const char* last;
    } cases[] = {
        {2147483647, 3, "2147483647", "2147483647"}, // a prime: the loop would pass the largest Long
        {2147483646, 2 + 191, "1073741823", "2147483646"},
        {735134400, 2 + 1343, "367567200", "735134400"},
        {9999, 13, "9999", "9999"},
        {-5, 2, "Auto", "1"},
    };
    for (const auto& c : cases) {
        const ChordResList list = LoadChordRes(c.beats);
        EXPECT_EQ(list.items.size(), c.count) << c.beats;
        EXPECT_EQ(list.items.value(list.selected), QString::fromLatin1(c.selected)) << c.beats;
        EXPECT_EQ(list.items.last(), QString::fromLatin1(c.last)) << c.beats;
        for (qsizetype i = 3; i < list.items.size(); ++i)
            EXPECT_LT(list.items[i - 1].toLongLong(), list.items[i].toLongLong()) << c.beats;
    }
}
