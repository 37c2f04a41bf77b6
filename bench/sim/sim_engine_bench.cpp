// How much faster than real time the engine produces the stream (hestral-sim --speed 0 runs
// this loop). One iteration is one second of simulated data; "x_realtime" is simulated
// seconds per second of CPU time, and "g5_packets/s" the group-5 packets per second (30000 per
// simulated second).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "link/link_layout.h"
#include "sim/replay/recording.h"
#include "sim/replay/replay_plan.h"
#include "sim/replay/replay_source.h"
#include "sim/sim_engine.h"

namespace {

using vq::sim::CSimEngine;
using vq::sim::kTicksPerSecond;

// Plain memory of the areas' sizes: the same stores as into shared memory, no scope needed.
struct Areas {
    std::vector<std::uint32_t> receive = std::vector<std::uint32_t>(vq::link::kReceiveSize / 4 + 1);
    std::vector<std::uint32_t> transmit =
        std::vector<std::uint32_t>(vq::link::kTransmitSize / 4 + 1);
    std::vector<std::uint32_t> config = std::vector<std::uint32_t>(vq::link::kConfigSize / 4 + 1);
    vq::sim::SimAreas View() {
        return {reinterpret_cast<std::uint8_t*>(receive.data()),
                reinterpret_cast<std::uint8_t*>(transmit.data()),
                reinterpret_cast<std::uint8_t*>(config.data())};
    }
};

// range(0): extra channels moved into group 5 on top of the start-up map.
void BM_EngineSecondOfData(benchmark::State& state) {
    Areas areas;
    int signals = 0;
    CSimEngine engine(areas.View(), vq::sim::SimOptions{}, [&signals] { ++signals; });
    engine.PublishConfig();
    for (std::uint32_t c = 65; c < 65 + static_cast<std::uint32_t>(state.range(0)); ++c) {
        engine.ApplySampling(c, 2, 5);
    }
    const std::uint64_t packetsBefore = engine.Stats().packets;
    const std::uint64_t groupBefore = engine.Stats().groupPackets;
    for (auto _ : state) {
        // In 1 ms batches, each signalled, as the program does.
        for (std::uint32_t ms = 0; ms < 1000; ++ms) {
            engine.RunUntil(engine.Now() + kTicksPerSecond / 1000);
        }
    }
    benchmark::DoNotOptimize(signals);
    const double seconds = static_cast<double>(state.iterations());
    state.counters["x_realtime"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
    state.counters["g5_packets/s"] =
        benchmark::Counter(seconds * kTicksPerSecond, benchmark::Counter::kIsRate);
    state.counters["packets/s"] = benchmark::Counter(
        static_cast<double>(engine.Stats().packets - packetsBefore), benchmark::Counter::kIsRate);
    state.counters["group5_channels"] = static_cast<double>(engine.GroupList(5).size());
    benchmark::DoNotOptimize(groupBefore);
}
BENCHMARK(BM_EngineSecondOfData)->Arg(0)->Arg(2)->Arg(27)->Arg(64)->Unit(benchmark::kMillisecond);

// A many-channel rig (hestral-sim --fast-channels range(0)): front-end channels 1..N and ainp1
// at 30 kS/s from the start, the rest in their groups.
void BM_RigSecondOfData(benchmark::State& state) {
    Areas areas;
    int signals = 0;
    vq::sim::SimOptions options;
    options.fastChannels = static_cast<std::uint32_t>(state.range(0));
    CSimEngine engine(areas.View(), options, [&signals] { ++signals; });
    engine.PublishConfig();
    for (auto _ : state) {
        for (std::uint32_t ms = 0; ms < 1000; ++ms) {
            engine.RunUntil(engine.Now() + kTicksPerSecond / 1000);
        }
    }
    benchmark::DoNotOptimize(signals);
    const double seconds = static_cast<double>(state.iterations());
    state.counters["x_realtime"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
    state.counters["group5_channels"] = static_cast<double>(engine.GroupList(5).size());
}
BENCHMARK(BM_RigSecondOfData)->Arg(32)->Arg(128)->Unit(benchmark::kMillisecond);

// A raw int16 recording of `channels` at `rate`, `seconds` long, in a temporary file.
std::string WriteRecording(std::uint32_t channels, std::uint32_t rate, std::uint32_t seconds) {
    const std::string path = "/tmp/vq_replay_bench_" + std::to_string(getpid()) + "_" +
                             std::to_string(channels) + "_" + std::to_string(rate) + ".i16";
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::vector<std::int16_t> frame(channels);
    std::uint32_t x = 1;
    for (std::uint64_t f = 0; f < std::uint64_t{rate} * seconds; ++f) {
        for (auto& v : frame) {
            x = x * 1664525u + 1013904223u;
            v = static_cast<std::int16_t>(static_cast<int>(x >> 20) - 2048);
        }
        out.write(reinterpret_cast<const char*>(frame.data()),
                  static_cast<std::streamsize>(frame.size() * sizeof(std::int16_t)));
    }
    return path;
}

// Replay of a recording (range(0) channels at range(1) S/s), as hestral-sim --replay --speed 0
// runs it, with `fastChannels` front-end channels at 30 kS/s (0: the start-up map), from a
// recording `length` seconds long. "MB/s": the recording's bytes per second of CPU time.
void ReplaySecondOfData(benchmark::State& state, std::uint32_t fastChannels,
                        std::uint32_t length = 4) {
    const auto channels = static_cast<std::uint32_t>(state.range(0));
    const auto rate = static_cast<std::uint32_t>(state.range(1));
    const std::string path = WriteRecording(channels, rate, length);
    vq::sim::replay::RecordingOptions ro;
    ro.rawRate = rate;
    ro.rawChannels = channels;
    ro.rawUvPerBit = 0.195;
    std::string error;
    auto recording = vq::sim::replay::OpenRecording(path, ro, &error);
    std::remove(path.c_str());  // open files stay readable
    if (!recording) {
        state.SkipWithError(error.c_str());
        return;
    }
    auto plan = vq::sim::replay::PlanReplay(*recording, {}, &error);
    vq::sim::SimOptions options;
    options.fastChannels = fastChannels;
    options.recording =
        std::make_shared<vq::sim::replay::CReplaySource>(std::move(recording), *plan);
    Areas areas;
    int signals = 0;
    CSimEngine engine(areas.View(), options, [&signals] { ++signals; });
    engine.PublishConfig();
    for (auto _ : state) {
        for (std::uint32_t ms = 0; ms < 1000; ++ms) {
            engine.RunUntil(engine.Now() + kTicksPerSecond / 1000);
        }
    }
    benchmark::DoNotOptimize(signals);
    const double seconds = static_cast<double>(state.iterations());
    state.counters["x_realtime"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
    // The recording's bytes played per second.
    state.counters["MB/s"] =
        benchmark::Counter(seconds * channels * rate * 2 / 1e6, benchmark::Counter::kIsRate);
}
// With the start-up map: compare x_realtime with BM_EngineSecondOfData/0.
void BM_ReplaySecondOfData(benchmark::State& state) {
    ReplaySecondOfData(state, 0);
}
BENCHMARK(BM_ReplaySecondOfData)
    ->Args({32, 30000})
    ->Args({128, 30000})
    ->Args({384, 30000})
    ->Args({32, 20000})
    ->Unit(benchmark::kMillisecond);

// A recording of 16 s, longer than the reader keeps mapped at 384 channels (368 MB), so that
// its pages are mapped again on every loop.
void BM_ReplayLongRecording(benchmark::State& state) {
    ReplaySecondOfData(state, 0, 16);
}
BENCHMARK(BM_ReplayLongRecording)->Args({384, 30000})->Unit(benchmark::kMillisecond);

// Every front-end channel of the recording at 30 kS/s (--fast-channels N for N channels).
void BM_ReplayRigSecondOfData(benchmark::State& state) {
    ReplaySecondOfData(state, static_cast<std::uint32_t>(state.range(0)));
}
BENCHMARK(BM_ReplayRigSecondOfData)
    ->Args({32, 30000})
    ->Args({128, 30000})
    ->Unit(benchmark::kMillisecond);

// The pure generator alone: cost of one sample of a front-end channel and of an analog input.
void BM_GeneratorSample(benchmark::State& state) {
    const vq::sim::CSignalGenerator gen(1);
    const auto channel = static_cast<std::uint32_t>(state.range(0));
    std::uint64_t n = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(gen.Sample(channel, n++));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GeneratorSample)->Arg(1)->Arg(129);

}  // namespace

BENCHMARK_MAIN();
