#include "display/oscilloscope_disp.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

namespace {

constexpr QRgb kBg = 0xFF000000u;
constexpr QRgb kGrid = 0xFF303030u;
constexpr QRgb kTrace0 = 0xFFFF3399u;  // 0x9933FF as 0x00BBGGRR
constexpr QRgb kTrace1 = 0xFF00FFFFu;

std::array<std::uint32_t, 78> DefaultColors() {
    std::array<std::uint32_t, 78> table{};
    table[48] = 0x000000;
    table[50] = 0x303030;
    table[58] = 0x9933FF;
    table[59] = 0xFFFF00;
    return table;
}

class DisplayTest : public testing::Test {
  protected:
    // 600 x 500: p = 60, q = 50, centre at (300, 250).
    void SetUp() override { Make(600, 500); }

    void Make(int width, int height) {
        sut = std::make_unique<COscilloscopeDisp>();
        ASSERT_TRUE(sut->Create(&parent, QRect(0, 0, width, height), 1004));
        sut->SetColorTable(colors.data());
    }

    void ShowTrace(std::uint32_t t, std::int32_t rawPerDiv, std::int32_t baseline) {
        sut->m_activeTraces.push_back(t);
        sut->m_traceCount = static_cast<std::uint32_t>(sut->m_activeTraces.size());
        sut->m_rawPerDiv[t] = rawPerDiv;
        sut->m_baseline[t] = baseline;
    }

    void FillPoints(std::uint32_t t, std::size_t count, DisplayPoint point) {
        sut->m_points[t].assign(count, point);
    }

    QRgb At(int x, int y) const { return sut->Snapshot().pixel(x, y); }

    // Rows of column x in the given colour.
    std::vector<int> RowsOf(int x, QRgb color) const {
        const QImage image = sut->Snapshot();
        std::vector<int> rows;
        for (int y = 0; y < image.height(); ++y) {
            if (image.pixel(x, y) == color) {
                rows.push_back(y);
            }
        }
        return rows;
    }

    static std::vector<int> Range(int from, int to) {
        std::vector<int> rows;
        for (int y = from; y <= to; ++y) {
            rows.push_back(y);
        }
        return rows;
    }

    std::array<std::uint32_t, 78> colors = DefaultColors();
    QWidget parent;
    std::unique_ptr<COscilloscopeDisp> sut;
};

TEST_F(DisplayTest, CreateSetsUpTheWindowAndItsState) {
    EXPECT_EQ(sut->objectName(), QString(COscilloscopeDisp::kClassName));
    EXPECT_EQ(sut->property("controlId").toInt(), 1004);
    EXPECT_EQ(sut->parentWidget(), &parent);
    EXPECT_EQ(sut->m_width, 600u);
    EXPECT_EQ(sut->m_height, 500u);
    EXPECT_EQ(sut->m_hDivs, 10u);
    EXPECT_EQ(sut->m_vDivs, 10u);
    EXPECT_EQ(sut->m_step, 1u);
    EXPECT_EQ(sut->m_x, 0u);
    EXPECT_TRUE(sut->m_activeTraces.empty());
    EXPECT_FALSE(sut->m_scrolling);
    for (int t = 0; t < 2; ++t) {
        ASSERT_EQ(sut->m_points[t].size(), 1u);
        EXPECT_EQ(sut->m_points[t][0].min, 0);
        EXPECT_EQ(sut->m_rawPerDiv[t], 1);
        EXPECT_EQ(sut->m_baseline[t], 0);
    }
    EXPECT_EQ(sut->GetDC(), sut->GetDC());
    EXPECT_TRUE(sut->hasMouseTracking());
}

TEST_F(DisplayTest, GridWithNoActiveTrace) {
    sut->RedrawAll(sut->GetDC());
    EXPECT_EQ(At(0, 0), kGrid);
    EXPECT_EQ(At(60, 120), kGrid);  // vertical line
    EXPECT_EQ(At(61, 120), kBg);
    EXPECT_EQ(At(33, 100), kGrid);  // horizontal line
    EXPECT_EQ(At(12, 247), kGrid);  // tick on the horizontal centre line, 7 tall
    EXPECT_EQ(At(12, 253), kGrid);
    EXPECT_EQ(At(12, 246), kBg);
    EXPECT_EQ(At(297, 10), kGrid);  // tick on the vertical centre line, 7 wide
    EXPECT_EQ(At(303, 10), kGrid);
    EXPECT_EQ(At(304, 10), kBg);
    const QImage image = sut->Snapshot();
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = image.pixel(x, y);
            ASSERT_TRUE(c == kBg || c == kGrid) << x << "," << y;
        }
    }
}

// rawPerDiv 100, 10 divisions over 500 rows: row(v) = 250 - v / 2, clamped to 0 .. 499.
struct SegmentCase {
    const char* name;
    std::int32_t rawPerDiv;
    std::int32_t min;
    std::int32_t max;
    int firstRow;
    int lastRow;
};

class SegmentTest : public DisplayTest, public testing::WithParamInterface<SegmentCase> {};

TEST_P(SegmentTest, DrawsTheRowsOfThePoint) {
    const SegmentCase& c = GetParam();
    ShowTrace(0, c.rawPerDiv, 250);
    FillPoints(0, 600, DisplayPoint{c.min, c.max});
    sut->RedrawAll(sut->GetDC());
    EXPECT_EQ(RowsOf(100, kTrace0), Range(c.firstRow, c.lastRow));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SegmentTest,
    testing::Values(SegmentCase{"OnePixel", 100, 0, 0, 250, 250},
                    SegmentCase{"SameRowOfTwoValues", 100, 40, 41, 230, 230},
                    // From the row of min towards the row of max, which is left out.
                    SegmentCase{"Stroke", 100, -100, 100, 201, 300},
                    SegmentCase{"ClampedTop", 100, 2000000000, 2000000000, 0, 0},
                    SegmentCase{"ClampedBottom", 100, -2000000000, -2000000000, 499, 499},
                    SegmentCase{"FullHeight", 100, INT32_MIN, INT32_MAX, 1, 499},
                    SegmentCase{"Inverted", -100, 100, 100, 300, 300},
                    SegmentCase{"InvertedStroke", -100, -100, 100, 200, 299}),
    [](const testing::TestParamInfo<SegmentCase>& info) { return info.param.name; });

TEST_F(DisplayTest, ZeroMarkIsTwentyPixelsAndRedrawnWholeInTheFirstColumns) {
    ShowTrace(1, 100, 100);
    FillPoints(1, 600, DisplayPoint{-150, -150});  // drawn at row 175
    sut->RedrawAll(sut->GetDC());
    EXPECT_EQ(At(0, 100), kTrace1);
    EXPECT_EQ(At(1, 100), kTrace1);
    EXPECT_EQ(At(19, 100), kTrace1);
    EXPECT_EQ(At(20, 100), kGrid);  // on the horizontal grid line at row 100
    EXPECT_EQ(At(5, 175), kTrace1);

    // Erasing column 5 cuts the mark; DrawColumn puts all 20 pixels back.
    sut->m_x = 5;
    const std::int32_t last[2] = {0, -150};
    sut->AppendPoint(sut->GetDC(), last);
    EXPECT_EQ(At(5, 100), kTrace1);
    EXPECT_EQ(At(0, 100), kTrace1);
    EXPECT_EQ(At(19, 100), kTrace1);
    EXPECT_EQ(sut->m_x, 6u);
}

TEST_F(DisplayTest, SweepWithStepThreeOnSixHundredColumns) {
    ShowTrace(0, 100, 250);
    sut->m_step = 3;
    const std::int32_t last[2] = {60, 0};
    std::vector<std::uint32_t> visited;
    for (int i = 0; i < 201; ++i) {
        visited.push_back(sut->m_x);
        sut->AppendPoint(sut->GetDC(), last);
    }
    EXPECT_EQ(visited[1], 3u);
    EXPECT_EQ(visited[199], 597u);
    EXPECT_EQ(visited[200], 0u);  // wrapped
    EXPECT_EQ(sut->m_points[0].size(), 598u);

    // A slanted line from the previous sample (0, row 250) at column 28 to 60 (row 220) at 30.
    FillPoints(0, 600, DisplayPoint{0, 0});
    sut->m_points[0][30] = DisplayPoint{0, 60};
    sut->RedrawAll(sut->GetDC());
    EXPECT_EQ(RowsOf(28, kTrace0), Range(243, 250));
    EXPECT_EQ(RowsOf(29, kTrace0), Range(228, 242));
    EXPECT_EQ(RowsOf(30, kTrace0), Range(221, 227));  // the end point (30, 220) is left out
    // Only multiples of 3 are drawn: point 33 joins (31, 250) to (33, 251).
    EXPECT_EQ(RowsOf(31, kTrace0), Range(250, 250));
    EXPECT_EQ(RowsOf(32, kTrace0), Range(251, 251));

    // ClearColumns(0) erases column 0 only: the rectangle starts at -2.
    FillPoints(0, 600, DisplayPoint{0, 0});
    sut->m_points[0][3] = DisplayPoint{0, 60};
    sut->RedrawAll(sut->GetDC());
    sut->m_traceCount = 0;  // erase only
    sut->m_x = 0;
    sut->AppendPoint(sut->GetDC(), last);
    EXPECT_EQ(At(1, 250), kTrace0);
    EXPECT_EQ(At(0, 250), kGrid);
}

TEST_F(DisplayTest, ScrollKeepsSixHundredPointsAndMovesThePictureWithTheGrid) {
    ShowTrace(0, 100, 250);
    sut->m_scrolling = true;
    sut->RedrawAll(sut->GetDC());
    // Sweep to the last column, then 25 more points; the values climb one row per point.
    for (int i = 0; i < 625; ++i) {
        const std::int32_t v = 2 * (i % 200);
        const std::int32_t last[2] = {v, 0};
        if (sut->m_x < sut->m_points[0].size()) {
            sut->m_points[0][sut->m_x] = DisplayPoint{v, v};
        }
        sut->AppendPoint(sut->GetDC(), last);
    }
    EXPECT_EQ(sut->m_x, 599u);
    EXPECT_EQ(sut->m_points[0].size(), 600u);
    EXPECT_EQ(sut->m_points[1].size(), 600u);

    // 26 shifts so far (the first at the 600th point): the line at 60 is at 34 now.
    const int shifts = 26;
    EXPECT_EQ(At(60 - shifts, 120), kGrid);
    EXPECT_EQ(At(60 - shifts + 1, 120), kBg);
    EXPECT_EQ(At(60, 120), kBg);
    // Column c was drawn with value 2 * (c % 200), row 250 - (c % 200); it moved left.
    for (const int c : {100, 250, 450}) {
        EXPECT_EQ(RowsOf(c - shifts, kTrace0), Range(250 - c % 200, 250 - c % 200)) << c;
    }
    // The column uncovered at the right still shows what it showed before the last shift.
    const QImage image = sut->Snapshot();
    for (int y = 0; y < 500; ++y) {
        ASSERT_EQ(image.pixel(599, y), image.pixel(598, y)) << y;
    }
    // A full redraw from the points gives the grid back where it belongs.
    sut->RedrawAll(sut->GetDC());
    EXPECT_EQ(At(60, 120), kGrid);
}

// A capture without a picture (no device context) moves through the columns and keeps its
// points exactly as one that draws them, across the right edge, in sweep and scroll.
TEST_F(DisplayTest, PointsAdvanceTheSameWithoutAPicture) {
    QWidget otherParent;
    COscilloscopeDisp blind;
    ASSERT_TRUE(blind.Create(&otherParent, QRect(0, 0, 600, 500), 1004));
    blind.SetColorTable(colors.data());
    ShowTrace(0, 100, 250);
    ShowTrace(1, 100, 125);
    for (const bool scrolling : {false, true}) {
        for (const std::uint32_t step : {1u, 2u, 7u}) {
            for (COscilloscopeDisp* d : {sut.get(), &blind}) {
                d->m_activeTraces = sut->m_activeTraces;
                d->m_traceCount = sut->m_traceCount;
                d->m_scrolling = scrolling;
                d->m_step = step;
                d->m_x = 0;
                d->m_points[0].clear();
                d->m_points[1].clear();
            }
            sut->RedrawAll(sut->GetDC());
            for (int i = 0; i < 1500; ++i) {
                const std::int32_t last[2] = {(i * 37) % 400 - 200, 150 - (i * 11) % 300};
                for (COscilloscopeDisp* d : {sut.get(), &blind}) {
                    if (d->m_x < d->m_points[0].size()) {
                        d->m_points[0][d->m_x] = DisplayPoint{last[0] - 5, last[0] + 5};
                    }
                    d->AppendPoint(d == &blind ? nullptr : d->GetDC(), last);
                }
                ASSERT_EQ(blind.m_x, sut->m_x) << scrolling << " " << step << " " << i;
            }
            for (const int t : {0, 1}) {
                ASSERT_EQ(blind.m_points[t].size(), sut->m_points[t].size()) << scrolling << step;
                for (std::size_t k = 0; k < sut->m_points[t].size(); ++k) {
                    ASSERT_EQ(blind.m_points[t][k].min, sut->m_points[t][k].min) << k;
                    ASSERT_EQ(blind.m_points[t][k].max, sut->m_points[t][k].max) << k;
                }
            }
        }
    }
}

// The screen as the display paints it: every paint the widget gets is painted again, region by
// region, into an image that is never cleared, as a window's contents are.
class ScreenRecorder : public QObject {
  public:
    explicit ScreenRecorder(COscilloscopeDisp* disp)
        : m_disp(disp), m_screen(disp->width(), disp->height(), QImage::Format_RGB32) {
        m_screen.fill(0xFF123456u);
        disp->installEventFilter(this);
    }
    const QImage& Screen() const { return m_screen; }
    int Paints() const { return m_paints; }
    // Lets the repaint timers run out and the paints they ask for happen.
    void Settle() {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 60) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_disp && event->type() == QEvent::Paint && !m_rendering) {
            ++m_paints;
            m_rendering = true;
            const QRegion region = static_cast<QPaintEvent*>(event)->region();
            QPainter painter(&m_screen);
            m_disp->render(&painter, region.boundingRect().topLeft(), region,
                           QWidget::RenderFlags());
            m_rendering = false;
        }
        return false;
    }

  private:
    COscilloscopeDisp* m_disp;
    QImage m_screen;
    bool m_rendering = false;
    int m_paints = 0;
};

std::uint64_t Checksum(const QImage& image) {
    std::uint64_t h = 1469598103934665603ull;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            h = (h ^ image.pixel(x, y)) * 1099511628211ull;
        }
    }
    return h;
}

struct PaintSequence {
    const char* name;
    bool scrolling;
    std::uint32_t step;
    int prefill;  // points before the first frame
    int pointsPerFrame;
    int frames;
    int grow;  // the window grows by this after it was created (the picture keeps its size)
    std::uint64_t checksum;  // of the final picture, recorded before the paint path changed
};

void PrintTo(const PaintSequence& seq, std::ostream* os) {
    *os << seq.name;
}

class PaintedPictureTest : public DisplayTest, public testing::WithParamInterface<PaintSequence> {};

// Frame by frame, what the paints put on the screen is the picture, and the picture after the
// sequence is what it always was.
TEST_P(PaintedPictureTest, ScreenFollowsThePictureFrameByFrame) {
    const PaintSequence& seq = GetParam();
    ShowTrace(0, 100, 125);
    ShowTrace(1, 100, 375);
    sut->m_step = seq.step;
    sut->m_scrolling = seq.scrolling;
    parent.resize(600 + seq.grow, 500 + seq.grow);
    parent.show();
    sut->resize(600 + seq.grow, 500 + seq.grow);
    ScreenRecorder recorder(sut.get());
    sut->RedrawAll(sut->GetDC());
    recorder.Settle();
    int i = 0;
    for (int frame = 0; frame < seq.frames; ++frame) {
        const int points = frame == 0 ? seq.prefill : seq.pointsPerFrame;
        for (int k = 0; k < points; ++k, ++i) {
            const std::int32_t v = (i * 37) % 400 - 200;
            const std::int32_t last[2] = {v, -v / 2};
            DisplayPoint& p0 = sut->m_points[0][sut->m_x];
            p0.min = std::min(p0.min, v - 30);
            p0.max = std::max(p0.max, v + 30);
            sut->AppendPoint(sut->GetDC(), last);
            if (i % 97 == 0) {
                sut->DrawTriggerMarker(sut->GetDC(), 0, 40);
            }
        }
        recorder.Settle();
        ASSERT_EQ(recorder.Screen(), sut->Snapshot()) << "frame " << frame;
    }
    EXPECT_EQ(Checksum(sut->Snapshot()), seq.checksum);
}

INSTANTIATE_TEST_SUITE_P(
    SweepAndScroll, PaintedPictureTest,
    testing::Values(
        PaintSequence{"sweep_step2_fast", false, 2, 170, 170, 8, 0, 1331780114526233233ull},
        PaintSequence{"sweep_step1_slow", false, 1, 590, 7, 6, 0, 15700668281416418478ull},
        PaintSequence{"scroll_step2_fast", true, 2, 170, 170, 8, 0, 116751197213774405ull},
        PaintSequence{"scroll_step1_slow", true, 1, 590, 7, 6, 0, 14912289103469427492ull},
        PaintSequence{"scroll_step3_wrapping", true, 3, 230, 230, 5, 0, 10727671781303381502ull},
        PaintSequence{"sweep_larger_window", false, 2, 170, 170, 6, 7, 4675165552593108702ull},
        PaintSequence{"scroll_larger_window", true, 2, 170, 170, 6, 7, 15415971221724505447ull},
        // 1 ms/DIV: more points per frame than the picture holds.
        PaintSequence{"sweep_step2_many_per_frame", false, 2, 1000, 1000, 5, 0,
                      14849441158508687696ull},
        PaintSequence{"sweep_step3_many_larger_window", false, 3, 900, 700, 4, 5,
                      15832821255915185733ull},
        PaintSequence{"scroll_step2_many_per_frame", true, 2, 1000, 1000, 5, 0,
                      15410459319586125979ull},
        PaintSequence{"scroll_step3_many_larger_window", true, 3, 900, 700, 4, 5,
                      3632456599970304086ull}),
    [](const testing::TestParamInfo<PaintSequence>& info) { return info.param.name; });

// Paints follow the screen's frames: a change a frame after the last paint is asked for at
// once, changes before the paint join it, later ones wait for the next frame, and nothing is
// painted while nothing changes. Every paint asked for is announced with its next frame.
TEST_F(DisplayTest, PaintsAtMostOnceAFrameAndNotWhileNothingChanges) {
    using Clock = std::chrono::steady_clock;
    struct Announced {
        Clock::time_point at, next;
        Clock::duration period;
    };
    std::vector<Announced> frames;
    sut->SetFrameHandler([&](Clock::time_point next, Clock::duration period) {
        frames.push_back({Clock::now(), next, period});
    });
    ASSERT_EQ(frames.size(), 1u) << "announced at once";
    const Clock::duration period = frames[0].period;
    EXPECT_GT(period, Clock::duration::zero());
    EXPECT_LE(period, std::chrono::milliseconds(50));
    ShowTrace(0, 100, 125);
    parent.show();
    ScreenRecorder recorder(sut.get());
    auto runFor = [](std::chrono::milliseconds ms) {
        const Clock::time_point end = Clock::now() + ms;
        while (Clock::now() < end) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
    };
    std::int32_t v = 0;
    auto change = [&] {
        const std::int32_t last[2] = {v, v};
        v = (v + 37) % 200;
        sut->AppendPoint(sut->GetDC(), last);
    };
    sut->RedrawAll(sut->GetDC());
    runFor(std::chrono::milliseconds(100));
    ASSERT_GE(recorder.Paints(), 1);

    frames.clear();
    const int painted = recorder.Paints();
    runFor(std::chrono::milliseconds(100));
    EXPECT_EQ(recorder.Paints(), painted) << "painted while nothing changed";
    EXPECT_TRUE(frames.empty());

    const Clock::time_point before = Clock::now();
    change();
    ASSERT_EQ(frames.size(), 1u) << "a frame after the last paint, a change is asked for at once";
    EXPECT_GT(frames[0].next, before);
    EXPECT_LE(frames[0].next - frames[0].at, period);
    change();
    EXPECT_EQ(frames.size(), 1u) << "a change before the paint joins it";

    // A change every millisecond: one paint a frame, none before its frame.
    const Clock::time_point from = Clock::now();
    while (Clock::now() - from < std::chrono::milliseconds(300)) {
        change();
        runFor(std::chrono::milliseconds(1));
    }
    const auto elapsed = Clock::now() - from;
    for (std::size_t i = 1; i < frames.size(); ++i) {
        EXPECT_GE(frames[i].at, frames[i - 1].next) << "paint " << i << " came before its frame";
    }
    EXPECT_GE(frames.size(), 2u);
    EXPECT_LE(static_cast<std::int64_t>(frames.size()), elapsed / period + 2);
    runFor(std::chrono::milliseconds(100));
    EXPECT_LE(recorder.Paints() - painted, static_cast<int>(frames.size()));
    EXPECT_EQ(recorder.Screen(), sut->Snapshot());
}

TEST_F(DisplayTest, TriggerMarkerBelowTheAreaIsOneRowBelowTheLastRow) {
    Make(600, 510);
    sut->m_height = 500;  // the view rounds the drawing height down to whole divisions
    sut->m_baseline[1] = 250;
    sut->m_traceHeight[1] = 500;
    sut->RedrawAll(sut->GetDC());
    sut->DrawTriggerMarker(sut->GetDC(), 1, -1000000);
    for (const int x : {0, 3, 8, 11, 16, 19}) {
        EXPECT_EQ(At(x, 500), kTrace1) << x;
        EXPECT_EQ(At(x, 501), kTrace1) << x;
    }
    EXPECT_NE(At(4, 500), kTrace1);
    EXPECT_NE(At(20, 500), kTrace1);
    EXPECT_NE(At(0, 502), kTrace1);
    // Level 100 = one division (50 rows) above the baseline.
    sut->DrawTriggerMarker(sut->GetDC(), 1, 100);
    EXPECT_EQ(At(0, 200), kTrace1);
    EXPECT_EQ(At(0, 201), kTrace1);
    EXPECT_NE(At(0, 199), kTrace1);
}

TEST_F(DisplayTest, WithoutActiveTracesAppendPointOnlyErases) {
    ShowTrace(0, 100, 250);
    FillPoints(0, 600, DisplayPoint{-100, 100});
    sut->RedrawAll(sut->GetDC());
    ASSERT_FALSE(RowsOf(37, kTrace0).empty());
    sut->m_activeTraces.clear();
    sut->m_traceCount = 0;
    sut->m_x = 37;
    const std::int32_t last[2] = {0, 0};
    sut->AppendPoint(sut->GetDC(), last);
    EXPECT_TRUE(RowsOf(37, kTrace0).empty());
    EXPECT_EQ(At(37, 250), kGrid);  // the horizontal grid line through the centre
}

TEST_F(DisplayTest, RedrawUpToDrawsBackFromTheLastColumnAndReadsColoursEachTime) {
    ShowTrace(0, 100, 250);
    FillPoints(0, 600, DisplayPoint{-100, 100});
    sut->RedrawUpTo(sut->GetDC(), 10);
    EXPECT_EQ(RowsOf(10, kTrace0), Range(201, 300));
    EXPECT_EQ(RowsOf(0, kTrace0), Range(201, 300));
    EXPECT_EQ(RowsOf(11, kTrace0), Range(250, 250));  // only the zero mark
    EXPECT_TRUE(RowsOf(25, kTrace0).empty());
    EXPECT_EQ(At(19, 250), kTrace0);  // the whole zero mark
    colors[58] = 0x0000FF;            // pure red
    sut->RedrawAll(sut->GetDC());
    EXPECT_EQ(At(100, 260), 0xFFFF0000u);
}

// A trigger redraws the part of the sweep before it, with its marker, and the sweep goes on from
// there. However many come between two paints, the picture is redrawn once, when it is next
// used, and shows what drawing each at once would: at a paint and at a snapshot.
TEST_F(DisplayTest, TriggersBetweenTwoPaintsCostOneRedraw) {
    QWidget hidden;
    COscilloscopeDisp direct;  // draws every call at once into the reference
    ASSERT_TRUE(direct.Create(&hidden, QRect(0, 0, 600, 500), 1005));
    CDisplayDC reference;
    reference.Resize(600, 500);
    auto both = [&](const std::function<void(COscilloscopeDisp&, CDisplayDC*)>& f) {
        f(*sut, sut->GetDC());
        f(direct, &reference);
    };
    both([&](COscilloscopeDisp& d, CDisplayDC* dc) {
        d.SetColorTable(colors.data());
        d.m_activeTraces = {0, 1};
        d.m_traceCount = 2;
        d.m_rawPerDiv[0] = d.m_rawPerDiv[1] = 100;
        d.m_baseline[0] = 125;
        d.m_baseline[1] = 375;
        d.m_traceHeight[0] = 500;
        d.m_points[0].assign(600, DisplayPoint{-50, 50});
        d.m_points[1].assign(600, DisplayPoint{20, 30});
        d.RedrawAll(dc);
    });
    parent.show();
    ScreenRecorder recorder(sut.get());
    recorder.Settle();
    int i = 0;
    auto trigger = [&] {
        const auto column = static_cast<std::uint32_t>(300 + (i * 53) % 290);
        both([&](COscilloscopeDisp& d, CDisplayDC* dc) {
            d.m_points[0][column] = DisplayPoint{-i % 200, i % 150};
            d.RedrawUpTo(dc, static_cast<std::int32_t>(column));
            d.DrawTriggerMarker(dc, 0, 40 + i % 100);
            d.m_x = column;
            for (int k = 0; k < 3; ++k) {
                const std::int32_t last[2] = {(i * 37 + k) % 400 - 200, k * 10};
                d.AppendPoint(dc, last);
            }
        });
        ++i;
    };
    for (const int triggers : {1, 2, 50, 200}) {
        SCOPED_TRACE(triggers);
        const std::uint64_t redraws = sut->m_wholeRedraws;
        for (int n = 0; n < triggers; ++n) {
            trigger();
        }
        EXPECT_EQ(sut->m_wholeRedraws, redraws) << "drawn before the picture was used";
        recorder.Settle();
        EXPECT_EQ(sut->m_wholeRedraws, redraws + 1);
        ASSERT_EQ(recorder.Screen(), reference.Snapshot());
    }
    const std::uint64_t redraws = sut->m_wholeRedraws;
    for (int n = 0; n < 20; ++n) {
        trigger();
    }
    ASSERT_EQ(sut->Snapshot(), reference.Snapshot()) << "a snapshot draws what is held first";
    EXPECT_EQ(sut->m_wholeRedraws, redraws + 1);
    recorder.Settle();
    EXPECT_EQ(sut->m_wholeRedraws, redraws + 1);
    EXPECT_EQ(recorder.Screen(), sut->Snapshot());
}

TEST_F(DisplayTest, MouseMovesReachTheReadoutHandler) {
    int seenX = -1, seenY = -1;
    sut->SetCursorReadoutHandler([&](int x, int y) {
        seenX = x;
        seenY = y;
    });
    QMouseEvent move(QEvent::MouseMove, QPointF(12, 34), QPointF(12, 34), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(sut.get(), &move);
    EXPECT_EQ(seenX, 12);
    EXPECT_EQ(seenY, 34);
}

// A scroll's points, and a sweep's, may be drawn only when the picture is next used, a sweep's
// only the last at each column. Against the same calls drawn at once (into a context of the
// caller's own, which is never held back), the picture, and what the paints put on the screen,
// are the same whatever comes between the points: settings changed with or without a redraw,
// a trace switched off, a resize, a paint, direct drawing on the context, a trigger marker,
// the column moved by the view, a switch between sweep and scroll, a time base of uneven steps,
// bursts of triggers that redraw the pre-trigger part with their markers anywhere in the height.
void ExpectHeldPointsDrawnAsAtOnce(bool scrolling, unsigned seed, bool triggers = false) {
    SCOPED_TRACE(seed);
    std::mt19937 gen(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen); };
    const std::array<std::uint32_t, 78> colors = DefaultColors();
    QWidget parent;
    parent.resize(200, 160);
    parent.show();
    QWidget hidden;          // the reference's window, out of the way of the paints
    COscilloscopeDisp held;  // draws into its own context
    COscilloscopeDisp direct;
    ASSERT_TRUE(held.Create(&parent, QRect(0, 0, 121, 100), 1004));
    ASSERT_TRUE(direct.Create(&hidden, QRect(0, 0, 121, 100), 1005));
    CDisplayDC reference;
    reference.Resize(held.GetDC()->Width(), held.GetDC()->Height());
    ScreenRecorder recorder(&held);
    auto both = [&](const std::function<void(COscilloscopeDisp&)>& f) {
        f(held);
        f(direct);
    };
    both([&](COscilloscopeDisp& d) {
        d.SetColorTable(colors.data());
        d.m_activeTraces = {0, 1};
        d.m_traceCount = 2;
        d.m_rawPerDiv[0] = d.m_rawPerDiv[1] = 100;
        d.m_baseline[0] = 40;
        d.m_baseline[1] = 45;  // each trace crosses the other's zero mark
        if (triggers) {
            d.m_traceHeight[0] = d.m_traceHeight[1] = 100;
        }
        d.m_step = 2;
        d.m_scrolling = scrolling;
    });
    held.RedrawAll(held.GetDC());
    direct.RedrawAll(&reference);
    int i = 0;
    for (int round = 0; round < 60; ++round) {
        // Runs from a few points to many pictures' worth.
        const int points = pick(0, 3) == 0 ? pick(1, 5) : pick(20, 700);
        for (int k = 0; k < points; ++k, ++i) {
            const std::int32_t v = (i * 37) % 400 - 200;
            const std::int32_t last[2] = {v, -v / 2};
            both([&](COscilloscopeDisp& d) {
                if (d.m_x < d.m_points[0].size()) {
                    DisplayPoint& p0 = d.m_points[0][d.m_x];
                    p0.min = std::min(p0.min, v - 30);
                    p0.max = std::max(p0.max, v + 30);
                }
            });
            held.AppendPoint(held.GetDC(), last);
            direct.AppendPoint(&reference, last);
        }
        switch (pick(0, triggers ? 13 : 12)) {
            case 0:  // a setting changed without a redraw
                both([&, b = pick(10, 90)](COscilloscopeDisp& d) { d.m_baseline[1] = b; });
                break;
            case 1:  // a trace switched off or on again
                both([](COscilloscopeDisp& d) {
                    if (d.m_activeTraces.size() == 2) {
                        d.m_activeTraces.pop_back();
                    } else {
                        d.m_activeTraces.push_back(1);
                    }
                });
                break;
            case 2:
                both([s = static_cast<std::uint32_t>(pick(1, 3))](COscilloscopeDisp& d) {
                    d.m_step = s;
                });
                break;
            case 3:
                held.RedrawAll(held.GetDC());
                direct.RedrawAll(&reference);
                break;
            case 4:
                held.DrawTriggerMarker(held.GetDC(), 0, 40);
                direct.DrawTriggerMarker(&reference, 0, 40);
                break;
            case 5: {  // drawing on the context directly, pen and position included
                const int x0 = pick(0, 120), y0 = pick(0, 99), x1 = pick(0, 120), y1 = pick(0, 99);
                for (CDisplayDC* dc : {held.GetDC(), &reference}) {
                    dc->SetDCPenColor(0x00FF00);
                    dc->MoveTo(x0, y0);
                    dc->LineTo(x1, y1);
                    dc->FillSolidRect(x1, y0, 3, 2, 0x0000FF);
                }
                break;
            }
            case 6: {  // the window resized while points wait (the picture keeps its size)
                const int grow = pick(0, 6);
                held.resize(121 + grow, 100 + grow);
                reference.Resize(held.GetDC()->Width(), held.GetDC()->Height());
                break;
            }
            case 7:  // a pixel looked at
                ASSERT_EQ(held.GetDC()->Pixel(118, 50), reference.Pixel(118, 50)) << round;
                break;
            case 8:  // the view starts the points at another column, the picture's end included
                both([x = static_cast<std::uint32_t>(pick(0, 125))](COscilloscopeDisp& d) {
                    d.m_x = x;
                });
                break;
            case 9:
                both([](COscilloscopeDisp& d) { d.m_scrolling = !d.m_scrolling; });
                break;
            case 10:  // a time base spread over the columns: points of uneven steps, or even again
                both([n = static_cast<std::uint32_t>(pick(0, 1) * pick(30, 400))](
                         COscilloscopeDisp& d) { d.m_sweepSamples = n; });
                break;
            case 11: {  // triggers, as the capture engine rebuilds the part before each
                const int bursts = pick(1, 6);
                for (int b = 0; b < bursts; ++b) {
                    const int last = pick(-1, 125);
                    const int level = pick(-1200, 1200);  // markers up to the rows below
                    const int column = pick(0, 125);
                    const std::int32_t v = pick(-300, 300);
                    const int width = pick(0, 4) == 0 ? pick(119, 121) : 0;
                    both([&](COscilloscopeDisp& d) {
                        if (width != 0) {
                            d.m_width = static_cast<std::uint32_t>(width);  // as the view rounds
                        }
                        for (auto& points : d.m_points) {
                            if (static_cast<std::size_t>(column) < points.size()) {
                                points[static_cast<std::size_t>(column)] = DisplayPoint{v, -v};
                            }
                        }
                        d.m_x = static_cast<std::uint32_t>(std::max(last, 0));
                    });
                    held.RedrawUpTo(held.GetDC(), last);
                    direct.RedrawUpTo(&reference, last);
                    if (pick(0, 2) != 0) {
                        held.DrawTriggerMarker(held.GetDC(), 1, level);
                        direct.DrawTriggerMarker(&reference, 1, level);
                    }
                    for (int k = pick(0, 3) == 0 ? pick(1, 150) : 0; k > 0; --k, ++i) {
                        const std::int32_t last2[2] = {(i * 13) % 300 - 150, (i * 7) % 200 - 100};
                        held.AppendPoint(held.GetDC(), last2);
                        direct.AppendPoint(&reference, last2);
                    }
                }
                break;
            }
            default:
                break;
        }
        if (pick(0, 2) == 0) {
            recorder.Settle();
            ASSERT_EQ(held.Snapshot(), reference.Snapshot()) << "round " << round;
            ASSERT_EQ(recorder.Screen(), held.Snapshot().copy(recorder.Screen().rect()))
                << "round " << round;
        }
    }
    ASSERT_EQ(held.Snapshot(), reference.Snapshot());
}

TEST(DeferredScrollTest, PictureEqualsDrawingEachPointAtOnce) {
    ExpectHeldPointsDrawnAsAtOnce(true, 7);
}

TEST(DeferredTriggerTest, PictureEqualsDrawingEachRedrawAtOnce) {
    for (unsigned seed = 20; seed < 24; ++seed) {
        ExpectHeldPointsDrawnAsAtOnce(seed % 3 == 0, seed, true);
    }
}

TEST(DeferredSweepTest, PictureEqualsDrawingEachPointAtOnce) {
    // Seeds that reach the zero marks' columns with points of several sweeps held.
    for (unsigned seed = 7; seed < 10; ++seed) {
        ExpectHeldPointsDrawnAsAtOnce(false, seed);
    }
}

// Broken settings must neither crash nor divide by zero; the run under the sanitizers checks it.
TEST_F(DisplayTest, BrokenPreconditionsDrawNothingHarmful) {
    const std::vector<std::function<void(COscilloscopeDisp&)>> breakers = {
        [](COscilloscopeDisp& d) { d.m_rawPerDiv[0] = 0; },
        [](COscilloscopeDisp& d) { d.m_step = 0; },
        [](COscilloscopeDisp& d) { d.m_points[0].clear(); },
        [](COscilloscopeDisp& d) { d.m_x = 4000; },
        [](COscilloscopeDisp& d) { d.m_width = 0; },
        [](COscilloscopeDisp& d) { d.m_height = 0; },
        [](COscilloscopeDisp& d) { d.m_hDivs = 0; },
        [](COscilloscopeDisp& d) { d.m_vDivs = 0; },
        [](COscilloscopeDisp& d) { d.m_width = 3; },
        [](COscilloscopeDisp& d) { d.m_step = 0xFFFFFFFFu; },
        [](COscilloscopeDisp& d) { d.m_activeTraces.push_back(7); },
        [](COscilloscopeDisp& d) { d.m_baseline[0] = INT32_MIN; },
        [](COscilloscopeDisp& d) { d.m_traceHeight[0] = INT32_MAX; },
        [](COscilloscopeDisp& d) { d.m_pColorTable = nullptr; },
    };
    for (std::size_t i = 0; i < breakers.size(); ++i) {
        SCOPED_TRACE(i);
        Make(600, 500);
        ShowTrace(0, 100, 250);
        for (const bool scrolling : {false, true}) {
            sut->m_scrolling = scrolling;
            breakers[i](*sut);
            sut->RedrawAll(sut->GetDC());
            const std::int32_t last[2] = {INT32_MAX, INT32_MIN};
            for (int n = 0; n < 5; ++n) {
                sut->AppendPoint(sut->GetDC(), last);
            }
            sut->RedrawUpTo(sut->GetDC(), 700);
            sut->DrawTriggerMarker(sut->GetDC(), 0, INT32_MIN);
            sut->DrawTriggerMarker(sut->GetDC(), 5, 0);
        }
    }
    Make(600, 500);
    ShowTrace(0, 0, 250);
    FillPoints(0, 600, DisplayPoint{-100, 100});
    sut->RedrawAll(sut->GetDC());
    EXPECT_TRUE(RowsOf(100, kTrace0).empty());  // a zero scale draws no line
}

// ---------------------------------------------------------------------------------------------
// The drawing layer's scroll against the plain way: shift every row, then draw.

class PlainPicture {
  public:
    PlainPicture(int w, int h) : width(w), height(h), pixels(static_cast<std::size_t>(w) * h, 0) {}
    void Fill(int x, int y, int cx, int cy, QRgb c) {
        for (int yy = std::max(y, 0); yy < std::min(y + cy, height); ++yy) {
            for (int xx = std::max(x, 0); xx < std::min(x + cx, width); ++xx) {
                pixels[yy * width + xx] = c;
            }
        }
    }
    // Pixel i of the L = max(|dx|, |dy|) steps: i along the major axis, floor((2 i m + L) / 2L)
    // along the minor one (m the minor length): the minor coordinate rounded.
    void Line(int x0, int y0, int x1, int y1, QRgb c) {
        const int dx = x1 - x0, dy = y1 - y0;
        const int length = std::max(std::abs(dx), std::abs(dy));
        const bool xMajor = std::abs(dx) >= std::abs(dy);
        const int minor = xMajor ? std::abs(dy) : std::abs(dx);
        for (int i = 0; i < length; ++i) {
            const int along = (2 * i * minor + length) / (2 * length);
            const int x = x0 + (xMajor ? (dx < 0 ? -i : i) : (dx < 0 ? -along : along));
            const int y = y0 + (xMajor ? (dy < 0 ? -along : along) : (dy < 0 ? -i : i));
            Fill(x, y, 1, 1, c);
        }
    }
    void ScrollLeft(int dx, int w, int h) {
        w = std::min(w, width);
        h = std::min(h, height);
        for (int y = 0; y < h && dx < w; ++y) {
            QRgb* row = &pixels[y * width];
            std::memmove(row, row + dx, sizeof(QRgb) * (w - dx));
        }
    }
    int width, height;
    std::vector<QRgb> pixels;
};

TEST(DisplayDCTest, ScrolledPictureEqualsShiftThenDraw) {
    std::mt19937 gen(99);
    for (int round = 0; round < 20; ++round) {
        const int w = 40 + round, h = 30;
        CDisplayDC dc;
        dc.Resize(w, h);
        PlainPicture plain(w, h);
        plain.Fill(0, 0, w, h, 0xFF000000u);
        auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen); };
        // Restored columns: three contents, each with its id; a column given the same content
        // again is only rewritten where it was drawn on since.
        std::vector<std::vector<QRgb>> contents(3, std::vector<QRgb>(h));
        for (auto& column : contents) {
            for (QRgb& px : column) {
                px = CDisplayDC::ToRgb(static_cast<std::uint32_t>(pick(0, 3) * 0x404040));
            }
        }
        // Each content covers rows from the top; the fill they start with, the shortest.
        const std::vector<int> contentRows = {h, h - pick(0, 3), h - pick(0, 3)};
        const int fillRows = *std::min_element(contentRows.begin(), contentRows.end());
        for (int op = 0; op < 300; ++op) {
            const std::uint32_t colorRef = static_cast<std::uint32_t>(pick(0, 0xFFFFFF));
            const QRgb color = CDisplayDC::ToRgb(colorRef);
            switch (pick(0, 4)) {
                case 4: {
                    const int x0 = pick(-3, w + 1), x1 = pick(x0, x0 + 6);
                    const int base = pick(0, 2);
                    auto kind = [&](int x) { return (base + (x % 5 == 0 ? 1 : 0)) % 3; };
                    dc.RestoreColumns(x0, x1, fillRows, [&](int x) {
                        const int k = kind(x);
                        return CDisplayDC::ColumnContent{static_cast<std::uint64_t>(k + 1),
                                                         contents[k].data(), contentRows[k]};
                    });
                    for (int x = std::max(x0, 0); x < std::min(x1, w); ++x) {
                        for (int y = 0; y < contentRows[kind(x)]; ++y) {
                            plain.pixels[y * w + x] = contents[kind(x)][y];
                        }
                    }
                    break;
                }
                case 0: {
                    const int x = pick(-5, w), y = pick(-5, h), cx = pick(-1, w), cy = pick(-1, h);
                    dc.FillSolidRect(x, y, cx, cy, colorRef);
                    plain.Fill(x, y, cx, cy, color);
                    break;
                }
                case 1: {  // a vertical stroke or a slanted line, end left out
                    const int x = pick(-2, w + 2), y0 = pick(-3, h + 3), y1 = pick(-3, h + 3);
                    const int x1 = pick(0, 1) == 0 ? x : pick(-4, w + 4);
                    dc.SetDCPenColor(colorRef);
                    dc.MoveTo(x, y0);
                    dc.LineTo(x1, y1);
                    plain.Line(x, y0, x1, y1, color);
                    break;
                }
                default: {
                    // Mostly the same rectangle, sometimes a smaller one.
                    const bool other = pick(0, 9) == 0;
                    const int sw = other ? pick(1, w) : w - 3;
                    // Odd rounds scroll whole columns, even ones leave two rows below.
                    const int sh = other ? pick(1, h) : (round % 2 != 0 ? h : h - 2);
                    const int dx = pick(1, 4) == 4 ? pick(1, w + 2) : pick(1, 3);
                    // Columns kept at the right: mostly the round's count, which the drawing
                    // above does not always leave alone.
                    const int keep = other ? pick(-1, 4) : round % 3;
                    dc.ScrollLeft(dx, sw, sh, keep);
                    plain.ScrollLeft(dx, sw, sh);
                    break;
                }
            }
            const QImage image = dc.Snapshot();
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    ASSERT_EQ(image.pixel(x, y), plain.pixels[y * w + x])
                        << "round " << round << " op " << op << " at " << x << "," << y;
                    ASSERT_EQ(dc.Pixel(x, y), plain.pixels[y * w + x]);
                }
            }
            if (op % 7 == 0) {
                // Painting settles what a scroll owes; it shows the same picture, only in `r`.
                const QRect r(pick(-3, w), pick(-3, h), pick(0, w + 3), pick(0, h + 3));
                constexpr QRgb kUntouched = 0xFF123456u;
                QImage painted(w, h, QImage::Format_RGB32);
                painted.fill(kUntouched);
                {
                    QPainter painter(&painted);
                    dc.Paint(&painter, r);
                }
                for (int y = 0; y < h; ++y) {
                    for (int x = 0; x < w; ++x) {
                        const QRgb expected =
                            r.contains(x, y) ? plain.pixels[y * w + x] : kUntouched;
                        ASSERT_EQ(painted.pixel(x, y), expected)
                            << "paint, round " << round << " op " << op << " at " << x << "," << y;
                    }
                }
            }
        }
    }
}

}  // namespace
