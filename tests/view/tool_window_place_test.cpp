// Tool windows open on the screen, beside the main window, never over its control panel.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

#include "app/measure_tools.h"
#include "app/readout_panel.h"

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

TEST(ToolWindowPlaceTest, AGrownWindowIsMovedBackOntoTheScreen) {
    const QRect screen(0, 0, 1920, 1080);
    const struct {
        const char* what;
        QRect window;
        QPoint expected;
    } cases[] = {
        {"inside", QRect(40, 40, 1243, 659), QPoint(40, 40)},
        {"out at the right", QRect(800, 40, 1243, 659), QPoint(1920 - 1243, 40)},
        {"out at the bottom", QRect(40, 600, 993, 659), QPoint(40, 1080 - 659)},
        {"wider than the screen", QRect(300, 0, 2000, 659), QPoint(0, 0)},
        {"left of the screen stays put", QRect(-100, 0, 993, 659), QPoint(0, 0)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vq::view::KeptOnScreen(c.window, screen), c.expected) << c.what;
    }
}

class ToolWindowFrameTest : public FrameFixture {};

TEST_F(ToolWindowFrameTest, CursorsAndMeasurementsLeaveTheControlPanelInView) {
    InitialUpdate();
    frame->show();
    auto* scroll = qobject_cast<QScrollArea*>(frame->centralWidget());
    ASSERT_NE(scroll, nullptr);
    const QSize form = frame->View()->size();
    QMenu* viewMenu = nullptr;
    for (QAction* menu : frame->menuBar()->actions()) {
        if (menu->text() == "&View") {
            viewMenu = menu->menu();
        }
    }
    ASSERT_NE(viewMenu, nullptr);
    for (const char* tool : {"&Cursors", "&Measurements"}) {
        for (QAction* a : viewMenu->actions()) {
            if (a->text() == tool) {
                a->trigger();
            }
        }
        for (int i = 0; i < 10; ++i) {
            QCoreApplication::processEvents();
        }
        ASSERT_TRUE(frame->MeasureTools()->Panel()->isVisible()) << tool;
        EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible()) << tool;
        EXPECT_GE(scroll->viewport()->width(), form.width()) << tool;
        // The grown window stays on the screen, or, wider than it, starts at its left edge.
        const QRect available = frame->screen()->availableGeometry();
        const QRect grown = frame->frameGeometry();
        if (grown.width() <= available.width()) {
            EXPECT_TRUE(available.contains(grown)) << tool;
        } else {
            EXPECT_EQ(grown.x(), available.x()) << tool;
        }
    }
}

// A window that would grow wider than the screen (the offscreen one is 800 pixels wide) does
// not grow: the panel floats beside it, on the screen, and the form keeps its room.
TEST_F(ToolWindowFrameTest, AWindowThatWouldOutgrowTheScreenFloatsThePanelInstead) {
    InitialUpdate();
    frame->show();
    const QRect available = frame->screen()->availableGeometry();
    const int width = frame->frameGeometry().width();
    ASSERT_GT(width + frame->MeasureTools()->Panel()->sizeHint().width(), available.width());
    frame->MeasureTools()->SetMeasurementsOn(true);
    for (int i = 0; i < 10; ++i) {
        QCoreApplication::processEvents();
    }
    const vq::app::CReadoutPanel* panel = frame->MeasureTools()->Panel();
    ASSERT_TRUE(panel->isVisible());
    EXPECT_TRUE(panel->isFloating());
    EXPECT_EQ(frame->frameGeometry().width(), width);
    auto* scroll = qobject_cast<QScrollArea*>(frame->centralWidget());
    ASSERT_NE(scroll, nullptr);
    EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
    // On the screen, and not over the control panel at the form's right.
    EXPECT_TRUE(available.intersects(panel->frameGeometry()));
    const QRect controls(
        frame->View()->mapToGlobal(QPoint(frame->View()->Disp().geometry().right() + 1, 0)),
        QPoint(
            frame->View()->mapToGlobal(QPoint(frame->View()->width(), frame->View()->height()))));
    EXPECT_FALSE(panel->frameGeometry().intersects(controls));
    // Hidden and shown again it floats as it did, and the window still keeps its size.
    frame->MeasureTools()->SetMeasurementsOn(false);
    frame->MeasureTools()->SetMeasurementsOn(true);
    for (int i = 0; i < 10; ++i) {
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(panel->isFloating());
    EXPECT_EQ(frame->frameGeometry().width(), width);
}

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
