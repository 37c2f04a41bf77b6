// Headroom: per setting, the highest multiple of real time at which the oscilloscope keeps up
// with the simulator (no overrun, every packet taken), the simulator on a core of its own.
// Probes run VQ_HEADROOM_SECONDS (default 4) after the settings are in place, each at a set
// speed of the simulator: a binary search over a ladder of multiples from 1x to 1000x, first
// 50x. Never at the simulator's full speed: there it laps the ring whatever the oscilloscope
// does, and the overruns it causes would hide what the oscilloscope holds. A rung fails on an
// overrun, or when the simulator does not reach it (its own limit: reported apart).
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
    bool overrun = false;
    double x = 0;  // packets taken per second, as a multiple of real time
};

int ProbeMs() {
    const char* env = std::getenv("VQ_HEADROOM_SECONDS");
    return 1000 * (env != nullptr && std::atoi(env) > 0 ? std::atoi(env) : 4);
}

// A setting: automation commands, and for the channel overview remote calls on the rig.
struct Case {
    std::string script;
    QString calls = {};    // oscilloscope-ctl's form, ';' between calls
    bool rig = false;      // the simulator as a many-channel rig (scope_run.h)
    QString profile = {};  // more of the oscilloscope's profile (scope_run.h)
};

Probe Run(const Case& c, double speed) {
    RunOptions options{speed, QString::fromStdString(c.script)};
    vq::bench::PickCores(&options.simCore, &options.scopeCore);
    options.remote = !c.calls.isEmpty();
    options.profile = c.profile;
    if (c.rig) {
        options.simArgs = vq::bench::RigSimArgs();
    }
    CScopeRun run(options);
    Probe probe;
    std::string error;
    if (!run.Started() || (c.rig && !vq::bench::SetUpRig(run)) ||
        (!c.calls.isEmpty() && !run.Calls(c.calls, &error))) {
        return probe;
    }
    run.Pump(3500);
    const vq::bench::ScopeStats s0 = run.Stats();
    QElapsedTimer wall;
    wall.start();
    run.Pump(ProbeMs());
    const double elapsed = static_cast<double>(wall.elapsed()) / 1000.0;
    const vq::bench::ScopeStats s1 = run.Stats();
    probe.x = (s1.packets - s0.packets) / elapsed /
              (c.rig ? vq::bench::kRigPacketsPerRealSecond : kPacketsPerRealSecond);
    probe.overrun = s1.overruns != s0.overruns;
    // Held: no overrun, and what the simulator sends arrives (within the jitter of the
    // one-second statistics).
    probe.held = !probe.overrun && s1.packets > s0.packets && probe.x > 0.9 * speed;
    return probe;
}

void Headroom(benchmark::State& state, Case c) {
    const std::vector<double> ladder = {1,   2,   5,   10,  20,  30,  50,  70,
                                        100, 150, 200, 300, 500, 700, 1000};
    for (auto _ : state) {
        QElapsedTimer wall;
        wall.start();
        int probes = 0;
        Probe best;     // at the highest rung held
        Probe failure;  // at the lowest rung that failed
        double held = 0;
        double failed = 0;
        // Binary search over [lo, hi): ladder[lo - 1] held, ladder[hi] failed.
        std::size_t lo = 0;
        std::size_t hi = ladder.size();
        std::size_t mid = 6;  // 50x
        while (lo < hi) {
            ++probes;
            const Probe p = Run(c, ladder[mid]);
            if (p.held) {
                held = ladder[mid];
                best = p;
                lo = mid + 1;
            } else {
                failed = ladder[mid];
                failure = p;
                hi = mid;
            }
            mid = lo + (hi - lo) / 2;
        }
        state.SetIterationTime(static_cast<double>(wall.elapsed()) / 1000.0);
        state.counters["held_x"] = held;
        state.counters["taken_x"] = best.x;   // what arrived at that rung
        state.counters["failed_x"] = failed;  // 0: every rung held
        // Why the next rung failed: 1 an overrun (the oscilloscope's limit), 0 the simulator
        // fell short of that speed (its limit, with the oscilloscope keeping up).
        state.counters["failed_by_overrun"] = failure.overrun ? 1 : 0;
        state.counters["failed_rung_taken_x"] = failure.x;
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
            benchmark::RegisterBenchmark(name.c_str(), Headroom, Case{script})
                ->Iterations(1)
                ->UseManualTime()
                ->Unit(benchmark::kSecond);
        }
    }
    benchmark::RegisterBenchmark("Headroom/frequency", Headroom,
                                 Case{"1000:click:1003;1500:click:1018"})
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kSecond);
    // The many-channel rig without the overview, both traces on: what the overview is set
    // beside.
    Case rig{"1000:click:1003"};
    rig.rig = true;
    benchmark::RegisterBenchmark("Headroom/rig_sweep_201ms", Headroom, rig)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kSecond);
    // The channel overview open (1600 x 1000) on the many-channel rig, both traces on.
    for (const auto& [name, settings] :
         {std::pair{"overview_sweep_1s", ""},
          std::pair{"overview_scroll_100ms", "WindowSeconds=0.1\nScroll=true"}}) {
        Case c{"1000:click:1003"};
        c.rig = true;
        c.profile = vq::bench::OverviewProfile(settings);
        benchmark::RegisterBenchmark((std::string("Headroom/") + name).c_str(), Headroom, c)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kSecond);
    }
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
