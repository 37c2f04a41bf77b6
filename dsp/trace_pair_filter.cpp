/*
 * Sets up and primes the two lanes that the header's Process runs together. Configure fills one
 * lane's coefficients and pads it with identity sections, then Recount sets how many sections both
 * lanes run. Changing or resetting a lane only marks it unprimed; the next Process call primes it
 * from its first sample.
 */
#include "dsp/trace_pair_filter.h"

#include <algorithm>

namespace vq::dsp {

CTracePairFilter::CTracePairFilter() = default;

void CTracePairFilter::Configure(std::size_t trace, const FilterSettings& settings,
                                 double sampleRateHz) {
    // The low bit alone picks the lane, so an index of 2 means trace 0 and no array is overrun.
    const std::size_t t = trace & 1;
    m_settings[t] = ClampedSettings(settings);
    const CSectionCascade cascade = DesignFilter(m_settings[t], sampleRateHz);
    m_lane[t] = cascade.Size();
    m_gain[t] = 1.0;
    for (std::size_t i = 0; i < m_sections.size(); ++i) {
        const BiquadCoefficients c = i < cascade.Size() ? cascade[i] : BiquadCoefficients{};
        Section& s = m_sections[i];
        m_gain[t] *= c.b0;
        s.c1[t] = c.b1 / c.b0 - c.a1;
        s.c2[t] = c.b2 / c.b0 - c.a2;
        s.a1[t] = c.a1;
        s.a2[t] = c.a2;
        s.s1[t] = 0.0;
        s.s2[t] = 0.0;
    }
    m_primed[t] = false;
    Recount();
}

void CTracePairFilter::Reset(std::size_t trace) {
    m_primed[trace & 1] = false;
}

void CTracePairFilter::Recount() {
    const std::size_t previous = m_count;
    m_count = std::max(m_lane[0], m_lane[1]);
    // Sections that start running now hold no state of the lane that already ran: identity
    // sections (b0 = 1, all else 0) have zero state, which is their steady state, so the other lane
    // goes on undisturbed.
    for (std::size_t i = previous; i < m_count; ++i) {
        // If lane 1 grows from 2 to 5 sections while lane 0 has 2, lane 0 gets zero state in
        // sections 2 to 4.
        for (std::size_t t = 0; t < 2; ++t) {
            if (i >= m_lane[t]) {
                m_sections[i].s1[t] = 0.0;
                m_sections[i].s2[t] = 0.0;
            }
        }
    }
}

void CTracePairFilter::Prime(std::int32_t trace0, std::int32_t trace1) {
    const std::array<std::int32_t, 2> x = {trace0, trace1};
    for (std::size_t t = 0; t < 2; ++t) {
        // A lane already running keeps its state, so priming one trace causes no jump in the
        // other.
        if (m_primed[t]) {
            continue;
        }
        double in = (static_cast<double>(x[t]) + kAntiSubnormal) * m_gain[t];
        for (std::size_t i = 0; i < m_count; ++i) {
            Section& s = m_sections[i];
            // An identity section gives g = 1 and zero state here, so padding needs no special
            // case.
            const double b1 = s.c1[t] + s.a1[t];
            const double b2 = s.c2[t] + s.a2[t];
            const double g = (1.0 + b1 + b2) / (1.0 + s.a1[t] + s.a2[t]);
            const double y = g * in;
            s.s2[t] = b2 * in - s.a2[t] * y;
            s.s1[t] = b1 * in - s.a1[t] * y + s.s2[t];
            in = y;
        }
        m_primed[t] = true;
    }
}

}  // namespace vq::dsp
