// Costs of the measurements over a span and of the exports, at the sizes the program meets: the
// longest sweep of the time-base slider (1000 ms/DIV: 300000 samples) and a full history
// (9000000 samples per trace).
#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <deque>
#include <random>

#include "export/csv_export.h"
#include "export/wav_export.h"
#include "measure/span_statistics.h"

namespace {

constexpr std::int64_t kLongestSweep = 300000;
constexpr std::int64_t kFullHistory = 9000000;

// The low bit of the seed picks the slot: History(1) uses slot 1 and History(2) slot 0, so another
// odd seed would return the data of seed 1. A slot is filled on its first use and kept until the
// process ends, which keeps the generation out of the timed loops and the pointers held by the
// spans valid.
const std::deque<std::int32_t>& History(std::uint32_t seed) {
    static std::deque<std::int32_t> h[2];
    std::deque<std::int32_t>& d = h[seed & 1];
    if (d.empty()) {
        std::mt19937 rng(seed);
        std::uniform_int_distribution<int> sample(-2000, 2000);
        for (std::int64_t i = 0; i < kFullHistory; ++i) {
            d.push_back(sample(rng));
        }
    }
    return d;
}

void BM_MeasureSpan(benchmark::State& state) {
    const auto& h = History(1);
    const vq::measure::CTraceSpan span(&h, 0, state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            vq::measure::MeasureSpan(span, {-500, vq::measure::Slope::Falling}));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MeasureSpan)->Arg(kLongestSweep)->Arg(kFullHistory)->Unit(benchmark::kMillisecond);

// Both spans cover the newest rows: 300000 rows start at position 8700000 of 9000000, and a full
// history starts at 0.
vq::exporting::TraceExport TwoTraces(std::int64_t rows) {
    vq::exporting::TraceExport e;
    e.traces.push_back({0,
                        1,
                        "chan1",
                        {32767, 8191, "uV"},
                        vq::measure::CTraceSpan(&History(1), kFullHistory - rows, rows)});
    e.traces.push_back({1,
                        2,
                        "chan2",
                        {32767, 8191, "uV"},
                        vq::measure::CTraceSpan(&History(2), kFullHistory - rows, rows)});
    return e;
}

void BM_TraceCsv(benchmark::State& state) {
    // The directory and the exported file in it are deleted when the function returns.
    QTemporaryDir dir;
    const std::string path = dir.filePath("x.csv").toStdString();
    const auto data = TwoTraces(state.range(0));
    for (auto _ : state) {
        if (!vq::exporting::WriteTraceCsv(path, data).Ok()) {
            state.SkipWithError("export failed");
        }
    }
    // Counts rows, not samples: one row stands for a sample of both traces, so the sample rate is
    // twice the reported item rate.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TraceCsv)->Arg(kLongestSweep)->Arg(kFullHistory)->Unit(benchmark::kMillisecond);

void BM_TraceWav(benchmark::State& state) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("x.wav").toStdString();
    const auto data = TwoTraces(state.range(0));
    for (auto _ : state) {
        if (!vq::exporting::WriteTraceWav(path, data).Ok()) {
            state.SkipWithError("export failed");
        }
    }
    // Rows again, as in the CSV case, so the two item rates can be compared directly.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TraceWav)->Arg(kFullHistory)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
