// AppendPoint per point in sweep and scroll mode, both traces on, on a 600 x 500 display; and
// one second of signal at 1 ms/DIV (30000 points at step 2) drawn and painted as the program
// paints it, next to a memcpy of the bytes that changed between the paints; and the same second
// with a trigger every few points, each redrawing the part of the sweep before it.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <array>
#include <cmath>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "display/oscilloscope_disp.h"

namespace {

constexpr int kWidth = 600;
constexpr int kHeight = 500;

struct Scope {
    explicit Scope(bool scrolling, std::uint32_t step) {
        colors[50] = 0x303030;
        colors[58] = 0x9933FF;
        colors[59] = 0xFFFF00;
        disp.Create(&parent, QRect(0, 0, kWidth, kHeight), 1004);
        disp.SetColorTable(colors.data());
        for (std::uint32_t t = 0; t < 2; ++t) {
            disp.m_activeTraces.push_back(t);
            disp.m_rawPerDiv[t] = 100;
            disp.m_baseline[t] = 125 + 250 * static_cast<std::int32_t>(t);
        }
        disp.m_traceCount = 2;
        disp.m_step = step;
        disp.m_scrolling = scrolling;
        parent.resize(kWidth, kHeight);
        parent.show();
        disp.RedrawAll(disp.GetDC());
    }
    void Append(std::int32_t i) {
        const std::int32_t v = wave[static_cast<std::size_t>(i) % wave.size()];
        const std::int32_t last[2] = {v, -v};
        DisplayPoint& p0 = disp.m_points[0][disp.m_x];
        p0.min = std::min(p0.min, v - 30);
        p0.max = std::max(p0.max, v + 30);
        disp.AppendPoint(disp.GetDC(), last);
    }
    // Paints the whole display onto `screen`, as a window system's backing store receives it.
    void Paint() {
        QPainter painter(&screen);
        disp.render(&painter, QPoint(), QRegion(disp.rect()), QWidget::RenderFlags());
    }
    std::array<std::uint32_t, 78> colors{};
    QWidget parent;
    COscilloscopeDisp disp;
    QImage screen{kWidth, kHeight, QImage::Format_RGB32};
    std::vector<std::int32_t> wave = [] {
        std::vector<std::int32_t> w(6283);
        for (std::size_t i = 0; i < w.size(); ++i) {
            w[i] = static_cast<std::int32_t>(200 * std::sin(static_cast<double>(i) * 0.01));
        }
        return w;
    }();
};

constexpr int kPointsPerSecond = 30000;  // 1 ms/DIV: a point per sample
constexpr std::uint32_t kStep = 2;       // 600 columns for 300 points
// The program repaints at the screen's frames, 60 a second, in sweep and scroll alike.
int PointsPerFrame(bool /*scrolling*/) {
    return kPointsPerSecond / 60;
}

// One second of signal per iteration (the time shown is per second of signal): the points,
// and the paint of each frame.
void BM_DrawAndPaintSecond(benchmark::State& state) {
    const bool scrolling = state.range(0) != 0;
    const bool paint = state.range(1) != 0;
    Scope scope(scrolling, kStep);
    const int perFrame = PointsPerFrame(scrolling);
    std::int32_t i = 0;
    for (auto _ : state) {
        for (int k = 0; k < kPointsPerSecond; ++k) {
            scope.Append(i++);
            if (paint && (k + 1) % perFrame == 0) {
                // Between two frames every column changed: the whole display is repainted.
                scope.Paint();
            }
        }
    }
}
BENCHMARK(BM_DrawAndPaintSecond)
    ->ArgNames({"scroll", "paint"})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Unit(benchmark::kMillisecond);

// Whole-picture redraws drawn so far, where the display counts them (0 where it does not, as
// in an earlier build this benchmark is compiled against).
template <typename Disp>
double WholeRedraws(const Disp& disp) {
    if constexpr (requires { disp.m_wholeRedraws; }) {
        return static_cast<double>(disp.m_wholeRedraws);
    } else {
        return 0;
    }
}

// One second of 1 ms/DIV sweep with a trigger every `range(0)` points, painted 60 times a
// second: each trigger redraws the sweep up to its column and its marker, as the capture engine
// does with a pre-trigger part, and the sweep goes on from there. Every 300 points is a trigger
// a sweep; every 2 points a pre-trigger part of nearly the whole sweep on a fast signal.
void BM_TriggeredSecond(benchmark::State& state) {
    const int every = static_cast<int>(state.range(0));
    Scope scope(false, kStep);
    for (std::deque<DisplayPoint>& points : scope.disp.m_points) {
        points.assign(kWidth, DisplayPoint{0, 0});  // a sweep's points, as a trigger finds them
    }
    const int perFrame = PointsPerFrame(false);
    std::int32_t i = 0;
    const double redraws = WholeRedraws(scope.disp);
    for (auto _ : state) {
        for (int k = 0; k < kPointsPerSecond; ++k) {
            if (k % every == 0) {
                // The trigger's column: late in the sweep, where a long pre-trigger part ends.
                const auto column = static_cast<std::uint32_t>(kWidth - 2 * kStep * (1 + k % 7));
                scope.disp.RedrawUpTo(scope.disp.GetDC(), static_cast<std::int32_t>(column));
                scope.disp.DrawTriggerMarker(scope.disp.GetDC(), 0, 40);
                scope.disp.m_x = column;
            }
            scope.Append(i++);
            if ((k + 1) % perFrame == 0) {
                scope.Paint();
            }
        }
    }
    state.counters["redraws_per_signal_s"] =
        benchmark::Counter(WholeRedraws(scope.disp) - redraws, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_TriggeredSecond)
    ->ArgName("every")
    ->Arg(300)
    ->Arg(30)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond);

// The floor: the bytes that changed between two paints, copied once per frame.
void BM_ChangedBytesMemcpySecond(benchmark::State& state) {
    const bool scrolling = state.range(0) != 0;
    const int perFrame = PointsPerFrame(scrolling);
    // A sweep changes the columns it passed; a scroll moves every column.
    const int columns =
        scrolling ? kWidth : std::min<int>(kWidth, perFrame * static_cast<int>(kStep));
    const std::size_t bytes = static_cast<std::size_t>(columns) * kHeight * sizeof(QRgb);
    std::vector<QRgb> from(bytes / sizeof(QRgb), 0xFF000000u);
    std::vector<QRgb> to(bytes / sizeof(QRgb));
    for (auto _ : state) {
        for (int f = 0; f < kPointsPerSecond / perFrame; ++f) {
            std::memcpy(to.data(), from.data(), bytes);
            benchmark::ClobberMemory();
            from[static_cast<std::size_t>(f) % from.size()] += 1;
        }
    }
    state.counters["MB_per_signal_s"] =
        static_cast<double>(bytes) * (kPointsPerSecond / perFrame) / 1e6;
}
BENCHMARK(BM_ChangedBytesMemcpySecond)
    ->ArgName("scroll")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);

void BM_AppendPoint(benchmark::State& state) {
    const bool scrolling = state.range(0) != 0;
    const std::uint32_t step = static_cast<std::uint32_t>(state.range(1));
    std::array<std::uint32_t, 78> colors{};
    colors[50] = 0x303030;
    colors[58] = 0x9933FF;
    colors[59] = 0xFFFF00;
    QWidget parent;
    COscilloscopeDisp disp;
    disp.Create(&parent, QRect(0, 0, 600, 500), 1004);
    disp.SetColorTable(colors.data());
    for (std::uint32_t t = 0; t < 2; ++t) {
        disp.m_activeTraces.push_back(t);
        disp.m_rawPerDiv[t] = 100;
        disp.m_baseline[t] = 125 + 250 * t;
    }
    disp.m_traceCount = 2;
    disp.m_step = step;
    disp.m_scrolling = scrolling;
    parent.show();
    disp.RedrawAll(disp.GetDC());
    std::int32_t i = 0;
    for (auto _ : state) {
        const std::int32_t v = static_cast<std::int32_t>(200 * std::sin(i * 0.01));
        const std::int32_t last[2] = {v, -v};
        DisplayPoint& p0 = disp.m_points[0][disp.m_x];
        p0.min = std::min(p0.min, v - 30);
        p0.max = std::max(p0.max, v + 30);
        disp.AppendPoint(disp.GetDC(), last);
        if (++i % 4096 == 0) {
            QApplication::processEvents();  // let the repaints happen as in the program
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AppendPoint)
    ->ArgNames({"scroll", "step"})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({0, 2})
    ->Args({1, 2});

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
