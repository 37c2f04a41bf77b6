#pragma once
// Where a tool window opens: on the screen, beside the main window, never over its controls.
#include <QRect>
#include <QSize>

class QWidget;

namespace vq::view {

// The gap between the main window and a tool window beside it.
inline constexpr int kToolWindowGap = 8;

// The top-left corner for a tool window of `size` next to `main` (frame geometry) on a screen
// whose usable area is `available`: right of the main window when it fits there, else left of
// it, else over the main window's bottom-left corner (the display, not the control panel at
// its right), always kept inside `available` as far as the size allows.
QPoint ToolWindowPosition(const QRect& main, const QSize& size, const QRect& available);

// The top-left corner that keeps a window of frame geometry `window` inside `available`: moved
// left and up just as far as it sticks out at the right and the bottom, never past the left
// and top edges (a window larger than the screen keeps its top-left corner on it).
QPoint KeptOnScreen(const QRect& window, const QRect& available);

// Moves `tool` there, beside `main`'s window on the screen that shows it.
void PlaceToolWindow(QWidget* tool, const QWidget* main);

}  // namespace vq::view
