#pragma once
// The arithmetic of the saved window placement. The saved rectangle is in work-area
// coordinates: screen coordinates shifted by the offset of the monitor's work area from the
// monitor's own top-left corner.
#include <QPoint>
#include <QRect>

#include <vector>

namespace vq::app {

struct MonitorInfo {
    QRect monitor;  // the whole screen
    QRect work;     // the part not taken by panels and task bars
};

// The "Window" values of the profile. show -1 means nothing was saved.
struct SavedPlacement {
    int show = -1;  // 1 normal, 2 minimised, 3 maximised
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

// Index of the monitor that contains the point, else of the one nearest to it; -1 when there
// is no monitor.
int NearestMonitor(const std::vector<MonitorInfo>& monitors, const QPoint& point);

enum class PlacementRestore { NothingSaved, MonitorQueryFailed, Placed };

// Where the frame goes at start-up. The saved size is kept; a top-left corner outside the
// nearest monitor's work area is moved to that work area's top-left corner.
PlacementRestore RestoredFrameRect(const SavedPlacement& saved,
                                   const std::vector<MonitorInfo>& monitors, QRect* rect);

// The values written at exit for a frame whose restored rectangle is `normal` (screen
// coordinates) and whose show state is `show`.
SavedPlacement PlacementToSave(int show, const QRect& normal,
                               const std::vector<MonitorInfo>& monitors);

}  // namespace vq::app
