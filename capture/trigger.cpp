#include "capture/trigger.h"

#include "capture/time_base.h"
#include "capture/wrap_math.h"

namespace vq::capture {

using namespace math;

namespace {
constexpr std::int32_t kMarkerScale = 100;  // the marker's level is in hundredths of a division
}  // namespace

std::int32_t TriggerMarkerLevel(std::int32_t level, std::int32_t uVPerDiv) {
    return Div(Mul(level, kMarkerScale), uVPerDiv);
}

std::int32_t FitTriggerDelay(std::int32_t delayMs, std::uint32_t samplesPerPoint,
                             std::uint32_t width, std::uint32_t step) {
    // Hold-offs never change; a zero delay must not be "clamped" on a display without width.
    if (delayMs >= 0) {
        return delayMs;
    }
    const auto spp = static_cast<std::int32_t>(samplesPerPoint);
    const auto w = static_cast<std::int32_t>(width);
    const auto st = static_cast<std::int32_t>(step);
    const auto perMs = static_cast<std::int32_t>(kSamplesPerMs);
    const std::int32_t before = Mul(Mul(Sub(0, delayMs), perMs), st);
    const std::int32_t sweep = Mul(spp, w);
    if (before < sweep) {
        return delayMs;
    }
    return Sub(1, Div(sweep, Mul(st, perMs)));
}

}  // namespace vq::capture
