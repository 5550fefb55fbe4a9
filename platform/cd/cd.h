// Audio CD drives and discs on libcdio: the drive list, the table of contents,
// the texts a CD window shows for tracks and the play position, and a plain
// account of what is wrong when a drive cannot be used.
// README.md beside this file describes the CD image that stands in for a drive.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace nw::cd {

constexpr int sectors_per_second = 75;
constexpr int frames_per_sector = 588;                              // stereo frames of 16-bit samples
constexpr int samples_per_sector = frames_per_sector * 2;           // 1176
constexpr int bytes_per_sector = samples_per_sector * 2;            // 2352
constexpr int sample_rate = sectors_per_second * frames_per_sector; // 44100

// The environment variable that names CD images (.cue, .toc or .nrg, several
// separated by ":") to list as drives ahead of the real ones.
constexpr const char* image_variable = "NOTEWRIGHTER_FAKE_CD";

struct Drive {
    std::string device; // what the layer opens: a device node or an image file
    std::string name;   // what a drive list shows
    bool image = false;
};

// What keeps a drive, a disc or a transfer from being used.
enum class Trouble {
    none,
    no_device,     // the device node or image does not exist
    no_permission, // the device node cannot be opened for reading
    no_disc,       // no disc, an open tray, or a drive that is not ready yet
    not_audio,     // the disc (or the chosen track) holds no audio
    busy,          // another program holds the drive
    incompatible,  // the drive answers nothing usable
    bad_track,     // the disc has no such track
    read_error,    // the drive failed while reading
    write_error,   // the WAV file cannot be written
    stalled,       // a transfer has made no progress for too long
};

struct Problem {
    Trouble trouble = Trouble::none;
    std::string message; // a full sentence for the user, naming the device (or the file)
    bool ok() const { return trouble == Trouble::none; }
    explicit operator bool() const { return !ok(); }
};

// The one line a track list shows for a drive that answers nothing usable.
constexpr const char* incompatible_drive_text = "Incompatible CD drive.";

// Facts about a device node that a refusal to open it is explained with.
struct NodeFacts {
    std::string group; // the name of the node's group (its number when it has no name)
    bool group_readable = false;
};

// The problem that the error number of a failed open() of `device` stands for.
Problem open_problem(const std::string& device, int error_number, const NodeFacts& facts);
// The facts about `device` that open_problem() uses (stat of the node).
NodeFacts node_facts(const std::string& device);
// The problem that a drive status (the kernel's CDS_ values) stands for; none when a disc is ready.
Problem drive_status_problem(const std::string& device, int drive_status);
// The sentence for `trouble` on `device`; `detail` completes some of them (the
// track number, the file name, the seconds without progress, the group).
std::string problem_message(Trouble trouble, const std::string& device, const std::string& detail = {});

struct Track {
    int number = 0; // 1-based, as the disc numbers it
    bool audio = false;
    std::int32_t first_sector = 0; // logical sector number
    std::int32_t sectors = 0;
    // Length in whole seconds, as a track list shows it.
    int seconds() const { return sectors / sectors_per_second; }
};

struct DiscInfo {
    std::string device;
    Problem problem;           // no_disc, not_audio (a disc without audio) or why the drive cannot be read
    std::vector<Track> tracks; // every track, audio and data, in disc order
    std::int32_t leadout = 0;  // first sector after the last track

    bool present() const { return !tracks.empty(); }
    bool has_audio() const;
    const Track* track(int number) const; // nullptr when the disc has no such track
    // True when `other` is the same disc in the same drive (or both are the same lack of one).
    bool same_disc(const DiscInfo& other) const;
};

// The drives: the images named by NOTEWRIGHTER_FAKE_CD first, then the
// system's CD drives in device order. Opens every candidate node: can be slow.
std::vector<Drive> list_drives();
// The images named by the environment variable (empty when unset).
std::vector<std::string> images_from_environment();

// Reads the table of contents of the disc in `device`. Can take seconds on a
// real drive (spinning up): call it off the UI thread (see CdQueries).
DiscInfo query_disc(const std::string& device);

// Opens the tray of `device` (eject_disc) or closes it (load_disc). Can take
// a moment. True when done; an image has no tray and answers true.
bool eject_disc(const std::string& device);
bool load_disc(const std::string& device);

// Texts of the CD window.
// "Track03  04:12": the track as two digits, two blanks, minutes and seconds as two digits each.
std::string track_list_entry(int track, int seconds);
// "03-01:25": the track and the time played in it.
std::string position_text(int track, int seconds);
// Splits seconds into whole minutes and the remaining seconds.
void split_seconds(int seconds, int& minutes, int& remainder);
// Reads the length back from a track list entry (0 when the entry is too short to hold one).
int seconds_of_entry(const std::string& entry);

} // namespace nw::cd
