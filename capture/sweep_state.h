#pragma once
// What capture and the display window share: the points of the current sweep, the column being
// written, and the sweep's geometry. The display window is one of these; capture writes the
// points and the column, the window draws them.
#include <cstdint>
#include <deque>

#include "capture/display_point.h"

namespace vq::capture {

class CSweepState {
  public:
    DisplayPoint m_point;  // the last point drawn (the display starts the next one from it)
    std::uint32_t m_x = 0;
    std::uint32_t m_step = 1;  // pixels per point
    std::deque<DisplayPoint> m_points[2];
    bool m_paused = false;
    std::deque<std::uint32_t> m_activeTraces;
    std::uint32_t m_traceCount = 0;
    std::int32_t m_rawPerDiv[2] = {1, 1};
    std::uint32_t m_hDivs = 10;
    std::uint32_t m_width = 0;
};

}  // namespace vq::capture
