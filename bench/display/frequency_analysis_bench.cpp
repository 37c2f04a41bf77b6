// ComputeSpectrum's computing core next to FFTW's real transform of the same size.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cmath>
#include <deque>
#include <random>

#include "capture/history.h"
#include "display/frequency_analysis.h"

namespace {

std::deque<std::int32_t> History() {
    std::mt19937 gen(1);
    std::uniform_int_distribution<std::int32_t> dist(-8000, 8000);
    std::deque<std::int32_t> history(70000);
    for (std::int32_t& v : history) {
        v = dist(gen);
    }
    return history;
}

void BM_ComputeSpectrum(benchmark::State& state) {
    const std::deque<std::int32_t> history = History();
    std::deque<std::int32_t> spectrum;
    for (auto _ : state) {
        vq::display::ComputeSpectrumValues(history, &spectrum);
        benchmark::DoNotOptimize(spectrum.back());
    }
}
BENCHMARK(BM_ComputeSpectrum)->Unit(benchmark::kMicrosecond);

// The view's own path: the latest samples come from the full 16-bit history ring.
void BM_ComputeSpectrumFromHistory(benchmark::State& state) {
    const std::deque<std::int32_t> samples = History();
    vq::capture::CHistory history;
    for (std::size_t i = 0; i < vq::capture::kHistoryCapacity; ++i) {
        history.push_back(static_cast<std::int16_t>(samples[i % samples.size()]));
    }
    std::deque<std::int32_t> spectrum;
    for (auto _ : state) {
        vq::display::ComputeSpectrumValues(history, &spectrum);
        benchmark::DoNotOptimize(spectrum.back());
    }
}
BENCHMARK(BM_ComputeSpectrumFromHistory)->Unit(benchmark::kMicrosecond);

void BM_PowerSpectrum(benchmark::State& state) {
    const std::deque<std::int32_t> history = History();
    std::vector<double> x(history.end() - 65536, history.end()), out(32768);
    for (auto _ : state) {
        vq::display::PowerSpectrum(65536, x.data(), out.data());
        benchmark::DoNotOptimize(out[1]);
    }
}
BENCHMARK(BM_PowerSpectrum)->Unit(benchmark::kMicrosecond);

void BM_FftwRealMeasure(benchmark::State& state) {
    const int n = 65536;
    double* in = fftw_alloc_real(n);
    fftw_complex* out = fftw_alloc_complex(n / 2 + 1);
    fftw_plan plan = fftw_plan_dft_r2c_1d(n, in, out, FFTW_MEASURE);
    const std::deque<std::int32_t> history = History();
    for (int i = 0; i < n; ++i) {
        in[i] = history[history.size() - n + i];
    }
    for (auto _ : state) {
        fftw_execute(plan);
        benchmark::DoNotOptimize(out[1][0]);
    }
    fftw_destroy_plan(plan);
    fftw_free(in);
    fftw_free(out);
}
BENCHMARK(BM_FftwRealMeasure)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
