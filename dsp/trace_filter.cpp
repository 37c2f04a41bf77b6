/*
 * Turns filter settings into a running cascade and prepares its state. Settings are brought into
 * range first, then designed into second-order sections, whose coefficients are rewritten for the
 * per-sample loop in the header. That loop calls Prime on the first sample after a Configure or
 * Reset, and the rounding turns its output back into whole samples.
 */
#include "dsp/trace_filter.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace vq::dsp {

FilterSettings ClampedSettings(const FilterSettings& settings) {
    FilterSettings s = settings;
    s.order = std::clamp(s.order, kMinOrder, kMaxOrder);
    // There are only two outcomes, split at 55: 54 gives 50, 55 gives 60.
    s.mainsHz = s.mainsHz >= 55 ? 60 : 50;
    s.harmonics = std::clamp(s.harmonics, 1, kMaxHarmonics);
    return s;
}

std::string FilterDescription(const FilterSettings& settings) {
    const FilterSettings s = ClampedSettings(settings);
    const std::string order = ", order " + std::to_string(s.order);
    switch (s.kind) {
        case FilterKind::None:
            return {};
        case FilterKind::SpikeBand:
            return "spike band " + std::to_string(static_cast<int>(kSpikeBandLowHz)) + "-" +
                   std::to_string(static_cast<int>(kSpikeBandHighHz)) + " Hz" + order;
        case FilterKind::FieldPotential:
            return "field potential below " +
                   std::to_string(static_cast<int>(kFieldPotentialHighHz)) + " Hz" + order;
        case FilterKind::MainsNotch: {
            std::string at;
            for (int h = 1; h <= s.harmonics; ++h) {
                // The test for the first entry comes before the one for the last, so a single
                // notch gets no " and ". Three on 50 Hz read "50, 100 and 150".
                at += (h == 1             ? ""
                       : h == s.harmonics ? " and "
                                          : ", ") +
                      std::to_string(h * s.mainsHz);
            }
            return "mains notch at " + at + " Hz (" +
                   std::to_string(static_cast<int>(kNotchWidthHz)) + " Hz wide)" + order;
        }
    }
    // Reached only when kind holds a value outside the enum.
    return {};
}

CSectionCascade DesignFilter(const FilterSettings& settings, double sampleRateHz) {
    const FilterSettings s = ClampedSettings(settings);
    CSectionCascade out;
    switch (s.kind) {
        case FilterKind::None:
            break;
        case FilterKind::SpikeBand:
            out = ButterworthHighPass(s.order, kSpikeBandLowHz, sampleRateHz);
            // The low-pass sections run after the high-pass ones, so the order applies to each
            // edge separately.
            out.AppendAll(ButterworthLowPass(s.order, kSpikeBandHighHz, sampleRateHz));
            break;
        case FilterKind::FieldPotential:
            out = ButterworthLowPass(s.order, kFieldPotentialHighHz, sampleRateHz);
            break;
        case FilterKind::MainsNotch:
            for (int h = 1; h <= s.harmonics; ++h) {
                out.AppendAll(ButterworthBandStop(s.order, static_cast<double>(s.mainsHz * h),
                                                  kNotchWidthHz, sampleRateHz));
            }
            break;
    }
    return out;
}

void CTraceFilter::Configure(const FilterSettings& settings, double sampleRateHz) {
    m_settings = ClampedSettings(settings);
    const CSectionCascade cascade = DesignFilter(m_settings, sampleRateHz);
    m_count = cascade.Size();
    m_gain = 1.0;
    for (std::size_t i = 0; i < m_count; ++i) {
        const BiquadCoefficients& c = cascade[i];
        m_gain *= c.b0;
        // Dividing by b0 makes each section's leading coefficient 1, its factor having gone into
        // m_gain; b0 must therefore not be 0. The states start at 0 and are set by Prime.
        m_sections[i] = Section{c.b1 / c.b0 - c.a1, c.b2 / c.b0 - c.a2, c.a1, c.a2, 0.0, 0.0};
    }
    m_primed = false;
}

void CTraceFilter::Prime(double x) {
    // Steady state of each section for a constant input: y = g x with g its DC gain, and the
    // two state words that make the next output g x again.
    double in = (x + kAntiSubnormal) * m_gain;
    for (std::size_t i = 0; i < m_count; ++i) {
        Section& s = m_sections[i];
        // b1 = c1 + a1 and b2 = c2 + a2 in the original form.
        const double b1 = s.c1 + s.a1;
        const double b2 = s.c2 + s.a2;
        // With b = 1, -2, 1 the gain is 0: y is 0, s2 becomes in and s1 becomes -in, so the first
        // output, in + s1, is 0 and an offset causes no jump.
        const double g = (1.0 + b1 + b2) / (1.0 + s.a1 + s.a2);
        const double y = g * in;
        s.s2 = b2 * in - s.a2 * y;
        s.s1 = b1 * in - s.a1 * y + s.s2;
        in = y;
    }
    m_primed = true;
}

std::int32_t CTraceFilter::RoundToSample(double y) {
    // Saturate first: converting a double outside the int32 range (or NaN) is undefined.
    if (std::isnan(y)) {
        return 0;
    }
    const double c = std::clamp(y, static_cast<double>(INT32_MIN), static_cast<double>(INT32_MAX));
    // The cast drops the fraction, so half a unit is added with the value's own sign: 2.5 gives 3,
    // -2.5 gives -3.
    const double r = c + std::copysign(0.5, c);
    return static_cast<std::int32_t>(
        std::clamp(r, static_cast<double>(INT32_MIN), static_cast<double>(INT32_MAX)));
}

}  // namespace vq::dsp
