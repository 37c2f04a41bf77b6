#pragma once
// The dock panel next to the display: the cursor readout, the automatic measurements and the
// crossing levels they count. Form 101 keeps its layout; the panel is a dock of the frame.
#include <QDockWidget>

#include <array>
#include <vector>

#include "measure/cursor_readout.h"
#include "measure/span_statistics.h"

class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;

namespace vq::app {

class CReadoutPanel : public QDockWidget {
    Q_OBJECT
  public:
    explicit CReadoutPanel(QWidget* parent = nullptr);

    void ShowCursorSection(bool shown);
    void ShowMeasurementSection(bool shown);
    void SetCursorLines(const std::vector<measure::ReadoutLine>& lines);
    void SetMeasurementLines(const std::vector<measure::ReadoutLine>& lines);
    // The texts as shown, "name: value" per line (tests read them).
    QString CursorText() const;
    QString MeasurementText() const;

    // The trace whose levels V1 and V2 read.
    std::uint32_t CursorTrace() const;
    void SetCursorTrace(std::uint32_t t);
    // Crossing level (in the trace's shown unit) and slope per trace.
    double Level(std::uint32_t t) const;
    measure::Slope LevelSlope(std::uint32_t t) const;
    void SetLevel(std::uint32_t t, double level, measure::Slope slope);
    void SetLevelUnit(std::uint32_t t, const QString& unit);

  signals:
    void CursorTraceChanged(std::uint32_t t);
    void LevelsChanged();

  private:
    QGroupBox* m_cursorBox = nullptr;
    QGroupBox* m_measureBox = nullptr;
    QComboBox* m_cursorTrace = nullptr;
    QLabel* m_cursorText = nullptr;
    QLabel* m_measureText = nullptr;
    std::array<QDoubleSpinBox*, 2> m_level{};
    std::array<QComboBox*, 2> m_slope{};
};

}  // namespace vq::app
