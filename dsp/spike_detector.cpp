/*
 * Keeps the factor within its limits, NaN giving the default, and restarts detection with the dead
 * time already over.
 */
#include "dsp/spike_detector.h"

#include <algorithm>
#include <cmath>

namespace vq::dsp {

void CSpikeDetector::SetFactor(double k) {
    m_factor = std::isnan(k) ? kDefaultFactor : std::clamp(k, kMinFactor, kMaxFactor);
}

void CSpikeDetector::Reset() {
    m_noise.Reset();
    m_previous = 0.0;
    m_sinceFire = m_deadTime;
    m_above = 0;
    m_quietBefore = 0;
}

}  // namespace vq::dsp
