#pragma once
// A sweep's display points rebuilt from a history.
#include <cstdint>
#include <deque>

#include "capture/display_point.h"
#include "capture/history.h"
#include "capture/sweep_geometry.h"

namespace vq::capture {

// The display points of one sweep rebuilt from the samples first ... last of a history: `count`
// points, each appended `step` times to `points` (which is emptied first). Points whose samples
// are not all in the history are {0, 0}. Returns the last point appended ({0, 0} when none).
DisplayPoint BuildSweepPoints(const CHistory& history, std::int32_t first, std::int32_t last,
                              std::uint32_t count, std::uint32_t step,
                              std::deque<DisplayPoint>& points);

// The display points of the sweep that starts at position `first` of a history, as capture
// draws them: point k takes the samples first + FirstSample(k) ... first + FirstSample(k + 1) - 1
// and fills the columns from its own up to the next point's, so `points` (emptied first) gets one
// entry per column. A point is the envelope of its samples and the last sample before them (0
// where the history holds none); where points are single samples across several columns, the
// line from the previous sample to its own. Points whose samples are not all in the history are {0,
// 0}. Returns the last point.
DisplayPoint BuildSweepPoints(const CHistory& history, std::int32_t first, const SweepGeometry& g,
                              std::deque<DisplayPoint>& points);

}  // namespace vq::capture
