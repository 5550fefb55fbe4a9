#include "note_tracker.h"

namespace nw::engine {

NoteRecord note_records[kTrackSlots][kNoteSlots][kSideSlots];
std::int32_t last_brightness_sent[kTrackSlots][kNoteSlots][kSideSlots];
std::int32_t last_bend_sent[kTrackSlots][kNoteSlots][kSideSlots];
std::int32_t pending_steps = 0;
std::int32_t substep_count = 0;
std::int32_t nothing_yet = 1;
char last_chord_sent[6] = "N/C";
std::int32_t last_tempo_tap = 0;

void track_notes(int) {}

}  // namespace nw::engine
