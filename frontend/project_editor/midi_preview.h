// The MIDI sound preview: which channel, program and notes a preview request
// sounds. The window opens the output, sends the messages and ends the notes
// after the preview length.
#pragma once

#include "core/global_state.h"

#include <QString>
#include <array>
#include <optional>
#include <vector>

namespace project_editor {

using Global::Long;

// The major tonic of each key list position 1..15 (position 0 is "Auto Detect").
extern const std::array<Long, 15> TonicNotes;

// The tonic chord of a key list position: root, fifth and third, all within
// 55..66; nothing for "Auto Detect" or a position outside the list.
std::optional<std::array<Long, 3>> TonicChord(int keyPosition, bool minor);

// What a preview needs to know. Index is an ensemble track or grid row, -1 for
// the editor's own fields, or the drum note in mode 5.
struct PreviewRequest {
    int mode = 0;
    int Index = -1;
    Long Program = -1;      // mode 3: the program to sound; -1 takes the track's
    Long TempFilter = 0;    // -1: one channel and one program
    Long TempMidiPatch = 0; // the patch list's program (or drum note in drums mode)
    Long channelBox = 0;    // the number in the channel box
    bool drumsMode = false; // "Drums only" chosen
    Long TempKeyMax = 0;
    Long TempKeyMin = 0;
    int keyPosition = 0;
    bool minor = false;
    Long wizardProgram = -1; // mode 6: the number heading the wizard's instrument choice
};

struct PreviewPlan {
    Long channel = 0; // 1..16
    Long program = 0; // 0..127
    std::vector<Long> notes;
};

// The plan of a request, or nothing to sound: mode 0 on "Auto Detect", a muted
// part (channel 0) or any channel, program or note outside MIDI's range.
std::optional<PreviewPlan> PlanPreview(const PreviewRequest& request);

// The short messages of a plan as status, data1, data2: the program change and
// one note on per note.
std::vector<std::array<Long, 3>> PreviewMessages(const PreviewPlan& plan, Long velocity);

} // namespace project_editor
