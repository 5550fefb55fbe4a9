#include "note_picker.h"

namespace nw::engine {

SpectrumCell spectrum_table[kTrackSlots][kNoteSlots][kBlockSlots][kSideSlots];
std::int32_t last_mono_key[kSideSlots];
float last_mono_fine[kSideSlots];

void pick_notes() {}
void pick_monophonic_note() {}
void clear_spectrum_table() {}
void reset_note_picker() {}

}  // namespace nw::engine
