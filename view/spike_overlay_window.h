#pragma once
// View > Spike overlay: a small window with the last threshold crossings of the trigger trace
// drawn over each other, 1 ms before to 2 ms after each, the threshold line and the rate.
#include <QTimer>
#include <QWidget>

#include <functional>

#include "view/neural_tap.h"

namespace vq::view {

class CSpikeOverlayWindow : public QWidget {
    Q_OBJECT
  public:
    // uVPerRaw converts the trace's A/D units to uV for the labels (it may change any time).
    CSpikeOverlayWindow(const vq::view::CNeuralTap& tap, std::function<double()> uVPerRaw,
                        QWidget* parent = nullptr);

    // The picture of the current state, as painted.
    QImage Render(QSize size) const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    const vq::view::CNeuralTap& m_tap;
    std::function<double()> m_uVPerRaw;
    QTimer m_refresh;
};

}  // namespace vq::view
