#pragma once
// The overview's picture: one strip per channel, its label, rate and activity at the left, a
// colour cell of its activity (the heat map) beside it, and the traces' channels marked. The
// traces are drawn straight into the image's pixels, one vertical span per column, and only
// the columns that changed since the last frame: in a sweep those, in a scroll the strip moves
// left by the new columns first. Text is drawn only when it changes.
#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>

class QPainter;

#include <array>
#include <cstdint>
#include <vector>

#include "overview/overview_engine.h"

namespace vq::overview {

enum class LayoutKind : std::uint8_t { OneColumn, Columns, Groups };
enum class HeatKind : std::uint8_t { Rms, SpikeRate };

struct OverviewLook {
    LayoutKind layout = LayoutKind::OneColumn;
    std::uint32_t columns = 2;      // for Columns and Groups: 1 ... 8
    std::uint32_t groupSize = 4;    // for Groups: 2 ... 32 (4: tetrodes)
    double electrodeScale = 200.0;  // at a strip's edge, in the electrode channels' unit
    double analogScale = 5000.0;    // the same for the analog inputs
    bool scroll = false;
    bool heatMap = false;
    HeatKind heat = HeatKind::Rms;
    double heatMax = 50.0;  // the top of the colour scale (unit, or spikes per second)
    bool operator==(const OverviewLook&) const = default;
};

// What the picture marks besides the data.
struct OverviewMarks {
    std::array<std::uint32_t, 2> trace = {0, 0};  // the traces' channels (0: none)
    std::array<QColor, 2> traceColour = {QColor(0xFF, 0x33, 0x99), QColor(0x00, 0xFF, 0xFF)};
    std::uint32_t selected = 0;  // the keyboard's channel (0: none)
    bool operator==(const OverviewMarks&) const = default;
};

class COverviewRenderer {
  public:
    static constexpr int kLabelWidth = 112;
    static constexpr int kHeatWidth = 10;
    static constexpr int kScaleBand = 16;  // the bottom band: time window and colour scale
    static constexpr int kGroupGap = 4;

    COverviewRenderer();

    void SetSize(QSize size);
    void SetLook(const OverviewLook& look);
    QSize Size() const { return m_image.size(); }
    const OverviewLook& Look() const { return m_look; }
    // Everything is drawn afresh at the next frame (the engine's settings changed).
    void Invalidate() { m_layoutDirty = true; }
    // Lays the strips out now if the size, the look or the map changed (TraceWidth follows).
    void PrepareLayout(const COverviewEngine& engine);

    // The strips' width in pixels: the engine's column count for this layout.
    std::uint32_t TraceWidth() const { return m_traceWidth; }

    // Draws what changed since the last call; everything after a change of the size, the look,
    // the channel map or the marks. Activity text follows a few times a second.
    void Render(const COverviewEngine& engine, const OverviewMarks& marks);
    const QImage& Image() const { return m_image; }

    // The channels shown, in their order, and where each is; 0 where no strip is.
    const std::vector<std::uint32_t>& Shown() const { return m_shown; }
    std::uint32_t ChannelAt(QPoint p) const;
    QRect StripRect(std::uint32_t channel) const;  // label to the strip's right end
    QRect TraceRect(std::uint32_t channel) const;  // the data part only
    // Frames drawn and columns drawn since construction (the benchmarks' measure).
    std::uint64_t ColumnsDrawn() const { return m_columnsDrawn; }

  private:
    struct Placed {
        std::uint32_t channel = 0;
        QRect strip;
        QRect trace;
        std::uint32_t epoch = 0;
        std::uint32_t finished = 0;
        bool drawnOnce = false;
    };

    void Layout(const COverviewEngine& engine);
    void DrawStatic(const COverviewEngine& engine, const OverviewMarks& marks);
    void DrawLabel(QPainter& p, const Placed& s, const COverviewEngine& engine,
                   const OverviewMarks& marks);
    void DrawHeatCell(QPainter& p, const Placed& s, const COverviewEngine& engine);
    void DrawScaleBand(QPainter& p, const COverviewEngine& engine);
    void DrawTraces(const COverviewEngine& engine);
    void DrawStrip(Placed& s, const COverviewEngine& engine);
    void DrawColumn(const Placed& s, int x, const Column& c, float scale, std::uint32_t colour);
    void EraseColumn(const Placed& s, int x);
    double HeatValue(const COverviewEngine& engine, std::uint32_t channel, bool* valid) const;

    QImage m_image;
    OverviewLook m_look;
    OverviewMarks m_marks;
    std::uint32_t m_mapGeneration = ~0U;
    std::vector<std::uint32_t> m_shown;
    std::vector<Placed> m_placed;
    std::array<int, kMaxChannel + 1> m_placeOf{};  // index into m_placed + 1 (0: not shown)
    std::uint32_t m_traceWidth = 1;
    bool m_layoutDirty = true;
    bool m_staticDirty = true;
    std::uint32_t m_frames = 0;
    std::uint64_t m_columnsDrawn = 0;
};

// The heat map's colours: dark blue (0) through green and yellow to red (1).
QColor HeatColour(double fraction);

}  // namespace vq::overview
