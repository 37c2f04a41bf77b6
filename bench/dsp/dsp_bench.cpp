// Cost of the neural-view processing per packet of 30 kS/s data. The capture loop below stands
// in for the view's per-packet work on two traces (take the sample, widen the display point);
// the filtered cases add each trace's display filter, so their difference to "Unfiltered" is
// what filtering adds per packet. The other cases price the noise estimate with spike
// detection per sample, a persistence sweep on a 600 x 500 display and averaging one sweep.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "dsp/persistence_image.h"
#include "dsp/spike_detector.h"
#include "dsp/spike_overlay.h"
#include "dsp/sweep_averager.h"
#include "dsp/trace_filter.h"
#include "dsp/trace_pair_filter.h"

namespace {

using namespace vq::dsp;

constexpr std::size_t kPackets = 30000;  // one second

// Two channels of a wideband neural signal: noise, a 7 Hz field potential and 60 Hz hum.
std::vector<std::array<std::int16_t, 2>> Packets() {
    std::mt19937 rng(1);
    std::normal_distribution<double> noise(0.0, 40.0);
    std::vector<std::array<std::int16_t, 2>> out(kPackets);
    for (std::size_t i = 0; i < kPackets; ++i) {
        const double t = static_cast<double>(i) / 30000.0;
        for (std::size_t c = 0; c < 2; ++c) {
            const double v = noise(rng) + 800.0 * std::sin(2 * 3.14159265 * 7 * t + c) +
                             300.0 * std::sin(2 * 3.14159265 * 60 * t);
            out[i][c] = static_cast<std::int16_t>(v);
        }
    }
    return out;
}

struct Point {
    std::int32_t min = 0;
    std::int32_t max = 0;
};

// One packet's per-trace work, with or without the filters.
template <bool kFiltered>
void CaptureLoop(benchmark::State& state, const FilterSettings& settings) {
    const auto packets = Packets();
    std::array<CTraceFilter, 2> filters{CTraceFilter(settings), CTraceFilter(settings)};
    std::array<Point, 2> points{};
    std::size_t i = 0;
    for (auto _ : state) {
        const auto& p = packets[i];
        i = i + 1 == kPackets ? 0 : i + 1;
        for (std::size_t t = 2; t-- > 0;) {
            std::int32_t s = p[t];
            if constexpr (kFiltered) {
                s = filters[t].ProcessSample(s);
            }
            points[t].min = std::min(points[t].min, s);
            points[t].max = std::max(points[t].max, s);
        }
        benchmark::DoNotOptimize(points);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_Unfiltered(benchmark::State& state) {
    CaptureLoop<false>(state, {});
}
BENCHMARK(BM_Unfiltered);

void BM_Filtered(benchmark::State& state) {
    const FilterSettings s{static_cast<FilterKind>(state.range(0)),
                           static_cast<int>(state.range(1)), 60, kMaxHarmonics};
    CaptureLoop<true>(state, s);
}
BENCHMARK(BM_Filtered)
    ->ArgNames({"kind", "order"})
    ->Args({static_cast<int>(FilterKind::SpikeBand), 2})
    ->Args({static_cast<int>(FilterKind::SpikeBand), 4})
    ->Args({static_cast<int>(FilterKind::FieldPotential), 2})
    ->Args({static_cast<int>(FilterKind::FieldPotential), 4})
    ->Args({static_cast<int>(FilterKind::MainsNotch), 2})
    ->Args({static_cast<int>(FilterKind::MainsNotch), 4});

// The same with both traces in one CTracePairFilter, as the capture runs them.
void BM_FilteredPair(benchmark::State& state) {
    const FilterSettings settings{static_cast<FilterKind>(state.range(0)),
                                  static_cast<int>(state.range(1)), 60, kMaxHarmonics};
    const auto packets = Packets();
    CTracePairFilter filter;
    filter.Configure(0, settings);
    filter.Configure(1, settings);
    std::array<Point, 2> points{};
    std::size_t i = 0;
    for (auto _ : state) {
        const auto& p = packets[i];
        i = i + 1 == kPackets ? 0 : i + 1;
        const std::array<std::int32_t, 2> s = filter.Process(p[0], p[1]);
        for (std::size_t t = 2; t-- > 0;) {
            points[t].min = std::min(points[t].min, s[t]);
            points[t].max = std::max(points[t].max, s[t]);
        }
        benchmark::DoNotOptimize(points);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FilteredPair)
    ->ArgNames({"kind", "order"})
    ->Args({static_cast<int>(FilterKind::SpikeBand), 2})
    ->Args({static_cast<int>(FilterKind::SpikeBand), 4})
    ->Args({static_cast<int>(FilterKind::FieldPotential), 2})
    ->Args({static_cast<int>(FilterKind::FieldPotential), 4})
    ->Args({static_cast<int>(FilterKind::MainsNotch), 2})
    ->Args({static_cast<int>(FilterKind::MainsNotch), 4});

// Spike-band filter, noise estimate and detector and the overlay on one trace, per sample.
void BM_SpikeDetection(benchmark::State& state) {
    const auto packets = Packets();
    CTraceFilter filter({FilterKind::SpikeBand, 2, 50, 3});
    CSpikeDetector detector;
    CSpikeOverlay overlay;
    std::size_t i = 0;
    for (auto _ : state) {
        const double y = filter.Process(packets[i][0]);
        i = i + 1 == kPackets ? 0 : i + 1;
        overlay.Add(y, detector.Process(y));
    }
    benchmark::DoNotOptimize(overlay.Count());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SpikeDetection);

// One persistence sweep on 600 x 500: the fade pass plus 600 columns of a sweep.
void BM_PersistenceSweep(benchmark::State& state) {
    CPersistenceImage image(600, 500, static_cast<std::uint32_t>(state.range(0)));
    std::int32_t phase = 0;
    for (auto _ : state) {
        image.BeginSweep();
        for (std::int32_t x = 0; x < 600; ++x) {
            const std::int32_t y = 250 + ((x * 7 + phase) % 41) - 20;
            image.MarkSpan(x, y - 3, y + 3);
        }
        ++phase;
        benchmark::DoNotOptimize(image.At(300, 250));
    }
}
BENCHMARK(BM_PersistenceSweep)->Arg(16)->Arg(0);

// Adding one 100 ms sweep (3000 samples) to a 64-sweep average.
void BM_AverageSweep(benchmark::State& state) {
    CSweepAverager averager;
    averager.Configure(3000, 64, static_cast<AverageMode>(state.range(0)));
    std::vector<double> sweep(3000);
    for (std::size_t i = 0; i < sweep.size(); ++i) {
        sweep[i] = std::sin(0.01 * static_cast<double>(i)) * 500.0;
    }
    for (auto _ : state) {
        averager.AddSweep(sweep);
        benchmark::DoNotOptimize(averager.Average().data());
    }
}
BENCHMARK(BM_AverageSweep)
    ->Arg(static_cast<int>(AverageMode::LastN))
    ->Arg(static_cast<int>(AverageMode::Exponential));

}  // namespace

BENCHMARK_MAIN();
