// The channel overview's drawing cost against the floor of drawing alone: QPainter putting the
// same number of one-pixel line segments into a QImage of the window's size, nothing else.
// BM_QImageSegments/<segments per frame>: one iteration is one second at 30 frames a second;
// "cpu_pct_of_core" is the share of a core that costs at real time.
#include <benchmark/benchmark.h>

#include <QColor>
#include <QImage>
#include <QLine>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <vector>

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

}  // namespace

BENCHMARK_MAIN();
