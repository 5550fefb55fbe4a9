// The configuration of one conversion pass: the request's values under their
// key names, and everything the request reader derives from them.  Every stage
// reads it through `cfg`; the request reader rebuilds it at the start of each pass.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace nw::engine {

inline constexpr int max_tracks = 16;
inline constexpr int unset = 999; // a request value that the request left out

// An on/off request value: anything but 0 is on.
inline int flag(int value) {
    return value != 0 ? 1 : 0;
}

// The notes of the major scale, by semitones above its tonic.
inline constexpr int major_scale_mask[12] = {1, 0, 1, 0, 1, 1, 0, 1, 0, 1, 0, 1};

struct Config {
    // ---- Request values (key names of the request file) ----------------------
    std::string ExePath;   // program folder, ends in "/"
    std::string AudioFile; // empty: live input
    int Tracks = 0;        // channels of raw input
    int Rate = 0;          // sample rate of raw input
    int BitsPerSample = 0; // sample size of raw input
    int EntireAudio = 0;
    int CropSilence = 0;
    double StartPoint = 0; // seconds
    double EndPoint = 0;   // seconds
    int VirtualSR = 44100;
    double ReferencePitch = 440;
    int Compress = unset;
    int StereoMode = 0; // 0 mix, 1 split, 2 isolate, 3 remove
    int StereoPan = 50;
    int KeyMin = unset;
    int KeyMax = unset;
    int InputThreshold = 384;
    int OutputThreshold = unset;
    float Resolution = -1; // log2 of notes per whole note; negative: automatic
    int MinimumLength = 0;
    int PauseBetweenNotes = 0;
    int PitchMode = 30; // polyphony; 0: drums
    int BeatDetect = 0;
    int Constrain = 0;
    std::string MidiFile; // the output of this pass (a pass file while passes run)
    std::string MasterFile;
    int Filter = -1; // -1 one instrument; 0 an ensemble with templates
    int MidiChan = unset;
    int MidiPat = unset;
    int TimeSignatureNumerator = 0;   // 0: automatic
    int TimeSignatureDenominator = 2; // power of two
    int TempoDetect = 0;
    int AutoTiming = 0;
    double Tempo = 0;  // beats per minute; 0: detect
    float Speed = 100; // percent
    int Transpose = 0;
    int KeySignature = 8; // -7..7, 8 none
    int MajorMinor = 0;
    int AutoDetectKey = 1;
    double Gain = 100; // percent
    int VelocityOn = 1;
    int VelocityOff = 1;
    int Controller = 11;
    int Brightness = 74;
    int PitchBend = 1;
    int TempoTrack = 1;
    std::string TempoFile; // tap interval file
    int ChordRes = 0;      // beats per chord
    int BufferIncrement = 0;
    int AudioDevice = 0;
    int MidiDevice = 0;
    int Sensitivity = unset; // after set-up the resolved value 0..7
    std::string DrumKit;     // drum notes of a kit, "35,38,42,"

    // Per-track values, tracks 0..15.  Track 0's channel and program come from
    // the keys Channel and Patch; after set-up channels are 0-based (-1 muted).
    std::array<int, max_tracks> Active{};
    std::array<int, max_tracks> Channel{};
    std::array<int, max_tracks> Patch{};
    std::array<int, max_tracks> Track{}; // stereo side, 0 left 1 right
    std::array<int, max_tracks> Poly{};
    std::array<int, max_tracks> PartKeyMin{}; // keys KeyMin<n>
    std::array<int, max_tracks> PartKeyMax{}; // keys KeyMax<n>

    // ---- Pass decisions ---------------------------------------------------------
    int live_mode = 0;                         // no audio file: live input and output
    int rhythm_mode = 0;                       // one drum note found from the block peak
    int drum_pass = 0;                         // this pass converts drums (one track on channel 10)
    int drum_track = -1;                       // track set aside for the drum pass; kept across passes
    int stereo_pass_mode = 0;                  // StereoMode 2 or 3 found in pass 1; kept across passes
    int side_count = 1;                        // 2 when StereoMode 1 splits the tracks by side
    std::array<int, max_tracks> active_list{}; // active track indices, ascending
    int active_count = 0;
    int track_setup_bytes = 0; // 7 per header track entry
    int live_patch_track = 0;
    int drum_top_note = 0;         // highest note of the drum kit, or the drum note
    int single_key = 0;            // the drum note of rhythm_mode
    std::int64_t data_offset = 0;  // first audio byte in the file
    std::int64_t data_bytes = 0;   // length of the audio data
    std::string saved_output_path; // the requested MidiFile while pass files are written

    // ---- Analysis and timing configuration -------------------------------------
    int sample_rate = 0;
    int frame_bytes = 0;
    int sample_type = 0; // channels + bits per sample
    int low_key = 0;
    int high_key = 0;
    int note_top = 0;
    int nyquist_note = 0;
    int window_key = 0;
    int window_samples = 0;
    int window_bytes = 0;
    int peak_bytes = 0;
    int grid_window = 0;
    double duration = 0; // of the audio data, seconds
    double start_time = 0;
    double end_time = 0;
    std::int64_t start_byte = 0;
    std::int64_t end_byte = 0;
    double beats_per_second = 0;
    int beat_unit = 4;
    double beats_per_quarter = 1;
    float resolution = 0;      // log2 of grid steps per whole note
    int substeps = 1;          // blocks per grid step, 2^Sensitivity
    double steps_per_beat = 0; // blocks per beat
    int steps_per_measure = 0;
    double hop_samples = 0;
    int hop_bytes = 0;
    int chord_frames = 1; // 1..384
    int min_frames = 0;
    int note_threshold = 0;
    std::FILE* tap_file = nullptr;
    int whole_steps_per_beat = 0;
    int beats_per_block = 0;
    float tap_unit = 0; // samples per block for each tapped millisecond
    double speed_factor = 1;
    double velocity_gain = 1;
    int fixed_velocity = 64;
    std::vector<std::int32_t> key_mask; // per note: 1 when it may be reported
    int tonic = 0;
    std::vector<std::int32_t> autotiming_buffer; // beat statistics cells
    double tempo_scale = 1;                      // AutoTiming correction at the end of the pass

    // ---- Stage additions --------------------------------------------------------
};

extern Config cfg;

} // namespace nw::engine
