/*
 * Draws cursor lines and dimmed reference traces in a child widget laid over the display, and lets
 * the mouse and keyboard move the cursors. Input arrives through an event filter on the display:
 * the handlers turn it into calls on the caller's model, then repaint and emit CursorsMoved.
 * Cursor positions stay in that model; the widget itself holds the selection, the drag in progress
 * and the reference columns. Changes to the shown state or to the references go through
 * UpdateVisibility, which also fits the widget to the display again.
 */
#include "display/cursor_overlay.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "display/display_dc.h"
#include "display/oscilloscope_disp.h"
#include "link/link_layout.h"

namespace vq::display {

namespace {

using measure::CursorLine;

// How far from a line a press may land and still grab it, as handed to HitTest.
constexpr double kGrabPixels = 4;
constexpr QRgb kTimeCursorColor = 0xFFFFD24A;
constexpr QRgb kLevelCursorColor = 0xFF7CE07C;
constexpr int kDimPercent = 40;  // a reference is drawn at this share of its trace's colour

// Decides which pointer coordinate and which pair of arrow keys move a line: x and Left/Right for
// time lines, y and Up/Down for the others.
bool IsTimeLine(CursorLine l) {
    return l == CursorLine::T1 || l == CursorLine::T2;
}

// Mixes each channel separately in integers: 200 over a background of 50 gives (200 * 40 + 50 *
// 60) / 100 = 110.
QRgb Dimmed(QRgb c, QRgb background) {
    const auto mix = [](int a, int b) { return (a * kDimPercent + b * (100 - kDimPercent)) / 100; };
    return qRgb(mix(qRed(c), qRed(background)), mix(qGreen(c), qGreen(background)),
                mix(qBlue(c), qBlue(background)));
}

}  // namespace

CCursorOverlay::CCursorOverlay(COscilloscopeDisp* display) : QWidget(display), m_display(display) {
    // Presses fall through to the display beneath, where the event filter installed below sees
    // them first.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(0, 0, display->width(), display->height());
    display->installEventFilter(this);
    hide();
}

// The model is kept as a plain pointer, so it must outlive its use here. Set it before
// SetCursorsShown(true): this call only repaints, while visibility also depends on the model.
void CCursorOverlay::SetCursorSource(measure::CCursorModel* model,
                                     std::function<measure::CursorGeometry()> geometry) {
    m_model = model;
    m_geometry = std::move(geometry);
    update();
}

void CCursorOverlay::SetCursorsShown(bool shown) {
    // A repeated call must stop here: a second `true` would save ClickFocus as the display's own
    // policy, and hiding the cursors could no longer restore the original.
    if (shown == m_cursorsShown) {
        return;
    }
    m_cursorsShown = shown;
    m_dragging.reset();
    // The keyboard moves the selected cursor once the display is clicked; without cursors the
    // display takes no focus, as before.
    if (shown) {
        m_displayFocus = m_display->focusPolicy();
        m_display->setFocusPolicy(Qt::ClickFocus);
    } else {
        m_display->setFocusPolicy(m_displayFocus);
    }
    UpdateVisibility();
}

void CCursorOverlay::Select(std::optional<measure::CursorLine> line) {
    m_selected = line;
    update();
}

void CCursorOverlay::SetReference(std::uint32_t trace,
                                  std::vector<std::optional<measure::ColumnRange>> cols) {
    // An index above 1 has no slot and is ignored.
    if (trace < 2) {
        m_reference[trace] = std::move(cols);
    }
    UpdateVisibility();
}

void CCursorOverlay::ClearReferences() {
    m_reference[0].clear();
    m_reference[1].clear();
    UpdateVisibility();
}

bool CCursorOverlay::HasReference() const {
    return !m_reference[0].empty() || !m_reference[1].empty();
}

void CCursorOverlay::UpdateVisibility() {
    // References keep the overlay visible even while the cursors are off.
    const bool show = (m_cursorsShown && m_model != nullptr) || HasReference();
    setGeometry(0, 0, m_display->width(), m_display->height());
    setVisible(show);
    update();
}

QImage CCursorOverlay::Composed() const {
    QImage image = m_display->Snapshot();
    // isVisibleTo also holds when the display itself is not on screen, so the overlay is included
    // unless it was hidden explicitly.
    if (isVisible() || isVisibleTo(m_display)) {
        QPainter painter(&image);
        Paint(painter, image.rect());
    }
    return image;
}

void CCursorOverlay::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    Paint(painter, event->rect());
}

void CCursorOverlay::Paint(QPainter& painter, const QRect& rect) const {
    // References go first so that the cursor lines lie on top of them.
    PaintReferences(painter, rect);
    if (m_cursorsShown && m_model != nullptr && m_geometry) {
        PaintCursors(painter);
    }
}

void CCursorOverlay::PaintReferences(QPainter& painter, const QRect& rect) const {
    const std::uint32_t* table = m_display->m_pColorTable;
    const int w = static_cast<int>(m_display->m_width);
    const int h = static_cast<int>(m_display->m_height);
    if (table == nullptr || w <= 0 || h <= 0 || !HasReference()) {
        return;
    }
    const QRgb background = CDisplayDC::ToRgb(table[vq::link::kColorBackground]);
    const QRgb live[2] = {CDisplayDC::ToRgb(table[vq::link::kColorTrace0]),
                          CDisplayDC::ToRgb(table[vq::link::kColorTrace0 + 1])};
    // The layer covers just the repainted rectangle, hence the subtraction of its left and top on
    // writing; pixels left transparent keep the picture beneath visible.
    QImage layer(rect.size(), QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    const QImage picture = m_display->Snapshot();
    // Both traces write to the same layer, so trace 1's colour wins where the two references meet.
    for (std::uint32_t t = 0; t < 2; ++t) {
        const auto& cols = m_reference[t];
        const measure::LevelAxis axis{m_display->m_height, m_display->m_vDivs,
                                      m_display->m_baseline[t], m_display->m_rawPerDiv[t]};
        const QRgb color = Dimmed(live[t], background);
        // Values beyond the picture are pinned to its first or last row, so they draw along the
        // edge.
        const auto row = [&](double v) {
            const double r = std::trunc(measure::RowOfLevel(axis, v));
            return static_cast<int>(std::clamp(r, 0.0, static_cast<double>(h - 1)));
        };
        std::optional<int> previous;
        const int end = std::min<int>(static_cast<int>(cols.size()), rect.right() + 1);
        // Starts at column 0 even when the rectangle begins further right, because the first
        // painted column needs its predecessor's row to join to. A column without a value leaves
        // `previous` alone, so the next one joins across the gap.
        for (int x = 0; x < end; ++x) {
            if (!cols[static_cast<std::size_t>(x)]) {
                continue;
            }
            const measure::ColumnRange& c = *cols[static_cast<std::size_t>(x)];
            int top = row(c.max);
            int bottom = row(c.min);
            if (top > bottom) {
                std::swap(top, bottom);  // an inverted trace
            }
            // Join the previous column's line, as the live trace's columns join.
            if (previous) {
                // With the previous maximum at row 50 and this column spanning rows 60 to 70, the
                // line is drawn from 50 to 70.
                top = std::min(top, *previous);
                bottom = std::max(bottom, *previous);
            }
            previous = row(c.max);
            if (x < rect.left()) {
                continue;
            }
            for (int y = std::max(top, rect.top()); y <= std::min(bottom, rect.bottom()); ++y) {
                const QRgb under = picture.pixel(x, y);
                // Only where the picture shows no live trace: the reference lies beneath them.
                if (under != live[0] && under != live[1]) {
                    layer.setPixel(x - rect.left(), y - rect.top(), color);
                }
            }
        }
    }
    painter.drawImage(rect.topLeft(), layer);
}

void CCursorOverlay::PaintCursors(QPainter& painter) const {
    const measure::CursorGeometry g = m_geometry();
    const measure::CursorPixels p = m_model->Pixels(g);
    const int w = width();
    const int h = height();
    const auto pen = [&](CursorLine line, QRgb color) {
        QPen pen{QColor::fromRgba(color)};
        pen.setWidth(1);
        // The solid line marks the selected cursor, the one the arrow keys move.
        pen.setStyle(m_selected == line ? Qt::SolidLine : Qt::DashLine);
        return pen;
    };
    painter.setFont(QFont(painter.font().family(), 7));
    const CursorLine times[2] = {CursorLine::T1, CursorLine::T2};
    const char* timeNames[2] = {g.frequencyMode ? "f1" : "T1", g.frequencyMode ? "f2" : "T2"};
    for (int i = 0; i < 2; ++i) {
        const int x = static_cast<int>(p.column[static_cast<std::size_t>(i)]);
        painter.setPen(pen(times[i], kTimeCursorColor));
        painter.drawLine(x, 0, x, h - 1);
        // The second label sits ten pixels lower, so the two stay apart when the lines are close
        // together.
        painter.drawText(x + 3, 10 + 10 * i, QString::fromLatin1(timeNames[i]));
    }
    const CursorLine levels[2] = {CursorLine::V1, CursorLine::V2};
    for (int i = 0; i < 2; ++i) {
        const auto& row = p.row[static_cast<std::size_t>(i)];
        if (!row) {
            continue;
        }
        // A level off the picture becomes row -1 or h, just outside the widget, so its line does
        // not show and the cast stays in range. At h the label's baseline is h - 2, so the label
        // still appears at the bottom edge.
        const int y = static_cast<int>(std::clamp(*row, -1.0, static_cast<double>(h)));
        painter.setPen(pen(levels[i], kLevelCursorColor));
        painter.drawLine(0, y, w - 1, y);
        painter.drawText(w - 18, y - 2, QString::asprintf("V%d", i + 1));
    }
}

// Returning true keeps the event from the display; false lets it carry on as usual.
bool CCursorOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_display) {
        return false;
    }
    switch (event->type()) {
        case QEvent::Resize:
            setGeometry(0, 0, m_display->width(), m_display->height());
            return false;
        case QEvent::MouseButtonPress:
        case QEvent::MouseMove:
        case QEvent::MouseButtonRelease:
            return OnMouse(event);
        case QEvent::KeyPress:
            return OnKey(static_cast<QKeyEvent*>(event));
        default:
            return false;
    }
}

bool CCursorOverlay::OnMouse(QEvent* event) {
    if (!m_cursorsShown || m_model == nullptr || !m_geometry) {
        return false;
    }
    const auto* mouse = static_cast<QMouseEvent*>(event);
    const QPointF pos = mouse->position();
    const measure::CursorGeometry g = m_geometry();
    if (event->type() == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton) {
        // A press that hits no line clears the drag but keeps the selection, and goes on to the
        // display.
        m_dragging = m_model->HitTest(pos.x(), pos.y(), kGrabPixels, g);
        if (m_dragging) {
            m_selected = m_dragging;
            update();
            return true;
        }
        return false;
    }
    // A release is swallowed only if it ends a drag, whose press was swallowed too.
    if (event->type() == QEvent::MouseButtonRelease) {
        const bool was = m_dragging.has_value();
        m_dragging.reset();
        return was;
    }
    if (m_dragging) {
        m_model->Place(*m_dragging, IsTimeLine(*m_dragging) ? pos.x() : pos.y(), g);
        update();
        emit CursorsMoved();
    }
    return false;  // moves still reach the display's own readout
}

bool CCursorOverlay::OnKey(QKeyEvent* event) {
    if (!m_cursorsShown || m_model == nullptr || !m_geometry) {
        return false;
    }
    const int key = event->key();
    if (key >= Qt::Key_1 && key <= Qt::Key_4) {
        // Keys 1 to 4 become the enumerator values 0 to 3, so this depends on the numbering of
        // CursorLine.
        Select(static_cast<CursorLine>(key - Qt::Key_1));
        return true;
    }
    if (!m_selected) {
        return false;
    }
    const measure::CursorGeometry g = m_geometry();
    const bool time = IsTimeLine(*m_selected);
    std::int64_t steps = 0;
    if (time && (key == Qt::Key_Left || key == Qt::Key_Right)) {
        steps = key == Qt::Key_Right ? 1 : -1;
        // Shift: one pixel column (one point's samples) at a time.
        if ((event->modifiers() & Qt::ShiftModifier) != 0 && !g.frequencyMode) {
            // With 5 samples per point, Shift+Left gives -5 steps. A count of 0 is raised to 1 so
            // that the key still moves the cursor; in frequency mode Shift changes nothing.
            steps *= std::max<std::uint32_t>(g.time.samplesPerPoint, 1);
        }
    } else if (!time && (key == Qt::Key_Up || key == Qt::Key_Down)) {
        steps = key == Qt::Key_Up ? 1 : -1;
    } else {
        // Other keys, including arrows across the selected line's direction of movement, are left
        // to the display.
        return false;
    }
    m_model->Nudge(*m_selected, steps, g);
    update();
    emit CursorsMoved();
    return true;
}

}  // namespace vq::display
