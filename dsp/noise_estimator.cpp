#include "dsp/noise_estimator.h"

#include <algorithm>
#include <cmath>

namespace vq::dsp {

CNoiseEstimator::CNoiseEstimator(std::size_t window)
    : m_ring(std::clamp<std::size_t>(window, 1, 65535)), m_fine(kBins, 0) {}

std::int32_t CNoiseEstimator::BinOf(double v) {
    if (!(v > -32768.5)) {  // also NaN
        return 0;
    }
    if (v >= 32767.5) {
        return static_cast<std::int32_t>(kBins - 1);
    }
    // Round half up; the range checks above keep the conversion defined.
    return static_cast<std::int32_t>(std::floor(v + 0.5)) + kOffset;
}

void CNoiseEstimator::Reset() {
    std::fill(m_fine.begin(), m_fine.end(), std::uint16_t{0});
    m_coarse.fill(0);
    m_head = 0;
    m_count = 0;
    m_sinceUpdate = 0;
    m_median = 0.0;
    m_sigma = 0.0;
    m_validSigma = false;
}

std::uint32_t CNoiseEstimator::CountRange(std::int32_t lo, std::int32_t hi) const {
    lo = std::max(lo, 0);
    hi = std::min(hi, static_cast<std::int32_t>(kBins - 1));
    std::uint32_t n = 0;
    auto b = static_cast<std::size_t>(lo);
    const auto end = static_cast<std::size_t>(hi) + 1;
    constexpr std::size_t kBlock = std::size_t{1} << kCoarseShift;
    while (b < end && (b % kBlock) != 0) {
        n += m_fine[b++];
    }
    while (b + kBlock <= end) {
        n += m_coarse[b >> kCoarseShift];
        b += kBlock;
    }
    while (b < end) {
        n += m_fine[b++];
    }
    return n;
}

void CNoiseEstimator::Update() {
    m_sinceUpdate = 0;
    m_validSigma = false;
    if (m_count == 0 || m_count * 10 < m_ring.size()) {
        return;
    }
    const double half = static_cast<double>(m_count) / 2.0;

    // Median: the bin where the running count passes half, interpolated inside it.
    std::size_t c = 0;
    double below = 0.0;
    while (c + 1 < kCoarseBins && below + m_coarse[c] < half) {
        below += m_coarse[c++];
    }
    std::size_t b = c << kCoarseShift;
    const std::size_t blockEnd = b + (std::size_t{1} << kCoarseShift);
    while (b + 1 < blockEnd && below + m_fine[b] < half) {
        below += m_fine[b++];
    }
    const double inBin = std::max<double>(m_fine[b], 1.0);
    m_median = static_cast<double>(b) - kOffset - 0.5 + (half - below) / inBin;

    // MAD: the smallest radius R (in bins around the median's bin) holding half the samples;
    // R + 0.5 units of distance, interpolated over the two bins that the last step added.
    const auto mb = static_cast<std::int32_t>(b);
    std::int32_t lo = 0;
    std::int32_t hi = static_cast<std::int32_t>(kBins);
    while (lo < hi) {
        const std::int32_t mid = lo + (hi - lo) / 2;
        if (CountRange(mb - mid, mb + mid) >= half) {
            hi = mid;
        } else {
            lo = mid + 1;
        }
    }
    const std::int32_t r = lo;
    const double inR = CountRange(mb - r, mb + r);
    double mad = 0.0;
    if (r == 0) {
        mad = 0.5 * half / std::max(inR, 1.0);
    } else {
        const double inside = CountRange(mb - r + 1, mb + r - 1);
        mad = r - 0.5 + (half - inside) / std::max(inR - inside, 1.0);
    }
    m_sigma = mad * kMadToSigma;
    m_validSigma = true;
}

}  // namespace vq::dsp
