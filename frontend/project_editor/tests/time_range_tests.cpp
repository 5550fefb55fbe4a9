/*
 * Checks how a start and end time selection stays consistent across its texts, its slider
 * selection and its exact fractional points. Opening builds the state from stored points,
 * AcceptDuration supplies the file's whole and exact length, and FitToAudio then pulls the range
 * into that length, in that order. The box, button and slider methods edit the fitted range, and
 * the two ForApply methods turn it back into values to store. Texts and slider work in whole
 * seconds, so much of the checking is about when a fraction survives.
 */
#include "project_editor/time_range.h"

#include <gtest/gtest.h>

using namespace project_editor;

namespace {

// A range over a file of 185.6 seconds with Entire Range unticked, after the inspection.
TimeRange FreeRange(const char* start, const char* end) {
    // The last argument is the Entire Range tick. With 0, fitting only cuts the 3600 second end
    // back to the file; with 1 it would also reset the start.
    TimeRange r = TimeRange::Opening(0, 3600, 0);
    r.AcceptDuration(185, 185.6f);
    r.FitToAudio(185);
    // The texts are set after fitting, so selStart, selLength and the exact points keep what
    // FitToAudio left until a method under test recalculates them.
    r.startText = QString::fromLatin1(start);
    r.endText = QString::fromLatin1(end);
    return r;
}

} // namespace

TEST(TimeRange, OpeningShowsWholeSecondsAndKeepsTheExactStart) {
    const struct {
        Single start, end;
        const char* startText;
        const char* endText;
        // The selection comes from the whole seconds: 12.7 to 100.9 shows 12 and 100, so the
        // length is 88. A negative start shows as 0.
        Long selStart, selLength;
    } cases[] = {
        {12.7f, 100.9f, "00:00:12", "00:01:40", 12, 88},
        {-1.5f, 30.f, "00:00:00", "00:00:30", 0, 30},
        {0, 3600, "00:00:00", "01:00:00", 0, 3600},
    };
    for (const auto& c : cases) {
        const TimeRange r = TimeRange::Opening(c.start, c.end, 1);
        EXPECT_EQ(r.startText, QString::fromLatin1(c.startText));
        EXPECT_EQ(r.endText, QString::fromLatin1(c.endText));
        EXPECT_EQ(r.selStart, c.selStart);
        EXPECT_EQ(r.selLength, c.selLength);
        // Float equality is meant here: the points must come through unchanged, even the -1.5 that
        // the box shows as zero.
        EXPECT_EQ(r.ExactStartPoint, c.start);
        EXPECT_EQ(r.ExactEndPoint, c.end);
    }
}

TEST(TimeRange, EntireRangeCoversTheFileAndDisablesTheControls) {
    TimeRange r = TimeRange::Opening(12.7f, 3600, 1);
    r.AcceptDuration(185, 185.6f);
    r.FitToAudio(185);
    EXPECT_EQ(r.startText, QStringLiteral("00:00:00"));
    EXPECT_EQ(r.endText, QStringLiteral("00:03:05"));
    EXPECT_EQ(r.selStart, 0);
    EXPECT_EQ(r.selLength, 185);
    EXPECT_EQ(r.ExactStartPoint, 0.f);
    EXPECT_EQ(r.ExactEndPoint, 185.6f);
    EXPECT_FALSE(r.controlsEnabled);

    // Unticking only frees the controls; the stored start of 12.7 does not come back.
    r.SetEntireRange(false);
    EXPECT_TRUE(r.controlsEnabled);
    EXPECT_EQ(r.startText, QStringLiteral("00:00:00"));
    EXPECT_EQ(r.endText, QStringLiteral("00:03:05"));
}

TEST(TimeRange, AShorterFilePullsTheEndAndAStartBeyondIt) {
    // Both points lie beyond 185. The end is cut to the file and the start may not pass it, which
    // leaves an empty selection. The exact end takes 185.6 while the box shows 185.
    TimeRange r = TimeRange::Opening(200, 300, 0);
    r.AcceptDuration(185, 185.6f);
    r.FitToAudio(185);
    EXPECT_EQ(r.endText, QStringLiteral("00:03:05"));
    EXPECT_EQ(r.startText, QStringLiteral("00:03:05"));
    EXPECT_EQ(r.selStart, 185);
    EXPECT_EQ(r.selLength, 0);
    EXPECT_EQ(r.sliderMax, 185);
    EXPECT_EQ(r.ExactEndPoint, 185.6f);
}

TEST(TimeRange, LeavingTheTimeBoxesClampsToTheFileAndToEachOther) {
    const struct {
        const char* start;
        const char* end;
        // The box being left is the one that moves. With 2:00 and 1:00 crossed, leaving the start
        // lowers it to 1:00, and leaving the end raises it to 2:00.
        bool leaveStart; // else the end box is left
        const char* startAfter;
        const char* endAfter;
        Long selStart, selLength;
    } cases[] = {
        {"00:00:10", "00:10:00", false, "00:00:10", "00:03:05", 0, 175}, // end beyond the file
        {"00:02:00", "00:01:00", true, "00:01:00", "00:01:00", 60, 0},   // start after the end
        {"00:02:00", "00:01:00", false, "00:02:00", "00:02:00", 0, 0},   // end before the start
        {"000:01:05", "00:02:00", true, "00:01:05", "00:02:00", 65, 55}, // rewritten with two digits
    };
    for (const auto& c : cases) {
        TimeRange r = FreeRange(c.start, c.end);
        r.selStart = 0;
        EXPECT_EQ(c.leaveStart ? r.txtStartPoint_LostFocus() : r.txtEndPoint_LostFocus(), std::nullopt);
        EXPECT_EQ(r.startText, QString::fromLatin1(c.startAfter)) << c.start << " " << c.end;
        EXPECT_EQ(r.endText, QString::fromLatin1(c.endAfter)) << c.start << " " << c.end;
        if (c.leaveStart) {
            EXPECT_EQ(r.selStart, c.selStart);
        }
        // The length follows the two texts rather than selStart: the first row gives 185 - 10 =
        // 175 although selStart is 0.
        EXPECT_EQ(r.selLength, c.selLength);
    }
}

TEST(TimeRange, AnInvalidTimeIsReportedAndChangesNothing) {
    TimeRange r = FreeRange("00:61:00", "00:02:00");
    // 12.5 matches neither the text nor the fitted range, so an overwrite by the failed parse
    // would show.
    r.ExactStartPoint = 12.5f;
    const TimeRange before = r;
    const auto message = r.txtStartPoint_LostFocus();
    ASSERT_TRUE(message);
    EXPECT_EQ(message->text, QStringLiteral("Invalid Start Time format."));
    EXPECT_EQ(message->title, QStringLiteral("Project"));
    EXPECT_EQ(message->helpContext, 93);
    EXPECT_EQ(r.ExactStartPoint, 12.5f);
    EXPECT_EQ(r.selStart, before.selStart);

    // 75 seconds is out of range. The text stays in the box as typed, and the help context differs
    // from that of the start box.
    r = FreeRange("00:00:00", "00:00:75");
    const auto endMessage = r.txtEndPoint_LostFocus();
    ASSERT_TRUE(endMessage);
    EXPECT_EQ(endMessage->text, QStringLiteral("Invalid End Time format."));
    EXPECT_EQ(endMessage->helpContext, 94);
    EXPECT_EQ(r.endText, QStringLiteral("00:00:75"));
}

TEST(TimeRange, UpDownButtonsStayWithinTheFileAndTheOtherEnd) {
    TimeRange r = FreeRange("00:00:00", "00:03:05");
    r.StartDown();
    EXPECT_EQ(r.startText, QStringLiteral("00:00:00"));
    r.EndUp();
    EXPECT_EQ(r.endText, QStringLiteral("00:03:05"));
    r.StartUp();
    EXPECT_EQ(r.startText, QStringLiteral("00:00:01"));
    // A button step writes the whole second to the exact start too, not just to the text.
    EXPECT_EQ(r.ExactStartPoint, 1.f);
    r.EndDown();
    EXPECT_EQ(r.endText, QStringLiteral("00:03:04"));

    // With both ends on the same second neither may cross the other, so both presses do nothing.
    r = FreeRange("00:01:00", "00:01:00");
    r.StartUp();
    EXPECT_EQ(r.startText, QStringLiteral("00:01:00"));
    r.EndDown();
    EXPECT_EQ(r.endText, QStringLiteral("00:01:00"));
}

TEST(TimeRange, DraggingMovesTheStartOrWithShiftTheEnd) {
    TimeRange r = FreeRange("00:00:10", "00:01:00");
    // Leaving the box brings the selection in line with the texts, which FreeRange sets on their
    // own.
    r.txtStartPoint_LostFocus();
    EXPECT_EQ(r.SliderMouseDown(false), 10);
    EXPECT_EQ(r.SliderMouseDown(true), 60);

    // 100 seconds is 00:01:40, and with the start at 10 the length becomes 90.
    r.SliderMouseUp(100, true);
    EXPECT_EQ(r.endText, QStringLiteral("00:01:40"));
    EXPECT_EQ(r.selLength, 90);

    r.SliderMouseUp(20, false);
    EXPECT_EQ(r.startText, QStringLiteral("00:00:20"));
    EXPECT_EQ(r.selStart, 20);
    EXPECT_EQ(r.selLength, 80);

    // Past the other end both texts show the same time.
    r.SliderMouseUp(150, false);
    EXPECT_EQ(r.startText, QStringLiteral("00:02:30"));
    EXPECT_EQ(r.endText, QStringLiteral("00:02:30"));
    EXPECT_EQ(r.selLength, 0);
    // The end is dragged below the start at 150, so the start comes down to 5 with it.
    r.SliderMouseUp(5, true);
    EXPECT_EQ(r.startText, QStringLiteral("00:00:05"));
    EXPECT_EQ(r.endText, QStringLiteral("00:00:05"));
    EXPECT_EQ(r.selLength, 0);
}

TEST(TimeRange, ADraggedStartKeepsItsValueWhereTheExactStartIsUsed) {
    TimeRange r = FreeRange("00:00:02", "00:01:00");
    // 2.4 still matches the 2 seconds in the box, so Apply would keep it if the drag changed only
    // the text.
    r.ExactStartPoint = 2.4f; // from tapping
    r.SliderMouseUp(30, false);
    EXPECT_EQ(r.ExactStartPoint, 30.f);
    EXPECT_EQ(r.StartPointForApply(), 30.f);
}

TEST(TimeRange, ApplyKeepsFractionsOfUntouchedTimesAndNeverStoresAnUnreadableTime) {
    const struct {
        Single exactStart;
        const char* startText;
        std::optional<Single> stored;
    } starts[] = {
        {12.7f, "00:00:12", 12.7f},                                    // untouched: the exact start
        {12.7f, "00:00:13", 13.f},                                     // edited: the box's seconds
        {-1.5f, "00:00:00", -1.5f},                                    // negative: always kept
        {-1.5f, "00:00:09", -1.5f}, {12.7f, "00:61:00", std::nullopt}, // unreadable: stays as it was
    };
    for (const auto& c : starts) {
        // Only the exact start and the text are set: the result must not depend on a duration or
        // an earlier fit.
        TimeRange r;
        r.ExactStartPoint = c.exactStart;
        r.startText = QString::fromLatin1(c.startText);
        EXPECT_EQ(r.StartPointForApply(), c.stored) << c.exactStart << " " << c.startText;
    }

    TimeRange r;
    // 185.6 cut to whole seconds is the 00:03:05 in the box, so the end counts as untouched and
    // keeps its fraction. 00:03:00 differs and gives 180.
    r.ExactEndPoint = 185.6f;
    r.endText = QStringLiteral("00:03:05");
    EXPECT_EQ(r.EndPointForApply(), 185.6f);
    r.endText = QStringLiteral("00:03:00");
    EXPECT_EQ(r.EndPointForApply(), 180.f);
    r.endText = QStringLiteral("00:03:99");
    EXPECT_EQ(r.EndPointForApply(), std::nullopt);
}
