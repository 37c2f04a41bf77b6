// AppendPoint per point in sweep and scroll mode, both traces on, on a 600 x 500 display.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QWidget>

#include <array>
#include <cmath>

#include "display/oscilloscope_disp.h"

namespace {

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
