#include "sim/replay/group_filter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

// The dot products are worth the wider vector units where the processor has them; integer
// sums, so every variant gives the same outputs. Not under ThreadSanitizer: its runtime is
// not ready when the clones' resolver runs at load.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__ELF__) && \
    !defined(__SANITIZE_THREAD__)
#define VQ_FIR_CLONES __attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))
#else
#define VQ_FIR_CLONES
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

// Outputs a block at a time, side by side: each tap is one multiply-add over the block's
// outputs, which read it from consecutive samples of one phase of the input.
constexpr std::size_t kBlock = 32;

VQ_FIR_CLONES
void Decimate(const std::int16_t* taps, std::size_t n, std::size_t factor,
              const std::int16_t* phases, std::size_t phaseLength, std::size_t count,
              std::int16_t* out) {
    // The |taps| sum to under 2 * 2^14, so the 32-bit sum of products of 16-bit samples
    // cannot overflow.
    for (std::size_t m0 = 0; m0 < count; m0 += kBlock) {
        std::array<std::int32_t, kBlock> acc;
        acc.fill(1 << (CFirStage::kShift - 1));
        for (std::size_t k = 0; k < n; ++k) {
            const std::int32_t t = taps[k];
            if (t == 0) {
                continue;  // half-band stages: every other tap
            }
            const std::int16_t* x = phases + (k % factor) * phaseLength + m0 + k / factor;
            for (std::size_t j = 0; j < kBlock; ++j) {
                acc[j] += t * x[j];
            }
        }
        const std::size_t done = std::min(kBlock, count - m0);
        for (std::size_t j = 0; j < done; ++j) {
            const std::int32_t v = acc[j] >> CFirStage::kShift;
            out[m0 + j] = static_cast<std::int16_t>(std::clamp(v, -32768, 32767));
        }
    }
}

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

}  // namespace

CFirStage::CFirStage(double cutoff, std::uint32_t half, std::uint32_t factor)
    : m_half(half), m_factor(std::max<std::uint32_t>(factor, 1)) {
    if (half == 0) {
        m_taps = {static_cast<std::int16_t>(1 << kShift)};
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
}

void CFirStage::Run(const std::int16_t* in, std::size_t count, std::int16_t* out,
                    std::vector<std::int16_t>* scratch) const {
    // The input split into its `factor` phases, each long enough for whole blocks.
    const std::size_t d = m_factor;
    const std::size_t blocks = (count + kBlock - 1) / kBlock;
    const std::size_t length = blocks * kBlock + (m_taps.size() - 1) / d + 1;
    const std::size_t used = (count - 1) * d + m_taps.size();  // input samples read
    scratch->assign(d * length, 0);
    std::int16_t* ph = scratch->data();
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
    for (std::size_t r = 0; whole * d + r < used; ++r) {
        ph[r * length + whole] = in[whole * d + r];
    }
    Decimate(m_taps.data(), m_taps.size(), d, ph, length, count, out);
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
