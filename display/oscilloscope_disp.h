#pragma once
// The display window: grid, traces, incremental and scrolling drawing, trigger marker and the
// cursor readout hook. The points it draws, the column being written and the sweep's geometry
// are the sweep state it shares with the capture engine; the view reads and writes the public
// fields directly.
#include <QImage>
#include <QTimer>
#include <QWidget>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "capture/sweep_state.h"
#include "display/display_dc.h"
#include "display/display_point.h"

class COscilloscopeDisp : public QWidget, public vq::capture::CSweepState {
    Q_OBJECT
  public:
    static constexpr const char* kClassName = "vqOscilloscopeDisplay";

    explicit COscilloscopeDisp(QWidget* parent = nullptr);
    ~COscilloscopeDisp() override;

    // Creates the window: parent, geometry in the parent's coordinates, control ID; then runs
    // what OnCreate does (colour table, client size, points, divisions, step).
    bool Create(QWidget* parent, const QRect& rect, int id);

    CDisplayDC* GetDC();  // always the same context

    void RedrawAll(CDisplayDC* dc);
    void ResetPoints();
    void AppendPoint(CDisplayDC* dc, const std::int32_t last[2]);
    void RedrawUpTo(CDisplayDC* dc, std::int32_t last);
    void DrawTriggerMarker(CDisplayDC* dc, std::uint32_t trace, std::int32_t level);

    // Called with display client coordinates on every mouse move (the view's ShowCursorReadout).
    void SetCursorReadoutHandler(std::function<void(int x, int y)> handler);

    // The picture in display coordinates (what the screen shows), for tests and tools.
    QImage Snapshot() const;
    // Lets a caller without an open link supply the colour table (78 words, 0x00BBGGRR).
    void SetColorTable(const std::uint32_t* table) { m_pColorTable = table; }

    // Fields the view uses directly.
    // (m_point, m_x, m_step, m_points, m_paused, m_activeTraces, m_traceCount, m_rawPerDiv,
    // m_hDivs and m_width come from the sweep state.)
    const std::uint32_t* m_pColorTable = nullptr;
    bool m_scrolling = false;
    std::int32_t m_baseline[2] = {0, 0};
    std::int32_t m_traceHeight[2] = {0, 0};
    std::uint32_t m_vDivs = 10;
    std::uint32_t m_height = 0;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

  private:
    void ReadClientSize();
    void DrawGrid(CDisplayDC* dc);
    void ClearColumns(CDisplayDC* dc, std::uint32_t x);
    // The erased columns come in a few kinds (grid line, dots, ticks); their pixels are built
    // once per geometry and colours and copied in, rather than filled pixel group by group.
    void PrepareClearColumns(const CDisplayDC& dc);
    void DrawColumn(CDisplayDC* dc, std::uint32_t x);
    void DrawTrace(CDisplayDC* dc, std::uint32_t trace);
    void DrawSegment(CDisplayDC* dc, std::int64_t x, std::uint32_t trace, std::int32_t min,
                     std::int32_t max);

    bool IsIconic() const;
    // False while nothing may be drawn: no colour table yet, or an empty drawing area.
    bool CanDraw() const { return m_pColorTable != nullptr && m_width > 0 && m_height > 0; }
    std::uint32_t Color(std::uint32_t word) const { return m_pColorTable[word]; }
    // FillSolidRect with coordinates that may lie outside the int range.
    static void Fill(CDisplayDC* dc, std::int64_t x, std::int64_t y, std::int64_t cx,
                     std::int64_t cy, std::uint32_t colorRef);
    void FlushDirty();  // asks for a repaint of what the last operation changed

    // Repaints are gathered and asked for at most once a frame: at 1 ms/DIV a point
    // completes 30000 times a second, far more often than a screen can show.
    static constexpr int kRepaintIntervalMs = 16;
    // A picture that moves as a whole (scroll mode) is repainted whole; thirty times a second
    // is smooth for it and halves the cost of handing 300000 pixels to the screen.
    static constexpr int kWholeRepaintIntervalMs = 33;
    QRect m_pendingRepaint;
    QTimer m_repaintTimer;

    struct ClearTemplates {
        std::array<std::int64_t, 8> key{};  // geometry and colours they were built for
        bool built = false;
        std::uint64_t generation = 0;
        std::vector<std::vector<QRgb>> columns;  // by kind
        std::vector<std::uint64_t> ids;          // by kind, unique per content
        std::vector<int> rows;                   // by kind: rows from the top it sets
        bool usable = false;                     // every kind is a run of rows from the top
        std::vector<std::uint8_t> kindOf;        // by display column
    };
    ClearTemplates m_clear;

    std::unique_ptr<CDisplayDC> m_dc;
    std::function<void(int, int)> m_cursorReadout;
    bool m_created = false;
};
