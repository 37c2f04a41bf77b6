/*
 * Averages sweeps value by value in one of two ways. LastN keeps fixed-point sweeps in a ring with
 * their sums and derives the mean from the sums after each sweep; Exponential keeps only the mean
 * and moves it towards each new sweep. Configure comes first: until it sets a length, every sweep
 * is refused.
 */
#include "dsp/sweep_averager.h"

#include <algorithm>
#include <cmath>

namespace vq::dsp {

std::int32_t CSweepAverager::ToFixed(double v) {
    // +-2^23 A/D units is far beyond any filtered 16-bit sample; NaN counts as 0.
    constexpr double kLimit = 8388607.0;
    if (std::isnan(v)) {
        return 0;
    }
    // The limit times 256 is 2147483392, just inside int32, so the cast cannot overflow.
    const double c = std::clamp(v, -kLimit, kLimit) * kFixedScale;
    return static_cast<std::int32_t>(std::lround(c));
}

void CSweepAverager::Configure(std::size_t sweepLength, std::uint32_t sweeps, AverageMode mode) {
    m_length = sweepLength;
    m_mode = mode;
    m_requested = std::clamp(sweeps, kMinSweeps, kMaxSweeps);
    m_capacity = m_requested;
    if (mode == AverageMode::LastN && sweepLength != 0) {
        // At 30000 values per sweep 139 fit, so a request for 200 averages 139. The floor of 1
        // keeps a ring slot even for a sweep longer than the whole limit.
        const std::size_t fit = kMaxStoredValues / sweepLength;
        m_capacity = static_cast<std::uint32_t>(
            std::clamp<std::size_t>(fit, 1, static_cast<std::size_t>(m_requested)));
    }
    m_average.assign(m_length, 0.0);
    if (mode == AverageMode::LastN) {
        m_stored.assign(m_length * m_capacity, 0);
        m_sum.assign(m_length, 0);
    } else {
        m_stored.clear();
        m_stored.shrink_to_fit();
        m_sum.clear();
        m_sum.shrink_to_fit();
    }
    Reset();
}

void CSweepAverager::Reset() {
    std::fill(m_average.begin(), m_average.end(), 0.0);
    std::fill(m_sum.begin(), m_sum.end(), std::int64_t{0});
    m_count = 0;
    m_next = 0;
}

bool CSweepAverager::AddSweep(std::span<const double> sweep) {
    if (sweep.size() != m_length || m_length == 0) {
        return false;
    }
    if (m_mode == AverageMode::Exponential) {
        m_count = std::min(m_count + 1, m_capacity);
        // The weight runs 1, 1/2, 1/3 down to 1/N, so the first sweep replaces the zeros entirely.
        const double w = 1.0 / m_count;
        for (std::size_t i = 0; i < m_length; ++i) {
            const double v = std::isnan(sweep[i]) ? 0.0 : sweep[i];
            m_average[i] += (v - m_average[i]) * w;
        }
        return true;
    }
    std::int32_t* slot = m_stored.data() + std::size_t{m_next} * m_length;
    const bool replacing = m_count == m_capacity;
    for (std::size_t i = 0; i < m_length; ++i) {
        const std::int32_t v = ToFixed(sweep[i]);
        if (replacing) {
            // The old value must leave the sum before its slot is overwritten below.
            m_sum[i] -= slot[i];
        }
        slot[i] = v;
        m_sum[i] += v;
    }
    if (!replacing) {
        ++m_count;
    }
    m_next = (m_next + 1) % m_capacity;
    const double scale = 1.0 / (kFixedScale * m_count);
    for (std::size_t i = 0; i < m_length; ++i) {
        m_average[i] = static_cast<double>(m_sum[i]) * scale;
    }
    return true;
}

}  // namespace vq::dsp
