#pragma once
// What capture and the display window share: the points of the current sweep, the column being
// written, and the sweep's geometry. The display window is one of these; capture writes the
// points and the column, the window draws them.
#include <cstdint>
#include <deque>
#include <limits>
#include <vector>

#include "capture/display_point.h"
#include "capture/sweep_geometry.h"

namespace vq::capture {

class CSweepState {
  public:
    DisplayPoint m_point;  // the last point drawn (the display starts the next one from it)
    std::uint32_t m_x = 0;
    std::uint32_t m_step = 1;  // pixels per point of an even decimation; see m_sweepSamples
    std::deque<DisplayPoint> m_points[2];
    bool m_paused = false;
    bool m_scrolling = false;  // at the right edge the picture moves left instead of wrapping
    std::deque<std::uint32_t> m_activeTraces;
    std::uint32_t m_traceCount = 0;
    std::int32_t m_rawPerDiv[2] = {1, 1};
    std::uint32_t m_hDivs = 10;
    std::uint32_t m_width = 0;
    // The samples of one sweep of the time base, spread exactly over m_width columns; m_step
    // (and the engine's samples per point) are then its nearest even decimation, for show. 0:
    // the even decimation of m_step and the samples per point is the geometry.
    std::uint32_t m_sweepSamples = 0;
    // While a scroll writes at its last column: which point of the sweep's pattern of steps and
    // sample counts is written there (the column alone no longer tells).
    std::uint32_t m_scrollPoint = 0;
    bool m_scrollPointSet = false;

    // Where the points on the screen took their samples: by point, the sample number
    // (CHistory::Appended() counting) of trace t's first sample in it, or kNotShown where its
    // column shows none. Capture notes a point as it hands it to the display; older sweeps' points
    // stay noted where the newer ones have not reached, as they stay drawn. Valid for
    // m_shownGeometry only; a reset of the points forgets them.
    static constexpr std::int64_t kNotShown = std::numeric_limits<std::int64_t>::min();
    std::vector<std::int64_t> m_shownFirst[2];
    SweepGeometry m_shownGeometry;
    void ForgetShown() {
        m_shownFirst[0].clear();
        m_shownFirst[1].clear();
    }

    // The geometry of the sweep; `samplesPerPoint` counts only for an even decimation.
    SweepGeometry Geometry(std::uint32_t samplesPerPoint = 1) const {
        Cache& c = m_geometryCache;
        if (!c.valid || c.sweepSamples != m_sweepSamples || c.width != m_width ||
            (m_sweepSamples == 0 && (c.step != m_step || c.samplesPerPoint != samplesPerPoint))) {
            c.geometry = m_sweepSamples != 0
                             ? SweepGeometry::Exact(m_sweepSamples, m_width)
                             : SweepGeometry::Even(samplesPerPoint, m_step, m_width);
            c = {true, m_sweepSamples, m_width, m_step, samplesPerPoint, c.geometry};
        }
        return c.geometry;
    }
    // The point being written: the one at m_x, or in a scroll at its last column the one the
    // pattern has come to.
    std::uint32_t CurrentPoint(const SweepGeometry& g) const {
        if (m_scrollPointSet && m_scrolling && m_x == g.LastColumn()) {
            return m_scrollPoint % g.Points();
        }
        return std::min(g.PointAtColumn(m_x), g.Points() - 1);
    }
    // Puts the sweep at column x (a trigger, a rebuilt pre-trigger part).
    void SetColumn(std::uint32_t x) {
        m_x = x;
        m_scrollPointSet = false;
    }

  private:
    struct Cache {
        bool valid = false;
        std::uint32_t sweepSamples = 0, width = 0, step = 0, samplesPerPoint = 0;
        SweepGeometry geometry;
    };
    mutable Cache m_geometryCache;
};

}  // namespace vq::capture
