/*
 * Turns a preview request into MIDI messages in two steps. PlanPreview first picks a base channel
 * and program, then lets the mode choose the notes and, in some modes, replace the program; range
 * checks at the end drop a plan that MIDI cannot carry. PreviewMessages turns a plan that passed
 * into status and data values.
 */
#include "project_editor/midi_preview.h"

#include <algorithm>

namespace project_editor {

const std::array<Long, 15> TonicNotes = {61, 66, 59, 64, 57, 62, 55, 60, 65, 58, 63, 56, 61, 66, 59};

std::optional<std::array<Long, 3>> TonicChord(int keyPosition, bool minor) {
    if (keyPosition < 1 || keyPosition > static_cast<int>(TonicNotes.size())) return std::nullopt;
    const Long root = TonicNotes[static_cast<size_t>(keyPosition - 1)];
    // A note above 66 drops an octave: root 60 would give fifth 67, so 55 is used, while root 59
    // keeps 66.
    const Long fifth = root + 7 > 66 ? root - 5 : root + 7;
    Long third = root + (minor ? 3 : 4);
    if (third > 66) third -= 12;
    return std::array<Long, 3>{root, fifth, third};
}

namespace {

bool InMidiRange(Long value) {
    return value >= 0 && value <= 127;
}

// An index outside the grid gives -1, which the range check in PlanPreview later turns into no
// preview.
Long GridNote(const Global::PartRangeArray& grid, int index) {
    if (index < 0 || index >= static_cast<int>(grid.size())) return -1;
    return grid[static_cast<size_t>(index)];
}

} // namespace

std::optional<PreviewPlan> PlanPreview(const PreviewRequest& r) {
    PreviewPlan plan;
    // Mode 5 uses Index as a drum note, so it must not reach the track lookup below.
    if (r.mode == 5) {
        plan.channel = 10;
        plan.program = 0;
    } else if (r.TempFilter == -1) {
        plan.channel = r.channelBox;
        plan.program = r.TempMidiPatch;
    } else {
        // Track Index, or track 0 for the editor's own fields; a row with no
        // track of its own (the master row 16) sounds as track 0.
        const int track = r.Index >= 0 && r.Index < Global::kParts ? r.Index : 0;
        plan.channel = Global::TempChannel[static_cast<size_t>(track)];
        plan.program = Global::TempPatch[static_cast<size_t>(track)];
    }
    switch (r.mode) {
    case 0: {
        const auto chord = TonicChord(r.keyPosition, r.minor);
        if (!chord) return std::nullopt;
        plan.notes.assign(chord->begin(), chord->end());
        break;
    }
    case 1:
        plan.notes = {r.Index < 0 ? r.TempKeyMax : GridNote(Global::GridKeyMax, r.Index)};
        break;
    case 2:
        plan.notes = {r.Index < 0 ? r.TempKeyMin : GridNote(Global::GridKeyMin, r.Index)};
        break;
    case 3:
        // Just -1 keeps the track's program. A lower value such as -2 is taken over on purpose of
        // the test and then fails the range check, so nothing sounds.
        if (r.Program >= 0 || r.Program < -1) plan.program = r.Program;
        plan.notes = {60};
        break;
    case 4:
        if (r.drumsMode) {
            plan.program = 0;
            plan.notes = {r.TempMidiPatch};
        } else {
            plan.program = r.TempMidiPatch;
            plan.notes = {60};
        }
        break;
    case 5:
        plan.notes = {r.Index};
        break;
    case 6:
        plan.program = r.wizardProgram;
        plan.notes = {60};
        break;
    default:
        return std::nullopt;
    }
    // A muted part or a value no MIDI byte can carry sends nothing.
    if (plan.channel < 1 || plan.channel > 16 || !InMidiRange(plan.program)) return std::nullopt;
    // One note out of range drops the whole plan, not just that note.
    if (!std::all_of(plan.notes.begin(), plan.notes.end(), InMidiRange)) return std::nullopt;
    return plan;
}

std::vector<std::array<Long, 3>> PreviewMessages(const PreviewPlan& plan, Long velocity) {
    const Long channel = plan.channel - 1;
    // Velocity stays at 1 or more because a note on with velocity 0 means note off in MIDI.
    const Long v = std::clamp<Long>(velocity, 1, 127);
    // The program change goes first so that the notes sound with it. Channel 10 becomes 9 on the
    // wire, giving status 0xC9 here and 0x99 for its notes.
    std::vector<std::array<Long, 3>> messages{{0xC0 + channel, plan.program, 0}};
    for (const Long note : plan.notes)
        messages.push_back({0x90 + channel, note, v});
    return messages;
}

} // namespace project_editor
