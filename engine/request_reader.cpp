/*
 * Turns the request text of one conversion pass into the global cfg. read_request_file runs the
 * steps in a fixed order: it rebuilds cfg, stores and clamps the plain keys, reads the track list,
 * sets up a drum pass if one is due, then settles stereo, polyphony, input format and MIDI
 * channels. Most steps read and write cfg in place, so a later step sees what earlier ones
 * decided, and moving one changes the result. Failures go to finish_pass with two codes, and the
 * code after such a call relies on it not coming back. Between passes, channel_as_read and two
 * fields of cfg carry over what the next pass needs.
 */
#include "request_reader.h"

#include "analysis_config.h"
#include "config.h"
#include "driver.h"
#include "end_of_pass.h"
#include "midi_writer.h"
#include "stages.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <new>
#include <sstream>
#include <system_error>

namespace nw::engine {

// The settings of the current pass. read_request_file replaces the whole object at the start of a
// pass, so a value needed in the next pass must be copied over there by name.
Config cfg;

namespace {

// The sample rates of an audio file the engine converts: those recordings
// have.  Beyond them a short file becomes hours of blocks (a few samples a
// second) or of huge windows (millions of samples a second).
constexpr int min_sample_rate = 4000;
constexpr int max_sample_rate = 768000;

// Channels of tracks 1..15 as last read: a pass whose request lacks a track's
// "Channel<n>=" line keeps the previous pass's channel (before it was made 0-based).
std::array<int, max_tracks> channel_as_read{};

enum class Kind { Text, Integer, Real };

// One request key and how its value is read. For text keys the test is line length + 1 >
// min_line_length: "AudioFile=" gives 10 + 1 = 11 and is passed over, while "AudioFile=a" gives 12
// and is taken.
struct Key {
    const char* name;
    Kind kind;
    int min_line_length; // text keys: the line (with its line end) must be longer
};

// The request's keys in the order a line is tested against them.
constexpr Key request_keys[] = {
    {"ExePath", Kind::Text, 10},
    {"AudioFile", Kind::Text, 11},
    {"Tracks", Kind::Integer, 0},
    {"Rate", Kind::Integer, 0},
    {"BitsPerSample", Kind::Integer, 0},
    {"EntireAudio", Kind::Integer, 0},
    {"CropSilence", Kind::Integer, 0},
    {"StartPoint", Kind::Real, 0},
    {"EndPoint", Kind::Real, 0},
    {"VirtualSR", Kind::Integer, 0},
    {"ReferencePitch", Kind::Real, 0},
    {"Compress", Kind::Integer, 0},
    {"StereoMode", Kind::Integer, 0},
    {"StereoPan", Kind::Integer, 0},
    {"KeyMin", Kind::Integer, 0},
    {"KeyMax", Kind::Integer, 0},
    {"InputThreshold", Kind::Integer, 0},
    {"OutputThreshold", Kind::Integer, 0},
    {"Resolution", Kind::Real, 0},
    {"MinimumLength", Kind::Integer, 0},
    {"PauseBetweenNotes", Kind::Integer, 0},
    {"PitchMode", Kind::Integer, 0},
    {"BeatDetect", Kind::Integer, 0},
    {"Constrain", Kind::Integer, 0},
    {"MidiFile", Kind::Text, 10},
    {"MasterFile", Kind::Text, 12},
    {"Channel", Kind::Integer, 0},
    {"Filter", Kind::Integer, 0},
    {"Patch", Kind::Integer, 0},
    {"MidiChan", Kind::Integer, 0},
    {"MidiPat", Kind::Integer, 0},
    {"TimeSignatureNumerator", Kind::Integer, 0},
    {"TimeSignatureDenominator", Kind::Integer, 0},
    {"TempoDetect", Kind::Integer, 0},
    {"AutoTiming", Kind::Integer, 0},
    {"Tempo", Kind::Real, 0},
    {"Speed", Kind::Integer, 0},
    {"Transpose", Kind::Integer, 0},
    {"KeySignature", Kind::Integer, 0},
    {"MajorMinor", Kind::Integer, 0},
    {"AutoDetectKey", Kind::Integer, 0},
    {"Gain", Kind::Integer, 0},
    {"VelocityOn", Kind::Integer, 0},
    {"VelocityOff", Kind::Integer, 0},
    {"Controller", Kind::Integer, 0},
    {"Brightness", Kind::Integer, 0},
    {"PitchBend", Kind::Integer, 0},
    {"TempoTrack", Kind::Integer, 0},
    {"TempoFile", Kind::Text, 10},
    {"ChordRes", Kind::Integer, 0},
    {"BufferIncrement", Kind::Integer, 0},
    {"AudioDevice", Kind::Integer, 0},
    {"MidiDevice", Kind::Integer, 0},
    {"Sensitivity", Kind::Integer, 0},
};

// Copies the value into the matching path of cfg. read_keys drops empty values before this call,
// so a line such as "MidiFile=" cannot erase a path stored by an earlier line.
void store_text(std::string_view key, std::string_view value) {
    std::string text(value);
    if (key == "ExePath") {
        if (!text.empty() && text.back() != '/') text += '/'; // a folder path ends in "/"
        cfg.ExePath = text;
    } else if (key == "AudioFile") {
        cfg.AudioFile = text;
    } else if (key == "MidiFile") {
        cfg.MidiFile = text;
    } else if (key == "MasterFile") {
        cfg.MasterFile = text;
    } else if (key == "TempoFile") {
        cfg.TempoFile = text;
    }
}

// Stores the value as read; limits are applied later by clamp_request_values. Resolution is
// narrowed to float here.
void store_real(std::string_view key, double v) {
    if (key == "StartPoint")
        cfg.StartPoint = v;
    else if (key == "EndPoint")
        cfg.EndPoint = v;
    else if (key == "ReferencePitch")
        cfg.ReferencePitch = v;
    else if (key == "Resolution")
        cfg.Resolution = static_cast<float>(v);
    else if (key == "Tempo")
        cfg.Tempo = v;
}

// Stores an integer key through a table of member pointers. A new integer key needs an entry here
// as well as in request_keys: a name missing from this table falls through the loop and its value
// is dropped without notice.
void store_integer(std::string_view key, int v) {
    struct Slot {
        const char* name;
        int Config::*member;
    };
    static constexpr Slot slots[] = {
        {"Tracks", &Config::Tracks},
        {"Rate", &Config::Rate},
        {"BitsPerSample", &Config::BitsPerSample},
        {"EntireAudio", &Config::EntireAudio},
        {"CropSilence", &Config::CropSilence},
        {"VirtualSR", &Config::VirtualSR},
        {"Compress", &Config::Compress},
        {"StereoMode", &Config::StereoMode},
        {"StereoPan", &Config::StereoPan},
        {"KeyMin", &Config::KeyMin},
        {"KeyMax", &Config::KeyMax},
        {"InputThreshold", &Config::InputThreshold},
        {"OutputThreshold", &Config::OutputThreshold},
        {"MinimumLength", &Config::MinimumLength},
        {"PauseBetweenNotes", &Config::PauseBetweenNotes},
        {"PitchMode", &Config::PitchMode},
        {"BeatDetect", &Config::BeatDetect},
        {"Constrain", &Config::Constrain},
        {"Filter", &Config::Filter},
        {"MidiChan", &Config::MidiChan},
        {"MidiPat", &Config::MidiPat},
        {"TimeSignatureNumerator", &Config::TimeSignatureNumerator},
        {"TimeSignatureDenominator", &Config::TimeSignatureDenominator},
        {"TempoDetect", &Config::TempoDetect},
        {"AutoTiming", &Config::AutoTiming},
        {"Transpose", &Config::Transpose},
        {"KeySignature", &Config::KeySignature},
        {"MajorMinor", &Config::MajorMinor},
        {"AutoDetectKey", &Config::AutoDetectKey},
        {"VelocityOn", &Config::VelocityOn},
        {"VelocityOff", &Config::VelocityOff},
        {"Controller", &Config::Controller},
        {"Brightness", &Config::Brightness},
        {"PitchBend", &Config::PitchBend},
        {"TempoTrack", &Config::TempoTrack},
        {"ChordRes", &Config::ChordRes},
        {"BufferIncrement", &Config::BufferIncrement},
        {"AudioDevice", &Config::AudioDevice},
        {"MidiDevice", &Config::MidiDevice},
        {"Sensitivity", &Config::Sensitivity},
    };
    // Channel and Patch without a number belong to track 0 and are array elements, and Speed is
    // kept as a float, so none of these fits the table of int members.
    if (key == "Channel") {
        cfg.Channel[0] = v;
    } else if (key == "Patch") {
        cfg.Patch[0] = v;
    } else if (key == "Speed") {
        cfg.Speed = static_cast<float>(v);
    } else if (key == "Gain") {
        cfg.Gain = v;
    } else {
        for (const Slot& slot : slots) {
            if (key == slot.name) {
                cfg.*slot.member = v;
                return;
            }
        }
    }
}

// Step 1: every line against the key table, in the table's order.
void read_keys(const RequestText& text) {
    // A line is used for the first key that accepts it. When a key appears on several lines the
    // last one with a value wins, because each store overwrites the one before.
    for (const std::string& line : text.lines()) {
        for (const Key& key : request_keys) {
            const auto value = value_of_key(line, key.name);
            if (!value) continue;
            // A text line that is too short is not consumed; it goes on to be tested against the
            // remaining keys.
            if (key.kind == Kind::Text && static_cast<int>(line.size()) + 1 <= key.min_line_length) continue;
            if (value->empty()) break; // a line without a value is ignored
            switch (key.kind) {
            case Kind::Text:
                store_text(key.name, *value);
                break;
            case Kind::Integer:
                store_integer(key.name, read_integer(*value));
                break;
            case Kind::Real:
                store_real(key.name, read_real(*value));
                break;
            }
            break; // the line is consumed
        }
    }
}

// A note number as read: 0..127, or left out.
void keep_note(int& note) {
    // The unset mark must survive the clamp, because later steps test for it to tell a missing
    // note from a real one.
    if (note != unset) note = std::clamp(note, 0, 127);
}

// The clamps of the key table that hold for the values as read.
void clamp_request_values() {
    Config& c = cfg;
    c.CropSilence = flag(c.CropSilence);
    // Two policies are mixed below. Some values out of range fall back to a default, such as
    // InputThreshold 40000 becoming 0; others are pinned to the nearest limit, such as StereoPan
    // 150 becoming 100.
    if (c.StereoMode < 0 || c.StereoMode > 3) c.StereoMode = 0;
    c.StereoPan = std::clamp(c.StereoPan, 0, 100);
    if (c.InputThreshold < 0 || c.InputThreshold > 32767) c.InputThreshold = 0;
    c.PauseBetweenNotes = flag(c.PauseBetweenNotes);
    if (c.PitchMode < 0 || c.PitchMode > 128) c.PitchMode = 128;
    c.Constrain = flag(c.Constrain);
    if (c.TimeSignatureNumerator < 0 || c.TimeSignatureNumerator > 99) c.TimeSignatureNumerator = 0;
    if (c.TimeSignatureDenominator < 0 || c.TimeSignatureDenominator > 6) c.TimeSignatureDenominator = 2;
    c.TempoDetect = flag(c.TempoDetect);
    c.AutoTiming = flag(c.AutoTiming);
    if (c.Tempo < 0) c.Tempo = 0; // a tempo below zero has no meaning: detect it
    if (c.Speed <= 0) c.Speed = 100;
    if (c.Speed > 999) c.Speed = 999;
    if (c.Transpose < -127 || c.Transpose > 127) c.Transpose = 0;
    // An unusable key signature also switches Constrain off, so a pass does not constrain notes to
    // the fallback key 0 that the request never asked for.
    if (c.KeySignature < -7 || c.KeySignature > 8) {
        c.KeySignature = 0;
        c.Constrain = 0;
    }
    c.MajorMinor = flag(c.MajorMinor);
    c.AutoDetectKey = flag(c.AutoDetectKey);
    if (c.Gain <= 0) c.Gain = 100;
    if (c.Gain > 999) c.Gain = 999;
    c.VelocityOn = flag(c.VelocityOn);
    c.VelocityOff = flag(c.VelocityOff);
    if (c.Controller < 0 || c.Controller > 127) c.Controller = 11;
    if (c.Brightness < 0 || c.Brightness > 127) c.Brightness = 74;
    c.PitchBend = flag(c.PitchBend);
    c.TempoTrack = flag(c.TempoTrack);
    if (c.ChordRes < 0 || c.ChordRes > 24) c.ChordRes = 0;
    if (c.MidiDevice < -1) c.MidiDevice = -1;
    // Unset is let through because open_input gives live input its own default of 0, which differs
    // from the fallback of 1 used here.
    if (c.Sensitivity != unset && (c.Sensitivity < 0 || c.Sensitivity > 7)) c.Sensitivity = 1;

    // Values that later take part in arithmetic stay within what they can
    // mean, so that no sum or product of them overflows.
    keep_note(c.KeyMin);
    keep_note(c.KeyMax);
    if (c.OutputThreshold != unset) c.OutputThreshold = std::clamp(c.OutputThreshold, 0, 127);
    c.MinimumLength = std::clamp(c.MinimumLength, 0, 1000);
    c.VirtualSR = std::clamp(c.VirtualSR, 0, 1000000);
    // Reals that become integers: a grid finer than 2^7 steps a whole note
    // is no finer than the analysis can time; a negative resolution is automatic.
    c.Resolution = std::clamp(c.Resolution, -1.0f, 7.0f);
    c.Tempo = std::min(c.Tempo, 1000.0); // beats a minute; the editor offers at most 235
}

// Tells whether a track leaves the first, pitched pass to be converted by a drum pass. The channel
// is compared as read, counted from 1, so this must run before read_request_file makes channels
// 0-based.
bool sets_track_aside(int channel) {
    return channel == 10 && pass_number == 1 && cfg.BeatDetect == 0;
}

// The third pass of a run that also has a drum pass converts the other tracks
// again for their stereo side; the drum track was converted by the drum pass.
bool leaves_drums_out(int channel) {
    return channel == 10 && pass_kind == 3 && cfg.BeatDetect == 0;
}

// Steps 3 to 5: the track list and the per-track values.  Returns the number
// of tracks tried.
int read_tracks(const RequestText& text) {
    // The list runs from Active0 upwards and ends at the first index whose value is missing or
    // negative. With Active0=1, Active1=0 and no Active2, tried is 3 and counted is 1, 0, 0: track
    // 2 is switched on for a moment and cleared again below.
    Config& c = cfg;
    std::array<int, max_tracks> counted{};
    int tried = 0;
    for (int n = 0; n < max_tracks; ++n) {
        tried = n + 1;
        c.Active[n] = 1;
        const auto value = text.last_value(indexed_key("Active", n));
        if (!value || read_integer(*value) < 0) {
            break; // the list ends here; this track is not counted
        }
        c.Active[n] = flag(read_integer(*value));
        counted[n] = c.Active[n];
        // With Filter at -1 the request describes one instrument, so the list stops after track 0.
        if (c.Filter == -1) break;
    }
    // The track that ended the list is not part of the ensemble.
    for (int n = 0; n < tried; ++n) {
        if (!counted[n]) c.Active[n] = 0;
    }

    // Takes the track out of this pass and remembers its index. drum_track outlives the pass,
    // which is how the second pass knows that it has drums to convert.
    auto set_aside = [&](int n) {
        c.Active[n] = 0;
        c.drum_track = n;
    };
    // Track 0 is tested here because its channel came from the plain "Channel" key in read_keys;
    // the loop below reads channels from track 1 upwards.
    if (c.Active[0] == 1 && sets_track_aside(c.Channel[0])) set_aside(0);
    if (c.Active[0] == 1 && leaves_drums_out(c.Channel[0])) c.Active[0] = 0;

    // Each tried track first gets its defaults, then all lines are scanned for its numbered keys.
    // Track 0 skips Patch and Channel so that the values stored by read_keys stay.
    for (int n = 0; n < tried; ++n) {
        c.Track[n] = 0;
        c.Poly[n] = unset;
        if (c.BeatDetect == 0) c.PartKeyMax[n] = c.PartKeyMin[n] = unset;
        if (n >= 1) {
            c.Patch[n] = 0;
            c.Channel[n] = channel_as_read[n];
        }
        const std::string patch_key = indexed_key("Patch", n);
        const std::string channel_key = indexed_key("Channel", n);
        const std::string key_max_key = indexed_key("KeyMax", n);
        const std::string key_min_key = indexed_key("KeyMin", n);
        const std::string track_key = indexed_key("Track", n);
        const std::string poly_key = indexed_key("Poly", n);
        for (const std::string& line : text.lines()) {
            std::optional<std::string_view> v;
            if (n >= 1 && (v = value_of_key(line, patch_key))) {
                if (!v->empty()) c.Patch[n] = read_integer(*v);
            } else if (n >= 1 && (v = value_of_key(line, channel_key))) {
                if (v->empty()) continue;
                // The value is remembered as read, before it is made 0-based, so the next pass can
                // start from it and subtract 1 just once.
                c.Channel[n] = channel_as_read[n] = read_integer(*v);
                if (c.Active[n] == 1 && sets_track_aside(c.Channel[n])) set_aside(n);
                if (c.Active[n] == 1 && leaves_drums_out(c.Channel[n])) c.Active[n] = 0;
            } else if (c.BeatDetect == 0 && c.Channel[n] != 10 && (v = value_of_key(line, key_max_key))) {
                if (!v->empty()) c.PartKeyMax[n] = read_integer(*v);
            } else if (c.BeatDetect == 0 && c.Channel[n] != 10 && (v = value_of_key(line, key_min_key))) {
                if (!v->empty()) c.PartKeyMin[n] = read_integer(*v);
            } else if ((v = value_of_key(line, track_key))) {
                if (!v->empty()) c.Track[n] = read_integer(*v);
            } else if ((v = value_of_key(line, poly_key))) {
                if (!v->empty()) c.Poly[n] = read_integer(*v);
            }
        }
        keep_note(c.PartKeyMin[n]);
        keep_note(c.PartKeyMax[n]);
        if (c.Poly[n] != unset) c.Poly[n] = std::clamp(c.Poly[n], 0, 128);
    }
    return tried;
}

int count_active() {
    int count = 0;
    for (int n = 0; n < max_tracks; ++n)
        count += cfg.Active[n];
    return count;
}

std::vector<std::int32_t> allocate_key_mask(std::size_t entries) {
    try {
        return std::vector<std::int32_t>(entries, 0);
    } catch (const std::bad_alloc&) {
        // The callers write into the mask straight away, so the empty vector below must not reach
        // them: they depend on finish_pass ending the pass.
        finish_pass(6, 12);
    }
    return {};
}

// Step 6: decides whether this pass converts drums and sets it up.
void set_up_drums(const RequestText& text) {
    // There are four ways into a drum pass: the one track left is the drum track, this is the
    // second pass of a run that set a drum track aside, BeatDetect is on, or PitchMode is 0.
    // Anything else returns with the track set-up untouched.
    Config& c = cfg;
    const bool only_drums = count_active() == 0 && c.drum_track != -1;
    const bool drum_pass_of_run = pass_number == 2 && c.drum_track != -1;
    c.drum_pass = only_drums || drum_pass_of_run || c.BeatDetect != 0 || c.PitchMode == 0;
    if (!c.drum_pass) return;

    // Polyphony and side are copied out now because the drum track may have any index, and the end
    // of this function overwrites track 0 with them.
    int drum_poly = c.Poly[0];
    int drum_side = 0;
    if (only_drums) {
        drum_poly = c.Poly[c.drum_track];
        // With nothing but drums there is no separate pitched pass. Clearing drum_track makes
        // set_up_stereo treat this as an ordinary single pass, without a pass file on the drums'
        // account.
        c.drum_track = -1;
    } else if (drum_pass_of_run) {
        drum_poly = c.Poly[c.drum_track];
        drum_side = c.Track[c.drum_track];
        // The time grid of the drum pass follows the pitched passes' top note.
        const int key_max = c.KeyMax == unset ? 85 : c.KeyMax;
        // The window is 17 periods of the top note. With KeyMax unset, VirtualSR 44100 and
        // ReferencePitch 440, note 85 is about 1108.7 Hz, one period about 39.8 samples, and the
        // window 676. A zero pitch or rate gives an infinite, undefined or zero result; the test
        // on the next line turns these into 1 before the conversion to int, which would be
        // undefined for them.
        const double window = c.VirtualSR / (std::pow(2.0, (key_max - 69) / 12.0) * c.ReferencePitch) * 17;
        c.grid_window = std::isfinite(window) && window >= 1 && window < 1e9 ? static_cast<int>(window) : 1;
    }

    // BeatDetect is set only now, after read_tracks, whose choices about channel 10 and note
    // limits depend on the value the request gave. The settings that shape pitched notes are
    // switched off with it.
    c.BeatDetect = 1;
    c.AutoDetectKey = c.Controller = c.Brightness = c.Transpose = c.Constrain = 0;
    c.MajorMinor = c.PitchBend = c.PitchMode = 0;
    c.chord_frames = 1;
    c.KeySignature = 8;

    // A single drum note must be a MIDI note: a request without one (MidiPat
    // missing or outside 0..127) is refused rather than guessed.
    auto drum_note = [&] {
        if (c.MidiPat < 0 || c.MidiPat > 127) finish_pass(8, 61);
        return c.MidiPat;
    };
    // Narrows the pass to one note. The mask reaches just up to that note: for note 38 it has 39
    // entries, of which only entry 38 is 1, so it must not be indexed above drum_top_note.
    auto use_single_drum = [&] {
        c.rhythm_mode = 1;
        c.OutputThreshold = 1;
        c.single_key = drum_note();
        c.KeyMin = c.KeyMax = c.single_key;
        c.drum_top_note = c.single_key;
        c.key_mask = allocate_key_mask(static_cast<std::size_t>(c.single_key) + 1);
        c.key_mask[static_cast<std::size_t>(c.single_key)] = 1;
    };

    if (c.Filter != 0) {
        use_single_drum();
    } else {
        // A kit needs a mask over the full MIDI range, since its notes may come in any order.
        c.key_mask = allocate_key_mask(128);
        int lowest = -1;
        int highest = -1;
        if (const auto kit = text.first_value("DrumKit")) {
            c.DrumKit = std::string(*kit);
            std::string_view rest = *kit;
            // Takes one number at a time up to the next comma. "42,36,99" marks 42 and 36, drops
            // 99 as out of range, and leaves lowest 36 and highest 42. A part without digits reads
            // as 0 and is dropped too; a repeated note just sets the same entry again.
            while (!rest.empty()) {
                const auto comma = rest.find(',');
                const int note = read_integer(rest.substr(0, comma));
                if (note >= 27 && note <= 87) {
                    c.key_mask[static_cast<std::size_t>(note)] = 1;
                    if (lowest < 0 || note < lowest) lowest = note;
                    if (note > highest) highest = note;
                }
                if (comma == std::string_view::npos) break;
                rest.remove_prefix(comma + 1);
            }
        }
        // A missing kit, or one with no note in range, falls back to the single drum, which then
        // needs a valid MidiPat.
        if (lowest < 0) {
            c.Filter = -1;
            use_single_drum();
        } else {
            c.KeyMin = c.PartKeyMin[0] = lowest;
            c.drum_top_note = c.PartKeyMax[0] = highest;
        }
    }
    // A Filter of -1 also keeps set_up_stereo from using two sides, and it is why
    // read_request_file notes one_instrument before calling this function.
    if (c.rhythm_mode) c.Filter = -1;

    // A drum pass has one track: track 0 on channel 10.
    for (int n = 0; n < max_tracks; ++n)
        c.Active[n] = 0;
    c.Active[0] = 1;
    c.Channel[0] = 10;
    c.Patch[0] = 0;
    c.Track[0] = drum_side;
    c.Poly[0] = drum_poly;
}

// Packs the indices of the active tracks, in track order, into the first active_count entries. The
// list is a snapshot, so it has to be built after the last change to Active.
void build_active_list() {
    cfg.active_count = 0;
    for (int n = 0; n < max_tracks; ++n) {
        if (cfg.Active[n]) cfg.active_list[static_cast<std::size_t>(cfg.active_count++)] = n;
    }
}

// Steps 12: stereo handling and the pass files.
void set_up_stereo() {
    // Mode 1 handles both sides within one pass. Modes 2 and 3 need further passes: the first pass
    // runs with mode 0 and parks the requested mode in stereo_pass_mode, which is carried over to
    // the passes after it.
    Config& c = cfg;
    if (c.StereoMode == 1 && c.Filter != -1) {
        c.side_count = 2;
    } else {
        c.side_count = 1;
        if (c.StereoMode == 1) c.StereoMode = 0;
    }
    if ((c.StereoMode == 2 || c.StereoMode == 3) && (c.live_mode || c.drum_pass)) c.StereoMode = 0;
    // A pass that converts nothing but drums is reduced to one side. The drum pass of a larger run
    // still has drum_track set and may keep both.
    if (c.drum_pass && c.drum_track == -1 && c.side_count == 2) {
        c.side_count = 1;
        c.StereoMode = 0;
    }
    if ((c.StereoMode == 2 || c.StereoMode == 3) && pass_number == 1) {
        c.stereo_pass_mode = c.StereoMode;
        c.StereoMode = 0;
    }
    // When several passes make up the result, each writes its own pass file. With a master file,
    // MidiFile already holds a pass file name here, so saving it again would lose the user's
    // output path.
    if (c.stereo_pass_mode >= 2 || (c.drum_track != -1 && !c.live_mode)) {
        if (c.MasterFile.empty()) c.saved_output_path = c.MidiFile;
        c.MidiFile = pass_file_name(pass_number);
    }
    // With one side, a track left on side 1 would point at a side that is not processed.
    if (c.side_count == 1) c.Track.fill(0);
}

// Program-change and pan entries of the header: one per active, unmuted
// track, in the first pass and in the drum pass.
void count_track_setup_bytes() {
    int entries = 0;
    if (pass_number == 1 || cfg.drum_track != -1) {
        for (int i = 0; i < cfg.active_count; ++i) {
            if (cfg.Channel[static_cast<std::size_t>(cfg.active_list[static_cast<std::size_t>(i)])] >= 0)
                ++entries;
        }
    }
    // A program change takes a delta byte and two more, a pan controller a delta byte and three: 3
    // + 4 = 7, so four tracks take 28 bytes. The count relies on channels being 0-based already,
    // with -1 for muted.
    cfg.track_setup_bytes = 7 * entries;
}

// Step 15: live input, or the audio file's format.
void open_input() {
    Config& c = cfg;
    if (c.Compress == unset) c.Compress = 1;
    if (c.live_mode) {
        // Live input overrides the format in the request: the rate is fixed at 44100 and the
        // sample size at 16 bits, and the channel count follows the sides chosen by set_up_stereo,
        // which must therefore have run.
        if (const int result = open_live_input(c.AudioDevice); result != 0) finish_pass(11, result);
        c.sample_rate = c.Rate = 44100;
        c.Tracks = c.side_count; // the capture format
        c.BitsPerSample = 16;
        if (c.Sensitivity == unset) c.Sensitivity = 0;
        // Zero asks for an automatic length, chosen by the kind of pass. With PitchMode 1 the
        // dynamics controller is switched off as well, but a length given in the request skips
        // this whole block and leaves Controller alone.
        if (c.MinimumLength == 0) {
            if (c.drum_pass) {
                c.MinimumLength = 1;
            } else if (c.PitchMode == 1) {
                c.MinimumLength = 6;
                c.Controller = 0;
            } else {
                c.MinimumLength = 2;
            }
        }
        return;
    }
    // A result of 0 makes the whole file count as sample data from its first byte. If the file
    // size cannot be read, the length becomes 0 instead of throwing.
    if (read_wav_header() == 0) {
        c.data_offset = 0;
        std::error_code error;
        const auto length = std::filesystem::file_size(c.AudioFile, error);
        c.data_bytes = error ? 0 : static_cast<std::int64_t>(length);
    }
    if (c.Tracks != 1 && c.Tracks != 2) finish_pass(4, 9);
    // The channel count of a file is known only here, after set_up_stereo has run, so its choice
    // of sides has to be undone.
    if (c.Tracks == 1) {
        // One channel has no sides to split or compare.
        c.StereoMode = 0;
        c.side_count = 1;
        c.Track.fill(0);
    }
    if (c.BitsPerSample != 8 && c.BitsPerSample != 16 && c.BitsPerSample != 24 && c.BitsPerSample != 32)
        finish_pass(4, 11);
    if (c.Rate < min_sample_rate || c.Rate > max_sample_rate) finish_pass(4, 10);
}

// The output of a request that names none: beside the audio file, never over it.
std::string default_midi_file(const std::string& audio_file) {
    // A dot counts as the start of an extension only after the last slash. "song.wav" gives
    // "song.mid", "/a.b/song" gives "/a.b/song.mid", and "song.mid" gives "song.mid.mid" so that
    // the input is not overwritten.
    const auto slash = audio_file.rfind('/');
    const auto dot = audio_file.rfind('.');
    std::string stem = audio_file;
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) stem.resize(dot);
    std::string name = stem + ".mid";
    if (name == audio_file) name = audio_file + ".mid";
    return name;
}

} // namespace

// ---- Request lines --------------------------------------------------------------

std::optional<RequestText> RequestText::load(const std::string& path) {
    // Gives nothing when the file cannot be opened; an empty file is a valid request without
    // lines.
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::ostringstream content;
    content << file.rdbuf();
    return from_string(content.str());
}

// Splits at line feeds and drops one carriage return before each, so both kinds of line end work.
// A final line end adds no empty line. The lines are copies owned by the result, and the views
// returned by last_value and first_value point into them, so they must not outlive it.
RequestText RequestText::from_string(std::string_view text) {
    RequestText result;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        result.lines_.emplace_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return result;
}

// Lines with the key but no value are skipped, so "Active1=" after "Active1=1" leaves the earlier
// value in force.
std::optional<std::string_view> RequestText::last_value(std::string_view key) const {
    std::optional<std::string_view> found;
    for (const std::string& line : lines_) {
        if (auto v = value_of_key(line, key); v && !v->empty()) found = v;
    }
    return found;
}

std::optional<std::string_view> RequestText::first_value(std::string_view key) const {
    for (const std::string& line : lines_) {
        if (auto v = value_of_key(line, key); v && !v->empty()) return v;
    }
    return std::nullopt;
}

// Matches the characters directly before the first "=", not the whole name: "  Rate=8000" and
// "SampleRate=8000" both match Rate, while "Rate =8000" and "Rate1=8000" do not. This is why
// "Channel1" is not taken for "Channel". The value may itself contain "=", and an empty value is
// returned as such, unlike no match.
std::optional<std::string_view> value_of_key(std::string_view line, std::string_view key) {
    const auto equals = line.find('=');
    // The length test comes first because the subtraction below is unsigned and would wrap round
    // for a line shorter than the key.
    if (equals == std::string_view::npos || equals < key.size()) return std::nullopt;
    if (line.substr(equals - key.size(), key.size()) != key) return std::nullopt;
    return line.substr(equals + 1);
}

std::string indexed_key(std::string_view stem, int n) {
    return std::string(stem) + std::to_string(n);
}

namespace {

std::string_view skip_blanks(std::string_view v) {
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t' || v.front() == '\v' || v.front() == '\f' ||
                          v.front() == '\r' || v.front() == '\n'))
        v.remove_prefix(1);
    return v;
}

} // namespace

// Reads blanks, an optional sign and digits, and ignores what follows: " -12ms" gives -12, and
// text without digits gives 0. It never fails, so callers cannot tell a bad number from a zero.
int read_integer(std::string_view value) {
    value = skip_blanks(value);
    bool negative = false;
    if (!value.empty() && (value.front() == '+' || value.front() == '-')) {
        negative = value.front() == '-';
        value.remove_prefix(1);
    }
    long long magnitude = 0;
    for (char ch : value) {
        if (ch < '0' || ch > '9') break;
        // Capping at 2^40 keeps the next multiplication within long long, yet stays far above the
        // int range, so a number that is too long ends at the int limit instead of wrapping.
        magnitude = std::min<long long>(magnitude * 10 + (ch - '0'), 1LL << 40);
    }
    const long long v = negative ? -magnitude : magnitude;
    return static_cast<int>(
        std::clamp<long long>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// Accepts a decimal comma, so "440,5" gives 440.5 whatever the locale. Text that is not a number,
// infinities and values beyond the range of a double give 0.
double read_real(std::string_view value) {
    std::string text(value);
    for (char& ch : text) {
        if (static_cast<unsigned char>(ch) > 0x7F) break;
        if (ch == ',') ch = '.';
    }
    std::string_view v = skip_blanks(text);
    // from_chars does not accept a leading plus sign, so it is removed first.
    if (!v.empty() && v.front() == '+') v.remove_prefix(1);
    double result = 0;
    const auto [end, error] =
        std::from_chars(v.data(), v.data() + v.size(), result, std::chars_format::general);
    (void)end;
    if (error != std::errc() || !std::isfinite(result)) return 0;
    return result;
}

// Sets the remembered channels to 0. After this, a track from 1 upwards without a Channel line
// starts at 0, which read_request_file turns into -1, muted.
void reset_request_memory() {
    channel_as_read.fill(0);
}

void read_request_file(const std::string& request_path) {
    // Values the request does not set keep what the previous pass left.
    Config fresh;
    // These fields tie the passes of one run together: which track waits for the drum pass, which
    // stereo mode the later passes use, and the channels as read. Channel[0] is made unset so that
    // a request without "Channel" can be recognised further down.
    fresh.drum_track = cfg.drum_track;
    fresh.stereo_pass_mode = cfg.stereo_pass_mode;
    fresh.Channel = channel_as_read;
    fresh.Channel[0] = unset;
    // The file must be closed before cfg is replaced, because the assignment overwrites the
    // handle.
    if (cfg.tap_file) std::fclose(cfg.tap_file);
    cfg = std::move(fresh);
    Config& c = cfg;

    const auto text = RequestText::load(request_path);
    if (!text) finish_pass(3, 8);

    read_keys(*text);
    const bool one_instrument = c.Filter == -1; // the drum set-up may clear Filter later
    clamp_request_values();
    // The default name is settled before any step swaps MidiFile for a pass file, so the name
    // saved for the final output is the real one.
    if (c.MidiFile.empty() && !c.AudioFile.empty()) c.MidiFile = default_midi_file(c.AudioFile);
    read_tracks(*text);
    set_up_drums(*text);

    // Step 8: with a master file this pass writes the first pass file.
    if (!c.MasterFile.empty()) {
        c.saved_output_path = c.MidiFile;
        c.MidiFile = pass_file_name(1);
    }
    c.live_mode = c.AudioFile.empty() ? 1 : 0;

    // Step 10: track 0's channel and program.  The one-part channel and program
    // do not move an ensemble's drum pass off channel 10.
    if (c.Channel[0] == unset) c.Channel[0] = c.PitchMode == 0 ? 10 : 1;
    // Runs after set_up_drums on purpose: a request for one instrument may move even its drum pass
    // to another channel through MidiChan.
    if (one_instrument) {
        if (c.MidiPat != unset) c.Patch[0] = c.MidiPat;
        if (c.MidiChan != unset) c.Channel[0] = c.MidiChan;
        for (int n = 1; n < max_tracks; ++n)
            c.Active[n] = 0;
        c.Active[0] = 1;
    }
    if (c.Filter == 0) c.Compress = 0;
    build_active_list();
    int sounding = 0;
    for (int i = 0; i < c.active_count; ++i)
        sounding += c.Channel[static_cast<std::size_t>(c.active_list[static_cast<std::size_t>(i)])] != 0;
    // MidiPat also applies to an ensemble in which just one track is not muted; with more, each
    // keeps its own Patch.
    if (sounding == 1 && c.MidiPat != unset) c.Patch[0] = c.MidiPat;

    // Step 11.
    c.live_patch_track = 0;
    for (int i = 0; i < c.active_count; ++i) {
        const int n = c.active_list[static_cast<std::size_t>(i)];
        if (c.Channel[static_cast<std::size_t>(n)] != 0) {
            c.live_patch_track = n;
            break;
        }
    }

    set_up_stereo();

    // Step 13: polyphony.
    if (!c.drum_pass) {
        // Without a polyphony for track 0, or with Filter at -1, all tracks get the overall
        // PitchMode, at least 1. Otherwise the tracks on each side are added up and the larger sum
        // counts: 4 and 3 on side 0 and 5 on side 1 give 7 and 5, so PitchMode becomes 7, with 128
        // as the ceiling.
        if (c.Poly[0] == unset || c.Filter == -1) {
            const int poly = c.PitchMode < 2 ? 1 : c.PitchMode;
            c.Poly.fill(poly);
        } else {
            std::array<int, 2> sums{};
            for (int i = 0; i < c.active_count; ++i) {
                const auto n = static_cast<std::size_t>(c.active_list[static_cast<std::size_t>(i)]);
                sums[c.Track[n] == 1 ? 1 : 0] += std::clamp(c.Poly[n], 0, 128);
            }
            c.PitchMode = std::min(128, std::max(sums[0], sums[1]));
        }
    }

    // Step 14: instrument templates.
    if (c.Filter != -1 && c.PitchMode != 1) load_instrument_filters();

    open_input();
    // Checked in the first pass alone, and against the path the user will end up with, not the
    // name of a pass file.
    if (!c.live_mode && pass_number == 1) {
        const std::string& output = c.saved_output_path.empty() ? c.MidiFile : c.saved_output_path;
        // The master file may be the output: the score it builds then replaces it.
        check_user_output(output, {c.AudioFile, request_path, c.TempoFile});
    }

    // Step 16: channels become 0-based (-1 muted); programs in range.
    for (int n = 0; n < max_tracks; ++n) {
        // Out-of-range channels fall back to the first one: 17 becomes 1 and then 0, 10 becomes 9,
        // and 0 becomes -1. Steps that compare with 10 or with 0 for muted must stay above this
        // point.
        int& channel = c.Channel[static_cast<std::size_t>(n)];
        if (channel < 0 || channel > 16) channel = 1;
        channel -= 1;
        int& patch = c.Patch[static_cast<std::size_t>(n)];
        if (patch < 0 || patch > 127) patch = c.Filter >= 0 && c.Filter <= 127 ? c.Filter : 0;
    }
    count_track_setup_bytes();

    // Step 17: the live MIDI output.
    if (c.MidiDevice < -1) c.MidiDevice = -1;
    if (c.live_mode) {
        if (const int result = open_live_midi_output(); result != 0) finish_pass(10, result);
    }

    // Comes last, when the input's sample rate, the polyphony and the drum settings have the
    // values this function gives them.
    derive_analysis_config();
}

} // namespace nw::engine
