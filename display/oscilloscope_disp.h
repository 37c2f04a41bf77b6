#pragma once
// CONTRACT DRAFT (the display helper completes this file; names and public members are fixed
// because the view reads and writes them directly).
#include <QWidget>

#include <cstdint>
#include <deque>
#include <functional>

struct DisplayPoint {
    std::int32_t min = 0;
    std::int32_t max = 0;
};

class CDisplayDC;  // the display's own device context: draws into the display's image

class COscilloscopeDisp : public QWidget {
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

    // Fields the view uses directly.
    const std::uint32_t* m_pColorTable = nullptr;
    DisplayPoint m_point;
    std::uint32_t m_x = 0;
    std::uint32_t m_step = 1;
    std::deque<DisplayPoint> m_points[2];
    bool m_paused = false;
    bool m_scrolling = false;
    std::deque<std::uint32_t> m_activeTraces;
    std::uint32_t m_traceCount = 0;
    std::int32_t m_rawPerDiv[2] = {1, 1};
    std::int32_t m_baseline[2] = {0, 0};
    std::int32_t m_traceHeight[2] = {0, 0};
    std::uint32_t m_hDivs = 10;
    std::uint32_t m_vDivs = 10;
    std::uint32_t m_height = 0;
    std::uint32_t m_width = 0;
};
