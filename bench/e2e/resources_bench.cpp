// What the oscilloscope costs at real time and how much memory it takes with full histories,
// attached to the simulator as separate processes.
//   Memory: peak resident size once both histories hold 9000000 samples (simulator at 20x),
//   per mode, offscreen and under an X server (Xvfb).
//   CPU: share of one core over VQ_CPU_SECONDS (default 60) of real time, both traces on, at
//   200 ms/DIV sweep and at 1 ms/DIV scroll, and paused (nothing changes on the screen), from
//   /proc; beside each, over the same seconds, a bare Qt window repainting a 600 x 500 image
//   at 60 Hz, and the oscilloscope's CPU as a multiple of the window's.
//   Overview/<setting>: the simulator as a many-channel rig (128 electrode channels at
//   30 kS/s and 16 analog inputs), the oscilloscope under an X server, run twice in a row for
//   VQ_CPU_SECONDS each: without the channel overview, then with it open in a 1600 x 1000
//   window (from the profile). CPU share of one core of each, their difference (the
//   overview's cost), and the resident size of each at the end, peak and now.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <cstdlib>
#include <string>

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

// The overview's settings in the profile (it opens with them; scope_run.h).
struct OverviewSetting {
    const char* name;
    const char* profile;
};

// The default 1 s sweep, the longest window (10 s: the most columns kept), a 100 ms scroll
// (the most columns drawn), and the tetrode layout with the spike band, the common reference
// and the activity heat map.
constexpr OverviewSetting kOverviewSettings[] = {
    {"sweep_1s", ""},
    {"sweep_10s", "WindowSeconds=10"},
    {"scroll_100ms", "WindowSeconds=0.1\nScroll=true"},
    {"tetrodes_activity",
     "Layout=2\nGroupSize=4\nColumns=4\nFilter=1\nReference=true\nActivity=true\n"
     "HeatMap=true"},
};

struct Measured {
    double cpuPct = 0;
    double overruns = 0;
    double peakMb = 0;
    double residentMb = 0;
    std::string error;
};

// `overview`: the overview's settings (null: closed).
Measured RigAtRealTime(const char* overview, int seconds) {
    RunOptions options{1, "", true};
    options.screen = "1920x1200x24";
    options.simArgs = vq::bench::RigSimArgs();
    if (overview != nullptr) {
        options.profile = vq::bench::OverviewProfile(overview);
    }
    CScopeRun run(options);
    Measured m;
    if (!run.Started() || !vq::bench::SetUpRig(run)) {
        m.error = "could not start the rig and the oscilloscope";
        return m;
    }
    run.Pump(3000);
    const double cpu0 = run.CpuSeconds();
    const double overruns0 = run.Stats().overruns;
    QElapsedTimer wall;
    wall.start();
    run.Pump(seconds * 1000);
    const double elapsed = static_cast<double>(wall.elapsed()) / 1000.0;
    m.cpuPct = 100.0 * (run.CpuSeconds() - cpu0) / elapsed;
    m.overruns = run.Stats().overruns - overruns0;
    m.peakMb = run.PeakResidentMb();
    m.residentMb = run.ResidentMb();
    return m;
}

void Overview(benchmark::State& state, OverviewSetting setting) {
    const char* env = std::getenv("VQ_CPU_SECONDS");
    const int seconds = env != nullptr && std::atoi(env) > 0 ? std::atoi(env) : 60;
    for (auto _ : state) {
        const Measured without = RigAtRealTime(nullptr, seconds);
        const Measured with = RigAtRealTime(setting.profile, seconds);
        if (!without.error.empty() || !with.error.empty()) {
            state.SkipWithError((without.error + with.error).c_str());
            return;
        }
        state.SetIterationTime(2.0 * seconds);
        state.counters["cpu_pct_without"] = without.cpuPct;
        state.counters["cpu_pct_with"] = with.cpuPct;
        state.counters["cpu_pct_overview"] = with.cpuPct - without.cpuPct;
        state.counters["peak_mb_without"] = without.peakMb;
        state.counters["peak_mb_with"] = with.peakMb;
        state.counters["peak_mb_overview"] = with.peakMb - without.peakMb;
        state.counters["rss_mb_overview"] = with.residentMb - without.residentMb;
        state.counters["overruns"] = without.overruns + with.overruns;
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
    for (const OverviewSetting& s : kOverviewSettings) {
        benchmark::RegisterBenchmark((std::string("Overview/") + s.name).c_str(), Overview, s)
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
