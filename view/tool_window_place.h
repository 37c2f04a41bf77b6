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

// Moves `tool` there, beside `main`'s window on the screen that shows it.
void PlaceToolWindow(QWidget* tool, const QWidget* main);

}  // namespace vq::view
