/*
 * Scales a trigger level for its marker and shortens pre-trigger delays that would fill the whole
 * sweep.
 */
#include "capture/trigger.h"

#include "capture/time_base.h"
#include "capture/wrap_math.h"

#include <algorithm>
#include <climits>

namespace vq::capture {

using namespace math;

namespace {
constexpr std::int32_t kMarkerScale = 100;  // the marker's level is in hundredths of a division
}  // namespace

std::int32_t TriggerMarkerLevel(std::int32_t level, std::int32_t uVPerDiv) {
    // Multiplying first keeps the fraction: level 500 at 200 per division gives 250, not 200.
    return Div(Mul(level, kMarkerScale), uVPerDiv);
}

std::int32_t FitTriggerDelayToSamples(std::int32_t delayMs, std::uint32_t sweepSamples) {
    if (delayMs >= 0 || DelayMsToSamples(delayMs) < sweepSamples) {
        return delayMs;
    }
    const auto sweep = static_cast<std::int32_t>(std::min<std::uint32_t>(sweepSamples, INT32_MAX));
    // With 3000 samples, -100 ms becomes -99, leaving 30 samples after the trigger.
    return Sub(1, sweep / static_cast<std::int32_t>(kSamplesPerMs));
}

}  // namespace vq::capture
