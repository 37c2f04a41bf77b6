// The audio pipeline's costs: the producer's push on the capture path, and the audio thread's
// work per second of sound (feed, resampling to the device's rate, encoding).
#include <benchmark/benchmark.h>

#include <QAudioFormat>

#include <cmath>
#include <cstdint>
#include <vector>

#include "audio/pull_device.h"
#include "audio/resampler.h"
#include "audio/sample_ring.h"
#include "audio/stream_feed.h"

namespace {

void BM_RingPush(benchmark::State& state) {
    vq::audio::CSampleRing ring;
    std::int16_t v = 0;
    for (auto _ : state) {
        ring.Push(v++);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_RingPush);

// One iteration: 10 ms of sound. cpu_percent: the share of one core that playing in real time
// takes.
void BM_RenderTenMs(benchmark::State& state) {
    const int rate = static_cast<int>(state.range(0));
    vq::audio::CSampleRing ring;
    vq::audio::CStreamFeed feed(ring);
    vq::audio::CResampler resampler(feed, 30000, rate);
    QAudioFormat format;
    format.setSampleRate(rate);
    format.setChannelCount(2);
    format.setSampleFormat(QAudioFormat::Int16);
    vq::audio::CPullDevice device(resampler, format);
    device.open(QIODevice::ReadOnly);
    const auto frames = static_cast<qint64>(rate / 100);
    std::vector<char> out(static_cast<std::size_t>(frames * format.bytesPerFrame()));
    std::uint64_t n = 0;
    auto push = [&] {
        for (int i = 0; i < 300; ++i, ++n) {
            ring.Push(static_cast<std::int16_t>(8000.0 * std::sin(0.2 * static_cast<double>(n))));
        }
    };
    for (int i = 0; i < 5; ++i) {
        push();
    }
    // The pushes (capture's side) are timed too; they are a small part.
    for (auto _ : state) {
        push();
        benchmark::DoNotOptimize(device.read(out.data(), static_cast<qint64>(out.size())));
    }
    // Seconds per iteration / 10 ms x 100 %.
    state.counters["cpu_percent"] =
        benchmark::Counter(static_cast<double>(state.iterations()) / 10000.0,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RenderTenMs)->Arg(48000)->Arg(44100)->Arg(30000);

}  // namespace

BENCHMARK_MAIN();
