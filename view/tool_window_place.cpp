#include "view/tool_window_place.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace vq::view {

namespace {

// Keeps [pos, pos + length) inside [low, high), the start first when it cannot fit.
int KeepInside(int pos, int length, int low, int high) {
    return std::max(low, std::min(pos, high - length));
}

}  // namespace

QPoint ToolWindowPosition(const QRect& main, const QSize& size, const QRect& available) {
    const int availableRight = available.x() + available.width();
    const int availableBottom = available.y() + available.height();
    const int y = KeepInside(main.y(), size.height(), available.y(), availableBottom);
    const int right = main.x() + main.width() + kToolWindowGap;
    if (right + size.width() <= availableRight) {
        return {right, y};
    }
    const int left = main.x() - kToolWindowGap - size.width();
    if (left >= available.x()) {
        return {left, y};
    }
    const int x = KeepInside(main.x(), size.width(), available.x(), availableRight);
    const int bottom = main.y() + main.height() - size.height();
    return {x, KeepInside(bottom, size.height(), available.y(), availableBottom)};
}

QPoint KeptOnScreen(const QRect& window, const QRect& available) {
    return {
        KeepInside(window.x(), window.width(), available.x(), available.x() + available.width()),
        KeepInside(window.y(), window.height(), available.y(), available.y() + available.height())};
}

void PlaceToolWindow(QWidget* tool, const QWidget* main) {
    if (tool == nullptr || main == nullptr) {
        return;
    }
    const QWidget* window = main->window();
    QScreen* screen = window->screen();
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    if (screen == nullptr) {
        return;
    }
    tool->move(ToolWindowPosition(window->frameGeometry(), tool->frameGeometry().size(),
                                  screen->availableGeometry()));
}

}  // namespace vq::view
