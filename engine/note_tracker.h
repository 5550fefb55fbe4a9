// The note tracker: turns the block-wise amplitudes of the spectrum table into
// MIDI notes, controllers, pitch bends, chord names and tempo marks, sent
// through emit_midi_event.  It keeps the status values current_note,
// lowest_note and highest_note (engine_status, status_file.h).
#pragma once

#include <cstdint>

#include "note_picker.h"

namespace nw::engine {

// One record per track ordinal, key and side.
struct NoteRecord {
    std::int32_t amplitude;          // amplitude in the current block (or held)
    std::int32_t previous_amplitude; // amplitude of the previous block
    std::int32_t strength;           // largest amplitude since the note (re)started
    std::int32_t controller_value;   // last dynamics controller value sent
    std::int32_t count;              // blocks since the note (re)started
    std::int32_t on;                 // 1 while the detector considers the note on
    std::int32_t velocity;           // sounding note; negative = kept this step
    std::int32_t off_velocity;       // note-off waiting to be sent
    std::int32_t on_velocity;        // note-on waiting; negative = admitted
    std::int32_t fine_pitch;         // 1/32 semitone
    std::int32_t reattack;           // 0, -1 seen, 1 confirmed
    std::int32_t rising;             // amplitude rising towards a note not yet on
    std::int32_t event_sent;         // a note event went out in this step
    std::int32_t controller_sent;    // a dynamics controller went out in this step
    std::int32_t bend_sent;          // a pitch bend went out in this step
    std::int32_t deferred_off;       // note-off postponed to the end of the step
    std::int32_t brightness;         // from the spectrum cell
};

extern NoteRecord note_records[kTrackSlots][kNoteSlots][kSideSlots];
extern std::int32_t last_brightness_sent[kTrackSlots][kNoteSlots][kSideSlots];
extern std::int32_t last_bend_sent[kTrackSlots][kNoteSlots][kSideSlots];

// Output steps since the last event; emit_midi_event turns it into the next
// delta time and clears it.  Negative while the first blocks are swallowed.
extern std::int32_t pending_steps;
extern std::int32_t substep_count; // blocks counted towards the next step
extern std::int32_t nothing_yet;   // 1 until the first note (or chord name)
extern char last_chord_sent[6];
extern std::int32_t last_tempo_tap;

// Where the tracker's events go: emit_midi_event, which tests replace.
using NoteEventSink = void (*)(std::int32_t& counter, int status, std::int32_t data1, std::int32_t data2,
                               int channel);
extern NoteEventSink note_event_sink;

// In file conversions of pitched input, note-ons are dated back to where the
// note started and events are written in time order (on by default; tests of
// the block-by-block logic turn it off).
extern bool date_note_onsets;

// start 1: resets the tracker for a new pass.  start 0: processes the
// spectrum cells of block_index.
void track_notes(int start);

// Sends the note-off of every note still sounding or waiting for a postponed
// note-off, and clears those records.  The end of a pass calls it after the
// final flush, before the end of the track, so no note is left hanging.
void release_sounding_notes();

// Every record and value as at program start (tests).
void clear_note_tracker();

} // namespace nw::engine
