#include "note_picker.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "config.h"
#include "driver.h"
#include "filter_bank.h"

#include "instrument_templates.h"
#include "live_input.h"

namespace nw::engine {

SpectrumCell spectrum_table[kTrackSlots][kNoteSlots][kBlockSlots][kSideSlots];
std::int32_t last_mono_key[kSideSlots];
float last_mono_fine[kSideSlots];

namespace {

// Blocks in a row, per side, whose monophonic pick was last_mono_key.
std::int32_t last_mono_run[kSideSlots];

// The whole part of v, cut toward zero; values beyond the 32-bit range
// saturate instead of being undefined.
std::int32_t whole(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

bool reportable(int key) {
    return key >= 0 && static_cast<std::size_t>(key) < cfg.key_mask.size() && cfg.key_mask[key] != 0;
}

bool holds(std::size_t size, int key) {
    return key >= 0 && static_cast<std::size_t>(key) < size;
}

bool block_in_table() {
    return block_index >= 0 && block_index < kBlockSlots && current_side >= 0 && current_side < kSideSlots;
}

// ---- What live blocks removed from the harmonics --------------------------------
//
// Every key reads its window from the window's oldest sample, so the shorter
// window of a harmonic ends earlier than its fundamental's: at a note's end
// the fundamental's window reaches the silence after it blocks before its
// harmonics' windows do, and the harmonics are left standing on their own.
// Live blocks come every 10 ms, so those blocks are many; in a file
// conversion the hold of at least six of its longer blocks hid them.  In live
// mode a harmonic therefore loses at least what was removed from it in the
// blocks since the fundamental's window ended where the harmonic's ends now.

constexpr int kRecallBlocks = 64; // blocks of removals kept (a window of 0.64 s)
constexpr int kHarmonics = 12;    // harmonic_table's indexes

// [side][block % kRecallBlocks][key][harmonic]: the amount removed.
std::vector<std::int32_t> recalled_removals;
int recall_block[kSideSlots] = {}; // blocks picked so far, per side

std::int32_t& recalled(int side, int block, int key, int k) {
    const auto slot =
        (static_cast<std::size_t>(side) * kRecallBlocks + static_cast<std::size_t>(block % kRecallBlocks)) *
            kKeySlots * kHarmonics +
        static_cast<std::size_t>(key) * kHarmonics + static_cast<std::size_t>(k);
    return recalled_removals[slot];
}

// Blocks since the window of `key` ended where the window of `harmonic`
// ends now (at the live block rate), within the blocks kept.
int recall_reach(int key, int harmonic) {
    const int gap = band_records[key].window_length[1] - band_records[harmonic].window_length[1];
    if (gap <= 0) return 0;
    return std::min((gap + kLiveBlockFrames - 1) / kLiveBlockFrames, kRecallBlocks - 1);
}

// The most removed from harmonic k of `key` in the blocks within its reach.
std::int32_t recent_removal(int side, int key, int k) {
    const int reach = recall_reach(key, key + harmonic_table[k]);
    std::int32_t most = 0;
    for (int back = 1; back <= reach && back <= recall_block[side]; ++back)
        most = std::max(most, recalled(side, recall_block[side] - back, key, k));
    return most;
}

// Harmonic removal with a log-linear fit of what has been removed so far: a
// harmonic hidden under another note's peak is predicted from the ones below it.
void pick_polyphonic_notes() {
    if (!block_in_table()) return;
    const int low = first_table_note();
    const int high = last_table_note();
    const int bank_top = std::min(cfg.high_key, kKeySlots - 2);
    if (!holds(peak_array.size(), bank_top) || !holds(fine_pitch_array.size(), high)) return;

    for (int key = low; key <= high; ++key) {
        SpectrumCell& cell = spectrum_cell(0, key, block_index, current_side);
        cell.amplitude = 0;
        cell.fine_pitch = 0;
    }

    const int side = current_side;
    // The table is only there for the live runs that recall (start_note_picking).
    const bool recall = !recalled_removals.empty();
    if (recall) {
        for (int key = low; key <= high; ++key)
            for (int k = 0; k < kHarmonics; ++k)
                recalled(side, recall_block[side], key, k) = 0;
    }

    for (int i = low; i <= high; ++i) {
        std::int32_t c = whole(peak_array[i]);
        // A key whose note has just ended still clears what its harmonics hold of it.
        bool recent = false;
        if (recall && c == 0) {
            for (int k = 2; k <= 11 && i + harmonic_table[k] <= bank_top && !recent; ++k)
                recent = recent_removal(side, i, k) != 0;
        }
        if (c == 0 && !recent) continue;
        const bool sounding = c != 0;
        std::int64_t total = c;
        if (i + 12 <= bank_top) {
            double f = 0.0, sf = 0.0, sff = 0.0, sl = 0.0, sfl = 0.0;
            for (int k = 2; k <= 11 && i + harmonic_table[k] <= bank_top; ++k) {
                const double l = c != 0 ? std::log(static_cast<double>(c)) : 0.0;
                f += 1.0;
                sl += l;
                sf += f;
                sff += f * f;
                sfl += f * l;
                const double d = sff * f - sf * sf;
                std::int32_t t = 0;
                if (d != 0.0) {
                    const double o = (f * sfl - sf * sl) / d;
                    const double m = (sl - sf * o) / f;
                    t = whole(std::exp(m) * std::pow(std::exp(o), k) + 0.5);
                }
                c = std::max(c, t);
                if (recall) c = std::max(c, recent_removal(side, i, k));
                float& harmonic = peak_array[i + harmonic_table[k]];
                const float h = harmonic;
                if (static_cast<float>(c) > h) {
                    c = whole(h);
                    harmonic = 0.0f;
                } else {
                    harmonic = h - static_cast<float>(c);
                }
                // Only a key that sounds now leaves its removals to the blocks after.
                if (recall && sounding) recalled(side, recall_block[side], i, k) = c;
                total += c;
            }
        }
        if (reportable(i) && sounding) {
            spectrum_cell(0, i, block_index, current_side).amplitude = static_cast<std::int32_t>(
                std::min<std::int64_t>(total, std::numeric_limits<std::int32_t>::max()));
        }
    }

    for (int key = low; key <= high; ++key) {
        SpectrumCell& cell = spectrum_cell(0, key, block_index, current_side);
        cell.amplitude = whole(cell.amplitude * cfg.velocity_gain + 0.5);
        cell.fine_pitch = whole(fine_pitch_array[key] + 0.5);
    }
    if (recall) ++recall_block[side];
}

// Brightness of a note from the slope of its harmonics' peaks: 127 for a flat
// or rising series, small for steeply falling ones.
std::int32_t brightness_of(int key) {
    std::int64_t m = 0, sn = 0, sa = 0, san = 0, snn = 0;
    for (int n = 1; n <= 11; ++n) {
        const int h = key + harmonic_table[n];
        if (h > cfg.high_key || !holds(peak_array.size(), h) || peak_array[h] == 0.0f) break;
        const std::int64_t a = whole(peak_array[h]);
        m += 1;
        sn += n;
        sa += a;
        san += a * n;
        snn += static_cast<std::int64_t>(n) * n;
    }
    const std::int64_t denominator = m * snn - sn * sn;
    if (denominator == 0) return 64;
    const double slope = static_cast<double>(m * san - sa * sn) / static_cast<double>(denominator);
    const std::int32_t value = whole((std::atan(slope) + 1.5707963267949) * 80.85071109068265 + 0.5);
    return std::clamp(value, 1, 127);
}

} // namespace

void pick_monophonic_note() {
    if (!block_in_table()) return;
    const int side = current_side;
    std::int32_t brightness[kKeySlots] = {};

    if (!cfg.rhythm_mode) {
        const int low = first_table_note();
        const int high = last_table_note();
        if (!holds(amplitude_array.size(), high) || !holds(fine_pitch_array.size(), high) ||
            !holds(peak_array.size(), std::min(cfg.high_key, kKeySlots - 1)))
            return;
        for (int key = low; key <= high; ++key)
            amplitude_array[key] = 0;

        int lo = low;
        int hi = high;
        if (cfg.StereoMode == 1) {
            lo = 127;
            hi = 0;
            for (int o = 0; o < cfg.active_count; ++o) {
                const int n = cfg.active_list[o];
                if (cfg.Track[n] != side) continue;
                lo = std::min(lo, cfg.PartKeyMin[n]);
                hi = std::max(hi, cfg.PartKeyMax[n]);
            }
            if (lo < low || lo == 127) lo = low;
            if (hi > high || hi == 0) hi = high;
        }

        float best_score = 0.0f;
        int best_key = lo;
        std::int32_t best_total = 0;
        for (int k = hi; k >= lo; --k) {
            if (!reportable(k)) continue;
            bool marked[kKeySlots] = {};
            int marked_keys[11];
            int count = 0;
            int unmeasured = 0; // harmonics below the bank
            std::int32_t total = 0;
            for (int n = 1; n <= 11 && k + harmonic_table[n] <= cfg.high_key; ++n) {
                const int h = k + harmonic_table[n];
                if (h < cfg.window_key) ++unmeasured;
                if (h < cfg.window_key || h >= kKeySlots) continue;
                marked[h] = true;
                marked_keys[count++] = h; // ascending, as the harmonics are
            }
            if (count == 0) continue;
            for (int j = 0; j < count; ++j)
                total = whole(peak_array[marked_keys[j]] + 0.5 + total);
            const int first = marked_keys[0];
            const int last = marked_keys[count - 1];
            float sum = 0.0f;
            for (int j = first; j <= last; ++j)
                sum += marked[j] ? peak_array[j] : -peak_array[j];
            // Every candidate is divided by all its harmonics up to high_key: a note
            // below the bank must not win merely by having fewer of them measured.
            const float score = sum / static_cast<float>(count + unmeasured);
            if (!(score > best_score)) continue;

            best_score = score;
            best_key = k;
            best_total = total;
            if (k >= first) continue;
            // The fundamental lies below the bank: carry the fine pitch down and
            // fill in the missing low harmonics from the trend of the ones measured.
            fine_pitch_array[k] = fine_pitch_array[first];
            double f = 0.0, sf = 0.0, sff = 0.0, sl = 0.0, sfl = 0.0;
            for (int j = 1; j <= count; ++j) {
                const float peak = peak_array[marked_keys[j - 1]];
                const double l = peak > 0.0f ? std::log(static_cast<double>(peak)) : 0.0;
                f += 1.0;
                sf += j;
                sff += static_cast<double>(j) * j;
                sl += l;
                sfl += j * l;
            }
            const double denominator = sff * f - sf * sf;
            if (denominator == 0.0) continue;
            const double o = (f * sfl - sf * sl) / denominator;
            const double m = (sl - sf * o) / f;
            for (int n = 1; n <= 11 && k + harmonic_table[n] < cfg.window_key; ++n) {
                const double v = std::exp(m) * std::pow(std::exp(o), n);
                peak_array[k + harmonic_table[n]] = static_cast<float>(v);
                best_total = whole(v + 0.5 + best_total);
            }
        }

        if (best_total != 0) {
            int b = best_key;
            const std::int32_t bright = cfg.Brightness != 0 ? brightness_of(b) : 0;

            // A note drifting less than half a semitone over a key boundary (or the
            // same boundary an octave away) stays on the previous note's key.
            // Live blocks follow each other so closely that an attack's first
            // blocks, before the windows hold the new note, can be picked a
            // semitone off: there the previous key only holds the pick once it
            // has been picked for as many blocks in a row as a note of it must
            // last to sound.
            const int previous = last_mono_key[side];
            const bool established = !cfg.live_mode || previous < 0 || previous >= kKeySlots ||
                                     last_mono_run[side] >= hold_frames(previous);
            const float p = static_cast<float>(previous) + last_mono_fine[side] / 32.0f;
            const float q = static_cast<float>(b) + fine_pitch_array[b] / 32.0f;
            const float d = q - p;
            if (!established) {
                // Picked on its own key.
            } else if ((b == previous + 1 && 0.0f <= d && d <= 0.5f) ||
                       (b == previous + 13 && 12.0f <= d && d <= 12.5f) ||
                       (b == previous - 11 && -11.5f <= d && d <= -11.0f)) {
                if (b >= 1) {
                    fine_pitch_array[b - 1] = fine_pitch_array[b] + 32.0f;
                    b -= 1;
                }
            } else if ((b == previous - 1 && -0.5f <= d && d <= 0.0f) ||
                       (b == previous - 13 && -12.5f <= d && d <= -12.0f) ||
                       (b == previous + 11 && 11.0f <= d && d <= 11.5f)) {
                if (holds(amplitude_array.size(), b + 1) && holds(fine_pitch_array.size(), b + 1)) {
                    fine_pitch_array[b + 1] = fine_pitch_array[b] - 32.0f;
                    b += 1;
                }
            }
            last_mono_run[side] = b == previous ? last_mono_run[side] + 1 : 1;
            last_mono_key[side] = b;
            amplitude_array[b] = best_total;
            last_mono_fine[side] = fine_pitch_array[b];
            if (cfg.Brightness != 0) brightness[b] = bright;
        } else {
            last_mono_run[side] = 0; // a block without a note ends the run
        }
    }

    // The picked note goes to every track whose range (and side) holds it.
    const int low = first_table_note();
    const int top = std::min(cfg.high_key, kNoteSlots - 1);
    for (int key = low; key <= top; ++key) {
        if (!holds(amplitude_array.size(), key) || !holds(fine_pitch_array.size(), key)) break;
        for (int o = 0; o < cfg.active_count; ++o) {
            const int n = cfg.active_list[o];
            const bool side_matches = cfg.StereoMode != 1 || cfg.Track[n] == side;
            const bool written = cfg.rhythm_mode
                                     ? side_matches
                                     : cfg.PartKeyMin[n] <= key && key <= cfg.PartKeyMax[n] && side_matches;
            if (!written) continue;
            SpectrumCell& cell = spectrum_cell(o, key, block_index, side);
            cell.fine_pitch = whole(fine_pitch_array[key] + 0.5);
            cell.amplitude = whole(amplitude_array[key] * cfg.velocity_gain + 0.5);
            cell.brightness = brightness[key];
        }
    }
}

void pick_notes() {
    if (cfg.PitchMode == 1) {
        pick_monophonic_note();
    } else if (cfg.Filter != -1) {
        match_instrument_templates();
    } else {
        pick_polyphonic_notes();
    }
}

bool spectrum_table_touched = false;
int spectrum_table_ordinals = 0;

void clear_spectrum_table() {
    if (!spectrum_table_touched) return;
    std::memset(spectrum_table, 0, sizeof spectrum_table);
    spectrum_table_touched = false;
    spectrum_table_ordinals = 0;
}

void start_note_picking() {
    std::fill(std::begin(recall_block), std::end(recall_block), 0);
    if (!cfg.live_mode || cfg.PitchMode == 1 || cfg.Filter != -1) {
        recalled_removals = {};
        return;
    }
    recalled_removals.assign(static_cast<std::size_t>(kSideSlots) * kRecallBlocks * kKeySlots * kHarmonics,
                             0);
}

void reset_note_picker() {
    std::fill(std::begin(last_mono_key), std::end(last_mono_key), 0);
    std::fill(std::begin(last_mono_fine), std::end(last_mono_fine), 0.0f);
    std::fill(std::begin(last_mono_run), std::end(last_mono_run), 0);
}

} // namespace nw::engine
