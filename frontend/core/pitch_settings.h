// The rules of the pitch settings: the highest note the sample rate allows and
// the master pitch range under it, the polyphony box, the transposition in
// octaves and half steps, the key list, and the tuning in cents against the
// reference pitch in Hz.
#pragma once

#include "core/editor_message.h"
#include "core/global_state.h"

#include <QString>
#include <array>
#include <optional>

namespace project_editor {

using Global::Long;
using Global::Single;

// ---- Master pitch range ------------------------------------------------------

// The note at half the sample rate for the reference pitch, taken down to a
// whole note and kept within 0..127.
Long TopNote(Long VirtualSampleRate, Single TempRefPitch);

// TempKeyMin <= TempKeyMax, both notes; the slider shows -TempKeyMax as its
// selection start and TempKeyMax - TempKeyMin as its length.
struct PitchRange {
    Long TempKeyMin = 28;
    Long TempKeyMax = 85;
    Long SelStart() const { return -TempKeyMax; }
    Long SelLength() const { return TempKeyMax - TempKeyMin; }
    bool operator==(const PitchRange&) const = default;
};

// The stored range as the editor shows it: notes 0..127, the lower one first.
PitchRange OpeningRange(Long KeyMin, Long KeyMax);

// Pulls the range under a new top note.
void VirtualSRChange(PitchRange& range, Long topNote);

// The leave rules of the note boxes. A text that is no note name gives its
// message and leaves the range as it was (the form returns the focus).
std::optional<EditorMessage> txtKeyMax_LostFocus(const QString& text, PitchRange& range, Long topNote);
std::optional<EditorMessage> txtKeyMin_LostFocus(const QString& text, PitchRange& range);

// The up-down buttons of the range, one semitone; false when the button is at its limit.
bool KeyMaxUp(PitchRange& range, Long topNote);
bool KeyMaxDown(PitchRange& range);
bool KeyMinUp(PitchRange& range);
bool KeyMinDown(PitchRange& range);

// Mouse up after a drag on the range slider (thumb = minus the note): with
// Shift the high note moves, otherwise the low note.
void NoteRangeMouseUp(PitchRange& range, Long thumb, bool shift, Long topNote);

// ---- Polyphony ------------------------------------------------------------------

constexpr Long kLowestPolyphony = 1;
constexpr Long kHighestPolyphony = 128;

// What a change of the polyphony box does; nothing when its text is no number
// (the remembered text then goes back).
struct PolyphonyEffects {
    bool resetGain = false;          // output volume back to 100 %
    bool brightnessEnabled = false;  // "Assign Brightness to:" and its list
    bool tickAutoDetectNote = false; // the range's "Auto Detect"
    bool operator==(const PolyphonyEffects&) const = default;
};
std::optional<PolyphonyEffects> PolyphonyRules(const QString& text, bool audioFileNamed);

// ---- Transpose --------------------------------------------------------------------

struct TransposeParts {
    Long octaves = 0;
    Long halfSteps = 0;
    bool operator==(const TransposeParts&) const = default;
};
// -14 -> -1 octave and -2 half steps (octaves toward zero).
TransposeParts SplitTranspose(Long Transpose);
Long JoinTranspose(Long octaves, Long halfSteps);

// ---- Key ------------------------------------------------------------------------------

extern const std::array<QString, 16> KeyListTexts;

// The list position of a stored key signature; one outside -7..7 shows "Auto Detect".
int KeyListPosition(Long KeySignature);
Long KeySignatureFor(int position);
Long AutoDetectKeyFor(int position);

// The controls that follow the key list.
struct KeyListEffects {
    bool constrainEnabled = false; // unticked as well when disabled
    bool modeEnabled = false;      // both mode options
    bool tonicChordEnabled = false;
    bool flatNames = false; // the range boxes are shown again with these names
    bool operator==(const KeyListEffects&) const = default;
};
KeyListEffects KeyListClick(int position, bool usageNotate);

// ---- Tuning ------------------------------------------------------------------------------

constexpr Long kLowestCents = -50;
constexpr Long kHighestCents = 50;

// A stored reference pitch as the editor takes it: 440 when it is not a
// positive number, else kept within the engine's range.
Single ReferencePitchForOpening(Single ReferencePitch);
// The whole cents nearest to a reference pitch, halves to even.
Long CentsFor(Single ReferencePitch);
Single ReferencePitchFor(Long cents);
// What Apply stores: nothing while the box still shows the cents of
// TempRefPitch (or shows no number), else the pitch of the shown cents.
std::optional<Single> ReferencePitchForApply(Single TempRefPitch, const QString& tuningText);
// The tuning box after a change: a positive number gets its "+" ("5" -> "+5").
QString TuningTextOnChange(const QString& text);

} // namespace project_editor
