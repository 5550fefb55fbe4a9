#include "end_of_pass.h"

#include "config.h"
#include "driver.h"
#include "stages.h"
#include "status_file.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace nw::engine {

namespace {

constexpr int major_divisors[12] = {1, 0, 5, 0, 4, 3, 0, 2, 0, 3, 8, 5};
constexpr int minor_divisors[12] = {1, 0, 5, 4, 0, 3, 0, 2, 3, 0, 5, 8};
// Key signature of the major key on each pitch class, C to B.
constexpr int key_signature_of_tonic[12] = {0, -5, 2, -3, 4, -1, -6, 1, -4, 3, -2, 5};

// Set when the end of the run could not be written to the status file.
int exit_status = 0;

[[noreturn]] void exit_engine(int, int) {
    std::exit(exit_status);
}

// The blocks still in the chord buffer, then silent blocks until every note ends.
void flush_notes() {
    Config& c = cfg;
    if (!c.live_mode && block_index >= 0) {
        detect_chord();
        const int last = std::min(block_index, c.chord_frames - 1);
        for (int b = 0; b <= last; ++b) {
            block_index = b;
            track_notes(0);
        }
    }
    // The audio has ended: no tempo marks while the notes die away.
    std::fill(block_taps.begin(), block_taps.end(), 0);
    const int frames = std::clamp(c.chord_frames, 1, kBlockSlots);
    const int silent_blocks = 2 * hold_frames(c.low_key);
    const int last_key = std::min(c.high_key, kNoteSlots - 1);
    const int sides = std::clamp(c.side_count, 1, kSideSlots);
    const int tracks = std::clamp(c.active_count, 0, kTrackSlots);
    for (int b = 0; b <= silent_blocks; ++b) {
        block_index = b % frames;
        for (int t = 0; t < tracks; ++t) {
            for (int side = 0; side < sides; ++side) {
                for (int key = std::max(c.low_key, 0); key <= last_key; ++key)
                    spectrum_table[t][key][block_index][side].amplitude = 0;
            }
        }
        track_notes(0);
    }
    // Whatever the silence did not end (a long minimum length, a note-off
    // still postponed) ends here: no note is left hanging.
    release_sounding_notes();
}

void end_track() {
    for (int byte : {0x00, 0xFF, 0x2F, 0x00})
        put_midi_byte(byte);
}

void detect_pass_key() {
    Config& c = cfg;
    if (!c.AutoDetectKey) return;
    if (c.PitchMode == 0) {
        c.KeySignature = 0;
        c.MajorMinor = 0;
    } else {
        const DetectedKey key = detect_key(key_histogram, c.Transpose);
        c.KeySignature = key.key_signature;
        c.MajorMinor = key.minor;
    }
    engine_status.minor = c.MajorMinor;
}

void correct_tempo() {
    Config& c = cfg;
    c.tempo_scale = 1;
    if (!c.AutoTiming || beat_weight_sum == 0) return;
    const double mean = static_cast<double>(beat_interval_sum) / static_cast<double>(beat_weight_sum);
    const double measured = 60 / (mean * c.hop_samples / c.sample_rate);
    if (!(measured > 0) || !std::isfinite(measured)) return;
    c.tempo_scale = tempo_correction(c.Tempo, measured);
    c.Tempo = c.Tempo / c.tempo_scale;
    engine_status.tempo = c.Tempo;
}

void tune_reference_pitch() {
    Config& c = cfg;
    if (detune_weight != 0 && c.PitchMode != 0) {
        c.ReferencePitch *= std::pow(2.0, detune_sum / detune_weight / 12);
    }
    engine_status.reference_pitch = c.ReferencePitch;
}

void finish_output() {
    flush_notes();
    if (cfg.live_mode) {
        close_live_midi_output();
        return;
    }
    end_track();
    detect_pass_key();
    correct_tempo();
    write_midi_header();
    normalise_velocities();
    tune_reference_pitch();
}

void close_pass_files(int code) {
    Config& c = cfg;
    if (c.tap_file) {
        std::fclose(c.tap_file);
        c.tap_file = nullptr;
    }
    if (!c.live_mode) {
        close_audio_file();
        if (code > 1) close_midi_output();
    } else if (code != 11) {
        close_live_input();
    }
}

} // namespace

ProcessEnd end_process = exit_engine;

DetectedKey detect_key(const std::int64_t* histogram, int transpose) {
    // Stage one: the tonics whose major scale holds the most weight.
    int kept[12];
    int kept_count = 0;
    std::int64_t best = -1;
    for (int j = 0; j < 12; ++j) {
        std::int64_t score = 0;
        for (int i = 0; i < 12; ++i) {
            if (major_scale_mask[i]) score += histogram[(j + i) % 12];
        }
        if (score > best) {
            best = score;
            kept_count = 0;
        }
        if (score == best) kept[kept_count++] = j;
    }
    // Stage two: each kept tonic as major and as its relative minor, against
    // the profiles; the first best wins.
    best = -1;
    int root = 0;
    int mode = 0;
    for (int k = 0; k < kept_count; ++k) {
        for (int candidate_mode = 0; candidate_mode < 2; ++candidate_mode) {
            const int candidate_root = candidate_mode == 0 ? kept[k] : (kept[k] + 9) % 12;
            const int* divisors = candidate_mode == 0 ? major_divisors : minor_divisors;
            std::int64_t score = 0;
            for (int i = 0; i < 12; ++i) {
                if (divisors[i] != 0) score += histogram[(candidate_root + i) % 12] / divisors[i];
            }
            if (score > best) {
                best = score;
                root = candidate_root;
                mode = candidate_mode;
            }
        }
    }
    const int major_tonic = ((root + 3 * mode + transpose) % 12 + 12) % 12;
    return {key_signature_of_tonic[major_tonic], mode};
}

double tempo_correction(double requested_tempo, double measured_tempo) {
    // The whole multiples stay within the int range, whatever the ratio.
    auto whole = [](double ratio) {
        constexpr double largest = 1e6;
        return static_cast<int>(ratio >= 0 && ratio < largest ? ratio : largest);
    };
    const int n = whole(requested_tempo / measured_tempo + 0.5);
    if (n != 0) return requested_tempo / (n * measured_tempo);
    const int m = whole(measured_tempo / requested_tempo + 0.5);
    return requested_tempo / (measured_tempo / m);
}

void finish_pass(int code, int detail) {
    // A stop during a merge has no pass output to complete: the merge's
    // unfinished output goes with the temporary files below.
    if (code == 0 || (code == 1 && !merge_under_way())) finish_output();
    close_pass_files(code);

    engine_status.key_signature = cfg.KeySignature;
    if (code > 0) engine_status.progress = error_report(code, detail);
    if (code == 0)
        write_status();
    else
        exit_status = report_end_of_run();

    release_pass_buffers();
    release_filter_bank();
    if (code != 0) {
        // A stopped or failed run is not merged: its pass files go too.
        remove_temporary_midi_files();
        end_process(code, detail);
    }
}

} // namespace nw::engine
