#include "sim/replay/group_filter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

// The splitting loops are worth the wider vector units where the processor has them. Not
// under ThreadSanitizer: its runtime is not ready when the clones' resolver runs at load.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__ELF__) && \
    !defined(__SANITIZE_THREAD__)
#define VQ_FIR_CLONES __attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))
#else
#define VQ_FIR_CLONES
#endif
// The multiply-adds: chosen once at start-up from what the processor has.
#if defined(__GNUC__) && defined(__x86_64__)
#define VQ_FIR_X86 1
#include <immintrin.h>
#else
#define VQ_FIR_X86 0
#endif

namespace vq::sim::replay {

namespace {

constexpr double kKaiserBeta = 5.65;  // about 60 dB stop band

// One filter at 30 kS/s (other periods than the groups'): cut-off 0.4 of the group's rate,
// nine taps per tick of the period on either side.
constexpr double kCutoff = 0.4;
constexpr std::uint32_t kTapsPerPeriod = 9;

// The stages of the groups' filters. Half-band: flat where the group's band lies (at most 0.01
// of its input rate), 60 dB down where what it lets alias would land in that band.
constexpr double kHalfBand = 0.25;
constexpr std::uint32_t kHalfBandHalf = 5;
// Divide by three ahead of the last stage: the same, its stop band from 0.3 of its input rate.
constexpr double kThirdCutoff = 0.16;
constexpr std::uint32_t kThirdHalf = 7;
// The last stage, at five times the group's rate: cut-off 0.4 of the group's rate.
constexpr double kLastCutoff = kCutoff / 5;
constexpr std::uint32_t kLastHalf = 48;

double BesselI0(double x) {
    double sum = 1.0;
    double term = 1.0;
    for (int k = 1; k < 40; ++k) {
        term *= (x / (2 * k)) * (x / (2 * k));
        sum += term;
    }
    return sum;
}

// Outputs a block at a time, side by side. The input is split into its phases (every
// factor-th sample), and each phase into overlapping pairs of neighbours (p[j], p[j + 1]); two
// taps of a phase are then one 16-bit multiply-add of pairs for all of a block's outputs, read
// from consecutive pairs. Integer sums: every variant gives the same outputs.
constexpr std::size_t kBlock = 16;
constexpr std::int32_t kRound = 1 << (CFirStage::kShift - 1);

std::int16_t Narrow(std::int32_t acc) {
    return static_cast<std::int16_t>(std::clamp(acc >> CFirStage::kShift, -32768, 32767));
}

std::int32_t PairTaps(std::int16_t first, std::int16_t second) {
    return static_cast<std::int32_t>(
        static_cast<std::uint16_t>(first) |
        (static_cast<std::uint32_t>(static_cast<std::uint16_t>(second)) << 16));
}

void DecimatePlain(const CFirStage::Pair* pairs, std::size_t pairCount, const std::int32_t* q,
                   std::size_t count, std::int16_t* out) {
    for (std::size_t m = 0; m < count; ++m) {
        std::int32_t acc = kRound;
        for (std::size_t k = 0; k < pairCount; ++k) {
            const CFirStage::Pair& p = pairs[k];
            const std::int32_t word = q[p.at + m];
            // Wrapping products cannot occur: |tap x sample| < 2^30, and the |taps| sum to
            // under 2 * 2^14, so no sum leaves 32 bits.
            acc += static_cast<std::int16_t>(word & 0xFFFF) *
                       static_cast<std::int16_t>(p.taps & 0xFFFF) +
                   static_cast<std::int16_t>(static_cast<std::uint32_t>(word) >> 16) *
                       static_cast<std::int16_t>(static_cast<std::uint32_t>(p.taps) >> 16);
        }
        out[m] = Narrow(acc);
    }
}

#if VQ_FIR_X86
__attribute__((target("avx2"))) void DecimateAvx2(const CFirStage::Pair* pairs,
                                                  std::size_t pairCount, const std::int32_t* q,
                                                  std::size_t count, std::int16_t* out) {
    std::array<std::int16_t, 8> tail{};
    for (std::size_t m0 = 0; m0 < count; m0 += 8) {
        __m256i acc = _mm256_set1_epi32(kRound);
        for (std::size_t k = 0; k < pairCount; ++k) {
            const __m256i x =
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + pairs[k].at + m0));
            acc = _mm256_add_epi32(acc, _mm256_madd_epi16(x, _mm256_set1_epi32(pairs[k].taps)));
        }
        acc = _mm256_srai_epi32(acc, CFirStage::kShift);
        const __m128i narrow =
            _mm_packs_epi32(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
        if (m0 + 8 <= count) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + m0), narrow);
        } else {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(tail.data()), narrow);
            std::copy_n(tail.begin(), count - m0, out + m0);
        }
    }
}

// Outputs m0 .. m0 + 15 (those below count) from their sums.
__attribute__((target("avx512f,avx512bw"))) void Store16(__m512i acc, std::size_t m0,
                                                         std::size_t count, std::int16_t* out) {
    acc = _mm512_maskz_srai_epi32(static_cast<__mmask16>(0xFFFF), acc, CFirStage::kShift);
    const std::size_t done = std::min<std::size_t>(16, count - m0);
    // Saturating narrowing: the clamp to 16 bits.
    _mm512_mask_cvtsepi32_storeu_epi16(out + m0, static_cast<__mmask16>((1u << done) - 1), acc);
}

// Two blocks of 16 outputs at a time, so that the taps' loads are shared and the two sums
// do not wait on each other.
__attribute__((target("avx512f,avx512bw"))) void DecimateAvx512(const CFirStage::Pair* pairs,
                                                                std::size_t pairCount,
                                                                const std::int32_t* q,
                                                                std::size_t count,
                                                                std::int16_t* out) {
    std::size_t m0 = 0;
    for (; m0 + 16 < count; m0 += 32) {
        __m512i acc0 = _mm512_set1_epi32(kRound);
        __m512i acc1 = _mm512_set1_epi32(kRound);
        for (std::size_t k = 0; k < pairCount; ++k) {
            const std::int32_t* x = q + pairs[k].at + m0;
            const __m512i taps = _mm512_set1_epi32(pairs[k].taps);
            acc0 = _mm512_add_epi32(acc0, _mm512_madd_epi16(_mm512_loadu_si512(x), taps));
            acc1 = _mm512_add_epi32(acc1, _mm512_madd_epi16(_mm512_loadu_si512(x + 16), taps));
        }
        Store16(acc0, m0, count, out);
        Store16(acc1, m0 + 16, count, out);
    }
    if (m0 < count) {
        __m512i acc0 = _mm512_set1_epi32(kRound);
        __m512i acc1 = _mm512_setzero_si512();
        std::size_t k = 0;
        for (; k + 1 < pairCount; k += 2) {
            acc0 =
                _mm512_add_epi32(acc0, _mm512_madd_epi16(_mm512_loadu_si512(q + pairs[k].at + m0),
                                                         _mm512_set1_epi32(pairs[k].taps)));
            acc1 = _mm512_add_epi32(acc1,
                                    _mm512_madd_epi16(_mm512_loadu_si512(q + pairs[k + 1].at + m0),
                                                      _mm512_set1_epi32(pairs[k + 1].taps)));
        }
        if (k < pairCount) {
            acc0 =
                _mm512_add_epi32(acc0, _mm512_madd_epi16(_mm512_loadu_si512(q + pairs[k].at + m0),
                                                         _mm512_set1_epi32(pairs[k].taps)));
        }
        Store16(_mm512_add_epi32(acc0, acc1), m0, count, out);
    }
}
#endif

using Kernel = void (*)(const CFirStage::Pair*, std::size_t, const std::int32_t*, std::size_t,
                        std::int16_t*);

Kernel ChooseKernel() {
#if VQ_FIR_X86
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512bw")) {
        return DecimateAvx512;
    }
    if (__builtin_cpu_supports("avx2")) {
        return DecimateAvx2;
    }
#endif
    return DecimatePlain;
}

const Kernel kDecimate = ChooseKernel();

// The input's phases side by side: ph[r * length + j] = in[j * D + r] for j < n.
template <std::size_t D>
VQ_FIR_CLONES void Split(const std::int16_t* __restrict in, std::size_t n, std::size_t length,
                         std::int16_t* __restrict ph) {
    for (std::size_t j = 0; j < n; ++j) {
        for (std::size_t r = 0; r < D; ++r) {
            ph[r * length + j] = in[j * D + r];
        }
    }
}

// Overlapping pairs of neighbours as words: q[j] = (p[j], p[j + 1]) for j < n.
VQ_FIR_CLONES void MakePairWords(const std::int16_t* __restrict p, std::size_t n,
                                 std::int32_t* __restrict q) {
    for (std::size_t j = 0; j < n; ++j) {
        q[j] = PairTaps(p[j], p[j + 1]);
    }
}

}  // namespace

CFirStage::CFirStage(double cutoff, std::uint32_t half, std::uint32_t factor)
    : m_half(half), m_factor(std::max<std::uint32_t>(factor, 1)) {
    if (half == 0) {
        m_taps = {static_cast<std::int16_t>(1 << kShift)};
        MakePairs();
        return;
    }
    std::vector<double> h(2 * m_half + 1);
    double sum = 0.0;
    for (std::size_t i = 0; i < h.size(); ++i) {
        const double n = static_cast<double>(i) - m_half;
        const double sinc =
            n == 0 ? 2 * cutoff
                   : std::sin(2 * std::numbers::pi * cutoff * n) / (std::numbers::pi * n);
        const double r = n / m_half;
        h[i] = sinc * BesselI0(kKaiserBeta * std::sqrt(std::max(0.0, 1 - r * r))) /
               BesselI0(kKaiserBeta);
        sum += h[i];
    }
    m_taps.resize(h.size());
    std::int32_t total = 0;
    for (std::size_t i = 0; i < h.size(); ++i) {
        m_taps[i] = static_cast<std::int16_t>(std::lround(h[i] / sum * (1 << kShift)));
        total += m_taps[i];
    }
    // Unity gain at DC exactly: a constant recording plays as that constant in every group.
    m_taps[m_half] = static_cast<std::int16_t>(m_taps[m_half] + ((1 << kShift) - total));
    MakePairs();
}

void CFirStage::MakePairs() {
    // Phase r holds taps r, r + factor, ...; taps i and i + 1 of a phase act on its samples
    // j + i and j + i + 1 for output j. Pairs of zero taps (half-band stages) are left out.
    const std::size_t d = m_factor;
    m_phaseTaps = (m_taps.size() + d - 1) / d;
    m_pairs.clear();
    for (std::size_t r = 0; r < d; ++r) {
        for (std::size_t i = 0; i < m_phaseTaps; i += 2) {
            auto tap = [&](std::size_t k) {
                const std::size_t at = k * d + r;
                return at < m_taps.size() ? m_taps[at] : std::int16_t{0};
            };
            const std::int16_t first = tap(i);
            const std::int16_t second = i + 1 < m_phaseTaps ? tap(i + 1) : std::int16_t{0};
            if (first != 0 || second != 0) {
                m_pairs.push_back({PairTaps(first, second), 0, r, i});
            }
        }
    }
}

void CFirStage::Run(const std::int16_t* in, std::size_t count, std::int16_t* out,
                    Scratch* scratch) const {
    const std::size_t d = m_factor;
    const std::size_t blocks = (count + kBlock - 1) / kBlock;
    // Each phase long enough for whole blocks and one sample more (the last pair's second).
    const std::size_t length = blocks * kBlock + m_phaseTaps + 1;
    const std::size_t used = (count - 1) * d + m_taps.size();  // input samples read
    scratch->phases.resize(d * length);
    std::int16_t* ph = scratch->phases.data();
    const std::size_t whole = used / d;  // frames of d samples
    switch (d) {
        case 2:
            Split<2>(in, whole, length, ph);
            break;
        case 3:
            Split<3>(in, whole, length, ph);
            break;
        case 5:
            Split<5>(in, whole, length, ph);
            break;
        default:
            for (std::size_t j = 0; j < whole; ++j) {
                for (std::size_t r = 0; r < d; ++r) {
                    ph[r * length + j] = in[j * d + r];
                }
            }
            break;
    }
    for (std::size_t r = 0; r < d; ++r) {
        std::size_t j = whole;
        if (whole * d + r < used) {
            ph[r * length + j++] = in[whole * d + r];
        }
        std::fill(ph + r * length + j, ph + (r + 1) * length, std::int16_t{0});  // past the input
    }
    scratch->pairs.resize(d * length);
    std::int32_t* q = scratch->pairs.data();
    for (std::size_t r = 0; r < d; ++r) {
        MakePairWords(ph + r * length, length - 1, q + r * length);
        q[r * length + length - 1] = 0;
    }
    scratch->at.resize(m_pairs.size());
    for (std::size_t k = 0; k < m_pairs.size(); ++k) {
        scratch->at[k] = m_pairs[k];
        scratch->at[k].at =
            static_cast<std::uint32_t>(m_pairs[k].phase * length + m_pairs[k].offset);
    }
    kDecimate(scratch->at.data(), scratch->at.size(), q, count, out);
}

CGroupFilter::CGroupFilter(std::uint32_t period) : m_period(std::max<std::uint32_t>(period, 1)) {
    const CFirStage halfBand(kHalfBand, kHalfBandHalf, 2);
    const CFirStage third(kThirdCutoff, kThirdHalf, 3);
    const CFirStage last(kLastCutoff, kLastHalf, 5);
    switch (m_period) {
        case 1:
            break;
        case 60:
            m_stages = {halfBand, halfBand, third, last};
            break;
        case 30:
            m_stages = {halfBand, third, last};
            break;
        case 15:
            m_stages = {third, last};
            break;
        default:
            // 10 kS/s (and any other period): one stage at 30 kS/s.
            m_stages = {CFirStage(kCutoff / m_period, kTapsPerPeriod * m_period, m_period)};
            break;
    }
    m_grid[0] = 1;
    for (std::size_t i = 0; i < m_stages.size(); ++i) {
        m_grid[i + 1] = m_grid[i] * m_stages[i].Factor();
    }
    for (std::size_t i = m_stages.size(); i-- > 0;) {
        m_above[i] = m_above[i + 1] + static_cast<std::int64_t>(m_stages[i].Half()) * m_grid[i];
    }
    m_reach = static_cast<std::uint32_t>(m_above[0]);
}

}  // namespace vq::sim::replay
