#pragma once
// Threshold crossings of a filtered trace at k x sigma, sigma its running noise estimate, with a
// dead time after each crossing so that one spike fires once.
#include <algorithm>
#include <cstdint>

#include "dsp/noise_estimator.h"

namespace vq::dsp {

class CSpikeDetector {
  public:
    static constexpr double kMinFactor = -8.0;
    static constexpr double kMaxFactor = -3.0;
    static constexpr double kDefaultFactor = -4.5;
    static constexpr std::uint32_t kDefaultDeadTime = 30;  // 1 ms at 30 kS/s

    CSpikeDetector() = default;

    // k is clamped to kMinFactor..kMaxFactor: spikes of extracellular units are negative.
    void SetFactor(double k);
    double Factor() const { return m_factor; }
    void SetDeadTime(std::uint32_t samples) { m_deadTime = samples; }

    // Feeds one filtered sample; true when it crosses the threshold downwards (the previous
    // sample above it, this one at or below it), the estimate is valid and the dead time of the
    // last crossing is over. The sample is tested against the threshold of the samples before
    // it, then joins the noise estimate.
    bool Process(double x) {
        bool fired = false;
        if (m_noise.IsValid()) {
            const double threshold = Threshold();
            fired = m_sinceFire >= m_deadTime && m_previous > threshold && x <= threshold;
            m_quietBefore = m_above;
            m_above = x > threshold ? std::min(m_above + 1, kMaxQuiet) : 0;
        } else {
            m_quietBefore = m_above = 0;  // nothing is known to have been quiet
        }
        if (fired) {
            m_sinceFire = 0;
        } else if (m_sinceFire < m_deadTime) {
            ++m_sinceFire;
        }
        m_previous = x;
        m_noise.Add(x);
        return fired;
    }

    void Reset();

    // How many samples before the last one stayed above the threshold, counted while the
    // estimate was valid (up to kMaxQuiet). A crossing after a long quiet stretch is a spike's
    // onset; one soon after the trace was below the threshold may be a spike's tail, its
    // filtered after-swing coming down again (the trough before it perhaps still unmeasured).
    std::uint32_t QuietBefore() const { return m_quietBefore; }
    static constexpr std::uint32_t kMaxQuiet = 1u << 20;

    // The threshold in the signal's units (0 while the estimate is not valid yet).
    double Threshold() const {
        return m_noise.IsValid() ? m_noise.Median() + m_factor * Sigma() : 0.0;
    }
    double Sigma() const { return m_noise.Sigma(); }
    bool IsValid() const { return m_noise.IsValid(); }
    const CNoiseEstimator& Noise() const { return m_noise; }

  private:
    CNoiseEstimator m_noise;
    double m_factor = kDefaultFactor;
    double m_previous = 0.0;
    std::uint32_t m_deadTime = kDefaultDeadTime;
    std::uint32_t m_sinceFire = kDefaultDeadTime;
    std::uint32_t m_above = 0;
    std::uint32_t m_quietBefore = 0;
};

}  // namespace vq::dsp
