// Makes a small CD image (a BIN file of raw sectors and its CUE sheet) whose
// audio tracks hold known tones, for tests of the CD layer and of the windows
// above it. libcdio opens the CUE sheet as a drive.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace nw::cd::fixtures {

struct ImageTrack {
    int sectors = 3 * 75; // 75 sectors a second
    bool audio = true;    // false: a data track (MODE1/2352)
    double frequency = 440.0;
};

struct CdImage {
    std::string cue; // the path to open as a drive
    std::string bin;
    // Per track: its first sector and, for an audio track, its interleaved
    // 16-bit stereo samples exactly as the BIN file holds them.
    std::vector<std::int32_t> first_sectors;
    std::vector<std::vector<std::int16_t>> samples;
};

// Writes `name`.bin and `name`.cue into `folder` (which must exist).
CdImage make_cd_image(const std::string& folder, const std::vector<ImageTrack>& tracks,
                      const std::string& name = "disc");

// Three audio tracks of 2, 3 and 2.5 seconds at 440, 660 and 880 Hz.
CdImage make_audio_cd_image(const std::string& folder, const std::string& name = "disc");

} // namespace nw::cd::fixtures
