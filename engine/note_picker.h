// Note picking: which spectral peaks of a block are notes, and how strong,
// written into the spectrum table that the chord namer and the note tracker
// read.  The per-key amplitude array of the monophonic picker and of the
// single-key detector is a pass buffer of the driver (amplitude_array).
#pragma once

#include <algorithm>
#include <cstdint>

#include "config.h"
#include "filter_bank.h"

namespace nw::engine {

inline constexpr int kTrackSlots = 16;  // track ordinals (positions in active_list)
inline constexpr int kNoteSlots = 128;  // MIDI keys
inline constexpr int kBlockSlots = 384; // blocks of one chord buffer
inline constexpr int kSideSlots = 2;    // stereo sides

struct SpectrumCell {
    std::int32_t amplitude;  // magnitude scale x velocity_gain; 0 = no note
    std::int32_t fine_pitch; // 1/32 semitone, positive = sharp
    std::int32_t brightness; // 1 .. 127, 0 = not measured
};

// The spectrum table, indexed [track ordinal][key][block_index][side].
extern SpectrumCell spectrum_table[kTrackSlots][kNoteSlots][kBlockSlots][kSideSlots];
// False while every cell is known to be 0 (the table starts so), so that a
// pass need not clear 19 MB that nothing has written.
extern bool spectrum_table_touched;
// Track ordinals below this one are the only ones reached since the last
// clearing: the cells of the others are all 0.
extern int spectrum_table_ordinals;

inline SpectrumCell& spectrum_cell(int ordinal, int key, int block, int side) {
    spectrum_table_touched = true;
    if (ordinal >= spectrum_table_ordinals) spectrum_table_ordinals = ordinal + 1;
    return spectrum_table[ordinal][key][block][side];
}

// The notes of the pass that the spectrum table holds: low_key .. note_top,
// kept inside the table.
inline int first_table_note() {
    return std::max(cfg.low_key, 0);
}
inline int last_table_note() {
    return std::min(cfg.note_top, kNoteSlots - 1);
}

// Key and fine pitch (1/32 semitone) of the previous monophonic note, per
// side; they outlive blocks and passes.
extern std::int32_t last_mono_key[kSideSlots];
extern float last_mono_fine[kSideSlots];

// Picks the notes of the current block and side: the monophonic picker for
// PitchMode 1, the instrument templates when Filter is not -1, else the
// polyphonic picker with harmonic removal (track ordinal 0).
void pick_notes();

// One note at a time (with brightness and semitone hysteresis); in
// rhythm_mode it only writes the cells from amplitude_array.
void pick_monophonic_note();

// Zeroes the whole spectrum table (start of a pass); a table that no cell
// has been reached in since the last clearing is left as it is.
void clear_spectrum_table();

// Start of a pass: a live pass of the polyphonic picker keeps, from here on,
// what its blocks removed from harmonics; any other pass keeps nothing.
void start_note_picking();

// Forgets the previous monophonic note as at program start (tests).
void reset_note_picker();

} // namespace nw::engine
