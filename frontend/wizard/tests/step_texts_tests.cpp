/*
 * Checks the wording StepText returns for a step number, an audio source, an instrument choice and
 * a flag. One test looks for a right phrase and for the absence of its misspelt form; the other
 * asks for steps with different choices and looks for words that belong to each variant.
 */
#include "wizard/step_texts.h"

#include <gtest/gtest.h>

using namespace wizard;

TEST(StepTexts, ThePlainTyposAreCorrected) {
    const QString first = StepText(1, Source::AudioFile, Instruments::Unknown, false);
    EXPECT_TRUE(first.endsWith(QStringLiteral("to indicate where your original audio will come from.")));
    EXPECT_FALSE(first.contains(QStringLiteral("how you where")));
    const QString live = StepText(12, Source::RealTime, Instruments::Unknown, false);
    EXPECT_TRUE(live.contains(QStringLiteral("Thereafter, you can open the Project Editor")));
    EXPECT_FALSE(live.contains(QStringLiteral("Therafter")));
}

TEST(StepTexts, VariantsFollowTheChoices) {
    EXPECT_TRUE(StepText(3, Source::RecordDirect, Instruments::Unknown, false)
                    .contains(QStringLiteral("one measure lead-in")));
    EXPECT_TRUE(StepText(3, Source::Tape, Instruments::Unknown, false)
                    .startsWith(QStringLiteral("If you are recording from a CD")));
    EXPECT_TRUE(StepText(7, Source::AudioFile, Instruments::DrumRecognition, false)
                    .contains(QStringLiteral("drum kit")));
    EXPECT_TRUE(
        StepText(7, Source::AudioFile, Instruments::Known, false).contains(QStringLiteral("ensemble")));
    EXPECT_TRUE(StepText(12, Source::AudioFile, Instruments::Unknown, false)
                    .endsWith(QStringLiteral("Notewrighter will generate your MIDI file.")));
    // Compared as a whole, unlike the other variants, and asked for with the flag set, which the
    // other calls leave false.
    EXPECT_EQ(StepText(16, Source::AudioFile, Instruments::BeatDetection, true),
              QStringLiteral("Please specify what sound you want to hear at each beat."));
    EXPECT_TRUE(StepText(16, Source::AudioFile, Instruments::Unknown, false)
                    .startsWith(QStringLiteral("Since you do not know")));
    // kLastStep itself is included and step 0 is not asked for; the streamed number names the step
    // whose text came back empty.
    for (int step = 1; step <= kLastStep; ++step)
        EXPECT_FALSE(StepText(step, Source::AudioFile, Instruments::Unknown, false).isEmpty()) << step;
}
