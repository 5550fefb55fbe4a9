// Checks a CUE sheet before libcdio reads it. libcdio's CUE reader trusts the
// sheet: a first track numbered above 1 makes it write outside its track
// table (from track 69 on the program dies), and it opens the sheet's data
// file with a plain blocking open, so a FIFO there stops every CD call that
// waits for the layer's lock. A sheet is handed to libcdio only when its
// tracks are numbered 1, 2, 3... (at most 99) in one FILE, and its data file
// and the file it names are regular files.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace nw::cd {

struct CueCheck {
    std::string refusal; // empty when the text may be read by libcdio; else why not
    // The FILE name, as libcdio resolves it against the sheet's folder, and
    // after a check of the sheet file the data file libcdio reads: the sheet's
    // name with "cue" turned into "bin".
    std::vector<std::string> files;
    bool ok() const { return refusal.empty(); }
};

// Checks the text of the CUE sheet `cue_path` (whose folder the FILE names
// resolve against); the files are not looked at.
CueCheck check_cue_text(std::string_view text, const std::string& cue_path);

// Reads the CUE sheet `cue_path` (a regular file, opened without blocking),
// checks its text and that every file it names, and the data file libcdio
// reads for it, is a regular file that can be read. The refusal is a sentence
// part for the user, naming the file at fault.
CueCheck check_cue_sheet(const std::string& cue_path);

// The same for a TOC file (cdrdao's table of contents, ".toc"), whose FILE,
// AUDIOFILE and DATAFILE lines name the files libcdio opens with a plain
// blocking open, each as written (a relative name from the program's working
// folder). A sheet is handed to libcdio only when every file it names that way
// is a regular file that can be read, it lists 1 to 99 tracks (libcdio's
// table holds no more) of the modes libcdio gives a sector size (AUDIO,
// MODE1, MODE1_RAW, MODE2_RAW, MODE2_FORM_MIX; it divides by that size), and
// no line sets a track before the first (libcdio would write in front of its
// table). The text alone is checked by
// check_toc_text.
CueCheck check_toc_text(std::string_view text);
CueCheck check_toc_file(const std::string& toc_path);

// The files a CD image is made of: for a CUE sheet the sheet and the files it
// names (those of a sheet that fails its check left out), otherwise the image itself.
std::vector<std::string> image_files(const std::string& image);

} // namespace nw::cd
