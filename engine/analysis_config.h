// The analysis and timing configuration derived from the request: note range,
// analysis window, audio range, tempo and grid, chord buffer, tap file, MIDI
// timing limits and the mask of reportable notes.
#pragma once

namespace nw::engine {

// The last step of read_request_file; ends the pass on a grid it cannot write.
void derive_analysis_config();

} // namespace nw::engine
