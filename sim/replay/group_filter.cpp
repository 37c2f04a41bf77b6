#include "sim/replay/group_filter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vq::sim::replay {

namespace {

constexpr double kCutoff = 0.4;       // of the group's rate
constexpr double kTapsPerPeriod = 9;  // half length per tick of the period
constexpr double kKaiserBeta = 5.65;  // about 60 dB stop band

double BesselI0(double x) {
    double sum = 1.0;
    double term = 1.0;
    for (int k = 1; k < 40; ++k) {
        term *= (x / (2 * k)) * (x / (2 * k));
        sum += term;
    }
    return sum;
}

}  // namespace

CGroupFilter::CGroupFilter(std::uint32_t period) {
    if (period <= 1) {
        m_taps = {static_cast<std::int16_t>(1 << kShift)};
        return;
    }
    m_half = static_cast<std::uint32_t>(kTapsPerPeriod * period);
    const double fc = kCutoff / period;  // cycles per tick
    std::vector<double> h(2 * m_half + 1);
    double sum = 0.0;
    for (std::size_t i = 0; i < h.size(); ++i) {
        const double n = static_cast<double>(i) - m_half;
        const double sinc =
            n == 0 ? 2 * fc : std::sin(2 * std::numbers::pi * fc * n) / (std::numbers::pi * n);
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

std::int16_t CGroupFilter::Apply(const std::int16_t* x) const {
    // The |taps| sum to about 1.3 * 2^14, below 2^16, so the 32-bit sum of products of 16-bit
    // samples cannot overflow.
    std::int32_t acc = 0;
    const std::size_t n = m_taps.size();
    const std::int16_t* t = m_taps.data();
    for (std::size_t i = 0; i < n; ++i) {
        acc += static_cast<std::int32_t>(t[i]) * x[i];
    }
    const std::int32_t v = (acc + (1 << (kShift - 1))) >> kShift;
    return static_cast<std::int16_t>(std::clamp(v, -32768, 32767));
}

}  // namespace vq::sim::replay
