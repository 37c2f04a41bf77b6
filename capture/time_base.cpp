#include "capture/time_base.h"

#include <algorithm>
#include <climits>

namespace vq::capture {

TimeBaseDecimation DecimationForTimeBase(std::uint32_t msPerDiv, std::uint32_t hDivs,
                                         std::uint32_t width) {
    const std::uint32_t ms = std::clamp<std::uint32_t>(msPerDiv, 1, kMaxMsPerDiv);
    const std::uint32_t divs = std::max<std::uint32_t>(hDivs, 1);
    const std::uint32_t w = std::max<std::uint32_t>(width, 1);
    // In 64 bits so that a division count above 10 cannot wrap the product either.
    const std::uint64_t perSweep = std::uint64_t{ms} * kSamplesPerMs * divs;
    // A sweep (samples per point x width) stays within the signed 32 bits of the sweep formulas.
    const std::uint64_t most = std::max<std::uint64_t>(INT32_MAX / w, 1);
    TimeBaseDecimation d;
    d.samplesPerPoint =
        static_cast<std::uint32_t>(std::min(std::max<std::uint64_t>(perSweep / w, 1), most));
    d.step = static_cast<std::uint32_t>(std::max<std::uint64_t>(w / perSweep, 1));
    return d;
}

std::uint32_t SweepSamplesForTimeBase(std::uint32_t msPerDiv, std::uint32_t hDivs) {
    const std::uint64_t ms = std::clamp<std::uint32_t>(msPerDiv, 1, kMaxMsPerDiv);
    const std::uint64_t samples = ms * kSamplesPerMs * std::max<std::uint32_t>(hDivs, 1);
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(samples, INT32_MAX));
}

std::uint32_t DelayMsToSamples(std::int32_t ms) {
    const std::uint32_t product = static_cast<std::uint32_t>(ms) * kSamplesPerMs;
    return static_cast<std::int32_t>(product) < 0 ? 0u - product : product;
}

}  // namespace vq::capture
