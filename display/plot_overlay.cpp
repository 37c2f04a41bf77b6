/*
 * Holds the last label set with its two colours and draws it whenever the widget paints. SetLabels
 * stores new values and asks for a repaint, and the paint event then hands a painter to Paint.
 * Paint only reads the stored labels, the font and the widget's size, so it can also draw through
 * a painter on another target. Its bottom and right alignment rely on the event filter keeping
 * this widget as large as the display.
 */
#include "display/plot_overlay.h"

#include <QEvent>
#include <QFont>
#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>

namespace vq::display {

namespace {

constexpr int kMargin = 4;            // from the display's edges
constexpr int kPad = 2;               // around a text, inside its shade
constexpr int kTriggerTick = 8;       // the level's mark at the right edge
constexpr QRgb kShade = 0xB0000000u;  // behind the texts, so that they read over traces

QString Text(const std::string& s) {
    return QString::fromStdString(s);
}

}  // namespace

CPlotOverlay::CPlotOverlay(QWidget* display) : QWidget(display) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(display->rect());
    // Qt does not resize a child along with its parent, so later sizes arrive through this filter.
    display->installEventFilter(this);
    // Not the form's narrow 8-point face: the labels are read at a glance over the traces.
    QFont f = font();
    f.setPointSize(9);
    f.setStretch(QFont::Unstretched);
    setFont(f);
}

void CPlotOverlay::SetLabels(const PlotLabels& labels, QRgb trace0, QRgb trace1) {
    if (labels == m_labels && m_colors[0] == trace0 && m_colors[1] == trace1) {
        return;
    }
    m_labels = labels;
    m_colors[0] = trace0;
    m_colors[1] = trace1;
    update();
}

bool CPlotOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parent() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
    }
    // The base returns false, so the display still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

void CPlotOverlay::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    Paint(painter);
}

void CPlotOverlay::Paint(QPainter& painter) const {
    // A painter on an image does not start with this widget's font; the text must match the
    // metrics below.
    painter.setFont(font());
    const QFontMetrics metrics(font());
    const int lineHeight = metrics.height() + 2 * kPad;
    auto label = [&](int x, int y, const QString& text, QRgb color) {
        const QRect box(x, y, metrics.horizontalAdvance(text) + 2 * kPad, lineHeight);
        painter.fillRect(box, QColor::fromRgba(kShade));
        painter.setPen(QColor::fromRgb(color));
        painter.drawText(box, Qt::AlignCenter, text);
    };
    int y = kMargin;
    for (const PlotLabelLine& line : m_labels.traces) {
        label(kMargin, y, Text(line.text), m_colors[std::min<std::uint32_t>(line.trace, 1)]);
        y += lineHeight;
    }
    if (!m_labels.bottom.empty()) {
        const QString text = Text(m_labels.bottom);
        const int w = metrics.horizontalAdvance(text) + 2 * kPad;
        label((width() - w) / 2, height() - kMargin - lineHeight, text, 0xFFFFFFFFu);
    }
    if (m_labels.hasTrigger) {
        const QRgb color = m_colors[std::min<std::uint32_t>(m_labels.triggerTrace, 1)];
        // Clamped while still 64-bit, so the narrowing to int cannot change the value.
        const int row =
            static_cast<int>(std::clamp<std::int64_t>(m_labels.triggerRow, 0, height()));
        painter.fillRect(width() - kTriggerTick, row, kTriggerTick, 2, QColor::fromRgb(color));
        const QString text = Text(m_labels.trigger);
        const int w = metrics.horizontalAdvance(text) + 2 * kPad;
        // Centred on the row but kept inside: with height 200 and lines of 20, row 5 gives top 0
        // and row 198 gives 180. The inner max keeps the upper bound from going negative, which
        // std::clamp does not allow.
        const int top = std::clamp(row - lineHeight / 2, 0, std::max(height() - lineHeight, 0));
        label(width() - kTriggerTick - 2 - w, top, text, color);
    }
}

}  // namespace vq::display
