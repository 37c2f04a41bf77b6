// The overview's picture, pixel by pixel: where a known value is drawn, what sweep and scroll
// put where, the layouts, channels that are not streamed, the marks and the heat map.
#include <gtest/gtest.h>

#include <QImage>

#include "overview/overview_render.h"

namespace vq::overview {
namespace {

constexpr QRgb kTrace = 0xFF33DD55;  // an electrode strip's colour
// Pixels are compared with this value for exact equality, so a change of even one shade in how
// idle strips are painted fails the test.
constexpr QRgb kNotStreamed = 0xFF181818;

// A group of 0 stands for a channel that is present but not streamed. With unitPerRaw at 1, a raw
// sample of 50 reads as 50 uV, so tests can give signal and scale in the same numbers.
ChannelInfo Info(std::uint32_t group, std::uint32_t index, double unitPerRaw = 1.0) {
    ChannelInfo info;
    info.present = true;
    info.offered = true;
    info.group = group;
    info.index = index;
    info.unitPerRaw = unitPerRaw;
    info.unit = "uV";
    info.label = "e" + std::to_string(index);
    return info;
}

// Each test gets a fresh engine and renderer, but a test that calls Start in a loop reuses the
// same two objects from one pass to the next.
class RenderTest : public ::testing::Test {
  protected:
    // Channels 1..n in group 5, channel n + 1 present but not streamed.
    void Start(std::uint32_t n, const OverviewLook& look = {}, QSize size = {600, 416}) {
        CChannelMap map;
        for (std::uint32_t c = 1; c <= n; ++c) {
            map.SetChannel(c, Info(5, c - 1));
        }
        ChannelInfo idle = Info(0, 0);
        map.SetChannel(n + 1, idle);
        map.RebuildLayouts();
        engine.UseMap(map);
        engine.SetWindowSeconds(0.1);  // 3000 samples
        renderer.SetSize(size);
        renderer.SetLook(look);
        renderer.PrepareLayout(engine);
        // One engine column per pixel makes a column index double as an x offset inside TraceRect,
        // which the tests rely on. The trace width comes from the layout, so this has to follow
        // PrepareLayout.
        engine.SetColumns(renderer.TraceWidth());
        // Counts the streamed channels only; the idle channel n + 1 has no place in a packet.
        m_n = n;
    }
    // Sends one packet per sample with the same value for each streamed channel. Nothing is drawn
    // until the test calls Render.
    void Feed(std::uint32_t samples, std::int16_t value) {
        std::vector<std::int16_t> packet(m_n, value);
        for (std::uint32_t i = 0; i < samples; ++i) {
            engine.AddSamples(5, packet.data(), m_n);
        }
    }
    // Rows of column x of the channel's strip drawn in the trace colour.
    std::vector<int> TraceRows(std::uint32_t channel, int x) const {
        const QRect r = renderer.TraceRect(channel);
        std::vector<int> rows;
        for (int y = r.top(); y <= r.bottom(); ++y) {
            // Only the exact colour counts, so blended or marked pixels are not reported. Rows are
            // relative to the strip, with 0 at its upper edge.
            if (renderer.Image().pixel(r.left() + x, y) == kTrace) {
                rows.push_back(y - r.top());
            }
        }
        return rows;
    }

    COverviewEngine engine;
    COverviewRenderer renderer;
    OverviewMarks marks;
    std::uint32_t m_n = 0;
};

TEST_F(RenderTest, AValueIsDrawnAtItsRowOnTheStripsScale) {
    OverviewLook look;
    look.electrodeScale = 100.0;  // +-100 uV at the strip's edges
    Start(4, look);
    const QRect r = renderer.TraceRect(1);
    ASSERT_GT(r.height(), 40);
    // Rounded past a whole column so that ten times this fills at least ten columns. At a width of
    // 500, a column takes 6 samples and this gives 7, so 70 samples reach beyond column 10.
    const std::uint32_t perColumn = 3000 / renderer.TraceWidth() + 1;
    Feed(perColumn * 10, 50);  // half way up
    renderer.Render(engine, marks);
    const double half = r.height() / 2.0;
    // Zero lies at half height and rows grow downwards. For a strip 80 rows high, half is 40 and
    // 50 uV of 100 takes off 20, which gives row 20.
    const int expected = static_cast<int>(half - 50.0 * half / 100.0);
    for (int x = 1; x < 8; ++x) {
        EXPECT_EQ(TraceRows(1, x), std::vector<int>{expected}) << x;
    }
    // Beyond the scale, the strip's edge; nothing spills into the next strip.
    Feed(perColumn * 10, 30000);
    renderer.Render(engine, marks);
    // Three columns behind the write position is well inside the new level, clear of the column
    // that joins 50 to 30000 and would show a longer run of rows.
    const int x = static_cast<int>(engine.Strip(1).WriteColumn()) - 3;
    EXPECT_EQ(TraceRows(1, x), std::vector<int>{0});
    EXPECT_TRUE(TraceRows(2, x).size() == 1 && TraceRows(2, x)[0] == 0);
    EXPECT_NE(renderer.Image().pixel(r.left() + x, r.top() - 1), kTrace);
}

TEST_F(RenderTest, SweepWritesAtItsColumnAndScrollKeepsTheNewestAtTheRight) {
    for (const bool scroll : {false, true}) {
        SCOPED_TRACE(scroll);
        OverviewLook look;
        look.scroll = scroll;
        Start(2, look);
        const auto w = static_cast<int>(renderer.TraceWidth());
        // The division rounds up, so twenty of these fill at least twenty columns: a width of 520
        // gives 3519 / 520 = 6 samples, where a column really takes about 5.8.
        const std::uint32_t perColumn = (3000 + renderer.TraceWidth() - 1) / renderer.TraceWidth();
        Feed(perColumn * 20, 0);
        renderer.Render(engine, marks);  // incremental from here on
        Feed(perColumn * 5, 40);
        renderer.Render(engine, marks);
        const QRect r = renderer.TraceRect(1);
        const int mid = r.height() / 2;
        const auto at = [&](int x) { return TraceRows(1, x); };
        if (!scroll) {
            EXPECT_EQ(at(2), std::vector<int>{mid});
            // The default scale is not assumed here: a positive value only has to lie above the
            // middle, which means a smaller row.
            EXPECT_TRUE(at(22).size() >= 1 && at(22).front() < mid);  // the new level
            EXPECT_TRUE(at(30).empty());                              // not reached yet
        } else {
            EXPECT_TRUE(at(w - 2).size() >= 1 && at(w - 2).front() < mid);
            // Only about the last five columns hold 40, so ten from the right edge is still the
            // earlier level of 0.
            EXPECT_EQ(at(w - 10), std::vector<int>{mid});
            EXPECT_TRUE(at(2).empty());  // older than anything received
        }
        // Incremental frames give the same picture as one drawn afresh.
        Feed(perColumn * 37 + 5, -25);
        renderer.Render(engine, marks);
        // The copy owns its pixels, so the full redraw after Invalidate cannot alter the picture
        // it is compared with.
        const QImage incremental = renderer.Image().copy();
        renderer.Invalidate();
        renderer.Render(engine, marks);
        EXPECT_EQ(renderer.Image().copy(r), incremental.copy(r));
    }
}

TEST_F(RenderTest, NotStreamedChannelsAreListedGreyed) {
    Start(3);
    renderer.Render(engine, marks);
    ASSERT_EQ(renderer.Shown(), (std::vector<std::uint32_t>{1, 2, 3, 4}));
    const QRect idle = renderer.TraceRect(4);
    ASSERT_FALSE(idle.isEmpty());
    int grey = 0;
    for (int x = idle.left(); x <= idle.right(); x += 7) {
        grey += renderer.Image().pixel(x, idle.top() + 1) == kNotStreamed ? 1 : 0;
    }
    // Sampling every seventh pixel leaves room for other drawing on that row. A width of 500 gives
    // 72 samples, and more than 71 * 3 / 4 = 53 of them must be grey.
    EXPECT_GT(grey, (idle.width() / 7) * 3 / 4);
    Feed(3000, 10);
    // The feed spans the whole window for channels 1 to 3, so this frame redraws their strips
    // while the idle one has to stay grey.
    renderer.Render(engine, marks);
    EXPECT_EQ(renderer.Image().pixel(idle.left() + 5, idle.top() + idle.height() / 2),
              kNotStreamed);
}

TEST_F(RenderTest, LayoutsPlaceEveryStripAndFindItAgain) {
    struct Case {
        LayoutKind kind;
        std::uint32_t columns;
        std::uint32_t group;
    };
    for (const Case& k : {Case{LayoutKind::OneColumn, 1, 1}, Case{LayoutKind::Columns, 3, 1},
                          Case{LayoutKind::Groups, 2, 4}, Case{LayoutKind::Groups, 1, 5}}) {
        // The last two digits of the trace number are the columns and the group size: 2 columns
        // with groups of 4 end in 24.
        SCOPED_TRACE(static_cast<int>(k.kind) * 100 + k.columns * 10 + k.group);
        OverviewLook look;
        look.layout = k.kind;
        look.columns = k.columns;
        look.groupSize = k.group;
        Start(31, look, {900, 600});
        renderer.Render(engine, marks);
        ASSERT_EQ(renderer.Shown().size(), 32U);
        std::vector<QRect> rects;
        for (std::uint32_t c : renderer.Shown()) {
            const QRect s = renderer.StripRect(c);
            ASSERT_FALSE(s.isEmpty()) << c;
            EXPECT_EQ(renderer.ChannelAt(s.center()), c);
            // Checking each strip against those before it covers each pair once.
            for (const QRect& other : rects) {
                EXPECT_FALSE(other.intersects(s)) << c;
            }
            rects.push_back(s);
        }
        if (k.kind == LayoutKind::Groups) {
            // A gap after each group of the column.
            const QRect last = renderer.StripRect(k.group);
            const QRect next = renderer.StripRect(k.group + 1);
            // The gap can only be measured when the second group continues below the first; if it
            // starts another column, the tops are unrelated.
            if (next.left() == last.left()) {
                // QRect's bottom is its last row, not the one after, hence the extra 1: a bottom
                // of 9 and a next top of 12 leave 2 empty rows.
                EXPECT_EQ(next.top() - last.bottom() - 1, COverviewRenderer::kGroupGap);
            }
        }
    }
    // Channels are numbered from 1, which leaves 0 free to mean that no strip is at the point.
    EXPECT_EQ(renderer.ChannelAt({-5, -5}), 0U);
}

TEST_F(RenderTest, TheTracesChannelsAreMarkedAndTheHeatMapFollowsTheActivity) {
    OverviewLook look;
    look.heatMap = true;
    look.heatMax = 100.0;
    Start(4, look);
    engine.SetActivity(true);
    marks.trace = {2, 0};
    marks.traceColour = {QColor(0xFF, 0, 0), QColor(0, 0, 0xFF)};
    std::vector<std::int16_t> packet(4);
    // Feed would give all channels the same value, so the packets are built here. Channel 1
    // alternates around a mean of 0, while the others stay silent.
    for (int i = 0; i < 30000; ++i) {
        packet[0] = static_cast<std::int16_t>(i % 2 == 0 ? 100 : -100);  // 100 rms: the top
        packet[1] = 0;
        engine.AddSamples(5, packet.data(), 4);
    }
    renderer.Invalidate();
    renderer.Render(engine, marks);
    const QImage& img = renderer.Image();
    const QRect marked = renderer.StripRect(2);
    const QRect plain = renderer.StripRect(3);
    // Channels 2 and 3 carry the same silence and are read at the same offset, so the mark is what
    // sets them apart.
    EXPECT_NE(img.pixel(marked.left() + 2, marked.bottom() - 1),
              img.pixel(plain.left() + 2, plain.bottom() - 1));
    const int heatX = renderer.StripRect(1).left() + COverviewRenderer::kLabelWidth + 4;
    EXPECT_EQ(QColor(img.pixel(heatX, renderer.StripRect(1).center().y())), HeatColour(1.0));
    // Channel 2 is also the marked one, so this shows that the mark does not tint its heat cell.
    EXPECT_EQ(QColor(img.pixel(heatX, renderer.StripRect(2).center().y())), HeatColour(0.0));
}

}  // namespace
}  // namespace vq::overview
