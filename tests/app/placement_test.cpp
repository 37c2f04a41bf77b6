// The saved-placement arithmetic of the main frame.
#include <gtest/gtest.h>

#include <cstdint>

#include "app/placement.h"

using namespace vq::app;

namespace {

// Checks the arithmetic between a window's screen rectangle and the placement kept in the
// settings, using made-up monitors so that no real screen is needed. Each monitor pairs its full
// area with its work area, and saved coordinates are relative to the work area. Restoring picks a
// monitor, adds that offset and moves a window that would be out of reach; saving does the
// reverse.
const MonitorInfo kTaskbarOnTop{QRect(0, 0, 1920, 1080), QRect(0, 40, 1920, 1040)};
const MonitorInfo kPlain{QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1050)};
// Starts at x = 1920, directly after the last column, 1919, of kPlain, so the two monitors share
// an edge without overlapping.
const MonitorInfo kRightOfPlain{QRect(1920, 0, 1280, 1024), QRect(1920, 0, 1280, 994)};

// The saved values are in the order show, left, top, right, bottom; rect is compared only when the
// outcome is Placed.
struct RestoreCase {
    const char* name;
    SavedPlacement saved;
    std::vector<MonitorInfo> monitors;
    PlacementRestore outcome;
    QRect rect;
};

class RestorePlacementTest : public ::testing::TestWithParam<RestoreCase> {};

TEST_P(RestorePlacementTest, PlacesTheFrame) {
    const RestoreCase& c = GetParam();
    // An arbitrary rectangle that no case expects, so a write to the output on a failed restore is
    // noticed.
    QRect rect(1, 2, 3, 4);
    EXPECT_EQ(RestoredFrameRect(c.saved, c.monitors, &rect), c.outcome);
    if (c.outcome == PlacementRestore::Placed) {
        EXPECT_EQ(rect, c.rect);
    } else {
        EXPECT_EQ(rect, QRect(1, 2, 3, 4)) << "nothing placed";
    }
}

// A show value of -1 means nothing was saved. A window out of reach keeps its size and moves to
// the monitor's origin: CornerBelowWorkArea has its top at 1060, past the work area's end at 1050
// though still on the 1080-pixel screen. In ExtremeValues the width INT32_MAX - INT32_MIN wraps to
// -1.
INSTANTIATE_TEST_SUITE_P(
    Cases, RestorePlacementTest,
    ::testing::Values(
        RestoreCase{"FirstRun",
                    {-1, 100, 50, 900, 650},
                    {kTaskbarOnTop},
                    PlacementRestore::NothingSaved,
                    {}},
        // Work-area coordinates: the taskbar's 40 pixels are added.
        RestoreCase{"TaskbarOnTop",
                    {1, 100, 50, 900, 650},
                    {kTaskbarOnTop},
                    PlacementRestore::Placed,
                    QRect(100, 90, 800, 600)},
        RestoreCase{"OffEveryScreen",
                    {1, -2000, 50, -1200, 650},
                    {kPlain},
                    PlacementRestore::Placed,
                    QRect(0, 0, 800, 600)},
        RestoreCase{"CornerBelowWorkArea",
                    {1, 10, 1060, 810, 1660},
                    {kPlain},
                    PlacementRestore::Placed,
                    QRect(0, 0, 800, 600)},
        RestoreCase{"SecondMonitor",
                    {3, 2000, 100, 2600, 500},
                    {kPlain, kRightOfPlain},
                    PlacementRestore::Placed,
                    QRect(2000, 100, 600, 400)},
        RestoreCase{"NearestIsTheRightOne",
                    {1, 5000, 100, 5600, 500},
                    {kPlain, kRightOfPlain},
                    PlacementRestore::Placed,
                    QRect(1920, 0, 600, 400)},
        // Values from a damaged settings file: the size wraps as 32-bit arithmetic does.
        RestoreCase{"ExtremeValues",
                    {1, INT32_MIN, 50, INT32_MAX, 650},
                    {kPlain},
                    PlacementRestore::Placed,
                    QRect(0, 0, -1, 600)},
        RestoreCase{
            "NoMonitor", {1, 100, 50, 900, 650}, {}, PlacementRestore::MonitorQueryFailed, {}}),
    [](const ::testing::TestParamInfo<RestoreCase>& info) { return info.param.name; });

TEST(PlacementToSaveTest, WritesWorkAreaCoordinatesThatRestoreToTheSameRectangle) {
    const QRect normal(100, 90, 800, 600);
    // The 40 pixels of the taskbar come off both vertical edges: 90 - 40 = 50 and 690 - 40 = 650.
    const SavedPlacement saved = PlacementToSave(3, normal, {kTaskbarOnTop});
    EXPECT_EQ(saved.show, 3);
    EXPECT_EQ(saved.left, 100);
    EXPECT_EQ(saved.top, 50);
    EXPECT_EQ(saved.right, 900);
    EXPECT_EQ(saved.bottom, 650);
    QRect back;
    ASSERT_EQ(RestoredFrameRect(saved, {kTaskbarOnTop}, &back), PlacementRestore::Placed);
    EXPECT_EQ(back, normal);
}

TEST(NearestMonitorTest, ContainingMonitorWinsElseTheClosest) {
    const std::vector<MonitorInfo> monitors{kPlain, kRightOfPlain};
    // The first two points lie on either side of the shared edge; the next two lie outside both
    // monitors and go to the closer one.
    EXPECT_EQ(NearestMonitor(monitors, QPoint(1919, 0)), 0);
    EXPECT_EQ(NearestMonitor(monitors, QPoint(1920, 0)), 1);
    EXPECT_EQ(NearestMonitor(monitors, QPoint(-50, 2000)), 0);
    EXPECT_EQ(NearestMonitor(monitors, QPoint(9000, 2000)), 1);
    // With no monitors there is no index to return, so callers must check for -1 before using the
    // result.
    EXPECT_EQ(NearestMonitor({}, QPoint(0, 0)), -1);
}

}  // namespace
