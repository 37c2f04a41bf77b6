#pragma once
// A sweep's display points rebuilt from a history.
#include <cstdint>
#include <deque>

#include "capture/display_point.h"
#include "capture/history.h"

namespace vq::capture {

// The display points of one sweep rebuilt from the samples first ... last of a history: `count`
// points, each appended `step` times to `points` (which is emptied first). Points whose samples
// are not all in the history are {0, 0}. Returns the last point appended ({0, 0} when none).
DisplayPoint BuildSweepPoints(const CHistory& history, std::int32_t first, std::int32_t last,
                              std::uint32_t count, std::uint32_t step,
                              std::deque<DisplayPoint>& points);

}  // namespace vq::capture
