/*
 * Draws the stored spike waveforms over each other, with the detection threshold and the crossing
 * rate, from the overlay and detector that a tap holds. The window keeps no signal data: a timer,
 * running only while the window is shown, requests repaints, and each paint builds a fresh image
 * from the tap's current state. Render needs no visible window, so it can also supply the picture
 * by itself. Until the detector is valid, a message takes the place of the threshold line and its
 * figures.
 */
#include "view/spike_overlay_window.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kRefreshMs = 100;
// Leaves room for the text lines above and below the plot, whose baselines sit 6 pixels from its
// top edge and from the window's bottom.
constexpr int kMargin = 24;
const QColor kBackground(0, 0, 0);
const QColor kWave(0, 255, 255, 90);  // light enough that 50 waveforms still show their spread
const QColor kThreshold(255, 80, 80);
const QColor kText(220, 220, 220);
const QColor kAxis(60, 60, 60);

}  // namespace

namespace vq::view {

// The tap is kept by reference, so it must outlive the window.
CSpikeOverlayWindow::CSpikeOverlayWindow(const CNeuralTap& tap, std::function<double()> uVPerRaw,
                                         QWidget* parent)
    : QWidget(parent, Qt::Tool), m_tap(tap), m_uVPerRaw(std::move(uVPerRaw)) {
    setWindowTitle("Spike overlay");
    setObjectName("spikeOverlayWindow");
    resize(320, 260);
    m_refresh.setInterval(kRefreshMs);
    // update() is overloaded; the empty qOverload picks the version without arguments, which
    // matches timeout.
    connect(&m_refresh, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

void CSpikeOverlayWindow::showEvent(QShowEvent* event) {
    m_refresh.start();
    QWidget::showEvent(event);
}

void CSpikeOverlayWindow::hideEvent(QHideEvent* event) {
    m_refresh.stop();
    QWidget::hideEvent(event);
}

void CSpikeOverlayWindow::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.drawImage(0, 0, Render(size()));
}

QImage CSpikeOverlayWindow::Render(QSize size) const {
    QImage image(size, QImage::Format_RGB32);
    image.fill(kBackground);
    QPainter p(&image);
    const vq::dsp::CSpikeOverlay& overlay = m_tap.Overlay();
    const vq::dsp::CSpikeDetector& detector = m_tap.Detector();
    // The lower bound of 1 keeps the plot's size positive in a tiny window: a width of 40 would
    // otherwise give 40 - 48 = -8.
    const QRectF plot(kMargin, kMargin, std::max(size.width() - 2 * kMargin, 1),
                      std::max(size.height() - 2 * kMargin, 1));
    // The vertical scale covers the waveforms and the threshold, symmetric about the median.
    const double centre = detector.IsValid() ? detector.Noise().Median() : 0.0;
    // With a median of 0 and a threshold of -40 the extent starts at 60; a sample of -100 then
    // widens it to 110.
    double extent = detector.IsValid() ? std::abs(detector.Threshold() - centre) * 1.5 : 1.0;
    for (std::size_t k = 0; k < overlay.Count(); ++k) {
        for (const float v : overlay.Waveform(k)) {
            extent = std::max(extent, std::abs(static_cast<double>(v) - centre) * 1.1);
        }
    }
    // Keeps the division in row() away from zero when threshold and samples all equal the median.
    extent = std::max(extent, 1.0);
    auto row = [&](double v) {
        return plot.center().y() - (v - centre) / extent * plot.height() / 2;
    };
    // Dividing by kLength - 1 puts the first sample on the left edge and the last on the right.
    auto column = [&](std::size_t i) {
        return plot.left() + plot.width() * static_cast<double>(i) /
                                 static_cast<double>(vq::dsp::CSpikeOverlay::kLength - 1);
    };
    p.setPen(kAxis);
    p.drawRect(plot);
    const double crossingX = column(vq::dsp::CSpikeOverlay::kPreSamples);
    p.drawLine(QPointF(crossingX, plot.top()), QPointF(crossingX, plot.bottom()));

    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(kWave, 1.0));
    for (std::size_t k = overlay.Count(); k-- > 0;) {  // oldest first, the newest on top
        const std::span<const float> w = overlay.Waveform(k);
        QPainterPath path;
        for (std::size_t i = 0; i < w.size(); ++i) {
            const QPointF pt(column(i), row(w[i]));
            if (i == 0) {
                path.moveTo(pt);
            } else {
                path.lineTo(pt);
            }
        }
        p.drawPath(path);
    }
    p.setRenderHint(QPainter::Antialiasing, false);
    // Asked anew at each drawing, so a changed scale shows at the next refresh; without a function
    // the label gives A/D units unscaled.
    const double uV = m_uVPerRaw ? m_uVPerRaw() : 1.0;
    p.setPen(kText);
    if (detector.IsValid()) {
        p.setPen(QPen(kThreshold, 1.0, Qt::DashLine));
        const double y = row(detector.Threshold());
        p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        p.setPen(kText);
        p.drawText(QPointF(plot.left(), size.height() - 6),
                   QString::asprintf("threshold %.1f uV (%.1f sigma)   %.1f /s",
                                     (detector.Threshold() - centre) * uV, detector.Factor(),
                                     overlay.RatePerSecond()));
    } else {
        p.drawText(QPointF(plot.left(), size.height() - 6), "estimating the noise level...");
    }
    p.drawText(QPointF(plot.left(), kMargin - 6),
               QString::asprintf("last %zu crossings, -1 to +2 ms", overlay.Count()));
    return image;
}

}  // namespace vq::view
