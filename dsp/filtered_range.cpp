#include "dsp/filtered_range.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace vq::dsp {

std::size_t WarmUpSamples(const FilterSettings& settings, double sampleRateHz) {
    const CSectionCascade cascade = DesignFilter(settings, sampleRateHz);
    // The largest pole radius r decays as r^n; ten time constants leave e^-10 of a transient.
    double slowest = 0.0;
    for (std::size_t i = 0; i < cascade.Size(); ++i) {
        const BiquadCoefficients& c = cascade[i];
        // Roots of z^2 + a1 z + a2: |z|^2 = a2 for a complex pair, else the larger real root.
        const std::complex<double> d = std::sqrt(std::complex<double>(c.a1 * c.a1 - 4.0 * c.a2));
        const double r = std::max(std::abs((-c.a1 + d) / 2.0), std::abs((-c.a1 - d) / 2.0));
        slowest = std::max(slowest, r);
    }
    if (slowest <= 0.0) {
        return 0;
    }
    if (slowest >= 1.0) {
        return kMaxWarmUp;
    }
    const double n = 10.0 / -std::log(slowest);
    return static_cast<std::size_t>(std::min(n, static_cast<double>(kMaxWarmUp)));
}

void FilterStretch(const FilterSettings& settings, std::span<const std::int32_t> raw,
                   std::size_t skip, std::vector<std::int32_t>& out) {
    out.clear();
    if (skip >= raw.size()) {
        return;
    }
    out.reserve(raw.size() - skip);
    CTraceFilter filter(settings);
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const std::int32_t y = filter.ProcessSample(raw[i]);
        if (i >= skip) {
            out.push_back(y);
        }
    }
}

}  // namespace vq::dsp
