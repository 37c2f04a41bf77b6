#pragma once
// The display window: grid, traces, incremental and scrolling drawing, trigger marker and the
// cursor readout hook. The points it draws, the column being written and the sweep's geometry
// are the sweep state it shares with the capture engine; the view reads and writes the public
// fields directly.
#include <QImage>
#include <QTimer>
#include <QWidget>

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "capture/sweep_state.h"
#include "display/display_dc.h"
#include "display/display_point.h"

class COscilloscopeDisp : public QWidget,
                          public vq::capture::CSweepState,
                          private CDisplayDC::CDeferred {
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
    // Told the next frame a paint may come at and the frame period, now and after each paint
    // asked for, so that data for the screen can be read just in time for it.
    void SetFrameHandler(std::function<void(std::chrono::steady_clock::time_point next,
                                            std::chrono::steady_clock::duration period)>
                             handler);

    // The picture in display coordinates (what the screen shows), for tests and tools.
    QImage Snapshot() const;
    // Lets a caller without an open link supply the colour table (78 words, 0x00BBGGRR).
    void SetColorTable(const std::uint32_t* table) { m_pColorTable = table; }
    // Replaces the two trace colours (0x00BBGGRR each) of the colour table; null: the table's.
    void SetTraceColors(const std::uint32_t* pair) { m_traceColors = pair; }
    // Picture pixels per widget pixel along each axis: 1, or a screen's whole device pixel
    // ratio, so that the picture is drawn at device pixels rather than scaled up. The picture
    // is the widget's size times the scale; m_width and m_height count picture pixels, and the
    // cursor readout gets picture coordinates.
    void SetDeviceScale(int scale);
    int DeviceScale() const { return m_deviceScale; }
    // A trace's colour as drawn (0xAARRGGBB); black before there is a colour table.
    QRgb TraceColor(std::uint32_t trace) const;
    std::uint32_t TraceColorRef(std::uint32_t trace) const;  // the same as 0x00BBGGRR

    // Fields the view uses directly.
    // (m_point, m_x, m_step, m_points, m_paused, m_scrolling, m_activeTraces, m_traceCount,
    // m_rawPerDiv, m_hDivs, m_width and m_sweepSamples come from the sweep state.)
    const std::uint32_t* m_pColorTable = nullptr;
    std::int32_t m_baseline[2] = {0, 0};
    std::int32_t m_traceHeight[2] = {0, 0};
    std::uint32_t m_vDivs = 10;
    std::uint32_t m_height = 0;
    // Whole-picture redraws drawn into the picture so far (RedrawAll and RedrawUpTo), so that
    // tests and benchmarks can tell what a burst of redraws cost.
    std::uint64_t m_wholeRedraws = 0;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

  private:
    // The settings and colours a point is drawn with, as they are when it is drawn.
    struct Look {
        std::uint32_t step = 0;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::uint32_t hDivs = 0;
        std::uint32_t vDivs = 0;
        std::array<std::int32_t, 2> baseline{};
        std::array<std::int32_t, 2> rawPerDiv{};
        std::uint32_t background = 0;
        std::uint32_t grid = 0;
        std::array<std::uint32_t, 2> trace{};
        bool operator==(const Look&) const = default;
    };
    Look CurrentLook() const;  // needs the colour table

    void ReadClientSize();
    void DrawGrid(CDisplayDC* dc, const Look& look);
    void ClearColumns(CDisplayDC* dc, std::uint32_t x, const Look& look);
    // The erased columns come in a few kinds (grid line, dots, ticks); their pixels are built
    // once per geometry and colours and copied in, rather than filled pixel group by group.
    void PrepareClearColumns(const CDisplayDC& dc, const Look& look);
    // The point of each trace at column x (null: none).
    void DrawColumn(CDisplayDC* dc, std::uint32_t x, const Look& look,
                    const std::deque<std::uint32_t>& traces,
                    const std::array<const DisplayPoint*, 2>& points);
    void DrawTrace(CDisplayDC* dc, std::uint32_t trace);
    // The line of one point at column x, reaching back `step` columns.
    void DrawSegment(CDisplayDC* dc, std::int64_t x, std::int64_t step, std::uint32_t trace,
                     std::int32_t min, std::int32_t max, const Look& look);

    // At 1 ms/DIV a scroll brings some 1000 points per frame, and each leaves the picture after
    // 300: drawn when the picture is next used, only the points still in it are drawn. A point
    // is held back only where drawing it depends on nothing but the point and the key: in a
    // scroll, at the column every point is drawn at, with the settings of the point before,
    // which was drawn at once and gave the area such a point changes.
    struct DeferKey {
        Look look;
        std::uint32_t x = 0;
        int dx = 0;
        int scrollWidth = 0;
        int scrollHeight = 0;
        int keep = 0;
        int dcWidth = 0;
        int dcHeight = 0;
        bool traces = false;  // m_traceCount != 0
        bool operator==(const DeferKey&) const = default;
    };
    struct HeldPoint {
        std::array<DisplayPoint, 2> point{};
        std::array<bool, 2> present{};
    };
    struct Deferred {
        bool armed = false;  // key, traces and dirty describe the last point drawn at once
        DeferKey key;
        std::deque<std::uint32_t> traces;
        QRect dirty;  // what one such point changes
        // The latest points, oldest first from `next`; count is how many were held back.
        std::vector<HeldPoint> points;
        std::size_t next = 0;
        std::size_t count = 0;
    };
    // Where the point after the one at m_x goes: the next point's column, or at the right edge
    // column 0 or, in a scroll, the last column again with the picture moved `shift` columns.
    struct Advance {
        std::uint32_t column = 0;
        bool scrolls = false;
        std::uint32_t point = 0;  // the point of the pattern a scroll writes next
        std::uint32_t shift = 0;
    };
    Advance NextAdvance() const;
    // A key for the point at m_x when it scrolls at the column it is drawn at and may be held
    // back; false otherwise.
    bool SteadyScrollKey(const Look& look, const Advance& next, DeferKey* key) const;
    bool HoldPoint(const DeferKey& key);  // false: the point is drawn now
    void FlushHeldDirty();                // FlushDirty after a held point
    // The scroll by `shift` columns after a point drawn now; `arming`: the key of a point that
    // may be held.
    void ScrollPicture(CDisplayDC* dc, std::uint32_t shift, const DeferKey* arming,
                       const QRect& before);
    // Moves to the next point, at the right edge of a scroll by shifting the points; returns the
    // columns the points scrolled (0: none).
    std::uint32_t NextColumn(const std::int32_t last[2], const Advance& next);
    void DrawDeferred() override;  // the held points that still show, as they would have been
    Deferred m_deferred;

    // At 1 ms/DIV a sweep passes the picture more than once a frame: its points are held back
    // until the picture is next used, and of those held at a column only the last is drawn.
    // Drawing a sweep's point depends on nothing but the point and the key; it changes the
    // columns of its step and, left of the zero marks' end, those marks' rows, writing every
    // pixel it changes without reading any. So a point held at a column is drawn over by the
    // next one held there, and the others are drawn in the order they came.
    struct SweepKey {
        Look look;
        int dcWidth = 0;
        int dcHeight = 0;
        bool traces = false;  // m_traceCount != 0
        bool operator==(const SweepKey&) const = default;
    };
    struct HeldColumn {
        HeldPoint point;
        std::uint32_t step = 0;
        bool held = false;
        std::int32_t prev = -1;  // the columns held, in the order their points came
        std::int32_t next = -1;
    };
    struct SweepHold {
        SweepKey key;
        std::deque<std::uint32_t> traces;
        std::vector<HeldColumn> columns;  // by display column
        std::int32_t first = -1;
        std::int32_t last = -1;
        std::size_t count = 0;  // columns held
        // The columns the held points draw on, and whether one of them draws the zero marks.
        std::int64_t lowest = 0;
        std::int64_t highest = 0;
        bool marks = false;
    };
    // Holds the point at m_x and gives what drawing it changes; false: it is drawn now.
    bool HoldSweepPoint(const Look& look, QRect* area);
    void DrawHeldSweep();
    SweepHold m_sweepHold;
    QRect m_sweepAsked;  // what held sweep points change, asked to be repainted and not yet painted

    // A trigger with a pre-trigger part redraws the whole picture, at a fast trigger rate many
    // times a frame. The redraw is held, with what it draws, until the picture is next used (a
    // paint, a snapshot, a point drawn at once); a later redraw that overwrites every pixel the
    // held drawing writes replaces it, so that a frame costs one redraw.
    struct HeldMarker {
        std::int32_t row = 0;
        std::uint32_t color = 0;
    };
    struct HeldRedraw {
        bool held = false;
        Look look;
        vq::capture::SweepGeometry geometry;
        std::vector<std::uint32_t> traces;
        std::array<std::vector<DisplayPoint>, 2> points;  // the columns up to `last`
        std::int32_t last = -1;
        std::vector<HeldMarker> markers;  // drawn after it, in order
    };
    // Bounds of what the held redraw and its markers write: inside the background they were
    // drawn with, and below and right of it (the grid's last lines, marks under the area).
    struct HeldFootprint {
        QRect inside;
        QRect below;
        QRect right;
    };
    void NoteWrite(HeldFootprint* footprint, const QRect& rect, const Look& look) const;
    void NoteRedrawWrites(const Look& look);
    // Whether a redraw with `look` writes over every pixel the held drawing (redraw, markers and
    // sweep points) writes.
    bool RedrawCoversHeld(const Look& look) const;
    QRect ImageRect(std::int64_t x, std::int64_t y, std::int64_t cx,
                    std::int64_t cy) const;  // clipped to the picture
    void DiscardHeld();                      // the held drawing, once a redraw covers it
    // What RedrawUpTo(last) draws with the settings and points of now; drawing it.
    void TakeRedraw(std::int32_t last, const Look& look, HeldRedraw* redraw) const;
    void DrawRedraw(CDisplayDC* dc, const HeldRedraw& redraw);
    void DrawHeldRedraw();
    HeldRedraw m_heldRedraw;
    HeldFootprint m_footprint;
    static constexpr std::size_t kMostHeldMarkers = 64;  // then they are drawn

    bool IsIconic() const;
    // False while nothing may be drawn: no colour table yet, or an empty drawing area.
    bool CanDraw() const { return m_pColorTable != nullptr && m_width > 0 && m_height > 0; }
    std::uint32_t Color(std::uint32_t word) const {
        if (m_traceColors != nullptr && word - kTraceColorWord < 2) {
            return m_traceColors[word - kTraceColorWord];
        }
        return m_pColorTable[word];
    }
    static constexpr std::uint32_t kTraceColorWord = 58;  // word of trace 0's colour
    const std::uint32_t* m_traceColors = nullptr;
    // FillSolidRect with coordinates that may lie outside the int range.
    static void Fill(CDisplayDC* dc, std::int64_t x, std::int64_t y, std::int64_t cx,
                     std::int64_t cy, std::uint32_t colorRef);
    // Asks for a repaint of what the last operation changed, and of `also`.
    void FlushDirty(const QRect& also = QRect());

    // Repaints are gathered and asked for at most once a screen frame: at 1 ms/DIV a point
    // completes 30000 times a second, far more often than a screen can show. A change asks for
    // a paint at once when the last one is a frame old, else at the next frame; frames keep
    // their cadence while paints follow each other and start afresh after a pause.
    using FrameClock = std::chrono::steady_clock;
    void AskForPaint();
    void IssuePaint(FrameClock::time_point now);
    FrameClock::duration FramePeriod() const;  // the screen's refresh where Qt gives it
    QRect m_pendingRepaint;
    // Paints asked for and not yet painted cover what a held point changes.
    bool m_heldAsked = false;
    bool m_paintAsked = false;  // a paint was asked for and has not happened yet
    // What was asked to be repainted since the last paint: one rectangle, so that what lies
    // inside it is known to be asked for.
    QRect m_askedRepaint;
    FrameClock::time_point m_nextFrame{};
    QTimer m_frameTimer;  // runs only while a paint waits for its frame
    std::function<void(FrameClock::time_point, FrameClock::duration)> m_frameHandler;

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
    int m_deviceScale = 1;
};
