// The real oscilloscope attached to the real simulator, both as separate processes: CPU time of
// the oscilloscope per second of signal, overruns, and its peak resident size.
// VQ_REALTIME_SECONDS sets the measured time per case (default 30).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

struct Case {
    const char* script;  // automation commands (see app/automation.h)
    double speed;        // simulator speed
    int seconds;         // measured time; 0 = VQ_REALTIME_SECONDS
};

// utime + stime of a process, in seconds.
double CpuSeconds(qint64 pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14)
            utime = std::stoull(field);
        if (i == 15)
            stime = std::stoull(field);
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

double PeakResidentMb(qint64 pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    while (status >> key) {
        if (key == "VmHWM:") {
            double kb = 0;
            status >> kb;
            return kb / 1024.0;
        }
    }
    return 0;
}

struct Stats {
    double packets = 0, overruns = 0, history = 0;
};

Stats LastStats(const QByteArray& log) {
    static const QRegularExpression re("stats: packets=(\\d+) overruns=(\\d+) history=(\\d+)");
    Stats s;
    auto it = re.globalMatch(QString::fromLatin1(log));
    while (it.hasNext()) {
        const auto m = it.next();
        s = {m.captured(1).toDouble(), m.captured(2).toDouble(), m.captured(3).toDouble()};
    }
    return s;
}

void RealTime(benchmark::State& state, Case c) {
    static int run = 0;
    const std::string scope = "bench" + std::to_string(getpid()) + "x" + std::to_string(++run);
    const char* envSeconds = std::getenv("VQ_REALTIME_SECONDS");
    const int seconds = c.seconds > 0 ? c.seconds : envSeconds ? std::atoi(envSeconds) : 30;
    for (auto _ : state) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VQ_IPC_SCOPE", QString::fromStdString(scope));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        QProcess sim;
        sim.setProcessEnvironment(env);
        sim.start(VQ_BUILD_DIR "/sim/hestral-sim",
                  {"--quiet", "--speed", QString::number(c.speed)});
        sim.waitForStarted();
        QThread::msleep(300);
        env.insert("VQ_AUTOMATION", "1");
        env.insert("VQ_AUTOMATION_STATS", "1");
        env.insert("VQ_AUTOMATION_SCRIPT", c.script);
        QProcess scopeProcess;
        scopeProcess.setProcessEnvironment(env);
        scopeProcess.setReadChannel(QProcess::StandardError);
        scopeProcess.start(VQ_BUILD_DIR "/app/oscilloscope", {});
        scopeProcess.waitForStarted();
        QByteArray log;
        auto pump = [&](int ms) {
            QElapsedTimer t;
            t.start();
            while (t.elapsed() < ms) {
                scopeProcess.waitForReadyRead(50);
                log += scopeProcess.readAllStandardError();
            }
        };
        pump(3000);  // settings from the script are in place
        const double cpu0 = CpuSeconds(scopeProcess.processId());
        const Stats s0 = LastStats(log);
        QElapsedTimer wall;
        wall.start();
        pump(seconds * 1000);
        const double elapsed = wall.elapsed() / 1000.0;
        const double cpu1 = CpuSeconds(scopeProcess.processId());
        const Stats s1 = LastStats(log);
        const double rss = PeakResidentMb(scopeProcess.processId());
        sim.terminate();
        sim.waitForFinished(5000);
        scopeProcess.waitForFinished(5000);
        const double signalSeconds = elapsed * (c.speed > 0 ? c.speed : 1);
        state.SetIterationTime(elapsed);
        state.counters["cpu_pct_per_signal_s"] = 100.0 * (cpu1 - cpu0) / signalSeconds;
        state.counters["overruns"] = s1.overruns - s0.overruns;
        state.counters["packets_per_s"] = (s1.packets - s0.packets) / elapsed;
        state.counters["history"] = s1.history;
        if (c.speed == 0) {
            // At full speed: packets taken per second as a multiple of what real time brings
            // with the simulator's start-up channel map (about 43500 a second, 30000 of them
            // group 5), and the CPU that costs per second of wall time.
            state.counters["x_realtime"] = (s1.packets - s0.packets) / elapsed / 43500.0;
            state.counters["cpu_pct"] = 100.0 * (cpu1 - cpu0) / elapsed;
            state.counters.erase("cpu_pct_per_signal_s");
        }
        state.counters["peak_rss_mb"] = rss;
    }
}

// Both traces on: "Channel 2" is ticked once the program runs.
BENCHMARK_CAPTURE(RealTime, default_both_traces, Case{"1000:click:1003", 1, 0})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(RealTime, scroll_1ms_both_traces,
                  Case{"1000:click:1003;1500:text:1010=1;2000:scroll", 1, 0})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
// Throughput: the simulator as fast as it can; the oscilloscope takes what it can (overruns
// are expected here), per time base and mode.
BENCHMARK_CAPTURE(RealTime, throughput_200ms_sweep, Case{"1000:click:1003", 0, 8})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(RealTime, throughput_1ms_scroll,
                  Case{"1000:click:1003;1500:text:1010=1;2000:scroll", 0, 8})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(RealTime, throughput_freq_mode, Case{"1000:click:1003;1500:click:1018", 0, 8})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
// Histories full: 20x real time fills 9000000 samples per trace in about 15 s.
BENCHMARK_CAPTURE(RealTime, memory_full_histories, Case{"1000:click:1003", 20, 20})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
