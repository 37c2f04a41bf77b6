// The channel overview's cost against the floor of drawing alone: QPainter putting the same
// number of one-pixel line segments into a QImage of the window's size, nothing else.
//
// Overview/<case>: the rig's stream (128 electrode channels and ainp1 at 30 kS/s, the other
// analog inputs at 10 kS/s down to 500 S/s, the simulator's signals) through the overview's
// engine and renderer at 30 frames a second in a 1600 x 1000 picture, then, in the same run,
// the floor for as many segments per frame as the renderer drew columns. Counters, as shares of
// one core at real time: "cpu_pct" the overview (engine and drawing), "engine_pct" the engine
// alone, "floor_pct" the floor; "x_floor" = cpu_pct / floor_pct, "draw_x_floor" the same for
// the drawing alone (cpu_pct - engine_pct); "segments_per_frame".
// VQ_OVERVIEW_SECONDS sets the seconds of signal per measure (default 10).
// BM_QImageSegments/<segments per frame>: the floor alone.
#include <benchmark/benchmark.h>

#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QLine>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "overview/overview_engine.h"
#include "overview/overview_render.h"
#include "sim/channel_map.h"
#include "sim/signal_generator.h"

namespace {

constexpr int kWidth = 1600;
constexpr int kHeight = 1000;
constexpr int kFramesPerSecond = 30;
constexpr int kStrips = 144;

double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Vertical min/max segments as a strip's columns are drawn: `segments` per frame spread over
// the strips, each strip's in one pen, at heights that change from frame to frame.
class CSegmentFloor {
  public:
    explicit CSegmentFloor(int segments)
        : m_image(kWidth, kHeight, QImage::Format_RGB32),
          m_lines(static_cast<std::size_t>(kStrips)) {
        m_image.fill(Qt::black);
        const int perStrip = (segments + kStrips - 1) / kStrips;
        for (int s = 0; s < kStrips; ++s) {
            const int count = std::min(perStrip, segments - s * perStrip);
            m_lines[static_cast<std::size_t>(s)].resize(
                static_cast<std::size_t>(std::max(count, 0)));
        }
    }

    void Frame() {
        const int stripHeight = kHeight / kStrips;
        QPainter painter(&m_image);
        for (int s = 0; s < kStrips; ++s) {
            std::vector<QLine>& lines = m_lines[static_cast<std::size_t>(s)];
            const int top = s * stripHeight;
            for (std::size_t i = 0; i < lines.size(); ++i) {
                m_state = m_state * 1664525u + 1013904223u;
                const int a = static_cast<int>(m_state >> 28) % stripHeight;
                const int b = static_cast<int>((m_state >> 24) & 0xF) % stripHeight;
                const int x = static_cast<int>((m_column + i) % kWidth);
                lines[i] = QLine(x, top + std::min(a, b), x, top + std::max(a, b));
            }
            painter.setPen(QPen(QColor::fromHsv((s * 37) % 360, 200, 255), 0));
            painter.drawLines(lines.data(), static_cast<int>(lines.size()));
        }
        m_column += m_lines[0].size();
    }

    const QImage& Image() const { return m_image; }

  private:
    QImage m_image;
    std::vector<std::vector<QLine>> m_lines;
    std::uint32_t m_state = 1;
    std::size_t m_column = 0;
};

// Segments per frame: one strip's worth of new columns (1600 x 144 is every column of every
// strip redrawn each frame).
void BM_QImageSegments(benchmark::State& state) {
    const auto segments = static_cast<int>(state.range(0));
    CSegmentFloor floor(segments);
    const double cpu0 = ThreadCpuSeconds();
    for (auto _ : state) {
        for (int f = 0; f < kFramesPerSecond; ++f) {
            floor.Frame();
        }
        benchmark::DoNotOptimize(floor.Image().constBits());
    }
    // CPU seconds per iteration (one second of frames), as a percentage of a core.
    state.counters["cpu_pct_of_core"] =
        100.0 * (ThreadCpuSeconds() - cpu0) / static_cast<double>(state.iterations());
    state.counters["segments_per_frame"] = segments;
}
BENCHMARK(BM_QImageSegments)
    ->Arg(144 * 8)
    ->Arg(144 * 54)
    ->Arg(144 * 1600)
    ->Unit(benchmark::kMillisecond);

int SignalSeconds() {
    const char* env = std::getenv("VQ_OVERVIEW_SECONDS");
    return env != nullptr && std::atoi(env) > 0 ? std::atoi(env) : 10;
}

// One second of the rig's group packets, each group's samples in the order of its list.
class CRigSecond {
  public:
    CRigSecond() {
        // As hestral-sim --fast-channels 128 publishes it, ainp9..16 moved into group 4.
        for (std::uint32_t c = 1; c <= vq::sim::kLastAnalogIn; ++c) {
            std::uint32_t group = vq::sim::DefineChannel(c, vq::sim::kMaxFastChannels).group;
            if (c >= 137) {
                group = 4;
            }
            if (group != 0) {
                m_lists[group].push_back(c);
            }
        }
        const vq::sim::CSignalGenerator generator(1);
        for (std::uint32_t g = 1; g <= 5; ++g) {
            const std::uint32_t period = vq::sim::kGroupPeriod[g];
            for (std::uint32_t t = 0; t < vq::sim::kTicksPerSecond; t += period) {
                for (const std::uint32_t c : m_lists[g]) {
                    m_samples[g].push_back(generator.Sample(c, t));
                }
            }
        }
    }

    // The map the overview reads from the configuration area for that stream.
    vq::overview::CChannelMap Map() const {
        vq::overview::CChannelMap map;
        for (std::uint32_t g = 1; g <= 5; ++g) {
            for (std::uint32_t i = 0; i < m_lists[g].size(); ++i) {
                const std::uint32_t c = m_lists[g][i];
                const bool electrode = c <= vq::sim::kLastFrontEnd;
                vq::overview::ChannelInfo info;
                info.present = true;
                info.offered = true;
                info.group = g;
                info.index = i;
                info.unitPerRaw = electrode ? 0.25 : 5000.0 / 32764.0;
                info.unit = electrode ? "uV" : "mV";
                info.label = (electrode ? "chan" : "ainp") +
                             std::to_string(electrode ? c : c - vq::sim::kLastFrontEnd);
                map.SetChannel(c, info);
            }
        }
        map.RebuildLayouts();
        return map;
    }

    // Feeds the second's packets, calling `frame` after every 1000 ticks (30 a second).
    template <typename Frame>
    void Play(vq::overview::COverviewEngine* engine, Frame frame) const {
        std::array<std::size_t, 6> at{};
        for (std::uint32_t t = 0; t < vq::sim::kTicksPerSecond; ++t) {
            for (std::uint32_t g = 1; g <= 5; ++g) {
                if (t % vq::sim::kGroupPeriod[g] != 0 || m_lists[g].empty()) {
                    continue;
                }
                const auto n = static_cast<std::uint32_t>(m_lists[g].size());
                engine->AddSamples(g, m_samples[g].data() + at[g], n);
                at[g] += n;
            }
            if ((t + 1) % (vq::sim::kTicksPerSecond / kFramesPerSecond) == 0) {
                frame();
            }
        }
    }

  private:
    std::array<std::vector<std::uint32_t>, 6> m_lists;
    std::array<std::vector<std::int16_t>, 6> m_samples;
};

struct OverviewCase {
    double windowSeconds = 1.0;
    vq::overview::OverviewLook look;
    vq::overview::StripFilter filter = vq::overview::StripFilter::None;
    bool reference = false;
    bool activity = false;
};

void Overview(benchmark::State& state, OverviewCase c) {
    static const CRigSecond second;
    const int seconds = SignalSeconds();
    for (auto _ : state) {
        vq::overview::COverviewEngine engine;
        vq::overview::COverviewRenderer renderer;
        renderer.SetSize(QSize(kWidth, kHeight));
        renderer.SetLook(c.look);
        engine.UseMap(second.Map());
        const vq::overview::OverviewMarks marks;
        renderer.Render(engine, marks);  // the layout, and so the strips' width
        engine.SetColumns(renderer.TraceWidth());
        engine.SetWindowSeconds(c.windowSeconds);
        engine.SetFilter(c.filter);
        engine.SetReference(c.reference, vq::overview::AllElectrodes());
        engine.SetActivity(c.activity);
        renderer.Invalidate();
        renderer.Render(engine, marks);
        // A first pass fills the strips (a scroll's first window draws less).
        for (int s = 0; s < static_cast<int>(c.windowSeconds + 1); ++s) {
            second.Play(&engine, [&] { renderer.Render(engine, marks); });
        }
        const std::uint64_t columns0 = renderer.ColumnsDrawn();
        const double cpu0 = ThreadCpuSeconds();
        for (int s = 0; s < seconds; ++s) {
            second.Play(&engine, [&] { renderer.Render(engine, marks); });
        }
        const double overview = (ThreadCpuSeconds() - cpu0) / seconds;
        const double perFrame =
            static_cast<double>(renderer.ColumnsDrawn() - columns0) / (seconds * kFramesPerSecond);
        benchmark::DoNotOptimize(renderer.Image().constBits());

        const double cpu1 = ThreadCpuSeconds();
        for (int s = 0; s < seconds; ++s) {
            second.Play(&engine, [] {});
        }
        const double engineOnly = (ThreadCpuSeconds() - cpu1) / seconds;

        CSegmentFloor floor(static_cast<int>(perFrame + 0.5));
        const double cpu2 = ThreadCpuSeconds();
        for (int f = 0; f < seconds * kFramesPerSecond; ++f) {
            floor.Frame();
        }
        const double floorCpu = (ThreadCpuSeconds() - cpu2) / seconds;
        benchmark::DoNotOptimize(floor.Image().constBits());

        state.counters["cpu_pct"] = 100.0 * overview;
        state.counters["engine_pct"] = 100.0 * engineOnly;
        state.counters["floor_pct"] = 100.0 * floorCpu;
        state.counters["x_floor"] = floorCpu > 0 ? overview / floorCpu : 0;
        // The drawing's own share (overview less engine) against the floor.
        state.counters["draw_x_floor"] = floorCpu > 0 ? (overview - engineOnly) / floorCpu : 0;
        state.counters["segments_per_frame"] = perFrame;
    }
}

void Register() {
    using vq::overview::LayoutKind;
    using vq::overview::OverviewLook;
    using vq::overview::StripFilter;
    struct Named {
        const char* name;
        OverviewCase c;
    };
    OverviewLook scroll;
    scroll.scroll = true;
    OverviewLook fourColumns;
    fourColumns.layout = LayoutKind::Columns;
    fourColumns.columns = 4;
    OverviewLook tetrodes;
    tetrodes.layout = LayoutKind::Groups;
    tetrodes.columns = 4;
    tetrodes.heatMap = true;
    const Named cases[] = {
        {"sweep_1s", {1.0, {}, StripFilter::None, false, false}},
        {"scroll_1s", {1.0, scroll, StripFilter::None, false, false}},
        {"sweep_100ms", {0.1, {}, StripFilter::None, false, false}},
        {"sweep_10s", {10.0, {}, StripFilter::None, false, false}},
        {"scroll_100ms_4_columns",
         {0.1,
          [&] {
              OverviewLook l = fourColumns;
              l.scroll = true;
              return l;
          }(),
          StripFilter::None, false, false}},
        {"tetrodes_spike_band_car_activity", {1.0, tetrodes, StripFilter::SpikeBand, true, true}},
    };
    for (const Named& n : cases) {
        benchmark::RegisterBenchmark((std::string("Overview/") + n.name).c_str(), Overview, n.c)
            ->Iterations(1)
            ->Unit(benchmark::kSecond);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Labels are text: fonts need an application, and no screen is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    Register();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
