// ComputeSpectrum's computing core next to FFTW's real transform of the same size, alone and
// inside the same pipeline (copy from the history, window, transform, power, rounding).
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <random>
#include <vector>

#include "capture/history.h"
#include "display/frequency_analysis.h"

namespace {

// Times the project's spectrum code against FFTW on the same pseudo-random samples, whose fixed
// seed keeps the input steady between runs. The bare transforms start from prepared doubles, while
// the pipeline pairs also time fetching the samples, windowing and rounding, once from a deque and
// once from the history ring. Plans, inputs and buffers are set up before each timed loop, and one
// result is passed to DoNotOptimize so that the work is not discarded.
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
    // Kept outside the loop so that passes after the first can reuse its storage.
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
        // The index wraps in case the ring holds more than the 70000 samples. Values stay within
        // 8000 either way, so the cast to 16 bits loses nothing.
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
    // Converted to double here, which keeps the conversion out of the timed loop.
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
    // A real input of n values has n / 2 + 1 distinct bins, 32769 here; the rest would be their
    // conjugates.
    fftw_complex* out = fftw_alloc_complex(n / 2 + 1);
    // Planning with FFTW_MEASURE overwrites both arrays, so the input must be filled after it.
    fftw_plan plan = fftw_plan_dft_r2c_1d(n, in, out, FFTW_MEASURE);
    const std::deque<std::int32_t> history = History();
    for (int i = 0; i < n; ++i) {
        in[i] = history[history.size() - n + i];
    }
    for (auto _ : state) {
        // An out-of-place real-to-complex plan leaves its input intact by default, so each pass
        // transforms the same samples.
        fftw_execute(plan);
        benchmark::DoNotOptimize(out[1][0]);
    }
    fftw_destroy_plan(plan);
    fftw_free(in);
    fftw_free(out);
}
BENCHMARK(BM_FftwRealMeasure)->Unit(benchmark::kMicrosecond);

// ComputeSpectrumValues' steps around FFTW's transform: the latest samples copied out of the
// history, the Hamming window, the r2c transform, |X[k]|^2 with X[n/2]^2 added to bin 0, and
// floor(x + 0.5) limited to 0 .. kSpectrumValueLimit into the same kind of container.
class FftwPipeline {
  public:
    // The plan is bound to both arrays, so m_in and m_out must stay declared before m_plan.
    // Measuring makes construction slow; build the object outside a timed loop.
    FftwPipeline()
        : m_in(fftw_alloc_real(kN)),
          m_out(fftw_alloc_complex(kN / 2 + 1)),
          m_plan(fftw_plan_dft_r2c_1d(kN, m_in, m_out, FFTW_MEASURE)),
          m_samples(kN),
          m_window(kN),
          m_values(kN / 2) {
        for (int i = 0; i < kN; ++i) {
            // The first sample gets 0.54 - 0.46 = 0.08. Dividing by kN - 1 makes the last one
            // complete the turn and get the same weight.
            m_window[i] = 0.54 - 0.46 * std::cos(vq::display::kTwoPi * i / (kN - 1));
        }
    }
    // A copy would share the raw arrays and the plan, and both destructors would free them.
    FftwPipeline(const FftwPipeline&) = delete;
    FftwPipeline& operator=(const FftwPipeline&) = delete;
    ~FftwPipeline() {
        fftw_destroy_plan(m_plan);
        fftw_free(m_in);
        fftw_free(m_out);
    }

    // Room for exactly kN values, and Run reads them all, so the caller must fill the whole
    // buffer.
    std::int32_t* Samples() { return m_samples.data(); }

    // After Samples() holds the latest kN samples.
    void Run(std::deque<std::int32_t>* spectrumOut) {
        for (int i = 0; i < kN; ++i) {
            m_in[i] = static_cast<double>(m_samples[i]) * m_window[i];
        }
        fftw_execute(m_plan);
        static constexpr double kLimit = vq::display::kSpectrumValueLimit;
        auto rounded = [](double power) {
            // Limited before the cast, because converting a double outside the range of int32 is
            // undefined. The cast then truncates: 2.4 becomes 2.9 and gives 2, 2.5 becomes 3.0 and
            // gives 3.
            const double v = std::clamp(power + 0.5, 0.0, kLimit);
            return static_cast<std::int32_t>(v);
        };
        // For real input the first and last bins have no imaginary part, so squaring the real part
        // gives their whole power.
        const double nyquist = m_out[kN / 2][0] * m_out[kN / 2][0];
        m_values[0] = rounded(m_out[0][0] * m_out[0][0] + nyquist);
        for (int k = 1; k < kN / 2; ++k) {
            m_values[k] = rounded(m_out[k][0] * m_out[k][0] + m_out[k][1] * m_out[k][1]);
        }
        spectrumOut->resize(m_values.size());
        std::copy(m_values.begin(), m_values.end(), spectrumOut->begin());
    }

  private:
    static constexpr int kN = 65536;
    double* m_in;
    fftw_complex* m_out;
    fftw_plan m_plan;
    std::vector<std::int32_t> m_samples;
    std::vector<double> m_window;
    std::vector<std::int32_t> m_values;
};

// The counterpart of BM_ComputeSpectrum.
void BM_FftwPipeline(benchmark::State& state) {
    FftwPipeline fftw;
    const std::deque<std::int32_t> history = History();
    std::deque<std::int32_t> spectrum;
    for (auto _ : state) {
        // Timed on purpose: fetching the samples is part of the work being compared.
        std::copy(history.end() - 65536, history.end(), fftw.Samples());
        fftw.Run(&spectrum);
        benchmark::DoNotOptimize(spectrum.back());
    }
}
BENCHMARK(BM_FftwPipeline)->Unit(benchmark::kMicrosecond);

// The counterpart of BM_ComputeSpectrumFromHistory.
void BM_FftwPipelineFromHistory(benchmark::State& state) {
    FftwPipeline fftw;
    const std::deque<std::int32_t> samples = History();
    vq::capture::CHistory history;
    for (std::size_t i = 0; i < vq::capture::kHistoryCapacity; ++i) {
        // Filled just as in BM_ComputeSpectrumFromHistory, so both benchmarks see the same ring
        // contents.
        history.push_back(static_cast<std::int16_t>(samples[i % samples.size()]));
    }
    std::deque<std::int32_t> spectrum;
    for (auto _ : state) {
        // The ring copies straight into the pipeline's buffer, with no deque in between.
        history.CopyLatest(65536, fftw.Samples());
        fftw.Run(&spectrum);
        benchmark::DoNotOptimize(spectrum.back());
    }
}
BENCHMARK(BM_FftwPipelineFromHistory)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
