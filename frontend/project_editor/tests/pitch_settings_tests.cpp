/*
 * Checks the rules behind the pitch settings: the note range, polyphony, transposition, key list
 * and tuning. The range functions edit a PitchRange in place and keep the low note at or below the
 * high note, with the high note under a top note that follows from the sample rate. The other
 * functions turn a text or list position into a value, or into a set of effects to be applied.
 */
#include "core/note_names.h"
#include "core/pitch_settings.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <cmath>

using namespace project_editor;

TEST(TopNote, IsTheNoteAtHalfTheSampleRateAtMost127) {
    // Half the rate is the highest frequency present. At 22050 it is 11025 Hz, and 69 + 12 *
    // log2(11025 / 440) is 124.77, rounded down to 124. A higher reference lowers the result: 8000
    // gives 107 at 440 but 106 at 452.8. Rates that are zero, negative or tiny end at 0.
    const struct {
        Long rate;
        Single reference;
        Long top;
    } cases[] = {
        {44100, 440, 127},   {22050, 440, 124}, {11025, 440, 112}, {8000, 440, 107},
        {8000, 452.8f, 106}, {0, 440, 0},       {1, 440, 0},       {-44100, 440, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TopNote(c.rate, c.reference), c.top) << c.rate << " Hz at " << c.reference;
}

TEST(PitchRange, ALowerTopNotePullsTheRangeUnderIt) {
    // The high note is lowered first and the low note follows: 110 to 120 under a top of 107
    // collapses to 107 on both ends.
    const struct {
        PitchRange before;
        Long top;
        PitchRange after;
    } cases[] = {
        {{28, 120}, 107, {28, 107}},
        {{110, 120}, 107, {107, 107}},
        {{28, 85}, 127, {28, 85}},
        {{50, 40}, 127, {40, 40}}, // a low note above the high note never gives a negative length
    };
    // Taken by value, because VirtualSRChange alters the range it is given.
    for (auto c : cases) {
        VirtualSRChange(c.before, c.top);
        EXPECT_EQ(c.before, c.after);
        EXPECT_GE(c.before.SelLength(), 0);
    }
}

TEST(PitchRange, OpeningOrdersAndBoundsTheStoredNotes) {
    // Stored notes may come in the wrong order and are swapped; the next line shows values outside
    // 0 to 127 being cut to it.
    EXPECT_EQ(OpeningRange(85, 28), (PitchRange{28, 85}));
    EXPECT_EQ(OpeningRange(-5, 300), (PitchRange{0, 127}));
    EXPECT_EQ(OpeningRange(28, 85), (PitchRange{28, 85}));
}

TEST(PitchRange, NoteBoxesClampToTheTopAndToEachOther) {
    const struct {
        const char* text;
        bool high;
        PitchRange after;
    } cases[] = {
        {"G#10", true, {40, 107}}, // above the top note
        {"C3", true, {40, 40}},    // a high note below the low note
        {"C6", false, {70, 70}},   // a low note above the high note
        {"C2", false, {24, 70}},   {"A#5", true, {40, 70}}, {"Bb5", true, {40, 70}},
    };
    for (const auto& c : cases) {
        // Starts anew for each case. Only the high box is given the top note, 107, since the low
        // box is bounded by the high note. C3 is 36, below the low note 40, so the high note stops
        // at 40.
        PitchRange r{40, 70};
        const auto message = c.high ? txtKeyMax_LostFocus(QString::fromLatin1(c.text), r, 107)
                                    : txtKeyMin_LostFocus(QString::fromLatin1(c.text), r);
        EXPECT_FALSE(message) << c.text;
        EXPECT_EQ(r, c.after) << c.text;
    }
}

TEST(PitchRange, UnreadableNoteNamesAreReportedAndChangeNothing) {
    PitchRange r{40, 70};
    // A returned message means the name could not be read. Cb0 would lie below 0 and counts as
    // unreadable.
    const auto high = txtKeyMax_LostFocus(QStringLiteral("Cb0"), r, 127);
    ASSERT_TRUE(high);
    EXPECT_EQ(high->text, QStringLiteral("Invalid High Note."));
    EXPECT_EQ(high->title, QStringLiteral("Project"));
    EXPECT_EQ(high->helpContext, 96);
    const auto low = txtKeyMin_LostFocus(QStringLiteral("X"), r);
    ASSERT_TRUE(low);
    EXPECT_EQ(low->text, QStringLiteral("Invalid Low Note."));
    EXPECT_EQ(low->helpContext, 95);
    EXPECT_EQ(r, (PitchRange{40, 70}));
}

TEST(PitchRange, UpDownButtonsStopAtTheirLimits) {
    // Both ends start at their limits, so the outward buttons return false and change nothing.
    // With 60 on both ends it is the inward buttons that refuse, as the notes may not cross.
    PitchRange r{0, 107};
    EXPECT_FALSE(KeyMaxUp(r, 107));
    EXPECT_FALSE(KeyMinDown(r));
    EXPECT_TRUE(KeyMaxDown(r));
    EXPECT_TRUE(KeyMinUp(r));
    EXPECT_EQ(r, (PitchRange{1, 106}));
    r = {60, 60};
    EXPECT_FALSE(KeyMaxDown(r));
    EXPECT_FALSE(KeyMinUp(r));
}

TEST(PitchRange, DraggingMovesTheLowNoteOrWithShiftTheHighNote) {
    PitchRange r{40, 70};
    // The position arrives negated, so -80 means note 80. Each call works on the range the one
    // before left behind.
    NoteRangeMouseUp(r, -80, true, 127);
    EXPECT_EQ(r, (PitchRange{40, 80}));
    NoteRangeMouseUp(r, -30, false, 127);
    EXPECT_EQ(r, (PitchRange{30, 80}));
    NoteRangeMouseUp(r, -90, false, 127); // the low end dragged above the high end
    EXPECT_EQ(r, (PitchRange{80, 80}));
    NoteRangeMouseUp(r, -120, true, 107); // above the top note
    EXPECT_EQ(r, (PitchRange{80, 107}));
}

TEST(Polyphony, OneVoiceResetsTheVolumeAndMoreTickAutoDetect) {
    // An empty text yields no effects at all, which is not the same as a set of false ones. "0" is
    // treated like one voice, and the third effect needs both several voices and audio.
    const struct {
        const char* text;
        bool audio;
        std::optional<PolyphonyEffects> effects;
    } cases[] = {
        {"1", true, PolyphonyEffects{true, true, false}},
        {"0", false, PolyphonyEffects{true, true, false}},
        {"2", true, PolyphonyEffects{false, false, true}},
        {"2", false, PolyphonyEffects{false, false, false}},
        {"", true, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PolyphonyRules(QString::fromLatin1(c.text), c.audio), c.effects) << c.text;
}

TEST(Transpose, SplitsIntoOctavesTowardZeroAndJoinsBack) {
    // Both parts carry the sign of the whole: -14 is -1 octave and -2 half steps, not -2 and +10.
    // The largest case is -10 * 12 - 11 = -131.
    const struct {
        Long transpose;
        TransposeParts parts;
    } cases[] = {{-14, {-1, -2}}, {14, {1, 2}},  {0, {0, 0}},
                 {-12, {-1, 0}},  {11, {0, 11}}, {-131, {-10, -11}}};
    for (const auto& c : cases) {
        EXPECT_EQ(SplitTranspose(c.transpose), c.parts) << c.transpose;
        EXPECT_EQ(JoinTranspose(c.parts.octaves, c.parts.halfSteps), c.transpose);
    }
}

TEST(KeyList, PositionsGiveTheKeySignatureAndAutoDetect) {
    ASSERT_EQ(KeyListTexts.size(), 16u);
    EXPECT_EQ(KeyListTexts[7], QStringLiteral("1 sharp  - G major / E minor"));
    EXPECT_EQ(KeyListTexts[9], QStringLiteral("1 flat   - F major / D minor"));
    EXPECT_EQ(KeyListTexts[10], QStringLiteral("2 flats  - Bb major / G minor"));
    for (int position = 0; position <= 15; ++position) {
        // Position 1 is seven sharps, 8 is no accidentals and 15 is seven flats (-7). Position 0
        // gives 8, which is no real signature and marks automatic detection.
        const Long key = KeySignatureFor(position);
        EXPECT_EQ(key, 8 - position);
        EXPECT_EQ(AutoDetectKeyFor(position), position == 0 ? 1 : 0);
        EXPECT_EQ(KeyListPosition(key), position);
    }
    // Anything outside -7 to 8 falls back to automatic detection.
    for (Long outside : {-8, 9, 100, -100})
        EXPECT_EQ(KeyListPosition(outside), 0) << outside;
}

TEST(KeyList, AutoDetectDisablesConstrainAndModeAndFlatKeysRespellTheRange) {
    EXPECT_EQ(KeyListClick(0, true), (KeyListEffects{false, false, false, false}));
    // Position 3 is five sharps, so no flat names. The third effect follows the second argument.
    EXPECT_EQ(KeyListClick(3, true), (KeyListEffects{true, true, true, false}));
    EXPECT_EQ(KeyListClick(3, false), (KeyListEffects{true, true, false, false}));
    const KeyListEffects flat = KeyListClick(10, true);
    EXPECT_TRUE(flat.flatNames);
    EXPECT_EQ(ValToKey(58, flat.flatNames), QStringLiteral("Bb4"));
    EXPECT_EQ(ValToKey(58, KeyListClick(8, true).flatNames), QStringLiteral("A#4"));
}

TEST(Tuning, CentsAndReferencePitchRoundTripWithHalvesToEven) {
    // Every whole number of cents must survive the way to a pitch in single precision and back.
    for (Long cents = kLowestCents; cents <= kHighestCents; ++cents)
        EXPECT_EQ(CentsFor(ReferencePitchFor(cents)), cents) << cents;
    // 1200 * log2(441.3 / 440) is about 5.11, which rounds to 5.
    EXPECT_EQ(CentsFor(441.3f), 5);
    EXPECT_EQ(CentsFor(440), 0);
}

TEST(Tuning, ApplyKeepsTheExactPitchUntilTheCentsAreChanged) {
    // No value means the stored pitch stays. The box shows 441.3 as +5, but +5 converted back is
    // about 441.27, so applying an untouched box would shift the pitch.
    EXPECT_EQ(ReferencePitchForApply(441.3f, QStringLiteral("+5")), std::nullopt);
    EXPECT_EQ(ReferencePitchForApply(441.3f, QStringLiteral("5")), std::nullopt);
    const auto typed = ReferencePitchForApply(441.3f, QStringLiteral("+10"));
    ASSERT_TRUE(typed);
    EXPECT_FLOAT_EQ(*typed, static_cast<Single>(440 * std::pow(2.0, 10 / 1200.0)));
    // A lone minus is no number and changes nothing either.
    EXPECT_EQ(ReferencePitchForApply(441.3f, QStringLiteral("-")), std::nullopt);
}

TEST(Tuning, StoredPitchesThatAreNoPositiveNumberOpenAs440) {
    EXPECT_EQ(ReferencePitchForOpening(0), 440.f);
    EXPECT_EQ(ReferencePitchForOpening(-3), 440.f);
    // NaN fails every comparison, so a plain test for zero or less would let it through.
    EXPECT_EQ(ReferencePitchForOpening(std::nanf("")), 440.f);
    EXPECT_EQ(ReferencePitchForOpening(441.3f), 441.3f);
    // Positive pitches out of range go to the nearest limit, 427.5 or 452.8, which are about 50
    // cents below and above 440.
    EXPECT_EQ(ReferencePitchForOpening(1000), 452.8f);
    EXPECT_EQ(ReferencePitchForOpening(1), 427.5f);
    EXPECT_EQ(CentsFor(ReferencePitchForOpening(0)), 0);
}

TEST(Tuning, APositiveNumberGetsItsPlusSign) {
    // A positive number is written anew, so "05" loses its zero. A lone "-" is left as it is, or a
    // negative number could not be typed.
    const struct {
        const char* typed;
        const char* shown;
    } cases[] = {{"5", "+5"}, {"05", "+5"}, {"+7", "+7"}, {"0", "0"}, {"-3", "-3"}, {"-", "-"}, {"", ""}};
    for (const auto& c : cases)
        EXPECT_EQ(TuningTextOnChange(QString::fromLatin1(c.typed)), QString::fromLatin1(c.shown)) << c.typed;
}
