// The converted stretch of the audio file: the Entire Range box, the start and
// end time texts ("hh:mm:ss"), the range slider's selection and, behind the
// whole-second texts, the exact start and end with fractions. The form binds
// its controls to these fields and shows the messages the rules return.
#pragma once

#include "core/editor_message.h"
#include "core/global_state.h"

#include <QString>
#include <optional>

namespace project_editor {

using Global::Long;
using Global::Single;

class TimeRange {
  public:
    // The controls as the editor's opening fills them from the project.
    static TimeRange Opening(Single StartPoint, Single EndPoint, Long EntireAudio);

    // Applies the Entire Range box to the times and the controls' enabled state.
    void CheckEntireRange();
    // A click on the Entire Range box.
    void SetEntireRange(bool checked);

    // The leave rules of the two time boxes. A text that is no time gives its
    // message and changes nothing; the form returns the focus to the box.
    std::optional<EditorMessage> txtStartPoint_LostFocus();
    std::optional<EditorMessage> txtEndPoint_LostFocus();

    // The up-down buttons: one second, then the box's leave rules.
    std::optional<EditorMessage> StartDown();
    std::optional<EditorMessage> StartUp();
    std::optional<EditorMessage> EndDown();
    std::optional<EditorMessage> EndUp();

    // Dragging on the slider: where the thumb jumps on mouse down, and the new
    // range on mouse up (Shift moves the end, otherwise the start).
    Long SliderMouseDown(bool shift) const;
    void SliderMouseUp(Long thumb, bool shift);

    // An accepted audio file: an end beyond the file ends at its exact length.
    void AcceptDuration(Long AudioDuration, Single ExactDuration);
    // After every inspection: the slider's scale becomes the audio's length and
    // the times are pulled inside it.
    void FitToAudio(Long AudioDuration);

    // What Apply stores: the exact value while the text still shows its whole
    // seconds, else the text's seconds; nothing when the text is no time (the
    // setting then stays as it was).
    std::optional<Single> StartPointForApply() const;
    std::optional<Single> EndPointForApply() const;
    Long EntireAudioForApply() const { return entireRange ? 1 : 0; }

    QString startText = QStringLiteral("00:00:00");
    QString endText = QStringLiteral("01:00:00");
    Long selStart = 0;
    Long selLength = 3600;
    Long sliderMax = 3600; // AudioDuration; 3600 until a file is inspected
    bool entireRange = true;
    bool controlsEnabled = false; // slider, time boxes, their up-downs and labels
    Single ExactStartPoint = 0;   // may be negative after extended taps
    Single ExactEndPoint = 3600;
};

} // namespace project_editor
