// The MIDI file merge: joins two Standard MIDI Files into one single-track
// file ordered by time.  The first input keeps its header, division, meta
// events and channel events; the second contributes only its channel events,
// rescaled to the first's division.  A first input of several tracks is
// folded into one track first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace nw::engine {

// Merges A and B into output.  Every failure ends the run with its report
// (2.49, 2.52, 3.46 to 3.48, 3.55 to 3.57, 5.22, 5.60).  A master of several
// tracks is folded in memory first.  The merge looks for the stop command as
// the block loop does; a stop ends the run with the output as it was (the
// new one is written under a temporary name until it is complete).
void merge_midi_files(const std::string& a_path, const std::string& b_path, const std::string& output_path);

// Folds the n tracks of a MIDI file image into a one-track format 0 image of
// the same division: every event of every track in time order, at equal
// times the earlier track's first, each track's events in their order.  A
// track that cannot be read ends the run with 2.52.
std::vector<std::uint8_t> flatten_tracks(const std::vector<std::uint8_t>& file, int n);

// True while a merge runs (a stop then has no pass output to finish).
bool merge_under_way();

// Deletes the pass files of the run that still exist and an output that was
// not completed.  Called on the way out of every run.
void remove_temporary_midi_files();

} // namespace nw::engine
