// The MIDI file merge: joins two Standard MIDI Files into one single-track
// file ordered by time.  The first input keeps its header, division, meta
// events and channel events; the second contributes only its channel events,
// rescaled to the first's division.  A first input of several tracks is
// folded into one track first.
#pragma once

#include <string>

namespace nw::engine {

// Merges A and B into output.  Every failure ends the run with its report
// (2.49, 2.52, 2.58, 3.46 to 3.48, 3.50, 3.51, 3.53 to 3.57, 5.22, 5.60).
// When A has several tracks it is folded into a temporary one-track copy
// first, which is deleted before the merge returns.
void merge_midi_files(const std::string& a_path, const std::string& b_path, const std::string& output_path);

// Folds the n tracks of the file at path into the one-track temporary file
// of number n ("%s~t%d.mid" on the status file's path) and deletes the
// temporary files of numbers 1 to n - 1.
void flatten_tracks(const std::string& path, int n);

// Name of the merge's temporary file of number n.
std::string merge_temp_name(int n);

// Deletes every temporary MIDI file of the run that still exists: the pass
// files and the merge's folded copies.  Called on the way out of every run.
void remove_temporary_midi_files();

} // namespace nw::engine
