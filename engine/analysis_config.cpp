/*
 * Turns the settings in the shared cfg into the values an analysis pass works with: note range,
 * window and hop lengths, byte range of the audio, time grid, velocities and key mask. Each step
 * reads and overwrites cfg in place, so the order in derive_analysis_config matters: the note
 * range sets the window, the tempo and resolution set the grid, and the grid sets the MIDI timing.
 * Some results also go to engine_status. Lengths that cannot be held and timing that MIDI cannot
 * express go to finish_pass with a code and a detail number.
 */
#include "analysis_config.h"

#include "config.h"
#include "driver.h"
#include "end_of_pass.h"
#include "platform/input/input_file.h"
#include "stages.h"
#include "status_file.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace nw::engine {

namespace {

// Pitch class of the major tonic for key signatures -7..7.
constexpr int tonic_of_key[15] = {11, 6, 1, 8, 3, 10, 5, 0, 7, 2, 9, 4, 11, 6, 1};

// A window length in samples: 17 periods of the given note.
double seventeen_periods(double rate, double note, double reference_pitch) {
    // Note 69 sounds at the reference pitch and 12 notes make an octave. At 44100 Hz, note 69 and
    // 440 Hz this gives 44100 / 440 * 17, about 1704 samples.
    return rate / (std::pow(2.0, (note - 69) / 12.0) * reference_pitch) * 17;
}

// Whole part of a length that must fit the buffers; a length that cannot is
// reported as the buffer that cannot be allocated.
int whole_samples(double samples, int detail) {
    // Written as a negation so that NaN is caught too. The limit of an eighth of the int range
    // leaves room to multiply the result by a frame of up to 8 bytes.
    if (!(samples >= 0) || samples > std::numeric_limits<int>::max() / 8) finish_pass(6, detail);
    return static_cast<int>(samples);
}

// Highest note whose frequency is at or below half the sample rate. For 22050 Hz and 440 Hz: 12 *
// log2(11025 / 440) + 69 is about 124.8, so 124. A rate too small to halve gives 0 and avoids the
// logarithm of zero.
int nyquist_note(int rate, double reference_pitch) {
    const int half = rate / 2;
    if (half <= 0) return 0;
    return static_cast<int>(12 * std::log2(half / reference_pitch) + 69);
}

void derive_note_range() {
    Config& c = cfg;
    // Kept from before the clamp, because the limit for the single parts further down may use the
    // unclamped pitch.
    const double reference_as_read = c.ReferencePitch;
    c.ReferencePitch = std::clamp(c.ReferencePitch, 427.5, 452.8);

    // KeyMin gets its default first, since parts without a lower bound inherit it.
    if (c.KeyMin == unset) c.KeyMin = 28;
    for (int& part_min : c.PartKeyMin) {
        if (part_min == unset) part_min = c.KeyMin;
    }
    auto default_part_max = [&] {
        for (int& part_max : c.PartKeyMax) {
            if (part_max == unset) part_max = c.KeyMax;
        }
    };

    int candidate;
    if (c.drum_pass && c.rhythm_mode) {
        if (c.OutputThreshold == unset) c.OutputThreshold = 5;
        candidate = c.KeyMin;
    } else if (c.drum_pass) {
        if (c.OutputThreshold == unset) c.OutputThreshold = 10;
        if (c.KeyMax == unset) c.KeyMax = 85;
        default_part_max();
        candidate = c.KeyMax;
    } else {
        if (c.OutputThreshold == unset) c.OutputThreshold = 5;
        if (c.KeyMax == unset) c.KeyMax = 85;
        if (c.Filter != -1) default_part_max();
        candidate = c.KeyMax;
    }

    // Keys index tables of 128 notes.
    c.KeyMin = std::clamp(c.KeyMin, 1, 127);
    // KeyMin is already within 1 to 127 here, which keeps the bounds of this clamp in order.
    candidate = std::clamp(candidate, c.KeyMin, 127);

    c.note_top = c.drum_pass ? c.drum_top_note : candidate;
    int limit = candidate;
    if (!c.drum_pass) {
        // Analysis reaches 42 notes above the highest note wanted. With KeyMax 85 the limit is
        // 127; with 100 it is 142, and the clamp on high_key brings it back to 127 if nothing did
        // so before.
        limit = c.note_top + 42;
        if (c.Filter != -1) {
            limit = std::min(limit, 127);
            c.note_top = std::min(c.note_top, 108);
        }
    }

    c.nyquist_note = nyquist_note(c.Rate, c.ReferencePitch);
    // Has to be worked out before BufferIncrement becomes 1 just below, as that would make the
    // first condition always true.
    const int part_nyquist = c.BufferIncrement != 0 && reference_as_read > 0
                                 ? nyquist_note(c.Rate, reference_as_read)
                                 : c.nyquist_note;
    c.BufferIncrement = 1;

    if (c.Filter != -1) c.KeyMin = std::max(c.KeyMin, 21);
    c.low_key = c.KeyMin;

    if (!c.drum_pass) {
        for (int n = 0; n < max_tracks; ++n) {
            auto i = static_cast<std::size_t>(n);
            c.PartKeyMin[i] = std::clamp(c.PartKeyMin[i], c.KeyMin, 127);
            // The maximum is raised to the minimum first and capped afterwards, so the caps win: a
            // part starting at 90 under a note_top of 85 ends with a maximum of at most 85.
            c.PartKeyMax[i] = std::max(c.PartKeyMax[i], c.PartKeyMin[i]);
            c.PartKeyMax[i] = std::min({c.PartKeyMax[i], c.note_top, part_nyquist});
        }
    }

    c.high_key = limit;
    if (c.PitchMode != 0) c.high_key = std::min(c.high_key, c.nyquist_note);
    // Never below the lowest analysed note, whatever the sample rate.
    c.high_key = std::clamp(c.high_key, c.low_key, 127);
    // From here on KeyMax is the top of the analysed range, while note_top keeps the top of the
    // wanted notes. At 22050 Hz, 440 Hz and a nonzero PitchMode, a KeyMax of 85 becomes 124 and
    // note_top stays 85.
    c.KeyMax = c.high_key;
}

void derive_other_values() {
    Config& c = cfg;
    if (c.Controller < 0 || c.Controller > 127) c.Controller = 11;
    if (c.Brightness < 0 || c.Brightness > 127) c.Brightness = 74;
    if (c.PitchMode != 1) c.Brightness = 0;
    for (int* f : {&c.TempoTrack, &c.AutoDetectKey, &c.CropSilence, &c.PauseBetweenNotes, &c.PitchBend,
                   &c.VelocityOn, &c.VelocityOff, &c.MajorMinor, &c.Constrain, &c.TempoDetect, &c.AutoTiming})
        *f = flag(*f);
    c.Compress = c.Compress == 1 ? 1 : 0;
    c.sample_rate = c.Rate;
    c.sample_type = c.BitsPerSample + c.Tracks;
    // 16-bit stereo gives 2 * 2 = 4 bytes for one sample of all channels. The byte offsets and
    // window sizes below are multiples of it.
    c.frame_bytes = (c.BitsPerSample / 8) * c.Tracks;
}

void derive_window() {
    Config& c = cfg;
    c.window_key = c.KeyMin;
    // Starting 19 notes higher cuts the window to about a third, since its length halves with each
    // octave.
    if (c.live_mode && c.PitchMode == 1) c.window_key = c.KeyMin + 19;
    if (!c.rhythm_mode) {
        c.window_samples =
            whole_samples(seventeen_periods(c.Rate, c.window_key - 4.0 / 3.0, c.ReferencePitch), 1);
    } else {
        c.window_samples = whole_samples(c.Rate * 0.04269, 1);
    }
    c.peak_bytes = c.window_samples * c.frame_bytes;
    c.window_bytes = c.window_samples * c.frame_bytes;
}

void derive_audio_range() {
    Config& c = cfg;
    if (c.live_mode) return;
    c.duration = static_cast<double>(c.data_bytes) / c.frame_bytes / c.Rate;
    double start = c.EntireAudio ? 0 : c.StartPoint;
    double end = c.EntireAudio ? c.duration : c.EndPoint;
    // The start is repaired first because the end is tested against it. With 30 s of audio, a
    // start of 10 and an end of 5 become 10 to 30.
    if (start > c.duration || start < 0) start = 0;
    if (end <= start || end > c.duration) end = c.duration;
    c.start_time = start;
    c.end_time = end;
    // Rounding to a whole frame before multiplying keeps the offset on a frame boundary. At 44100
    // Hz with 4-byte frames, 0.5 s is 22050 frames, so 88200 bytes past data_offset.
    c.start_byte = c.data_offset + c.frame_bytes * static_cast<std::int64_t>(c.Rate * start + 0.5);
    c.end_byte = c.data_offset + c.frame_bytes * static_cast<std::int64_t>(c.Rate * end + 0.5);
    engine_status.first_beat_time = start;
}

void derive_tempo_and_resolution() {
    Config& c = cfg;
    if (c.Tempo == 0) c.TempoDetect = 1;
    engine_status.chord_resolution = c.ChordRes;
    engine_status.tempo = c.Tempo;

    if (c.PitchMode == 0) {
        // The second drum pass with a chosen drum track keeps the grid_window already in cfg.
        if (!(c.drum_pass && pass_number == 2 && c.drum_track != -1))
            c.grid_window = static_cast<int>(c.Rate * 0.04269);
    } else {
        c.grid_window = static_cast<int>(seventeen_periods(c.Rate, c.note_top, c.ReferencePitch));
    }
    // grid_window divides in the tempo and hop calculations below, so it must not be 0.
    c.grid_window = std::max(c.grid_window, 1);

    if (c.live_mode) {
        // A live run has no audio to detect a tempo from.
        if (c.Tempo <= 0) c.Tempo = 120;
        c.beats_per_second = c.Tempo / 60;
        c.resolution = std::max(c.Resolution, 0.0f);
        c.AutoTiming = 0;
        c.TempoDetect = 0;
    } else {
        c.beats_per_second = c.Tempo / 60;
        c.resolution = c.Resolution;
        if (c.AutoTiming) {
            c.TempoDetect = 0;
            c.MinimumLength = c.drum_pass ? 1 : 2;
            int r = 4;
            // Picks a tempo whose grid steps last one grid_window. Halving the tempo while raising
            // r by one leaves the step length unchanged. At 44100 Hz and 1882 samples, about 351
            // becomes 176 and then 88 beats per minute, with r going from 4 to 6.
            float bpm = static_cast<float>(c.Rate) / static_cast<float>(c.grid_window) * 15.0f;
            while (bpm > 120) {
                bpm /= 2;
                ++r;
            }
            while (bpm < 60) {
                bpm *= 2;
                --r;
            }
            c.Tempo = bpm;
            c.resolution = static_cast<float>(std::clamp(r, 0, 6));
            c.beats_per_second = c.Tempo / 60;
        }
        detect_tempo_and_meter(&c.resolution, &c.ChordRes);
        if (!(c.beats_per_second > 0) || !std::isfinite(c.beats_per_second)) {
            // Nothing set a tempo: keep the status line's.
            c.Tempo = 120;
            c.beats_per_second = 2;
        }
        if (c.resolution < 0) {
            // A negative resolution asks for one that fits the grid. At 44100 Hz, 2 beats per
            // second and a grid_window of 1882 there are 11.7 windows to a beat, and log2 of that
            // plus 2.5 is 6.05, so 6. The clamp precedes the cast because converting a double
            // outside the int range is undefined.
            const double r = std::log2(c.Rate / c.beats_per_second / c.grid_window) + 2.5;
            c.resolution = static_cast<float>(std::min(6, static_cast<int>(std::clamp(r, -1.0, 100.0))));
            if (c.resolution < 0) c.resolution = 0;
        }
    }
    c.resolution = std::min(c.resolution, 7.0f);
    engine_status.resolution = c.resolution;
    engine_status.numerator = c.TimeSignatureNumerator;
    engine_status.chord_resolution = c.ChordRes;
    engine_status.tempo = c.Tempo;
}

void derive_grid() {
    Config& c = cfg;
    // The denominator is stored as a power of two: 3 means eighths, giving a beat_unit of 8 and 2
    // beats to a quarter note.
    c.beat_unit = 1 << c.TimeSignatureDenominator;
    c.beats_per_quarter = c.beat_unit * 0.25;
    // For resolution 4 in 3/4 time: 16 / 4 * 3 = 12 steps.
    c.steps_per_measure =
        static_cast<int>(std::pow(2.0, c.resolution) / c.beat_unit * c.TimeSignatureNumerator + 0.5);

    // Each increase of s doubles the steps in a beat and halves the hop. Both results are stored
    // in cfg, so the last call decides what remains.
    auto hop_for = [&](int s) {
        c.steps_per_beat = std::pow(2.0, static_cast<double>(c.resolution) + s) / c.beat_unit;
        c.hop_samples = c.Rate / (c.beats_per_second * c.steps_per_beat);
    };
    int s = c.Sensitivity;
    if (s == unset) {
        hop_for(0);
        // Rounds to the power of two that brings the hop nearest to grid_window. A hop of 5512.5
        // against 1882 gives 1.55 + 0.5, so s is 2 and the final hop is 1378.125 samples.
        const double fit = std::log2(c.hop_samples / c.grid_window) + 0.5;
        s = std::isfinite(fit) ? std::clamp(static_cast<int>(std::clamp(fit, -1.0, 8.0)), 0, 7) : 0;
    }
    s = std::clamp(s, 0, 7);
    hop_for(s);
    c.Sensitivity = s;
    c.substeps = 1 << s;

    if (c.AutoTiming) {
        const double cells = c.Rate / c.hop_samples * 3;
        try {
            c.autotiming_buffer.assign(static_cast<std::size_t>(whole_samples(cells, 45)), 0);
        } catch (const std::bad_alloc&) {
            finish_pass(6, 45);
        }
    }

    if (c.MinimumLength < 1) c.MinimumLength = c.drum_pass ? 1 : 2;
    c.min_frames = c.MinimumLength;

    if (c.TempoDetect == 0 && c.AutoTiming == 0 && !c.TempoFile.empty()) {
        c.tap_file = nw::input::fopen_regular(c.TempoFile); // never a FIFO that blocks
        if (c.tap_file) {
            // The added 0.1 keeps a value just under a whole number from being cut to the one
            // below. Under one step per beat the result is 0, and the beats that share a step are
            // counted instead: 0.25 steps give 4 beats.
            c.whole_steps_per_beat = static_cast<int>(c.steps_per_beat + 0.1);
            if (c.whole_steps_per_beat == 0) {
                c.beats_per_block = static_cast<int>(1 / c.steps_per_beat + 0.5);
            } else {
                c.tap_unit = static_cast<float>(c.Rate) / 1000 / static_cast<float>(c.whole_steps_per_beat);
            }
        }
    }

    if (!c.drum_pass) {
        const double frames =
            c.ChordRes * std::pow(2.0, static_cast<double>(c.resolution) + s) / c.beat_unit + 0.5;
        c.chord_frames = static_cast<int>(std::clamp(frames, 0.0, double{max_chord_frames}));
        // At least one frame, so that a ChordRes of 0 still gives a usable chord length.
        if (c.chord_frames == 0) c.chord_frames = 1;
        if (c.live_mode) c.chord_frames = 1;
    }
}

void derive_velocity_and_speed() {
    Config& c = cfg;
    if (c.OutputThreshold < 1 || c.OutputThreshold == unset) c.OutputThreshold = 5;
    if (c.OutputThreshold > 63) c.OutputThreshold = 63;
    c.note_threshold = 2 * c.OutputThreshold;
    c.speed_factor = c.Speed / 100.0;
    // Keeps the signature within -7 to 8, which the table lookup in derive_key_mask depends on.
    if (c.KeySignature < -7 || c.KeySignature > 8) {
        c.KeySignature = 0;
        c.Constrain = 0;
    }
    c.velocity_gain = c.Gain / 100;
    if (c.VelocityOn == 0 || c.VelocityOff == 0) {
        // A gain of 100 gives 64, the middle of the MIDI range; the clamp avoids 0, which in a
        // note-on message means note off.
        c.fixed_velocity = std::clamp(static_cast<int>(c.velocity_gain * 64 + 0.5), 1, 127);
    }
}

// The MIDI division and tempo that the header will hold must be writable.
void check_midi_timing() {
    const Config& c = cfg;
    if (c.live_mode) return;
    // Hops per beat, scaled by the speed, become the ticks. At 44100 Hz, a hop of 1378.125, 2
    // beats per second and speed 1 that is 16. The division has 15 bits in the header, hence the
    // limit of 32768.
    const double ticks = c.Rate / c.hop_samples / c.beats_per_second * c.speed_factor;
    const double rounded = ticks + 0.5;
    if (!(rounded >= 1)) finish_pass(7, 24);
    if (rounded >= 32768) finish_pass(7, 25);
    const int d = static_cast<int>(rounded);
    // Microseconds for a quarter note, which MIDI stores in 24 bits. The factor d / ticks makes up
    // for rounding the division, so playback keeps its speed. The example above gives 500000.
    const double tempo = d * 1000000.0 / ticks / c.beats_per_second * c.beats_per_quarter;
    if (!(tempo >= 1)) finish_pass(7, 26);
    if (tempo >= 16777216) finish_pass(7, 27);
}

void derive_key_mask() {
    Config& c = cfg;
    if (c.drum_pass) {
        c.tonic = 0;
        return;
    }
    try {
        // One entry more than note_top, so that note_top itself can be an index. Entries below
        // KeyMin stay 0.
        c.key_mask.assign(static_cast<std::size_t>(c.note_top) + 1, 0);
    } catch (const std::bad_alloc&) {
        finish_pass(6, 12);
    }
    bool constrained = false;
    if (c.KeySignature == 8) {
        c.tonic = 0;
        c.Constrain = 0;
        c.MajorMinor = 0;
    } else {
        // Signatures -7 to 7 map to indices 0 to 14: one sharp is index 8 and gives 7, the pitch
        // class of G.
        c.tonic = tonic_of_key[c.KeySignature + 7];
        if (c.Constrain && c.PitchMode != 0) {
            c.AutoDetectKey = 0;
            constrained = true;
        }
    }
    for (int k = c.KeyMin; k <= c.note_top; ++k) {
        // The remainder is negative for notes below the tonic, so 12 is added and the remainder
        // taken again: note 21 is fine as it is, while k - tonic = -10 becomes 2.
        c.key_mask[static_cast<std::size_t>(k)] =
            constrained ? major_scale_mask[((k - c.tonic) % 12 + 12) % 12] : 1;
    }
}

} // namespace

void derive_analysis_config() {
    Config& c = cfg;
    derive_note_range();
    derive_other_values();
    derive_window();
    derive_audio_range();
    derive_tempo_and_resolution();
    derive_grid();
    derive_velocity_and_speed();
    check_midi_timing();
    derive_key_mask();
    // Needs the final hop from derive_grid. With PitchMode 0 the peak step then covers one hop
    // instead of the window set earlier.
    c.hop_bytes = static_cast<int>(c.frame_bytes * c.hop_samples);
    if (c.PitchMode == 0) c.peak_bytes = c.hop_bytes;
}

} // namespace nw::engine
