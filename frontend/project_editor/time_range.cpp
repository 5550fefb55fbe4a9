/*
 * Keeps the time texts, the slider's selection and the exact start and end in step when one of
 * them changes. Opening fills them from the project, the leave rules and SliderMouseUp carry a
 * change from a text or the thumb to the other fields, and the ForApply methods choose between the
 * exact and the shown value. For a new file AcceptDuration must run before FitToAudio, because it
 * compares the audio with the end text that FitToAudio then cuts.
 */
#include "project_editor/time_range.h"

#include "core/procedures.h"

#include <cmath>

namespace project_editor {

using Global::HMSToSeconds;
using Global::SecondsToHMS;

namespace {

const QString kProject = QStringLiteral("Project");

// Whole seconds below a time, kept inside the 32-bit range.
Long WholeSeconds(double seconds) {
    // The negated comparison also catches NaN, which gives the lowest value; without these two
    // limits the cast below would be undefined for such input.
    if (!(seconds > -2147483648.0)) return seconds > 0 ? 2147483647 : -2147483647 - 1;
    if (seconds >= 2147483647.0) return 2147483647;
    return static_cast<Long>(std::floor(seconds));
}

// In the default rounding mode ties go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
Long Rounded(double value) {
    if (!(value > -2147483648.0)) return value > 0 ? 2147483647 : -2147483647 - 1;
    if (value >= 2147483647.0) return 2147483647;
    return static_cast<Long>(std::nearbyint(value));
}

} // namespace

TimeRange TimeRange::Opening(Single StartPoint, Single EndPoint, Long EntireAudio) {
    TimeRange r;
    // A negative start cannot be shown, so text and slider take 0 while ExactStartPoint keeps the
    // value: -0.5 to 10.4 shows 0 with a length of 10.
    const Long start = StartPoint < 0 ? 0 : WholeSeconds(StartPoint);
    r.startText = SecondsToHMS(start);
    r.selStart = start;
    r.ExactStartPoint = StartPoint;
    r.endText = SecondsToHMS(WholeSeconds(EndPoint));
    r.selLength = StartPoint < 0 ? Rounded(EndPoint) : Rounded(double(EndPoint) - double(StartPoint));
    r.entireRange = EntireAudio != 0;
    r.ExactEndPoint = EndPoint;
    return r;
}

void TimeRange::CheckEntireRange() {
    if (entireRange) {
        selStart = 0;
        startText = SecondsToHMS(0);
        ExactStartPoint = 0;
        selLength = sliderMax;
        endText = SecondsToHMS(sliderMax);
        controlsEnabled = false;
    } else {
        controlsEnabled = true;
    }
}

void TimeRange::SetEntireRange(bool checked) {
    entireRange = checked;
    CheckEntireRange();
}

std::optional<EditorMessage> TimeRange::txtStartPoint_LostFocus() {
    const Long s = HMSToSeconds(startText);
    if (s == -1) return EditorMessage{QStringLiteral("Invalid Start Time format."), kProject, 93};
    const Long e = HMSToSeconds(endText);
    // The start stops at the end: 50 typed against an end of 40 makes both 40, with a length of 0.
    if (e < s) {
        startText = endText;
        selStart = e;
        selLength = 0;
    } else {
        selStart = s;
        selLength = e - s;
        startText = SecondsToHMS(s);
    }
    // Read back from the text, so leaving the box drops a fraction or a negative start even when
    // the text was not edited.
    ExactStartPoint = static_cast<Single>(HMSToSeconds(startText));
    return std::nullopt;
}

// ExactEndPoint stays untouched here; EndPointForApply drops it once the text shows other seconds.
std::optional<EditorMessage> TimeRange::txtEndPoint_LostFocus() {
    const Long e = HMSToSeconds(endText);
    if (e == -1) return EditorMessage{QStringLiteral("Invalid End Time format."), kProject, 94};
    const Long s = HMSToSeconds(startText);
    if (e > sliderMax) {
        endText = SecondsToHMS(sliderMax);
        selLength = sliderMax - s;
    } else if (e < s) {
        endText = startText;
        selLength = 0;
    } else {
        endText = SecondsToHMS(e);
        selLength = e - s;
    }
    return std::nullopt;
}

std::optional<EditorMessage> TimeRange::StartDown() {
    const Long s = HMSToSeconds(startText);
    if (s == 0) return std::nullopt;
    // An unreadable text (-1) is left alone, so that the leave rule below returns its message.
    if (s > 0) startText = SecondsToHMS(s - 1);
    return txtStartPoint_LostFocus();
}

std::optional<EditorMessage> TimeRange::StartUp() {
    const Long s = HMSToSeconds(startText);
    if (s >= 0 && s < 2147483647) startText = SecondsToHMS(s + 1);
    return txtStartPoint_LostFocus();
}

std::optional<EditorMessage> TimeRange::EndDown() {
    const Long e = HMSToSeconds(endText);
    if (e == 0) return std::nullopt;
    if (e > 0) endText = SecondsToHMS(e - 1);
    return txtEndPoint_LostFocus();
}

std::optional<EditorMessage> TimeRange::EndUp() {
    const Long e = HMSToSeconds(endText);
    if (e >= 0 && e < 2147483647) endText = SecondsToHMS(e + 1);
    return txtEndPoint_LostFocus();
}

Long TimeRange::SliderMouseDown(bool shift) const {
    return shift ? selStart + selLength : selStart;
}

void TimeRange::SliderMouseUp(Long thumb, bool shift) {
    if (shift) {
        endText = SecondsToHMS(thumb);
        selLength = thumb - selStart;
        // The end was dragged before the start: with a start of 30 and the thumb at 20, both
        // become 20.
        if (selLength < 0) {
            selLength = 0;
            startText = endText;
            selStart = thumb;
            // The start moved: it keeps the shown seconds, as leaving the box would.
            ExactStartPoint = static_cast<Single>(thumb);
        }
    } else {
        selStart = thumb;
        startText = SecondsToHMS(thumb);
        ExactStartPoint = static_cast<Single>(thumb);
        selLength = HMSToSeconds(endText) - thumb;
        if (selLength < 0) {
            selLength = 0;
            endText = startText;
        }
    }
}

void TimeRange::AcceptDuration(Long AudioDuration, Single ExactDuration) {
    // With the end at 3600, a file of 200.7 seconds puts 200.7 here; FitToAudio then shows 200,
    // and EndPointForApply still returns 200.7.
    if (AudioDuration < HMSToSeconds(endText)) ExactEndPoint = ExactDuration;
}

void TimeRange::FitToAudio(Long AudioDuration) {
    if (AudioDuration < HMSToSeconds(endText)) endText = SecondsToHMS(AudioDuration);
    const Long e = HMSToSeconds(endText);
    // The end is cut first, since the start is held against the end and not against the audio.
    if (e < HMSToSeconds(startText)) startText = endText;
    selStart = HMSToSeconds(startText);
    selLength = e - selStart;
    // Must precede CheckEntireRange, which copies sliderMax into the end and the length.
    sliderMax = AudioDuration;
    CheckEntireRange();
}

std::optional<Single> TimeRange::StartPointForApply() const {
    if (ExactStartPoint < 0) return ExactStartPoint;
    const Long shown = HMSToSeconds(startText);
    if (shown == -1) return std::nullopt;
    // A start of 12.5 survives while the text shows 12; if FitToAudio has pulled the text to 10,
    // the result is 10.
    if (WholeSeconds(ExactStartPoint) == shown) return ExactStartPoint;
    return static_cast<Single>(shown);
}

std::optional<Single> TimeRange::EndPointForApply() const {
    const Long shown = HMSToSeconds(endText);
    if (shown == -1) return std::nullopt;
    if (WholeSeconds(ExactEndPoint) == shown) return ExactEndPoint;
    return static_cast<Single>(shown);
}

} // namespace project_editor
