// Headroom: per setting, the highest multiple of real time at which the oscilloscope keeps up
// with the simulator (no overrun, every packet taken), the simulator on a core of its own.
// Probes run VQ_HEADROOM_SECONDS (default 4) after the settings are in place: first the
// simulator's full speed; if that is not held, 50x, then halfway up or down the ladder.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/e2e/scope_run.h"

namespace {

using vq::bench::CScopeRun;
using vq::bench::kPacketsPerRealSecond;
using vq::bench::RunOptions;

struct Probe {
    bool held = false;
    double x = 0;  // packets taken per second, as a multiple of real time
};

int ProbeMs() {
    const char* env = std::getenv("VQ_HEADROOM_SECONDS");
    return 1000 * (env != nullptr && std::atoi(env) > 0 ? std::atoi(env) : 4);
}

Probe Run(const QString& script, double speed) {
    int simCore = -1;
    int scopeCore = -1;
    vq::bench::PickCores(&simCore, &scopeCore);
    CScopeRun run(RunOptions{speed, script, false, simCore, scopeCore});
    Probe probe;
    if (!run.Started()) {
        return probe;
    }
    run.Pump(3500);
    const vq::bench::ScopeStats s0 = run.Stats();
    QElapsedTimer wall;
    wall.start();
    run.Pump(ProbeMs());
    const double elapsed = static_cast<double>(wall.elapsed()) / 1000.0;
    const vq::bench::ScopeStats s1 = run.Stats();
    probe.x = (s1.packets - s0.packets) / elapsed / kPacketsPerRealSecond;
    // Held: no overrun, and at a set speed what the simulator sends arrives (within the
    // jitter of the one-second statistics).
    probe.held = s1.overruns == s0.overruns && s1.packets > s0.packets &&
                 (speed == 0 || probe.x > 0.9 * speed);
    return probe;
}

void Headroom(benchmark::State& state, std::string script) {
    const QString s = QString::fromStdString(script);
    for (auto _ : state) {
        QElapsedTimer wall;
        wall.start();
        int probes = 1;
        double held = 0;
        const Probe full = Run(s, 0);
        state.counters["full_speed_x"] = full.x;
        if (full.held) {
            held = full.x;  // the simulator's limit, not the oscilloscope's
        } else {
            // A ladder below what full speed delivered.
            const std::vector<double> ladder = {1, 2, 5, 10, 20, 30, 50, 70, 100, 150};
            std::size_t lo = 0;  // ladder[lo - 1] held (none yet)
            std::size_t hi = ladder.size();
            // Above what the simulator reached; no reading at all (an oscilloscope too busy to
            // report) leaves the whole ladder.
            while (full.x >= 1 && hi > 0 && ladder[hi - 1] >= full.x) {
                --hi;
            }
            // Binary search over [lo, hi): first 50x, where the target lies.
            std::size_t mid = std::min<std::size_t>(6, hi == 0 ? 0 : hi - 1);
            while (lo < hi) {
                ++probes;
                if (Run(s, ladder[mid]).held) {
                    held = ladder[mid];
                    lo = mid + 1;
                } else {
                    hi = mid;
                }
                mid = lo + (hi - lo) / 2;
            }
        }
        state.SetIterationTime(static_cast<double>(wall.elapsed()) / 1000.0);
        state.counters["held_x"] = held;
        state.counters["full_speed_held"] = full.held ? 1 : 0;
        state.counters["probes"] = probes;
    }
}

void Register() {
    // Both traces on ("Channel 2" ticked), then the time base and the mode.
    const std::vector<int> timeBases = {1, 2, 5, 10, 20, 50, 100, 200, 500, 1000};
    for (const bool scroll : {false, true}) {
        for (const int ms : timeBases) {
            const std::string script = "1000:click:1003;1500:text:1010=" + std::to_string(ms) +
                                       (scroll ? ";2000:scroll" : "");
            const std::string name = std::string("Headroom/") + (scroll ? "scroll_" : "sweep_") +
                                     std::to_string(ms) + "ms";
            benchmark::RegisterBenchmark(name.c_str(), Headroom, script)
                ->Iterations(1)
                ->UseManualTime()
                ->Unit(benchmark::kSecond);
        }
    }
    benchmark::RegisterBenchmark("Headroom/frequency", Headroom,
                                 std::string("1000:click:1003;1500:click:1018"))
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kSecond);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Register();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
