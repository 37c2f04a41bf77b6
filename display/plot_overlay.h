#pragma once
// The on-plot labels, drawn by a transparent child of the display over its picture: the picture
// (and its snapshot) stays as it is, and the labels repaint only where they are.
#include <QRgb>
#include <QWidget>

class QPainter;

#include "display/plot_labels.h"

namespace vq::display {

class CPlotOverlay : public QWidget {
    Q_OBJECT
  public:
    // Covers `display` and follows its size; mouse events go through to the display.
    explicit CPlotOverlay(QWidget* display);

    // Shows the labels in the two traces' colours; repaints only when something changed.
    void SetLabels(const PlotLabels& labels, QRgb trace0, QRgb trace1);
    const PlotLabels& Labels() const { return m_labels; }
    // Draws the labels in the overlay's own (logical) pixels, as its paint does.
    void Paint(QPainter& painter) const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    PlotLabels m_labels;
    QRgb m_colors[2] = {0, 0};
};

}  // namespace vq::display
