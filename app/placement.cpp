// Window placement arithmetic.
#include "app/placement.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace vq::app {

namespace {

// Zero for a point inside; otherwise each axis adds its distance to the nearest edge pixel. For
// left 0 and width 1920 the last column is 1919, so x = 2000 gives dx = 81 and, with y inside,
// 6561.
long long DistanceSquared(const QRect& r, const QPoint& p) {
    // The rectangle's right and bottom edges are outside it.
    const long long dx = std::max({static_cast<long long>(r.left()) - p.x(), 0LL,
                                   static_cast<long long>(p.x()) - (r.left() + r.width() - 1)});
    const long long dy = std::max({static_cast<long long>(r.top()) - p.y(), 0LL,
                                   static_cast<long long>(p.y()) - (r.top() + r.height() - 1)});
    return dx * dx + dy * dy;
}

// The settings file is outside input: 32-bit arithmetic on its values wraps explicitly.
int Add32(int a, int b) {
    // Unsigned addition wraps modulo 2^32, where signed overflow would be undefined: 2147483647 +
    // 1 becomes -2147483648.
    return static_cast<int>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
int Sub32(int a, int b) {
    return static_cast<int>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

}  // namespace

// The strict comparison lets the earlier monitor win a tie, as with mirrored screens.
int NearestMonitor(const std::vector<MonitorInfo>& monitors, const QPoint& point) {
    int best = -1;
    long long bestDistance = std::numeric_limits<long long>::max();
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        const long long d = DistanceSquared(monitors[i].monitor, point);
        if (d < bestDistance) {
            bestDistance = d;
            best = static_cast<int>(i);
        }
    }
    return best;
}

// Writes *rect only when it returns Placed. With a 30-pixel panel at the top of the screen, a
// saved top of 70 comes back as 100, undoing the shift made by PlacementToSave.
PlacementRestore RestoredFrameRect(const SavedPlacement& saved,
                                   const std::vector<MonitorInfo>& monitors, QRect* rect) {
    if (saved.show == -1) {
        return PlacementRestore::NothingSaved;
    }
    int left = saved.left;
    int top = saved.top;
    // The size comes from the saved edges before left and top are shifted, so moving the corner
    // never changes it.
    const int width = Sub32(saved.right, saved.left);
    const int height = Sub32(saved.bottom, saved.top);
    const int index = NearestMonitor(monitors, QPoint(left, top));
    if (index < 0) {
        return PlacementRestore::MonitorQueryFailed;
    }
    const MonitorInfo& m = monitors[static_cast<std::size_t>(index)];
    left = Add32(left, Sub32(m.work.left(), m.monitor.left()));
    top = Add32(top, Sub32(m.work.top(), m.monitor.top()));
    // Left and top edges inside, right and bottom edges outside.
    if (!m.work.contains(QPoint(left, top))) {
        // Both coordinates are reset even if only one of them was outside.
        left = m.work.left();
        top = m.work.top();
    }
    *rect = QRect(left, top, width, height);
    return PlacementRestore::Placed;
}

SavedPlacement PlacementToSave(int show, const QRect& normal,
                               const std::vector<MonitorInfo>& monitors) {
    SavedPlacement saved;
    saved.show = show;
    int dx = 0;
    int dy = 0;
    const int index = NearestMonitor(monitors, normal.topLeft());
    // Without a monitor the offsets stay 0 and plain screen coordinates are saved.
    if (index >= 0) {
        const MonitorInfo& m = monitors[static_cast<std::size_t>(index)];
        dx = m.work.left() - m.monitor.left();
        dy = m.work.top() - m.monitor.top();
    }
    saved.left = normal.left() - dx;
    saved.top = normal.top() - dy;
    // Uses left + width because QRect::right() is one less. Left 200 and width 800 save as right
    // 1000, and the restore gets 800 back; with right() the frame would shrink by a pixel each
    // time.
    saved.right = normal.left() + normal.width() - dx;
    saved.bottom = normal.top() + normal.height() - dy;
    return saved;
}

}  // namespace vq::app
