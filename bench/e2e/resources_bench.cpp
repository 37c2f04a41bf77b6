// What the oscilloscope costs at real time and how much memory it takes with full histories,
// attached to the simulator as separate processes.
//   Memory: peak resident size once both histories hold 9000000 samples (simulator at 20x),
//   per mode, offscreen and under an X server (Xvfb).
//   CPU: share of one core over VQ_CPU_SECONDS (default 60) of real time, both traces on, at
//   200 ms/DIV sweep and at 1 ms/DIV scroll, and paused (nothing changes on the screen), from
//   /proc; beside each, over the same seconds, a bare Qt window repainting a 600 x 500 image
//   at 60 Hz, and the oscilloscope's CPU as a multiple of the window's.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <cstdlib>

#include "bench/e2e/scope_run.h"

namespace {

using vq::bench::CScopeRun;
using vq::bench::RunOptions;

constexpr double kFullHistory = 9000000;

struct Setting {
    const char* name;
    const char* script;
};

// Both traces on: "Channel 2" is ticked once the program runs.
constexpr Setting kSweep200{"sweep_200ms", "1000:click:1003"};
constexpr Setting kScroll200{"scroll_200ms", "1000:click:1003;2000:scroll"};
constexpr Setting kFreq{"frequency", "1000:click:1003;1500:click:1018"};
constexpr Setting kScroll1{"scroll_1ms", "1000:click:1003;1500:text:1010=1;2000:scroll"};
constexpr Setting kPaused{"paused", "1000:click:1003;2000:pause"};

// The reference window, offscreen as the oscilloscope is here, run beside it.
class CBareWindowRun {
  public:
    CBareWindowRun() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        m_process.setProcessEnvironment(env);
        m_process.start(vq::bench::BareWindowProgram(), QStringList());
        m_process.waitForStarted();
    }
    ~CBareWindowRun() {
        m_process.kill();
        m_process.waitForFinished(2000);
    }
    CBareWindowRun(const CBareWindowRun&) = delete;
    CBareWindowRun& operator=(const CBareWindowRun&) = delete;
    bool Started() const { return m_process.state() == QProcess::Running; }
    double CpuSeconds() const { return vq::bench::ProcessCpuSeconds(m_process.processId()); }
    // The paints it reported so far (a line a second).
    double Paints() {
        m_process.waitForReadyRead(20);
        m_log += m_process.readAllStandardError();
        static const QRegularExpression re("paints=(\\d+)");
        double paints = 0;
        auto it = re.globalMatch(QString::fromLatin1(m_log));
        while (it.hasNext()) {
            paints = it.next().captured(1).toDouble();
        }
        return paints;
    }

  private:
    QProcess m_process;
    QByteArray m_log;
};

void FullHistories(benchmark::State& state, Setting setting, bool underX) {
    for (auto _ : state) {
        CScopeRun run(RunOptions{20, setting.script, underX});
        if (!run.Started()) {
            state.SkipWithError("could not start the processes");
            return;
        }
        QElapsedTimer wall;
        wall.start();
        // 300 s of signal at 20x take 15 s; then a few seconds with full histories.
        while (run.Stats().history < kFullHistory && wall.elapsed() < 60000) {
            run.Pump(500);
        }
        run.Pump(3000);
        state.SetIterationTime(static_cast<double>(wall.elapsed()) / 1000.0);
        state.counters["peak_rss_mb"] = run.PeakResidentMb();
        state.counters["history"] = run.Stats().history;
        state.counters["overruns"] = run.Stats().overruns;
    }
}

void CpuAtRealTime(benchmark::State& state, Setting setting) {
    const char* env = std::getenv("VQ_CPU_SECONDS");
    const int seconds = env != nullptr && std::atoi(env) > 0 ? std::atoi(env) : 60;
    for (auto _ : state) {
        CBareWindowRun bare;
        CScopeRun run(RunOptions{1, setting.script, false});
        if (!run.Started() || !bare.Started()) {
            state.SkipWithError("could not start the processes");
            return;
        }
        run.Pump(3000);  // the script's settings are in place
        const double cpu0 = run.CpuSeconds();
        const double bareCpu0 = bare.CpuSeconds();
        const double barePaints0 = bare.Paints();
        const double overruns0 = run.Stats().overruns;
        QElapsedTimer wall;
        wall.start();
        run.Pump(seconds * 1000);
        const double elapsed = static_cast<double>(wall.elapsed()) / 1000.0;
        const double cpu = 100.0 * (run.CpuSeconds() - cpu0) / elapsed;
        const double bareCpu = 100.0 * (bare.CpuSeconds() - bareCpu0) / elapsed;
        state.SetIterationTime(elapsed);
        state.counters["cpu_pct_of_core"] = cpu;
        state.counters["bare_window_pct"] = bareCpu;
        state.counters["x_bare_window"] = bareCpu > 0 ? cpu / bareCpu : 0;
        state.counters["bare_paints_per_s"] = (bare.Paints() - barePaints0) / elapsed;
        state.counters["overruns"] = run.Stats().overruns - overruns0;
        state.counters["seconds"] = elapsed;
    }
}

void Register() {
    for (const bool underX : {false, true}) {
        for (const Setting& s : {kSweep200, kScroll200, kFreq}) {
            const std::string name =
                std::string("FullHistories/") + s.name + (underX ? "/x11" : "/offscreen");
            benchmark::RegisterBenchmark(name.c_str(), FullHistories, s, underX)
                ->Iterations(1)
                ->UseManualTime()
                ->Unit(benchmark::kSecond);
        }
    }
    for (const Setting& s : {kSweep200, kScroll1, kPaused}) {
        benchmark::RegisterBenchmark((std::string("CpuAtRealTime/") + s.name).c_str(),
                                     CpuAtRealTime, s)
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
