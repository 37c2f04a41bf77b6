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

}  // namespace vq::capture
