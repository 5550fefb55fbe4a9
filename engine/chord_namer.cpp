/*
 * Adds up the spectrum amplitudes of the buffered blocks by pitch class and picks the chord whose
 * on/off note pattern correlates best with those twelve sums. detect_chord does the whole job: it
 * builds the profile, adds it to key_histogram, scores 24 triads in an order set by the key, and
 * stores the winner through set_chord_name. For file input the driver calls it once the chord
 * buffer is full, before track_notes goes through the same blocks.
 */
#include "chord_namer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "config.h"
#include "driver.h"
#include "note_picker.h"

namespace nw::engine {

char chord_name[kChordNameBytes] = "N/C";
std::int64_t key_histogram[12];

namespace {

struct Triad {
    int offset; // root, semitones above the tonic
    int third;  // 4 major, 3 minor
};

constexpr int M = 4;
constexpr int m = 3;

// Candidates in the order that decides ties, for a major and a minor key.
constexpr Triad major_key_triads[24] = {{0, M}, {7, M},  {5, M}, {9, m}, {4, m},  {2, m},  {0, m}, {7, m},
                                        {5, m}, {10, M}, {9, M}, {4, M}, {2, M},  {11, m}, {8, M}, {3, M},
                                        {8, m}, {10, m}, {1, M}, {1, m}, {11, M}, {6, m},  {3, m}, {6, M}};
constexpr Triad minor_key_triads[24] = {{0, m}, {7, m}, {5, m},  {8, M},  {3, M},  {10, M}, {5, M}, {0, M},
                                        {7, M}, {8, m}, {2, m},  {1, M},  {10, m}, {3, m},  {9, m}, {4, m},
                                        {4, M}, {1, m}, {11, M}, {11, m}, {2, M},  {6, M},  {9, M}, {6, m}};

constexpr int extension_steps[5] = {2, 5, 9, 10, 11};
// Index 0 is the plain triad, so extension_steps[e] goes with suffix e + 1.
constexpr const char* extension_suffixes[6] = {"", "2", "4", "6", "7", "M7"};

constexpr const char* sharp_names[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
constexpr const char* flat_names[12] = {"C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B"};

// The second modulo brings negative sums into 0..11: -3 gives 9.
int pitch_class(int value) {
    return ((value % 12) + 12) % 12;
}

// Names are at most 5 characters ("C#mM7"); the field keeps 5 and its end.
void set_chord_name(const std::string& name) {
    const std::size_t length = std::min(name.size(), static_cast<std::size_t>(kChordNameBytes - 1));
    std::memcpy(chord_name, name.data(), length);
    chord_name[length] = '\0';
}

} // namespace

void detect_chord() {
    if (cfg.PitchMode == 0 || (cfg.live_mode && cfg.PitchMode == 1)) return;

    std::int64_t profile[12] = {};
    const int last_block = std::min(block_index, kBlockSlots - 1);
    const int low = first_table_note();
    const int high = last_table_note();
    // In the order the table is laid out: the sums are exact in any order.
    // Track ordinals that no picker has reached hold only zeros.
    const int ordinals = std::min(spectrum_table_ordinals, kTrackSlots);
    for (int o = 0; o < ordinals; ++o)
        for (int key = low; key <= high; ++key) {
            std::int64_t sum = 0;
            for (int block = 0; block <= last_block; ++block)
                for (int side = 0; side < kSideSlots; ++side)
                    sum += spectrum_table[o][key][block][side].amplitude;
            profile[key % 12] += sum;
        }

    // The histogram is fed before the AutoTiming return, so such passes still gather key data
    // although chord_name stays as it was.
    if (cfg.AutoDetectKey)
        for (int p = 0; p < 12; ++p)
            key_histogram[p] += profile[p];
    if (cfg.AutoTiming) return;

    // A flat profile (no notes at all, or every pitch class alike) correlates
    // with no chord.
    std::int64_t sum = 0;
    double squares = 0.0;
    for (const std::int64_t p : profile) {
        sum += p;
        squares += static_cast<double>(p) * static_cast<double>(p);
    }
    const double variance = 12.0 * squares - static_cast<double>(sum) * static_cast<double>(sum);
    // Compared as integers, because rounding in the double sums could leave a small positive
    // variance for twelve equal large values.
    const bool flat = std::all_of(profile, profile + 12, [&](std::int64_t p) { return p == profile[0]; });
    if (sum == 0 || flat || !(variance > 0.0)) {
        set_chord_name("N/C");
        return;
    }
    // Pearson correlation with a pattern of n ones among 12 has the divisor sqrt((12n - n*n) *
    // variance): 27 for three notes, 32 for four. Equal C, E and G of 1 give variance 27, so C
    // scores (36 - 9) / 27 = 1, while C with a silent added note gets only 24 / 29.4 = 0.82.
    const float d3 = static_cast<float>(std::sqrt(27.0 * variance));
    const float d4 = static_cast<float>(std::sqrt(32.0 * variance));

    const Triad* triads = cfg.MajorMinor == 1 ? minor_key_triads : major_key_triads;
    float best_score = -1.0f;
    int best_root = -1;
    int best_third = M;
    int best_extension = 0;
    for (int c = 0; c < 24; ++c) {
        const int root = pitch_class(cfg.tonic + triads[c].offset);
        const int third = triads[c].third;
        const std::int64_t triad_sum =
            profile[root] + profile[(root + third) % 12] + profile[(root + 7) % 12];
        const float triad_score = static_cast<float>(12 * triad_sum - 3 * sum) / d3;
        // Strictly greater, so the earlier candidate keeps a tie. C, E, G and A fit C6 and Am7
        // equally: with tonic 0 the major table reaches C first, with tonic 9 the minor table
        // reaches Am first.
        if (triad_score > best_score) {
            best_score = triad_score;
            best_root = root;
            best_third = third;
            best_extension = 0;
        }
        for (int e = 0; e < 5; ++e) {
            const std::int64_t with_added = triad_sum + profile[(root + extension_steps[e]) % 12];
            const float score = static_cast<float>(12 * with_added - 4 * sum) / d4;
            if (score > best_score) {
                best_score = score;
                best_root = root;
                best_third = third;
                best_extension = e + 1;
            }
        }
    }
    // Without this test pitch_class would wrap a root of -1 to 11 and name a B chord.
    if (best_root < 0) {
        set_chord_name("N/C");
        return;
    }

    // Transpose shifts only the name; key_histogram keeps the untransposed pitch classes.
    const int named = pitch_class(cfg.Transpose + best_root);
    // KeySignature 8 (none) also takes the sharp names.
    std::string name = cfg.KeySignature >= 0 ? sharp_names[named] : flat_names[named];
    if (best_third == m) name += "m";
    name += extension_suffixes[best_extension];
    set_chord_name(name);
}

void clear_key_histogram() {
    std::fill(std::begin(key_histogram), std::end(key_histogram), 0);
}

void reset_chord_namer() {
    set_chord_name("N/C");
    clear_key_histogram();
}

} // namespace nw::engine
