#include "filter_bank.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>
#include <utility>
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
// The set-up writes every entry, so the tables are not zeroed first (that
// pass over them cost as much as a good part of the writing).
template <typename T> struct UninitialisedAllocator : std::allocator<T> {
    template <typename U> struct rebind { using other = UninitialisedAllocator<U>; };
    template <typename U> void construct(U* p) noexcept { ::new (static_cast<void*>(p)) U; }
    template <typename U, typename... Args> void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};
using FilterTable = std::vector<std::int16_t, UninitialisedAllocator<std::int16_t>>;
FilterTable sine_table;
FilterTable cosine_table;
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

// Two blocks' 16-bit samples over the same band: the tables are read once
// for both (the band sums are bound by reading them).
__attribute__((target("avx2"))) void dot_pair_avx2(const std::int16_t* x, const std::int16_t* y,
                                                   const std::int16_t* s, const std::int16_t* c, int n,
                                                   BandSums& x_sums, BandSums& y_sums) {
    x_sums = {0, 0};
    y_sums = {0, 0};
    int i = 0;
    while (i + 16 <= n) {
        const __m256i zero = _mm256_setzero_si256();
        LaneSums256 first{zero, zero, zero, zero}, second{zero, zero, zero, zero};
        const int stop = i + std::min(n - i, 16 * kPairSumsPerFold);
        for (; i + 16 <= stop; i += 16) {
            const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
            const __m256i cv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c + i));
            add_pairs(first, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + i)), sv, cv);
            add_pairs(second, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y + i)), sv, cv);
        }
        fold(first, x_sums);
        fold(second, y_sums);
    }
    const BandSums x_tail = dot_scalar(x + i, nullptr, s + i, c + i, n - i);
    const BandSums y_tail = dot_scalar(y + i, nullptr, s + i, c + i, n - i);
    x_sums = {x_sums.sine + x_tail.sine, x_sums.cosine + x_tail.cosine};
    y_sums = {y_sums.sine + y_tail.sine, y_sums.cosine + y_tail.cosine};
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

using DotPairFunction = void (*)(const std::int16_t*, const std::int16_t*, const std::int16_t*,
                                 const std::int16_t*, int, BandSums&, BandSums&);

// The pair through the chosen kernel, one block after the other.
void dot_pair_in_turn(const std::int16_t* x, const std::int16_t* y, const std::int16_t* s,
                      const std::int16_t* c, int n, BandSums& x_sums, BandSums& y_sums) {
    x_sums = dot(x, nullptr, s, c, n);
    y_sums = dot(y, nullptr, s, c, n);
}

DotPairFunction pair_function(DotKernel kernel) {
#ifdef NW_FILTER_BANK_X86
    if ((kernel == DotKernel::avx2 || kernel == DotKernel::avx512) && has_avx2()) return dot_pair_avx2;
#endif
    (void)kernel;
    return dot_pair_in_turn;
}

DotPairFunction dot_pair = pair_function(DotKernel::avx2);

bool exact_table_sines = false; // the library's sin and cos for every table entry (tests)

// ---- The samples a block is measured over -------------------------------------
//
// The sample window holds 32-bit samples; after the input gain they may exceed
// 16 bits (the adaptive gain takes a sudden loud block up to twice full
// scale).  Usually only a few samples of such a window do: they are stored as
// the nearest 16-bit value, and what is left of each is kept with its place
// and added to a band's sums on its own (sparse).  When more than one sample
// in kSparseShare exceeds 16 bits, every sample is stored as
// x = high x 2^15 + low with low in 0 .. 32767, so S = 2^15 S(high) + S(low)
// exactly, both taken in the same pass over the tables.  A sample beyond
// +-2^30 (which no gain of the input stage reaches) falls back to 64-bit
// products.

enum class Width { narrow, sparse, split, wide };

constexpr std::size_t kSparseShare = 64;

struct BlockSamples {
    std::vector<std::int16_t> narrow;    // samples, their nearest 16-bit values, or their low parts
    std::vector<std::int16_t> high;      // high parts (split only)
    std::vector<std::int64_t> wide;      // samples as they are (wide only)
    std::vector<std::int32_t> excess_at; // sparse: where samples exceed 16 bits, ascending
    std::vector<std::int64_t> excess;    // and the sample less its narrow value there
    int length = 0;
    Width width = Width::narrow;
};

BlockSamples block_samples;

// Two blocks per pass over the tables (hold_block_samples and the functions
// after it): the next block's samples, and its centre magnitudes once measured
// with the current block's.
BlockSamples next_samples;
double next_magnitudes[kKeySlots];
bool current_held = false;     // block_samples hold the current block
bool current_measured = false; // next_magnitudes are the current block's
bool next_held = false;        // next_samples hold the next block
bool next_measured = false;    // next_magnitudes are the next block's

#ifdef NW_FILTER_BANK_X86
// The vector part of narrow_samples, 16 samples a step: returns how many
// samples it took and whether any lies beyond 16 bits or beyond +-2^30.
__attribute__((target("avx2"))) std::size_t narrow_samples_avx2(const std::int32_t* x, std::size_t n,
                                                                std::int16_t* out, bool& beyond_16,
                                                                bool& beyond_30) {
    const __m256i bias_16 = _mm256_set1_epi32(1 << 15);
    const __m256i bias_30 = _mm256_set1_epi32(1 << 30);
    __m256i outside_16 = _mm256_setzero_si256();
    __m256i outside_30 = _mm256_setzero_si256();
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + i + 8));
        outside_16 = _mm256_or_si256(outside_16, _mm256_srli_epi32(_mm256_add_epi32(a, bias_16), 16));
        outside_16 = _mm256_or_si256(outside_16, _mm256_srli_epi32(_mm256_add_epi32(b, bias_16), 16));
        outside_30 = _mm256_or_si256(outside_30, _mm256_add_epi32(a, bias_30));
        outside_30 = _mm256_or_si256(outside_30, _mm256_add_epi32(b, bias_30));
        // The pack works within 128-bit halves: put the quarters back in order.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                            _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), 0xD8));
    }
    const __m256i zero = _mm256_setzero_si256();
    beyond_16 = _mm256_movemask_epi8(_mm256_cmpeq_epi32(outside_16, zero)) != -1;
    beyond_30 = _mm256_movemask_epi8(_mm256_cmpgt_epi32(zero, outside_30)) != 0;
    return i;
}

const bool narrow_with_avx2 = has_avx2();
#endif

// How wide samples are: narrow ones are also stored as 16 bits in `out`.
Width narrow_samples(const std::int32_t* x, std::size_t n, std::int16_t* out) {
    std::size_t i = 0;
    bool beyond_16 = false;
    bool beyond_30 = false;
#ifdef NW_FILTER_BANK_X86
    if (narrow_with_avx2) i = narrow_samples_avx2(x, n, out, beyond_16, beyond_30);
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
    beyond_16 = beyond_16 || _mm_movemask_epi8(_mm_cmpeq_epi32(outside_16, zero)) != 0xFFFF;
    beyond_30 = beyond_30 || _mm_movemask_epi8(_mm_cmplt_epi32(outside_30, zero)) != 0;
#endif
    for (; i < n; ++i) {
        beyond_16 = beyond_16 || x[i] < -32768 || x[i] > 32767;
        beyond_30 = beyond_30 || x[i] < -(1 << 30) || x[i] >= (1 << 30);
        out[i] = static_cast<std::int16_t>(x[i]);
    }
    return beyond_30 ? Width::wide : beyond_16 ? Width::split : Width::narrow;
}

// Stores the samples beyond 16 bits as their nearest 16-bit values and lists
// the rest of each.  False when more than one in kSparseShare are (the lists
// are then incomplete).
bool collect_excess(const std::int32_t* x, std::size_t n, BlockSamples& b) {
    b.excess_at.clear();
    b.excess.clear();
    const std::size_t limit = n / kSparseShare;
    const auto take = [&](std::size_t k) {
        const std::int32_t v = x[k];
        if (v >= -32768 && v <= 32767) return;
        const std::int32_t nearest = v < 0 ? -32768 : 32767;
        b.narrow[k] = static_cast<std::int16_t>(nearest);
        b.excess_at.push_back(static_cast<std::int32_t>(k));
        b.excess.push_back(std::int64_t{v} - nearest);
    };
    std::size_t i = 0;
#ifdef NW_FILTER_BANK_X86
    const __m128i bias_16 = _mm_set1_epi32(1 << 15);
    const __m128i zero = _mm_setzero_si128();
    for (; i + 8 <= n; i += 8) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i + 4));
        const __m128i outside = _mm_or_si128(_mm_srli_epi32(_mm_add_epi32(a, bias_16), 16),
                                             _mm_srli_epi32(_mm_add_epi32(c, bias_16), 16));
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(outside, zero)) == 0xFFFF) continue;
        for (std::size_t k = i; k < i + 8; ++k)
            take(k);
        if (b.excess.size() > limit) return false;
    }
#endif
    for (; i < n; ++i)
        take(i);
    return b.excess.size() <= limit;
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
void load_samples(BlockSamples& b, int length) {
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
    if (b.width == Width::split && collect_excess(x, filled, b)) b.width = Width::sparse;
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

void load_block_samples(int length) {
    load_samples(block_samples, length);
}

// Whether a block's samples go through the 16-bit pair kernel.
bool pairs(const BlockSamples& b) {
    return b.width == Width::narrow || b.width == Width::sparse;
}

// Adds the parts of a sparse block's samples beyond 16 bits to a band's sums.
void add_excess(const BlockSamples& b, const std::int16_t* s, const std::int16_t* c, int n, BandSums& sums) {
    if (b.width != Width::sparse) return;
    const std::vector<std::int32_t>& at = b.excess_at;
    for (std::size_t k = 0; k < at.size() && at[k] < n; ++k) {
        sums.sine += b.excess[k] * s[at[k]];
        sums.cosine += b.excess[k] * c[at[k]];
    }
}

double magnitude_of(const BandRecord& band, int sub_band, BandSums sums) {
    const double normaliser = band.normaliser[sub_band];
    const double sine_part = static_cast<double>(sums.sine) / normaliser;
    const double cosine_part = static_cast<double>(sums.cosine) / normaliser;
    return 4.0 * 127.0 * std::sqrt(sine_part * sine_part + cosine_part * cosine_part);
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
    case Width::sparse:
        sums = dot(block_samples.narrow.data(), nullptr, s, c, n);
        add_excess(block_samples, s, c, n, sums);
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
    return magnitude_of(band, sub_band, sums);
}

// A band's magnitudes of the current and the next block, both 16-bit
// (pairs), in one pass over the band's tables.
void magnitudes_of_pair(int key, int sub_band, double& current, double& next) {
    const BandRecord& band = band_records[key];
    const int n = std::min(band.window_length[sub_band] + 1, block_samples.length);
    if (n <= 0 || sine_table.empty()) {
        current = next = 0.0;
        return;
    }
    const std::int16_t* s = sine_table.data() + band.table_offset[sub_band];
    const std::int16_t* c = cosine_table.data() + band.table_offset[sub_band];
    BandSums current_sums{0, 0}, next_sums{0, 0};
    dot_pair(block_samples.narrow.data(), next_samples.narrow.data(), s, c, n, current_sums, next_sums);
    add_excess(block_samples, s, c, n, current_sums);
    add_excess(next_samples, s, c, n, next_sums);
    current = magnitude_of(band, sub_band, current_sums);
    next = magnitude_of(band, sub_band, next_sums);
}

// Side bands of a key that is a peak of both blocks of a pair are measured
// together too: the next block's are kept for its fine pitch, marked with the
// number of the analysis they belong to.
double next_side_magnitudes[kKeySlots][2];
std::uint32_t side_analysis[kKeySlots];
std::uint32_t analysis_number = 0;
bool analysing_pair = false;     // the current analysis measures the next block's centre bands too
bool analysing_measured = false; // the current analysis took its centre bands from the pair before

bool next_block_peaks_at(int key) {
    const double* m = next_magnitudes;
    return m[key] > m[key - 1] && m[key] > m[key + 1] && m[key] >= 0.5;
}

// The magnitudes of a key's side bands (0 and 2) over the current block.
void side_magnitudes(int key, double& below, double& above) {
    if (analysing_measured && side_analysis[key] == analysis_number) {
        below = next_side_magnitudes[key][0];
        above = next_side_magnitudes[key][1];
    } else if (analysing_pair && next_block_peaks_at(key)) {
        magnitudes_of_pair(key, 0, below, next_side_magnitudes[key][0]);
        magnitudes_of_pair(key, 2, above, next_side_magnitudes[key][1]);
        side_analysis[key] = analysis_number + 1;
    } else {
        below = band_magnitude(key, 0);
        above = band_magnitude(key, 2);
    }
}

// Keys of the bank: one beyond window_key and high_key at each end, kept
// inside the band records.
int bank_low() {
    return std::max(cfg.window_key - 1, 0);
}
int bank_high() {
    return std::min(cfg.high_key + 1, kKeySlots - 1);
}

// A table or test-tone value (|v| <= 32767), rounded half away from zero as
// std::round does, without the library call: v - trunc(v) is exact.
std::int16_t rounded(double v) {
    const auto whole = static_cast<std::int32_t>(v);
    const double fraction = v - whole;
    return static_cast<std::int16_t>(whole + (fraction >= 0.5) - (fraction <= -0.5));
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
// Values after the first few of a run come from the one kChains before, so
// that kChains rotations are under way at once instead of one long chain.
constexpr int kChains = 4;

// s[i] = sin(argument(i)) and c[i] = cos(argument(i)) for i = 0 .. n - 1, where
// argument(i) is about i x step.
template <typename Argument>
void rotated_sines(int n, double step, Argument argument, std::vector<double>& s, std::vector<double>& c) {
    s.resize(static_cast<std::size_t>(std::max(n, 0)));
    c.resize(s.size());
    const double step_sin = std::sin(step);
    const double step_cos = std::cos(step);
    const double stride_sin = std::sin(kChains * step);
    const double stride_cos = std::cos(kChains * step);
    for (int start = 0; start < n; start += kExactEvery) {
        const int stop = std::min(n, start + kExactEvery);
        const double a = argument(start);
        s[start] = std::sin(a);
        c[start] = std::cos(a);
        const int chained = std::min(stop, start + kChains);
        for (int i = start + 1; i < chained; ++i) {
            s[i] = s[i - 1] * step_cos + c[i - 1] * step_sin;
            c[i] = c[i - 1] * step_cos - s[i - 1] * step_sin;
        }
        for (int i = chained; i < stop; ++i) {
            s[i] = s[i - kChains] * stride_cos + c[i - kChains] * stride_sin;
            c[i] = c[i - kChains] * stride_cos - s[i - kChains] * stride_sin;
        }
    }
}

// v to the nearest whole number in the processor's rounding (to nearest, ties
// to even), in one instruction where there is one.
std::int32_t nearest_whole(double v) {
#ifdef NW_FILTER_BANK_X86
    return _mm_cvtsd_si32(_mm_set_sd(v));
#else
    return static_cast<std::int32_t>(std::lrint(v));
#endif
}

// v rounded as `exact()` would round, exact() being the value the library
// gives.  Away from a half, rounding to nearest is rounding half away from
// zero.
template <typename Exact> std::int16_t rounded_as(double v, Exact exact) {
    const std::int32_t nearest = nearest_whole(v);
    const double off = v - nearest; // exact, within +-0.5
    if (std::fabs(std::fabs(off) - 0.5) < kRoundingMargin) return rounded(exact());
    return static_cast<std::int16_t>(nearest);
}

#ifdef NW_FILTER_BANK_X86
// rounded_as over v[0, n), four values a step: writes every value rounded to
// nearest and lists the steps that hold a value near a half (taken again one
// by one).  Returns how many values it took.
__attribute__((target("avx2"))) int round_to_nearest_avx2(const double* v, int n, std::int16_t* out,
                                                          std::vector<int>& near_a_half) {
    const __m256d half = _mm256_set1_pd(0.5);
    const __m256d margin = _mm256_set1_pd(kRoundingMargin);
    const __m256d sign = _mm256_set1_pd(-0.0);
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m256d x = _mm256_loadu_pd(v + i);
        const __m128i nearest = _mm256_cvtpd_epi32(x); // as nearest_whole
        const __m256d off = _mm256_sub_pd(x, _mm256_cvtepi32_pd(nearest));
        const __m256d from_half = _mm256_andnot_pd(sign, _mm256_sub_pd(_mm256_andnot_pd(sign, off), half));
        if (_mm256_movemask_pd(_mm256_cmp_pd(from_half, margin, _CMP_LT_OQ)) != 0) near_a_half.push_back(i);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(nearest, nearest));
    }
    return i;
}

const bool round_with_avx2 = has_avx2();
#endif

// out[i] = rounded_as(v[i], exact(i)) for i = 0 .. n - 1.
template <typename Exact> void round_all_as(const double* v, int n, std::int16_t* out, Exact exact) {
    int i = 0;
#ifdef NW_FILTER_BANK_X86
    if (round_with_avx2) {
        std::vector<int> again;
        i = round_to_nearest_avx2(v, n, out, again);
        for (const int start : again)
            for (int k = start; k < start + 4; ++k)
                out[k] = rounded_as(v[k], [&] { return exact(k); });
    }
#endif
    for (; i < n; ++i)
        out[i] = rounded_as(v[i], [&] { return exact(i); });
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
    // The values to round, in place of the sines.
    for (int i = 0; i < n; ++i) {
        const double window = (1.0 - scratch.window_cos[i]) / 2.0;
        scratch.sin[i] = 32767.0 * window * scratch.sin[i];
        scratch.cos[i] = 32767.0 * window * scratch.cos[i];
    }
    const auto exact_window = [n](int i) { return (1.0 - std::cos(kTwoPi * i / n)) / 2.0; };
    const auto phase = [period](int i) { return i * kTwoPi / period; };
    round_all_as(scratch.sin.data(), n, sine,
                 [&](int i) { return 32767.0 * exact_window(i) * std::sin(phase(i)); });
    round_all_as(scratch.cos.data(), n, cosine,
                 [&](int i) { return 32767.0 * exact_window(i) * std::cos(phase(i)); });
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
                scratch.sin[n] *= 32767.0;
            round_all_as(scratch.sin.data(), length, block_samples.narrow.data(),
                         [omega](int n) { return 32767.0 * std::sin(n * omega); });
        }
        response_curve[h + 114] = band_magnitude(key, 1);
    }
}

bool fills_key(std::size_t size, int key) {
    return key >= 0 && static_cast<std::size_t>(key) < size;
}

// estimate_fine_pitch over the block samples already loaded.
double fine_pitch_offset(int key, double magnitude) {
    double b = 0.0;
    double c = 0.0;
    side_magnitudes(key, b, c);
    const double x = magnitude;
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
    // A pitched note lasts at least this many blocks before it sounds.
    constexpr int shortest_hold = 6;
    // A single instrument's live note lasts, as in a file conversion, as many
    // blocks as its window takes to fill (at the live block rate) plus one,
    // and at least the shortest hold, so that an attack's first blocks, which
    // only the longer windows of the keys below reach, cannot sound as a note
    // of their own, nor can the peaks a note's end leaves for a block or two
    // on the keys of its harmonics.  Keys below the bank are found from the
    // harmonics that the lowest window measures.
    const bool live_hold = cfg.live_mode && !cfg.rhythm_mode && cfg.PitchMode != 0 && cfg.Filter == -1;
    for (int key = std::max(cfg.low_key, 0); key <= std::min(cfg.note_top, kKeySlots - 1); ++key) {
        if (live_hold) {
            const int bank_key = std::max(key, cfg.window_key - 1);
            const int blocks = band_records[bank_key].window_length[1] / kLiveBlockFrames + 1;
            band_records[key].hold_frames = std::max({blocks, shortest_hold, cfg.min_frames});
        } else if (fixed_hold) {
            band_records[key].hold_frames = cfg.min_frames;
        } else {
            const double blocks = band_records[key].window_length[1] / cfg.hop_samples + 1.0;
            // Kept where twice the hold (the end-of-pass flush) still counts in int.
            const int hold = blocks < 65536.0 ? static_cast<int>(blocks) : 65536;
            band_records[key].hold_frames = std::max(hold, shortest_hold);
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
    if (!current_held) load_block_samples(longest_table_block);

    const bool first_reading = difference_reading == 0;
    const bool measured = current_measured && first_reading;
    const bool pair = next_held && first_reading && !measured && pairs(block_samples) && pairs(next_samples);
    current_held = false;
    current_measured = false;
    for (int key = low; key <= high; ++key) {
        if (first_reading) {
            fine_pitch_array[key] = 0.0f;
            if (measured) {
                magnitude_array[key] = next_magnitudes[key];
            } else if (pair) {
                magnitudes_of_pair(key, 1, magnitude_array[key], next_magnitudes[key]);
            } else {
                magnitude_array[key] = band_magnitude(key, 1);
            }
        } else {
            magnitude_array[key] -= band_magnitude(key, 1);
        }
    }
    next_measured = pair;

    ++analysis_number;
    analysing_pair = pair;
    analysing_measured = measured;
    pick_spectrum_peaks();
    analysing_pair = false;
    analysing_measured = false;
}

void hold_block_samples() {
    load_block_samples(longest_table_block);
    current_held = true;
    current_measured = false;
    next_held = false;
    next_measured = false;
}

void hold_next_block_samples() {
    load_samples(next_samples, longest_table_block);
    next_held = true;
    next_measured = false;
}

void use_next_block() {
    if (!next_held) return;
    std::swap(block_samples, next_samples);
    current_held = true;
    current_measured = next_measured;
    next_held = false;
    next_measured = false;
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
    if (f) {
        dot = f;
        dot_pair = pair_function(kernel);
    }
    return f != nullptr;
}

void use_exact_table_sines(bool exact) {
    exact_table_sines = exact;
}

std::vector<std::int16_t> filter_sine_table() {
    return {sine_table.begin(), sine_table.end()};
}
std::vector<std::int16_t> filter_cosine_table() {
    return {cosine_table.begin(), cosine_table.end()};
}

void release_filter_bank() {
    FilterTable().swap(sine_table);
    FilterTable().swap(cosine_table);
    block_samples = BlockSamples{};
    next_samples = BlockSamples{};
    current_held = current_measured = next_held = next_measured = false;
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
