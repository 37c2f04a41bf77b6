// Tool windows open on the screen, beside the main window, never over its control panel.
#include <gtest/gtest.h>

#include <QScreen>

#include "view/frame_fixture.h"
#include "view/neural_views.h"
#include "view/spike_overlay_window.h"
#include "view/tool_window_place.h"

namespace vq::test {
namespace {

using vq::view::kToolWindowGap;
using vq::view::ToolWindowPosition;

TEST(ToolWindowPlaceTest, RightThenLeftThenOverTheDisplayCornerAlwaysOnTheScreen) {
    const QRect screen(0, 0, 1920, 1080);
    const QSize tool(320, 260);
    const struct {
        const char* what;
        QRect main;
        QRect available;
        QPoint expected;
    } cases[] = {
        {"room at the right", QRect(40, 40, 993, 659), screen,
         QPoint(40 + 993 + kToolWindowGap, 40)},
        // The case that once opened at x = 1927: a main window at the screen's right edge.
        {"at the right edge", QRect(927, 40, 993, 659), screen,
         QPoint(927 - kToolWindowGap - 320, 40)},
        {"no room either side", QRect(0, 0, 1920, 1040), screen, QPoint(0, 1040 - 260)},
        {"main window low on the screen", QRect(40, 900, 993, 659), screen,
         QPoint(40 + 993 + kToolWindowGap, 1080 - 260)},
        {"second screen at the left", QRect(-1900, 100, 993, 659), QRect(-1920, 0, 1920, 1080),
         QPoint(-1900 + 993 + kToolWindowGap, 100)},
        {"a main window partly off the screen", QRect(-200, -50, 1800, 900), screen,
         QPoint(0, 900 - 50 - 260)},
        {"a screen smaller than the tool window", QRect(0, 0, 200, 100), QRect(0, 0, 300, 200),
         QPoint(0, 0)},
    };
    for (const auto& c : cases) {
        const QPoint at = ToolWindowPosition(c.main, tool, c.available);
        EXPECT_EQ(at, c.expected) << c.what;
        if (c.available.width() >= tool.width() && c.available.height() >= tool.height()) {
            EXPECT_TRUE(c.available.contains(QRect(at, tool))) << c.what;
        }
        // Over the main window only where it must be, and then over its left part.
        if (QRect(at, tool).intersects(c.main)) {
            EXPECT_LE(at.x(), std::max(c.main.x(), c.available.x())) << c.what;
        }
    }
}

class ToolWindowFrameTest : public FrameFixture {};

TEST_F(ToolWindowFrameTest, TheSpikeOverlayOpensOnTheScreenClearOfTheControlPanel) {
    InitialUpdate();
    frame->show();
    COscilloscopeView* view = frame->View();
    ASSERT_NE(view, nullptr);
    view->Neural().SetSpikeOverlay(true);
    QWidget* overlay = view->Neural().OverlayWindow();
    ASSERT_NE(overlay, nullptr);
    const QRect available = frame->screen()->availableGeometry();
    const QRect placed(overlay->pos(), overlay->size());
    EXPECT_TRUE(available.contains(placed)) << "off the screen";
    // Beside the frame, or else no further right than the display: the controls stay clear.
    const QRect display(view->Disp().mapToGlobal(QPoint(0, 0)), view->Disp().size());
    if (placed.intersects(frame->frameGeometry())) {
        EXPECT_LE(placed.right(), display.right());
    }
    view->Neural().SetSpikeOverlay(false);
}

}  // namespace
}  // namespace vq::test
