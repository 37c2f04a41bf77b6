#pragma once
// What is drawn over the display picture without changing it: the cursor lines and the
// reference traces (a snapshot, drawn dimmed where the picture shows no live trace, so it lies
// under the live traces). The overlay is a child widget that takes no mouse events itself; it
// watches the display's, so the display and its status-bar readout behave as before. It is
// hidden, and costs nothing, while there are neither cursors nor references to show.
#include <QImage>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>
#include <vector>

#include "measure/cursor_model.h"
#include "measure/reference_trace.h"

class COscilloscopeDisp;

namespace vq::display {

class CCursorOverlay : public QWidget {
    Q_OBJECT
  public:
    explicit CCursorOverlay(COscilloscopeDisp* display);

    // The cursors live with the caller; the geometry is asked for at each paint and drag.
    void SetCursorSource(measure::CCursorModel* model,
                         std::function<measure::CursorGeometry()> geometry);
    void SetCursorsShown(bool shown);
    bool CursorsShown() const { return m_cursorsShown; }
    std::optional<measure::CursorLine> Selected() const { return m_selected; }
    void Select(std::optional<measure::CursorLine> line);

    // One entry per pixel column, raw values under the trace's current scale; empty: none.
    void SetReference(std::uint32_t trace, std::vector<std::optional<measure::ColumnRange>> cols);
    void ClearReferences();
    bool HasReference() const;

    // The picture as the screen shows it: the display's image with this overlay on top.
    QImage Composed() const;

  signals:
    // A cursor was dragged or moved with the keyboard.
    void CursorsMoved();

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void Paint(QPainter& painter, const QRect& rect) const;
    void PaintReferences(QPainter& painter, const QRect& rect) const;
    void PaintCursors(QPainter& painter) const;
    bool OnMouse(QEvent* event);
    bool OnKey(QKeyEvent* event);
    void UpdateVisibility();

    COscilloscopeDisp* m_display;
    measure::CCursorModel* m_model = nullptr;
    std::function<measure::CursorGeometry()> m_geometry;
    bool m_cursorsShown = false;
    std::optional<measure::CursorLine> m_selected;
    std::optional<measure::CursorLine> m_dragging;
    std::array<std::vector<std::optional<measure::ColumnRange>>, 2> m_reference;
    Qt::FocusPolicy m_displayFocus = Qt::NoFocus;
};

}  // namespace vq::display
