#include "capture/sweep_points.h"

#include <algorithm>

#include "capture/wrap_math.h"

namespace vq::capture {

using namespace math;

DisplayPoint BuildSweepPoints(const CHistory& history, std::int32_t first, std::int32_t last,
                              std::uint32_t count, std::uint32_t step,
                              std::deque<DisplayPoint>& points) {
    points.clear();
    DisplayPoint appended{};
    const auto n = static_cast<std::int32_t>(std::min<std::uint32_t>(count, INT32_MAX));
    const std::int32_t width = Sub(last, static_cast<std::uint32_t>(first));
    const std::int32_t length = Length(history);
    std::int32_t mn = 0;
    std::int32_t mx = 0;
    for (std::int32_t i = 0; i < n; ++i) {
        // Products first, then the truncating division: the point's share of the range.
        const std::int32_t a = Add(Mul(width, i) / n, first);
        std::int32_t b = Add(Mul(width, i + 1) / n, first);
        if (b == a) {
            b = Add(a, 1);
        }
        DisplayPoint point{};
        // A negative b (the range wrapped) counts as beyond the end of the history.
        if (a >= 0 && b >= 0 && b <= length) {
            // A reversed range (b < a, when last < first) holds no samples; ForEach reads
            // nothing then, also when a lies beyond the end.
            const auto from = static_cast<std::size_t>(a);
            const auto to = static_cast<std::size_t>(b);
            if (step == 1) {
                history.ForEach(from, to, [&](std::int32_t s) {
                    mn = std::min(mn, s);
                    mx = std::max(mx, s);
                });
            } else if (a < b) {
                mx = history[to - 1];  // only the last sample counts
            }
            point = {mn, mx};
            if (b > 0) {
                // The next point starts from the last sample of this one.
                mn = mx = history[to - 1];
            }
        }
        points.insert(points.end(), step, point);
        appended = point;
    }
    return appended;
}

DisplayPoint BuildSweepPoints(const CHistory& history, std::int32_t first, const SweepGeometry& g,
                              std::deque<DisplayPoint>& points) {
    points.clear();
    const bool lines = g.Points() < g.Columns();
    const std::int64_t length = Length(history);
    DisplayPoint point{};
    // The first point starts from the sample before the sweep, as capture's does.
    const bool before = first >= 1 && first <= length;
    std::int32_t mn = before ? history[static_cast<std::size_t>(first - 1)] : 0;
    std::int32_t mx = mn;
    for (std::uint32_t k = 0; k < g.Points(); ++k) {
        // In 64 bits: a sweep may start before the history or run past INT32_MAX.
        const std::int64_t a = std::int64_t{first} + g.FirstSample(k);
        const std::int64_t b = std::int64_t{first} + g.FirstSample(std::uint64_t{k} + 1);
        point = DisplayPoint{};
        if (a >= 0 && b <= length && a < b) {
            const auto from = static_cast<std::size_t>(a);
            const auto to = static_cast<std::size_t>(b);
            if (lines) {
                mx = history[to - 1];
            } else {
                history.ForEach(from, to, [&](std::int32_t s) {
                    mn = std::min(mn, s);
                    mx = std::max(mx, s);
                });
            }
            point = {mn, mx};
            mn = mx = history[to - 1];  // the next point starts from the last sample of this one
        }
        points.insert(points.end(), g.Column(std::uint64_t{k} + 1) - g.Column(k), point);
    }
    return point;
}

}  // namespace vq::capture
