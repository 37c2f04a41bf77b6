// Drawn resources.
#include "res/resources.h"

#include <QPainter>
#include <QPolygon>

#include "res/resource.h"

namespace vq::res {

namespace {

constexpr int kArrowWidth = 30;
constexpr int kArrowHeight = 14;

// A filled triangle with a shaft, pointing left or right, in the dialog's button colours.
QPixmap DrawArrow(bool left) {
    QPixmap pixmap(kArrowWidth, kArrowHeight);
    // A new pixmap's contents are undefined until it is filled.
    pixmap.fill(QColor(0xC0, 0xC0, 0xC0));
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    QPolygon head;
    if (left) {
        head << QPoint(7, 7) << QPoint(14, 1) << QPoint(14, 13);
        p.drawPolygon(head);
        p.drawRect(14, 5, 10, 4);
    } else {
        // The left head mirrored across the 30-pixel width, x becoming 29 - x: the tip moves from
        // 7 to 22 and the base from 14 to 15. The shaft fills columns 5 to 14 and so meets that
        // base.
        head << QPoint(22, 7) << QPoint(15, 1) << QPoint(15, 13);
        p.drawPolygon(head);
        p.drawRect(5, 5, 10, 4);
    }
    return pixmap;
}

}  // namespace

QPixmap LoadBitmap(int id) {
    switch (id) {
        case IDB_LEFT:
            return DrawArrow(true);
        case IDB_RIGHT:
            return DrawArrow(false);
        default:
            return QPixmap();
    }
}

QIcon LoadAppIcon() {
    // A screen with a grid and a trace.
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setPen(QColor(0x30, 0x30, 0x30));
    p.setBrush(Qt::black);
    p.drawRect(1, 3, 29, 25);
    // Grid lines fall at x = 7, 13, 19, 25 and, below, at y = 9, 15, 21, 27, all inside the frame
    // drawn before them.
    for (int x = 7; x < 30; x += 6) {
        p.drawLine(x, 4, x, 27);
    }
    for (int y = 9; y < 28; y += 6) {
        p.drawLine(2, y, 29, y);
    }
    p.setPen(QPen(QColor(0xFF, 0x33, 0x99), 2));
    const QPoint trace[] = {{3, 16}, {8, 16}, {11, 7}, {15, 24}, {18, 12}, {21, 16}, {28, 16}};
    // The count must match the number of points in `trace`.
    p.drawPolyline(trace, 7);
    return QIcon(pixmap);
}

}  // namespace vq::res
