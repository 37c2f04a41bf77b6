#pragma once
// The arithmetic of the edge trigger, on the displayed (possibly inverted) signal.
#include <cstdint>

#include "capture/settings.h"
#include "capture/wrap_math.h"

namespace vq::capture {

// The trigger level in raw A/D units of the displayed signal:
// (invert x level x rawPerDiv) / uVPerDiv in signed 32-bit arithmetic, the products first and
// wrapping, the division truncating. A scale of 0 counts as 1 (no division by zero).
inline std::int32_t TriggerLevelToRaw(std::int32_t invert, std::int32_t level,
                                      std::int32_t rawPerDiv, std::int32_t uVPerDiv) {
    return math::Div(math::Mul(math::Mul(invert, level), rawPerDiv), uVPerDiv);
}
// The edge test: RISE fires when before < level <= now, FALL when before > level >= now; any
// other slope value never fires. Inline: it runs for every sample of the source trace.
inline bool TriggerEdgeFires(Slope slope, std::int32_t level, std::int32_t before,
                             std::int32_t now) {
    if (slope == Slope::Rise) {
        return before < level && now >= level;
    }
    if (slope == Slope::Fall) {
        return before > level && now <= level;
    }
    return false;
}
// The level handed to the trigger marker: level x 100 / uVPerDiv, hundredths of a division.
std::int32_t TriggerMarkerLevel(std::int32_t level, std::int32_t uVPerDiv);
// A pre-trigger delay (ms, negative) that leaves part of a sweep of `sweepSamples` after the
// trigger: `delayMs` unchanged while |delayMs| x 30 < sweepSamples (and for every delay >= 0),
// else the longest that fits, 1 - sweepSamples / 30.
std::int32_t FitTriggerDelayToSamples(std::int32_t delayMs, std::uint32_t sweepSamples);

}  // namespace vq::capture
