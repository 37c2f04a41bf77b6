#pragma once
// Threshold crossings of a filtered trace at k x sigma, sigma its running noise estimate, with a
// dead time after each crossing so that one spike fires once.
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
        if (m_noise.IsValid() && m_sinceFire >= m_deadTime) {
            const double threshold = Threshold();
            fired = m_previous > threshold && x <= threshold;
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
};

}  // namespace vq::dsp
