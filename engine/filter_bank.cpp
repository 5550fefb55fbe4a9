#include "filter_bank.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>
#include <vector>

#include "config.h"
#include "driver.h"
#include "end_of_pass.h"
#include "live_input.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define NW_FILTER_BANK_X86 1
#endif

namespace nw::engine {

BandRecord band_records[kKeySlots];
double response_curve[kResponsePoints];
std::int32_t harmonic_table[12];
double magnitude_array[kKeySlots];
double detune_sum = 0.0;
double detune_weight = 0.0;

namespace {

constexpr double kTwoPi = 6.283185307179586476925286766559;
constexpr double kFullScaleSquared = 1073676289.0; // 32767^2

// Every table entry is 32767 x (a value in -1 .. 1), rounded: it fits 16 bits,
// which halves the memory the hot loop streams and lets it multiply in pairs.
std::vector<std::int16_t> sine_table;
std::vector<std::int16_t> cosine_table;
int longest_table_block = 0; // largest L + 1 of the pass

// ---- Dot products -----------------------------------------------------------
//
// S = sum x(i) t(i) over one band.  Every product and sum is an exact integer,
// so the order of the additions cannot change a result: the vector versions
// give the same bits as the plain loop.
//
// The vector versions multiply 16-bit pairs with madd, whose 32-bit pair sums
// cannot overflow (|x| <= 32768, |t| <= 32767).  Widening every pair sum to
// 64 bits would cost more than the multiplication, so each lane keeps two
// 32-bit sums instead: W, the pair sums added with wrap-around (the exact sum
// modulo 2^32), and H, the pair sums shifted right by 16 (exact, small).  The
// exact sum is then H x 2^16 + R, where R = W - H x 2^16 modulo 2^32 is the sum
// of the low 16 bits, which stays below 2^31 for up to 2^15 pair sums a lane.

struct BandSums {
    std::int64_t sine;
    std::int64_t cosine;
};

// Samples too wide for 16 bits come as x = high x 2^15 + low; high is null
// when the samples fit 16 bits.
BandSums combine(BandSums low, BandSums high) {
    return {high.sine * 32768 + low.sine, high.cosine * 32768 + low.cosine};
}

BandSums dot_scalar(const std::int16_t* x, const std::int16_t* high, const std::int16_t* s,
                    const std::int16_t* c, int n) {
    std::int64_t sum_s = 0;
    std::int64_t sum_c = 0;
    for (int i = 0; i < n; ++i) {
        const std::int64_t sample = high ? static_cast<std::int64_t>(high[i]) * 32768 + x[i] : x[i];
        sum_s += sample * s[i];
        sum_c += sample * c[i];
    }
    return {sum_s, sum_c};
}

#ifdef NW_FILTER_BANK_X86

// Pair sums per lane before the lane's two 32-bit sums are folded into 64 bits.
constexpr int kPairSumsPerFold = 1 << 14;

// The exact sum of `lanes` lanes from their wrapped sums W and high sums H.
std::int64_t fold_lanes(const std::int32_t* wrapped, const std::int32_t* high, int lanes) {
    std::int64_t sum = 0;
    for (int k = 0; k < lanes; ++k) {
        const std::uint32_t low =
            static_cast<std::uint32_t>(wrapped[k]) - (static_cast<std::uint32_t>(high[k]) << 16);
        sum += static_cast<std::int64_t>(high[k]) * 65536 + static_cast<std::int64_t>(low);
    }
    return sum;
}

// One band's W and H sums for the sine and the cosine table.
struct LaneSums128 {
    __m128i wrapped_s, high_s, wrapped_c, high_c;
};
struct LaneSums256 {
    __m256i wrapped_s, high_s, wrapped_c, high_c;
};

inline void add_pairs(LaneSums128& a, __m128i xv, __m128i sv, __m128i cv) {
    const __m128i ps = _mm_madd_epi16(xv, sv);
    const __m128i pc = _mm_madd_epi16(xv, cv);
    a.wrapped_s = _mm_add_epi32(a.wrapped_s, ps);
    a.high_s = _mm_add_epi32(a.high_s, _mm_srai_epi32(ps, 16));
    a.wrapped_c = _mm_add_epi32(a.wrapped_c, pc);
    a.high_c = _mm_add_epi32(a.high_c, _mm_srai_epi32(pc, 16));
}

void fold(const LaneSums128& a, BandSums& sums) {
    alignas(16) std::int32_t w[2][4], h[2][4];
    _mm_store_si128(reinterpret_cast<__m128i*>(w[0]), a.wrapped_s);
    _mm_store_si128(reinterpret_cast<__m128i*>(h[0]), a.high_s);
    _mm_store_si128(reinterpret_cast<__m128i*>(w[1]), a.wrapped_c);
    _mm_store_si128(reinterpret_cast<__m128i*>(h[1]), a.high_c);
    sums.sine += fold_lanes(w[0], h[0], 4);
    sums.cosine += fold_lanes(w[1], h[1], 4);
}

// SSE2 is part of every x86-64 processor.
template <bool kSplit>
BandSums dot_sse2_over(const std::int16_t* x, const std::int16_t* high, const std::int16_t* s,
                       const std::int16_t* c, int n) {
    BandSums low_sums{0, 0}, high_sums{0, 0};
    int i = 0;
    while (i + 8 <= n) {
        LaneSums128 low{}, top{};
        const int stop = i + std::min(n - i, 8 * kPairSumsPerFold);
        for (; i + 8 <= stop; i += 8) {
            const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
            const __m128i cv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + i));
            add_pairs(low, _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i)), sv, cv);
            if constexpr (kSplit)
                add_pairs(top, _mm_loadu_si128(reinterpret_cast<const __m128i*>(high + i)), sv, cv);
        }
        fold(low, low_sums);
        if constexpr (kSplit) fold(top, high_sums);
    }
    const BandSums tail = dot_scalar(x + i, high ? high + i : nullptr, s + i, c + i, n - i);
    const BandSums sums = combine(low_sums, high_sums);
    return {sums.sine + tail.sine, sums.cosine + tail.cosine};
}

__attribute__((target("avx2"))) inline void add_pairs(LaneSums256& a, __m256i xv, __m256i sv, __m256i cv) {
    const __m256i ps = _mm256_madd_epi16(xv, sv);
    const __m256i pc = _mm256_madd_epi16(xv, cv);
    a.wrapped_s = _mm256_add_epi32(a.wrapped_s, ps);
    a.high_s = _mm256_add_epi32(a.high_s, _mm256_srai_epi32(ps, 16));
    a.wrapped_c = _mm256_add_epi32(a.wrapped_c, pc);
    a.high_c = _mm256_add_epi32(a.high_c, _mm256_srai_epi32(pc, 16));
}

__attribute__((target("avx2"))) void fold(const LaneSums256& a, BandSums& sums) {
    alignas(32) std::int32_t w[2][8], h[2][8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(w[0]), a.wrapped_s);
    _mm256_store_si256(reinterpret_cast<__m256i*>(h[0]), a.high_s);
    _mm256_store_si256(reinterpret_cast<__m256i*>(w[1]), a.wrapped_c);
    _mm256_store_si256(reinterpret_cast<__m256i*>(h[1]), a.high_c);
    sums.sine += fold_lanes(w[0], h[0], 8);
    sums.cosine += fold_lanes(w[1], h[1], 8);
}

template <bool kSplit>
__attribute__((target("avx2"))) BandSums dot_avx2_over(const std::int16_t* x, const std::int16_t* high,
                                                       const std::int16_t* s, const std::int16_t* c, int n) {
    BandSums low_sums{0, 0}, high_sums{0, 0};
    int i = 0;
    while (i + 16 <= n) {
        const __m256i zero = _mm256_setzero_si256();
        LaneSums256 low{zero, zero, zero, zero}, top{zero, zero, zero, zero};
        const int stop = i + std::min(n - i, 16 * kPairSumsPerFold);
        for (; i + 16 <= stop; i += 16) {
            const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
            const __m256i cv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c + i));
            add_pairs(low, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + i)), sv, cv);
            if constexpr (kSplit)
                add_pairs(top, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(high + i)), sv, cv);
        }
        fold(low, low_sums);
        if constexpr (kSplit) fold(top, high_sums);
    }
    const BandSums tail = dot_scalar(x + i, high ? high + i : nullptr, s + i, c + i, n - i);
    const BandSums sums = combine(low_sums, high_sums);
    return {sums.sine + tail.sine, sums.cosine + tail.cosine};
}

BandSums dot_sse2(const std::int16_t* x, const std::int16_t* high, const std::int16_t* s,
                  const std::int16_t* c, int n) {
    return high ? dot_sse2_over<true>(x, high, s, c, n) : dot_sse2_over<false>(x, high, s, c, n);
}

__attribute__((target("avx2"))) BandSums dot_avx2(const std::int16_t* x, const std::int16_t* high,
                                                  const std::int16_t* s, const std::int16_t* c, int n) {
    return high ? dot_avx2_over<true>(x, high, s, c, n) : dot_avx2_over<false>(x, high, s, c, n);
}

bool has_avx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

// AVX-512: the same sums over 32 samples a step.
struct LaneSums512 {
    __m512i wrapped_s, high_s, wrapped_c, high_c;
};

__attribute__((target("avx512f,avx512bw"))) inline void add_pairs(LaneSums512& a, __m512i xv, __m512i sv,
                                                                  __m512i cv) {
    const __m512i ps = _mm512_madd_epi16(xv, sv);
    const __m512i pc = _mm512_madd_epi16(xv, cv);
    a.wrapped_s = _mm512_add_epi32(a.wrapped_s, ps);
    // The zero-masked shift is the plain one; GCC 12 warns about the plain one's
    // undefined pass-through operand.
    a.high_s = _mm512_add_epi32(a.high_s, _mm512_maskz_srai_epi32(0xFFFF, ps, 16));
    a.wrapped_c = _mm512_add_epi32(a.wrapped_c, pc);
    a.high_c = _mm512_add_epi32(a.high_c, _mm512_maskz_srai_epi32(0xFFFF, pc, 16));
}

__attribute__((target("avx512f,avx512bw"))) void fold(const LaneSums512& a, BandSums& sums) {
    alignas(64) std::int32_t w[2][16], h[2][16];
    _mm512_store_si512(w[0], a.wrapped_s);
    _mm512_store_si512(h[0], a.high_s);
    _mm512_store_si512(w[1], a.wrapped_c);
    _mm512_store_si512(h[1], a.high_c);
    sums.sine += fold_lanes(w[0], h[0], 16);
    sums.cosine += fold_lanes(w[1], h[1], 16);
}

template <bool kSplit>
__attribute__((target("avx512f,avx512bw"))) BandSums
dot_avx512_over(const std::int16_t* x, const std::int16_t* high, const std::int16_t* s, const std::int16_t* c,
                int n) {
    BandSums low_sums{0, 0}, high_sums{0, 0};
    int i = 0;
    while (i + 32 <= n) {
        const __m512i zero = _mm512_setzero_si512();
        LaneSums512 low{zero, zero, zero, zero}, top{zero, zero, zero, zero};
        const int stop = i + std::min(n - i, 32 * kPairSumsPerFold);
        for (; i + 32 <= stop; i += 32) {
            const __m512i sv = _mm512_loadu_si512(s + i);
            const __m512i cv = _mm512_loadu_si512(c + i);
            add_pairs(low, _mm512_loadu_si512(x + i), sv, cv);
            if constexpr (kSplit) add_pairs(top, _mm512_loadu_si512(high + i), sv, cv);
        }
        fold(low, low_sums);
        if constexpr (kSplit) fold(top, high_sums);
    }
    const BandSums tail = dot_avx2(x + i, high ? high + i : nullptr, s + i, c + i, n - i);
    const BandSums sums = combine(low_sums, high_sums);
    return {sums.sine + tail.sine, sums.cosine + tail.cosine};
}

__attribute__((target("avx512f,avx512bw"))) BandSums dot_avx512(const std::int16_t* x,
                                                                const std::int16_t* high,
                                                                const std::int16_t* s, const std::int16_t* c,
                                                                int n) {
    return high ? dot_avx512_over<true>(x, high, s, c, n) : dot_avx512_over<false>(x, high, s, c, n);
}

bool has_avx512() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") && has_avx2();
}

#endif

using DotFunction = BandSums (*)(const std::int16_t*, const std::int16_t*, const std::int16_t*,
                                 const std::int16_t*, int);

DotFunction dot_function(DotKernel kernel) {
    switch (kernel) {
#ifdef NW_FILTER_BANK_X86
    case DotKernel::sse2:
        return dot_sse2;
    case DotKernel::avx2:
        return has_avx2() ? dot_avx2 : nullptr;
    case DotKernel::avx512:
        return has_avx512() ? dot_avx512 : nullptr;
#else
    case DotKernel::sse2:
    case DotKernel::avx2:
    case DotKernel::avx512:
        return nullptr;
#endif
    case DotKernel::portable:
        return dot_scalar;
    }
    return nullptr;
}

// The 512-bit kernel is kept for the tests but not chosen: the band sums are
// bound by reading the tables, and on the processors measured it was slower
// than the 256-bit one.
DotFunction fastest_dot() {
    for (const DotKernel kernel : {DotKernel::avx2, DotKernel::sse2})
        if (const DotFunction f = dot_function(kernel)) return f;
    return dot_scalar;
}

DotFunction dot = fastest_dot();

bool exact_table_sines = false; // the library's sin and cos for every table entry (tests)

// ---- The samples a block is measured over -------------------------------------
//
// The sample window holds 32-bit samples; after the input gain they may exceed
// 16 bits (the adaptive gain takes a sudden loud block up to twice full
// scale).  For the 16-bit products such samples are stored as
// x = high x 2^15 + low with low in 0 .. 32767, so S = 2^15 S(high) + S(low)
// exactly, both taken in the same pass over the tables.  A sample beyond
// +-2^30 (which no gain of the input stage reaches) falls back to 64-bit
// products.

enum class Width { narrow, split, wide };

struct BlockSamples {
    std::vector<std::int16_t> narrow; // samples, or their low parts
    std::vector<std::int16_t> high;   // high parts (split only)
    std::vector<std::int64_t> wide;   // samples as they are (wide only)
    int length = 0;
    Width width = Width::narrow;
};

BlockSamples block_samples;

// How wide samples are: narrow ones are also stored as 16 bits in `out`.
Width narrow_samples(const std::int32_t* x, std::size_t n, std::int16_t* out) {
    std::size_t i = 0;
    bool beyond_16 = false;
    bool beyond_30 = false;
#ifdef NW_FILTER_BANK_X86
    // x fits 16 bits exactly when x + 2^15 has no bit from the 16th up, and
    // lies within +-2^30 when x + 2^30 has no sign bit.
    const __m128i bias_16 = _mm_set1_epi32(1 << 15);
    const __m128i bias_30 = _mm_set1_epi32(1 << 30);
    __m128i outside_16 = _mm_setzero_si128();
    __m128i outside_30 = _mm_setzero_si128();
    for (; i + 8 <= n; i += 8) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i + 4));
        outside_16 = _mm_or_si128(outside_16, _mm_srli_epi32(_mm_add_epi32(a, bias_16), 16));
        outside_16 = _mm_or_si128(outside_16, _mm_srli_epi32(_mm_add_epi32(b, bias_16), 16));
        outside_30 = _mm_or_si128(outside_30, _mm_add_epi32(a, bias_30));
        outside_30 = _mm_or_si128(outside_30, _mm_add_epi32(b, bias_30));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(a, b));
    }
    const __m128i zero = _mm_setzero_si128();
    beyond_16 = _mm_movemask_epi8(_mm_cmpeq_epi32(outside_16, zero)) != 0xFFFF;
    beyond_30 = _mm_movemask_epi8(_mm_cmplt_epi32(outside_30, zero)) != 0;
#endif
    for (; i < n; ++i) {
        beyond_16 = beyond_16 || x[i] < -32768 || x[i] > 32767;
        beyond_30 = beyond_30 || x[i] < -(1 << 30) || x[i] >= (1 << 30);
        out[i] = static_cast<std::int16_t>(x[i]);
    }
    return beyond_30 ? Width::wide : beyond_16 ? Width::split : Width::narrow;
}

// x = high x 2^15 + low, low in 0 .. 32767, for samples within +-2^30.
void split_samples(const std::int32_t* x, std::size_t n, std::int16_t* low, std::int16_t* high) {
    std::size_t i = 0;
#ifdef NW_FILTER_BANK_X86
    const __m128i low_bits = _mm_set1_epi32(0x7FFF);
    for (; i + 8 <= n; i += 8) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i + 4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(low + i),
                         _mm_packs_epi32(_mm_and_si128(a, low_bits), _mm_and_si128(b, low_bits)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(high + i),
                         _mm_packs_epi32(_mm_srai_epi32(a, 15), _mm_srai_epi32(b, 15)));
    }
#endif
    for (; i < n; ++i) {
        low[i] = static_cast<std::int16_t>(x[i] & 0x7FFF);
        high[i] = static_cast<std::int16_t>(x[i] >> 15);
    }
}

// Takes samples 1 .. length of the sample window; samples the window does not
// hold count as 0.
void load_block_samples(int length) {
    BlockSamples& b = block_samples;
    b.length = std::max(length, 0);
    const std::size_t n = static_cast<std::size_t>(b.length);
    const std::size_t available = sample_window.size() > 1 ? sample_window.size() - 1 : 0;
    const std::size_t filled = std::min(n, available);
    const std::int32_t* x = sample_window.data() + 1;
    const auto zero_from = [&](auto& v) {
        std::fill(v.begin() + static_cast<std::ptrdiff_t>(filled), v.begin() + static_cast<std::ptrdiff_t>(n),
                  0);
    };

    if (b.narrow.size() < n) b.narrow.resize(n);
    zero_from(b.narrow);
    b.width = narrow_samples(x, filled, b.narrow.data());
    if (b.width == Width::split) {
        if (b.high.size() < n) b.high.resize(n);
        split_samples(x, filled, b.narrow.data(), b.high.data());
        zero_from(b.high);
    } else if (b.width == Width::wide) {
        if (b.wide.size() < n) b.wide.resize(n);
        for (std::size_t i = 0; i < filled; ++i)
            b.wide[i] = x[i];
        zero_from(b.wide);
    }
}

// Magnitude of one band over the loaded block samples.
double band_magnitude(int key, int sub_band) {
    const BandRecord& band = band_records[key];
    const int n = std::min(band.window_length[sub_band] + 1, block_samples.length);
    if (n <= 0 || sine_table.empty()) return 0.0;
    const std::int16_t* s = sine_table.data() + band.table_offset[sub_band];
    const std::int16_t* c = cosine_table.data() + band.table_offset[sub_band];

    BandSums sums{0, 0};
    switch (block_samples.width) {
    case Width::narrow:
        sums = dot(block_samples.narrow.data(), nullptr, s, c, n);
        break;
    case Width::split:
        sums = dot(block_samples.narrow.data(), block_samples.high.data(), s, c, n);
        break;
    case Width::wide:
        for (int i = 0; i < n; ++i) {
            sums.sine += block_samples.wide[static_cast<std::size_t>(i)] * s[i];
            sums.cosine += block_samples.wide[static_cast<std::size_t>(i)] * c[i];
        }
        break;
    }
    const double normaliser = band.normaliser[sub_band];
    const double sine_part = static_cast<double>(sums.sine) / normaliser;
    const double cosine_part = static_cast<double>(sums.cosine) / normaliser;
    return 4.0 * 127.0 * std::sqrt(sine_part * sine_part + cosine_part * cosine_part);
}

// Keys of the bank: one beyond window_key and high_key at each end, kept
// inside the band records.
int bank_low() {
    return std::max(cfg.window_key - 1, 0);
}
int bank_high() {
    return std::min(cfg.high_key + 1, kKeySlots - 1);
}

// A table or test-tone value, rounded half away from zero (as std::round does).
std::int16_t rounded(double v) {
    return static_cast<std::int16_t>(std::round(v));
}

// ---- Sines for the tables ------------------------------------------------------
//
// The tables and the test tone are rounded sines.  The C library's sin and
// cos per entry made the set-up a noticeable part of a conversion; instead
// the values are rotated on from an exact one every kExactEvery entries, which
// stays within about 1e-13 of the library's values.  Rounding to whole
// numbers hides such a difference except right at a half: a value that lies
// within kRoundingMargin of one is computed again exactly as before, so every
// entry equals the one the library's values give.

constexpr int kExactEvery = 32;
constexpr double kRoundingMargin = 1e-6;

// s[i] = sin(argument(i)) and c[i] = cos(argument(i)) for i = 0 .. n - 1, where
// argument(i) is about i x step.
template <typename Argument>
void rotated_sines(int n, double step, Argument argument, std::vector<double>& s, std::vector<double>& c) {
    s.resize(static_cast<std::size_t>(std::max(n, 0)));
    c.resize(s.size());
    const double step_sin = std::sin(step);
    const double step_cos = std::cos(step);
    for (int i = 0; i < n; ++i) {
        if (i % kExactEvery == 0) {
            const double a = argument(i);
            s[i] = std::sin(a);
            c[i] = std::cos(a);
        } else {
            s[i] = s[i - 1] * step_cos + c[i - 1] * step_sin;
            c[i] = c[i - 1] * step_cos - s[i - 1] * step_sin;
        }
    }
}

bool near_a_half(double v) {
    const double fraction = std::fabs(v - std::floor(v) - 0.5);
    return fraction < kRoundingMargin;
}

// v rounded as `exact()` would round, exact() being the value the library gives.
template <typename Exact> std::int16_t rounded_as(double v, Exact exact) {
    return near_a_half(v) ? rounded(exact()) : rounded(v);
}

struct SineScratch {
    std::vector<double> window_sin, window_cos, sin, cos;
};

// The sine and cosine table entries of one band: 32767 x w(i) x sin(i x 2 pi /
// period) and the same with cos, w the periodic Hann window of length L + 1.
void fill_band_tables(int length, double period, std::int16_t* sine, std::int16_t* cosine,
                      SineScratch& scratch) {
    const int n = length + 1;
    rotated_sines(
        n, kTwoPi / n, [n](int i) { return kTwoPi * i / n; }, scratch.window_sin, scratch.window_cos);
    rotated_sines(
        n, kTwoPi / period, [period](int i) { return i * kTwoPi / period; }, scratch.sin, scratch.cos);
    for (int i = 0; i < n; ++i) {
        const double window = (1.0 - scratch.window_cos[i]) / 2.0;
        const auto exact_window = [&] { return (1.0 - std::cos(kTwoPi * i / n)) / 2.0; };
        const double phase = i * kTwoPi / period;
        sine[i] = rounded_as(32767.0 * window * scratch.sin[i],
                             [&] { return 32767.0 * exact_window() * std::sin(phase); });
        cosine[i] = rounded_as(32767.0 * window * scratch.cos[i],
                               [&] { return 32767.0 * exact_window() * std::cos(phase); });
    }
}

void build_response_curve() {
    const int key = cfg.window_key - 1;
    if (key < bank_low() || key > bank_high()) return;
    const int length = band_records[key].window_length[1];
    // A full-scale sine in samples 1 .. L, and sample L + 1 = 0.
    block_samples.width = Width::narrow;
    block_samples.length = length + 1;
    block_samples.narrow.assign(static_cast<std::size_t>(length) + 1, 0);
    SineScratch scratch;
    for (int h = -114; h <= 143; ++h) {
        const double f = cfg.ReferencePitch * std::pow(2.0, (key - h / 33.0 - 69.0) / 12.0);
        const double omega = kTwoPi * f / cfg.sample_rate;
        if (exact_table_sines) {
            for (int n = 0; n < length; ++n)
                block_samples.narrow[static_cast<std::size_t>(n)] = rounded(32767.0 * std::sin(n * omega));
        } else {
            rotated_sines(
                length, omega, [omega](int n) { return n * omega; }, scratch.sin, scratch.cos);
            for (int n = 0; n < length; ++n)
                block_samples.narrow[static_cast<std::size_t>(n)] =
                    rounded_as(32767.0 * scratch.sin[n], [&] { return 32767.0 * std::sin(n * omega); });
        }
        response_curve[h + 114] = band_magnitude(key, 1);
    }
}

bool fills_key(std::size_t size, int key) {
    return key >= 0 && static_cast<std::size_t>(key) < size;
}

// estimate_fine_pitch over the block samples already loaded.
double fine_pitch_offset(int key, double magnitude) {
    const double b = band_magnitude(key, 0);
    const double x = magnitude;
    const double c = band_magnitude(key, 2);
    const double t = b + x + c;
    const double spread = 3.0 * (b * b + x * x + c * c) - t * t;
    const double* r = response_curve;

    double best_r = -1.0;
    int best_i = 114; // equal magnitudes correlate with nothing: in tune
    for (int i = 98; i <= 130; ++i) {
        const double u = r[i - 11] + r[i] + r[i + 11];
        const double numerator = 3.0 * (b * r[i - 11] + x * r[i] + c * r[i + 11]) - t * u;
        const double curve_spread =
            3.0 * (r[i - 11] * r[i - 11] + r[i] * r[i] + r[i + 11] * r[i + 11]) - u * u;
        const double correlation = numerator / std::sqrt(spread * curve_spread);
        if (correlation > best_r) {
            best_r = correlation;
            best_i = i;
        }
    }
    return (114 - best_i) / 33.0;
}

} // namespace

void build_harmonic_table() {
    const double reference = cfg.ReferencePitch;
    const float f0 = static_cast<float>(reference * std::pow(2.0, -5.75));
    harmonic_table[0] = 0;
    for (int n = 1; n <= 11; ++n) {
        const float nf = static_cast<float>(n) * f0;
        harmonic_table[n] = static_cast<std::int32_t>(12.0 * std::log2(nf / reference) + 69.0 + 0.5);
    }
}

void build_filter_bank() {
    release_filter_bank();
    std::fill(std::begin(band_records), std::end(band_records), BandRecord{});
    detune_sum = 0.0;
    detune_weight = 0.0;

    // A single-note drum conversion indexes every per-key table by its note: a
    // note outside the MIDI range (a request without MidiPat) cannot be used.
    if (cfg.rhythm_mode && (cfg.single_key < 0 || cfg.single_key > 127)) {
        finish_pass(8, 61);
        return;
    }

    const int low = bank_low();
    const int high = bank_high();
    std::int64_t total = 0;
    for (int key = low; key <= high; ++key) {
        BandRecord& band = band_records[key];
        for (int k = 0; k < 3; ++k) {
            band.period[k] =
                cfg.sample_rate / (cfg.ReferencePitch * std::pow(2.0, ((k - 1) / 3.0 + key - 69) / 12.0));
            if (cfg.rhythm_mode) continue;
            band.window_length[k] = static_cast<std::int32_t>(17.0 * band.period[k] + 0.5);
            band.normaliser[k] = (band.window_length[k] + 1) * kFullScaleSquared;
            total += band.window_length[k] + 1;
        }
    }

    if (!cfg.rhythm_mode) {
        try {
            sine_table.resize(static_cast<std::size_t>(total));
            cosine_table.resize(static_cast<std::size_t>(total));
        } catch (const std::bad_alloc&) {
            release_filter_bank();
            finish_pass(6, 14);
            return;
        }
        // Every block reads the centre bands of all keys and the side bands only
        // of its peaks: the centre bands come first, one after the other, so the
        // hot loop reads one continuous stream per table.
        std::int64_t offset = 0;
        SineScratch scratch;
        for (const int k : {1, 0, 2}) {
            for (int key = low; key <= high; ++key) {
                BandRecord& band = band_records[key];
                const int length = band.window_length[k];
                band.table_offset[k] = static_cast<std::int32_t>(offset);
                longest_table_block = std::max(longest_table_block, length + 1);
                if (exact_table_sines) {
                    for (int i = 0; i <= length; ++i) {
                        const double window = (1.0 - std::cos(kTwoPi * i / (length + 1))) / 2.0;
                        const double phase = i * kTwoPi / band.period[k];
                        const auto at = static_cast<std::size_t>(offset + i);
                        sine_table[at] = rounded(32767.0 * window * std::sin(phase));
                        cosine_table[at] = rounded(32767.0 * window * std::cos(phase));
                    }
                } else {
                    fill_band_tables(length, band.period[k], sine_table.data() + offset,
                                     cosine_table.data() + offset, scratch);
                }
                offset += length + 1;
            }
        }
    }

    const bool fixed_hold = cfg.live_mode || cfg.rhythm_mode || cfg.PitchMode == 0;
    // A single instrument's live note lasts, as in a file conversion, as many
    // blocks as its window takes to fill (at the live block rate), so that an
    // attack's first blocks, which only the longer windows of the keys below
    // reach, cannot sound as a note of their own.  Keys below the bank are
    // found from the harmonics that the lowest window measures.
    const bool live_hold = cfg.live_mode && !cfg.rhythm_mode && cfg.PitchMode != 0 && cfg.Filter == -1;
    for (int key = std::max(cfg.low_key, 0); key <= std::min(cfg.note_top, kKeySlots - 1); ++key) {
        if (live_hold) {
            const int bank_key = std::max(key, cfg.window_key - 1);
            const int blocks = band_records[bank_key].window_length[1] / kLiveBlockFrames + 1;
            band_records[key].hold_frames = std::max(blocks, cfg.min_frames);
        } else if (fixed_hold) {
            band_records[key].hold_frames = cfg.min_frames;
        } else {
            const double blocks = band_records[key].window_length[1] / cfg.hop_samples + 1.0;
            // Kept where twice the hold (the end-of-pass flush) still counts in int.
            const int hold = blocks < 65536.0 ? static_cast<int>(blocks) : 65536;
            band_records[key].hold_frames = std::max(hold, 6);
        }
    }

    if (cfg.rhythm_mode) return;
    build_response_curve();
}

double key_magnitude(int key, int sub_band) {
    if (key < 0 || key >= kKeySlots || sub_band < 0 || sub_band > 2) return 0.0;
    load_block_samples(band_records[key].window_length[sub_band] + 1);
    return band_magnitude(key, sub_band);
}

double estimate_fine_pitch(int key, double magnitude) {
    if (key < 0 || key >= kKeySlots) return 0.0;
    load_block_samples(longest_table_block);
    return fine_pitch_offset(key, magnitude);
}

void analyse_spectrum() {
    const int low = bank_low();
    const int high = bank_high();
    if (low > high || !fills_key(peak_array.size(), high) || !fills_key(fine_pitch_array.size(), high))
        return;
    load_block_samples(longest_table_block);

    const bool first_reading = difference_reading == 0;
    for (int key = low; key <= high; ++key) {
        if (first_reading) {
            fine_pitch_array[key] = 0.0f;
            magnitude_array[key] = band_magnitude(key, 1);
        } else {
            magnitude_array[key] -= band_magnitude(key, 1);
        }
    }

    pick_spectrum_peaks();
}

void pick_spectrum_peaks() {
    const int low = bank_low();
    const int high = bank_high();
    if (low > high || !fills_key(peak_array.size(), high) || !fills_key(fine_pitch_array.size(), high))
        return;
    const bool first_reading = difference_reading == 0;
    std::fill(peak_array.begin() + low, peak_array.begin() + high + 1, 0.0f);
    const int first_key = std::max(cfg.window_key, 1);
    const int last_key = std::min(cfg.high_key, kKeySlots - 2);
    double* m = magnitude_array;
    auto local_maximum = [m](int t) { return m[t] > m[t - 1] && m[t] > m[t + 1] && m[t] >= 0.5; };

    if (cfg.PitchMode == 0) {
        // Drums: flatten harmonic tones (a peak whose octave is a peak too, and
        // its run of consecutive harmonics) to the line between their valleys.
        int mark[kKeySlots] = {};
        for (int t = first_key; t <= last_key; ++t) {
            if (!local_maximum(t)) continue;
            if (t + 12 > cfg.high_key) {
                if (mark[t] == 0) mark[t] = 2;
            } else if (local_maximum(t + 12)) {
                mark[t] = 1;
                mark[t + 12] = 1;
                for (int n = 3; n <= 11; ++n) {
                    const int h = t + harmonic_table[n];
                    if (h > last_key || !local_maximum(h)) break;
                    mark[h] = 1;
                }
            } else if (mark[t] == 0) {
                mark[t] = -1;
            }
        }
        for (int t = first_key; t <= last_key; ++t) {
            if (mark[t] != 1) continue;
            int p = t;
            while (p - 1 >= low && m[p - 1] < m[p])
                --p;
            int q = t;
            while (q + 1 <= high && m[q + 1] < m[q])
                ++q;
            for (int key = p + 1; key < q; ++key)
                m[key] = m[p] + (key - p) * (m[q] - m[p]) / (q - p);
        }
    }

    for (int key = first_key; key <= last_key; ++key) {
        const double magnitude = m[key];
        if (cfg.PitchMode != 0) {
            if (!local_maximum(key)) continue;
        } else if (!(magnitude >= 1.0 / 512.0)) {
            continue;
        }
        const float peak = static_cast<float>(magnitude);
        peak_array[key] = peak;
        if (cfg.PitchMode != 0 && first_reading) {
            const double w = fine_pitch_offset(key, magnitude);
            fine_pitch_array[key] = static_cast<float>(32.0 * w);
            detune_sum += peak * w;
            detune_weight += peak;
        }
    }
}

void clear_analysis_arrays() {
    const int low = std::max(cfg.low_key, 0);
    for (int key = low; key <= cfg.high_key; ++key) {
        if (fills_key(peak_array.size(), key)) peak_array[key] = 0.0f;
        if (fills_key(amplitude_array.size(), key)) amplitude_array[key] = 0;
        if (fills_key(fine_pitch_array.size(), key)) fine_pitch_array[key] = 0.0f;
    }
}

bool select_dot_kernel(DotKernel kernel) {
    const DotFunction f = dot_function(kernel);
    if (f) dot = f;
    return f != nullptr;
}

void use_exact_table_sines(bool exact) {
    exact_table_sines = exact;
}

const std::vector<std::int16_t>& filter_sine_table() {
    return sine_table;
}
const std::vector<std::int16_t>& filter_cosine_table() {
    return cosine_table;
}

void release_filter_bank() {
    std::vector<std::int16_t>().swap(sine_table);
    std::vector<std::int16_t>().swap(cosine_table);
    block_samples = BlockSamples{};
    longest_table_block = 0;
}

void reset_filter_bank() {
    release_filter_bank();
    std::fill(std::begin(band_records), std::end(band_records), BandRecord{});
    std::fill(std::begin(response_curve), std::end(response_curve), 0.0);
    std::fill(std::begin(harmonic_table), std::end(harmonic_table), 0);
    std::fill(std::begin(magnitude_array), std::end(magnitude_array), 0.0);
    detune_sum = 0.0;
    detune_weight = 0.0;
}

} // namespace nw::engine
