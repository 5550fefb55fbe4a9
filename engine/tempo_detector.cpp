#include "tempo_detector.h"

#include "audio_input.h"
#include "config.h"
#include "end_of_pass.h"
#include "status_file.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>

namespace nw::engine {

TempoAnalysis tempo_analysis;

namespace {

constexpr int scan_block_units = 470; // one scan block, in onset time units
constexpr int kernel_points = 471;    // half sine over 470 ticks
constexpr int kernel_centre = 235;
constexpr int beat_lag_first = 2756; // 0.25 s
constexpr int beat_lag_last = 22050; // 2 s
// The beat is folded into 0.5 .. 1 s.  A measured period scatters a few ticks
// around the true one, so both ends keep a 1% margin: a steady 60 or 120
// beats per minute is not folded to the other octave by that scatter.
constexpr int fold_up_below = 5457;    // faster than 121.2 beats per minute: doubled
constexpr int fold_down_above = 11135; // slower than 59.4 beats per minute: halved
// The smoothed histogram is kept up to three beats of the slowest beat (the
// folds and the meter's test against two beats); the meter's longer lags (up
// to twelve beats) are summed from the onsets when asked for.
constexpr int smooth_first = 229;
constexpr int smooth_last = 3 * fold_down_above;
constexpr int histogram_lags = smooth_last + kernel_centre + 1;

constexpr int binary_level = 2;
constexpr int ternary_level = 3;

// Ticks for an onset time counted in units of `frames_per_unit` frames.
std::int64_t units_to_ticks(std::int64_t units, int frames_per_unit, int sample_rate) {
    const std::int64_t scaled = units * frames_per_unit * tempo_ticks_per_second * 2;
    return (scaled + sample_rate) / (2 * static_cast<std::int64_t>(sample_rate));
}

// Nearest whole frame of a tick count (ticks may be negative).
std::int64_t ticks_to_frames(std::int64_t ticks, int sample_rate) {
    const std::int64_t twice = ticks * sample_rate * 2;
    const std::int64_t denominator = 2 * static_cast<std::int64_t>(tempo_ticks_per_second);
    return twice >= 0 ? (twice + tempo_ticks_per_second) / denominator
                      : -((-twice + tempo_ticks_per_second) / denominator);
}

// The smoothed inter-onset histogram, S[L] for L = 229 and up (0 below).
class SmoothedHistogram {
  public:
    explicit SmoothedHistogram(const std::vector<std::int32_t>& onsets)
        : onsets_(onsets), values_(smooth_last + 1, 0) {
        std::vector<std::int64_t> counts(histogram_lags, 0);
        for (std::size_t k = 0; k < onsets.size(); ++k) {
            for (std::size_t l = k + 1; l < onsets.size(); ++l) {
                const std::int64_t d = static_cast<std::int64_t>(onsets[l]) - onsets[k];
                if (d >= histogram_lags) break;
                ++counts[static_cast<std::size_t>(d)];
            }
        }
        for (int j = 0; j < kernel_points; ++j)
            kernel[j] = static_cast<std::int64_t>(441800.0 * std::sin(j * 3.14159265359 / 470.0));
        // S[L] = sum over j of K[j] x counts[L - 235 + j], spread from each filled lag.
        for (int d = 0; d < histogram_lags; ++d) {
            const std::int64_t count = counts[static_cast<std::size_t>(d)];
            if (count == 0) continue;
            for (int j = 0; j < kernel_points; ++j) {
                const int lag = d + kernel_centre - j;
                if (lag >= smooth_first && lag <= smooth_last)
                    values_[static_cast<std::size_t>(lag)] += kernel[j] * count;
            }
        }
    }

    std::int64_t operator()(std::int64_t lag) const {
        if (lag < smooth_first) return 0;
        if (lag <= smooth_last) return values_[static_cast<std::size_t>(lag)];
        // Beyond the kept range: the same sum, over the pairs of onsets whose
        // distance lies within the kernel's reach of the lag.
        std::int64_t sum = 0;
        for (std::size_t k = 0; k < onsets_.size(); ++k) {
            const std::int64_t from = onsets_[k] + lag - kernel_centre;
            auto l = std::lower_bound(onsets_.begin() + static_cast<std::ptrdiff_t>(k) + 1, onsets_.end(),
                                      from, [](std::int32_t t, std::int64_t x) { return t < x; });
            for (; l != onsets_.end(); ++l) {
                const std::int64_t d = static_cast<std::int64_t>(*l) - onsets_[k];
                if (d > lag + kernel_centre) break;
                sum += kernel[d + kernel_centre - lag];
            }
        }
        return sum;
    }

  private:
    const std::vector<std::int32_t>& onsets_;
    std::int64_t kernel[kernel_points];
    std::vector<std::int64_t> values_;
};

// How strongly onsets repeat with a measure of `beats` beats of `beat`
// ticks: the lags of 1 .. 12 beats (a whole number of measures of two, three
// or four) are grouped by their remainder in measures of that many beats, and
// the spread of the groups' mean S, relative to the mean of all, is taken.
// Onsets that recur every measure gather in some remainders; a meter the
// onsets do not follow spreads them evenly.
double measure_regularity(const SmoothedHistogram& smoothed, std::int64_t beat, int beats) {
    constexpr int lags = 12;
    double group_sum[4] = {};
    int group_count[4] = {};
    double total = 0;
    for (int k = 1; k <= lags; ++k) {
        const auto s = static_cast<double>(smoothed(k * beat));
        group_sum[k % beats] += s;
        ++group_count[k % beats];
        total += s;
    }
    if (total <= 0) return 0;
    const double mean = total / lags;
    double spread = 0;
    for (int r = 0; r < beats; ++r) {
        const double d = group_sum[r] / group_count[r] - mean;
        spread += d * d;
    }
    return std::sqrt(spread / beats) / mean;
}

// Metrical weights of one grid period: each binary level turns w into (2w, 1),
// each ternary level into (2w, 1, 1).
std::vector<int> subdivide(const std::vector<int>& weights, int level) {
    std::vector<int> result;
    result.reserve(weights.size() * static_cast<std::size_t>(level));
    for (int w : weights) {
        result.push_back(2 * w);
        for (int i = 1; i < level; ++i)
            result.push_back(1);
    }
    return result;
}

struct PhaseChoice {
    int phase = 0;
    double on_weakest = 0; // R: onsets on positions of weight 1 / positions spanned
};

// Scores every phase of the grid `weights` of period `period` ticks against
// the onsets and returns the best one.
PhaseChoice score_phases(const std::vector<std::int32_t>& onsets, const std::vector<int>& weights,
                         std::int64_t period) {
    const int h = static_cast<int>(weights.size());
    // Catchment ends: each position's catchment ends nearer its weaker neighbour.
    std::vector<std::int64_t> boundary(static_cast<std::size_t>(h));
    std::vector<std::int64_t> prefix(static_cast<std::size_t>(h) + 1, 0);
    for (int d = 0; d < h; ++d) {
        const double w = weights[static_cast<std::size_t>(d)];
        const double next = weights[static_cast<std::size_t>((d + 1) % h)];
        boundary[static_cast<std::size_t>(d)] = static_cast<std::int64_t>(
            (w / (h * (w + next)) + static_cast<double>(d) / h) * static_cast<double>(period));
        prefix[static_cast<std::size_t>(d) + 1] =
            prefix[static_cast<std::size_t>(d)] + weights[static_cast<std::size_t>(d)];
    }
    const auto boundary_time = [&](std::int64_t q) {
        return (q / h) * period + boundary[static_cast<std::size_t>(q % h)];
    };
    // Sum of the weights of the absolute positions 0 .. n - 1.
    const auto weight_sum = [&](std::int64_t n) {
        return (n / h) * prefix[static_cast<std::size_t>(h)] + prefix[static_cast<std::size_t>(n % h)];
    };

    // Walks the onsets through the grid started at phase p: the score, and the
    // share of the positions spanned that are weakest positions holding an onset.
    struct PhaseWalk {
        std::int64_t total = 0;
        std::int64_t denominator = 0;
        double on_weakest = 0;
    };
    const auto walk = [&](int p) {
        const int wp = weights[static_cast<std::size_t>(p)];
        auto origin =
            static_cast<std::int64_t>(onsets[0] - static_cast<double>(p) / h * static_cast<double>(period));
        std::int64_t k = p;
        std::int64_t total = 0;
        std::int64_t spanned = wp;
        std::int64_t positions = 1;
        std::int64_t weakest = wp == 1 ? 1 : 0;
        int last_weight = wp;
        int previous_weight = wp;
        for (std::size_t i = 1; i < onsets.size(); ++i) {
            const std::int64_t t = onsets[i];
            const std::int64_t x = t - origin;
            std::int64_t q = k;
            if (boundary_time(q) < x) {
                // Whole periods that surely end before x are skipped at once.
                q = std::max(k, (x / period - 1) * h);
                while (boundary_time(q) < x)
                    ++q;
            }
            if (q > k) {
                const std::int64_t g = q - k;
                spanned += weight_sum(q + 1) - weight_sum(k + 1);
                positions += g;
                total += g * previous_weight;
                k = q % h;
                previous_weight = last_weight = weights[static_cast<std::size_t>(k)];
                origin = static_cast<std::int64_t>(static_cast<double>(t) -
                                                   static_cast<double>(k) / h * static_cast<double>(period));
            }
            if (weights[static_cast<std::size_t>(k)] == 1) ++weakest;
        }
        return PhaseWalk{total, spanned - last_weight,
                         static_cast<double>(weakest) / static_cast<double>(positions)};
    };

    std::vector<PhaseWalk> walks;
    for (int p = 0; p < h; ++p)
        walks.push_back(walk(p));
    PhaseChoice best{0, walks[0].on_weakest};
    float best_score = 0;
    for (int p = 0; p < h; ++p) {
        const PhaseWalk& result = walks[static_cast<std::size_t>(p)];
        if (result.denominator == 0) continue; // no score: never wins
        const float score = static_cast<float>(result.total) / static_cast<float>(result.denominator);
        if (score > best_score ||
            (score == best_score &&
             weights[static_cast<std::size_t>(p)] > weights[static_cast<std::size_t>(best.phase)])) {
            best_score = score;
            best.phase = p;
            best.on_weakest = result.on_weakest;
        }
    }
    return best;
}

// The grid offset (in ticks) of the first downbeat: the grid of step `step`
// ticks whose points lie nearest the onsets, among the offsets within half a
// step of the first onset.
std::int64_t align_grid(const std::vector<std::int32_t>& onsets, double step) {
    const std::int64_t first = onsets.front();
    const std::int64_t last = onsets.back();
    const auto from = static_cast<std::int64_t>(static_cast<double>(first) - step / 2 + 1);
    const auto to = static_cast<std::int64_t>(static_cast<double>(first) + step / 2);
    const auto points = static_cast<std::int64_t>(static_cast<double>(last - first) / step);
    std::int64_t best_j = from;
    std::int64_t best_charge = std::numeric_limits<std::int64_t>::max();
    for (std::int64_t j = from; j <= to; ++j) {
        std::int64_t charge = 0;
        std::size_t next = 0; // the first onset at or after the grid point
        for (std::int64_t m = 0; m <= points && charge < best_charge; ++m) {
            const double x = static_cast<double>(j) + static_cast<double>(m) * step;
            while (next < onsets.size() && onsets[next] < x)
                ++next;
            double distance = std::numeric_limits<double>::infinity();
            if (next < onsets.size()) distance = onsets[next] - x;
            if (next > 0) distance = std::min(distance, x - onsets[next - 1]);
            charge += static_cast<std::int64_t>(distance + 0.5);
        }
        if (charge < best_charge) {
            best_charge = charge;
            best_j = j;
        }
    }
    return best_j;
}

void set_chord_resolution(int* chord_res, int beats) {
    if (beats <= 0) return;
    if (*chord_res == 0)
        *chord_res = beats % 2 == 0 ? beats / 2 : beats;
    else if (*chord_res % beats != 0 && beats % *chord_res != 0)
        *chord_res = beats;
}

void report_timing(int chord_res) {
    engine_status.tempo = cfg.Tempo;
    engine_status.chord_resolution = chord_res;
    engine_status.numerator = cfg.TimeSignatureNumerator;
}

void finish(bool automatic_meter, bool compound, float resolution, int chord_res) {
    cfg.Tempo = 60 * cfg.beats_per_second;
    if (automatic_meter) {
        if (compound && resolution == -1) {
            cfg.TimeSignatureDenominator = 3;
            cfg.TimeSignatureNumerator *= 3;
        } else {
            cfg.TimeSignatureDenominator = 2;
        }
    }
    report_timing(chord_res);
}

// The given tempo stands; an automatic meter becomes 4/4.
void apply_defaults(bool automatic_meter, float resolution, int* chord_res) {
    if (automatic_meter) cfg.TimeSignatureNumerator = 4;
    set_chord_resolution(chord_res, cfg.TimeSignatureNumerator);
    finish(automatic_meter, false, resolution, *chord_res);
}

} // namespace

std::vector<std::int32_t> scan_onsets(std::FILE* audio) {
    std::vector<std::int32_t> onsets;
    const int rate = cfg.sample_rate;
    const int frame_bytes = cfg.frame_bytes;
    const int channels = cfg.sample_type % 8;
    if (rate <= 0 || frame_bytes <= 0 || channels < 1 || channels > 2) return onsets;
    const int bytes_per_sample = frame_bytes / channels;
    const int frames_per_unit = std::max(1, rate / tempo_ticks_per_second);
    const std::int64_t unit_bytes = static_cast<std::int64_t>(frame_bytes) * frames_per_unit;
    const std::int64_t block_bytes = scan_block_units * unit_bytes;
    const auto read_bytes = static_cast<std::size_t>(block_bytes + 1);

    std::vector<std::uint8_t> buffer;
    try {
        buffer.assign(static_cast<std::size_t>(block_bytes + 2), 0);
    } catch (const std::bad_alloc&) {
        finish_pass(2, 59);
        return onsets;
    }
    const int pan = cfg.StereoPan;
    int previous_peak = 0;
    for (std::int64_t start = std::max(cfg.start_byte, cfg.data_offset); start < cfg.end_byte - block_bytes;
         start += block_bytes) {
        if (fseeko(audio, static_cast<off_t>(start), SEEK_SET) != 0) {
            finish_pass(2, 37);
            return onsets;
        }
        if (std::fread(buffer.data(), 1, read_bytes, audio) != read_bytes) {
            finish_pass(2, 38);
            return onsets;
        }
        int peak = 0;
        std::int64_t peak_offset = 0;
        for (std::int64_t offset = 0; offset < block_bytes; offset += unit_bytes) {
            const std::uint8_t* frame = buffer.data() + offset;
            int value = decode_sample(frame, bytes_per_sample);
            if (channels == 2) {
                const int right = decode_sample(frame + bytes_per_sample, bytes_per_sample);
                value = ((100 - pan) * value + pan * right) / 100;
            }
            value = std::abs(value);
            if (value > peak) {
                peak = value;
                peak_offset = offset;
            }
        }
        if (peak > cfg.InputThreshold && (peak >> 1) > previous_peak) {
            const std::int64_t units = (start + peak_offset - cfg.data_offset) / unit_bytes;
            const std::int64_t ticks = units_to_ticks(units, frames_per_unit, rate);
            if (ticks > std::numeric_limits<std::int32_t>::max()) break;
            onsets.push_back(static_cast<std::int32_t>(ticks));
            if (onsets.size() >= static_cast<std::size_t>(max_onsets)) break;
        }
        previous_peak = peak;
    }
    return onsets;
}

void analyse_onsets(const std::vector<std::int32_t>& onsets, bool scanned, const float* resolution,
                    int* chord_res) {
    tempo_analysis = TempoAnalysis{};
    tempo_analysis.onset_count = static_cast<int>(onsets.size());
    const bool automatic_meter = cfg.TimeSignatureNumerator == 0;
    const bool tempo_detect = cfg.TempoDetect != 0;
    const float requested_resolution = *resolution;
    const bool must_find = tempo_detect || requested_resolution < 0;

    // No scan was needed (fixed tempo and meter): only the chord resolution is open.
    if (!scanned) {
        apply_defaults(automatic_meter, requested_resolution, chord_res);
        return;
    }
    if (onsets.size() < 2) {
        if (must_find) {
            finish_pass(9, 36);
            return;
        }
        apply_defaults(automatic_meter, requested_resolution, chord_res);
        return;
    }

    const SmoothedHistogram smoothed(onsets);
    std::int64_t c = 0;
    std::int64_t strongest = 0;
    for (int lag = beat_lag_first; lag <= beat_lag_last; ++lag) {
        if (smoothed(lag) > strongest) {
            strongest = smoothed(lag);
            c = lag;
        }
    }
    if (c == 0) {
        if (must_find) {
            finish_pass(9, 37);
            return;
        }
        apply_defaults(automatic_meter, requested_resolution, chord_res);
        return;
    }
    // Fold into the beat range.  In music in three the strongest period is
    // often a whole measure (three beats), which halving would make a beat
    // and a half; a third is taken instead where the histogram shows more
    // onsets a third of the period apart than half of it.  Likewise a quick
    // beat is tripled rather than doubled where that lands in the range and
    // is better supported.
    if (c < fold_up_below) {
        c = 3 * c <= fold_down_above && smoothed(3 * c) > smoothed(2 * c) ? 3 * c : 2 * c;
    } else if (c > fold_down_above) {
        c = smoothed(c / 3) > smoothed(c / 2) ? c / 3 : c / 2;
    }
    tempo_analysis.beat_period = static_cast<int>(c);

    // Meter: the measure's beats b and the levels that divide the measure into beats.
    int b = cfg.TimeSignatureNumerator;
    std::vector<int> meter_levels;
    // Three beats a measure where the onsets repeat more strongly every three
    // beats than every four (see measure_regularity), and onsets three beats
    // apart are more common than two beats apart (half a measure of four).
    const auto decide_meter = [&] {
        if (smoothed(3 * c) > smoothed(2 * c) &&
            measure_regularity(smoothed, c, 3) > measure_regularity(smoothed, c, 4)) {
            b = 3;
            meter_levels = {ternary_level};
        } else {
            b = 4;
            meter_levels = {binary_level, binary_level};
        }
        cfg.TimeSignatureNumerator = b;
    };
    if (automatic_meter) {
        decide_meter();
    } else if (tempo_detect) {
        switch (b) {
        case 2:
            meter_levels = {binary_level};
            break;
        case 3:
            meter_levels = {ternary_level};
            break;
        case 4:
            meter_levels = {binary_level, binary_level};
            break;
        case 6:
            meter_levels = {ternary_level, binary_level};
            break;
        case 8:
            meter_levels = {binary_level, binary_level, binary_level};
            break;
        case 12:
            meter_levels = {ternary_level, binary_level, binary_level};
            break;
        default:
            decide_meter();
            break;
        }
    }
    tempo_analysis.measure_beats = b;
    set_chord_resolution(chord_res, b);

    // Grid period: a measure with tempo detection, else one beat of the given tempo.
    if (tempo_detect) {
        c *= b;
    } else {
        const double beat = cfg.beats_per_second > 0 ? tempo_ticks_per_second / cfg.beats_per_second : 0;
        c = beat < static_cast<double>(std::numeric_limits<std::int32_t>::max())
                ? static_cast<std::int64_t>(beat)
                : 0;
    }
    if (c <= 0) {
        finish(automatic_meter, false, requested_resolution, *chord_res);
        return;
    }

    std::vector<int> weights{1};
    for (int level : meter_levels)
        weights = subdivide(weights, level);

    // Subdivision levels below the beat.  Only these count as "a ternary level
    // exists": a ternary meter (3/4) may still have its beats divided in three.
    PhaseChoice choice;
    bool ternary_kept = false;
    const int whole_resolution = requested_resolution >= 0 ? static_cast<int>(requested_resolution) - 2 : -1;
    const int fixed_levels = whole_resolution >= 0 && whole_resolution <= 3 ? whole_resolution : -1;
    if (fixed_levels >= 0) {
        const bool fractional = requested_resolution != std::floor(requested_resolution);
        bool ternary_applied = false;
        for (int i = 0; i < fixed_levels; ++i) {
            int level = binary_level;
            if (!ternary_applied && fractional) {
                level = ternary_level;
                ternary_applied = true;
            }
            weights = subdivide(weights, level);
        }
        choice = score_phases(onsets, weights, c);
    } else {
        std::int64_t u = c / b;
        for (int i = 0; i < 3; ++i) {
            int level = binary_level;
            if (!ternary_kept &&
                smoothed(static_cast<std::int64_t>(static_cast<double>(u) / 3.0)) > smoothed(u / 2))
                level = ternary_level;
            const std::vector<int> previous_weights = weights;
            const int previous_phase = choice.phase;
            weights = subdivide(weights, level);
            u = level == ternary_level ? u / 3 : u / 2;
            choice = score_phases(onsets, weights, c);
            const double threshold = level == ternary_level ? 0.167 : 0.125;
            if (choice.on_weakest <= threshold) {
                if (level == ternary_level) {
                    weights = subdivide(previous_weights, binary_level);
                    choice.phase = previous_phase * 2;
                }
                break;
            }
            if (level == ternary_level) ternary_kept = true;
        }
    }
    const int h = static_cast<int>(weights.size());
    tempo_analysis.grid_positions = h;
    tempo_analysis.best_phase = choice.phase;
    tempo_analysis.ternary_subdivision = ternary_kept;

    // First downbeat and tempo.
    if (tempo_detect) {
        cfg.beats_per_second = static_cast<double>(tempo_ticks_per_second) / static_cast<double>(c / b);
        const double step = static_cast<double>(c) / h;
        const std::int64_t j = align_grid(onsets, step);
        const std::int64_t downbeat = j - (c / h) * choice.phase;
        cfg.start_byte = cfg.data_offset + cfg.frame_bytes * ticks_to_frames(downbeat, cfg.sample_rate);
        engine_status.first_beat_time =
            static_cast<double>(cfg.start_byte - cfg.data_offset) / cfg.frame_bytes / cfg.sample_rate;
    }
    finish(automatic_meter, ternary_kept, requested_resolution, *chord_res);
}

void detect_tempo_and_meter(const float* resolution, int* chord_res) {
    const bool automatic_meter = cfg.TimeSignatureNumerator == 0;
    if (!cfg.TempoDetect && *chord_res != 0 && !automatic_meter) return;
    const bool scan = cfg.TempoDetect || automatic_meter;
    std::vector<std::int32_t> onsets;
    if (scan) onsets = scan_onsets(audio_file);
    analyse_onsets(onsets, scan, resolution, chord_res);
}

} // namespace nw::engine
