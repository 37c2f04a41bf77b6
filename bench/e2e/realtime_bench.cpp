// The real oscilloscope attached to the real simulator, both as separate processes: CPU time of
// the oscilloscope per second of signal, overruns, and its peak resident size. Each case sets
// the oscilloscope up through its remote interface, as a lab's script would.
// VQ_REALTIME_SECONDS sets the measured time per case (default 30).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "bench/e2e/scope_run.h"
#include "remote/client.h"
#include "remote/socket_folder.h"

namespace {

struct Case {
    const char* steps;  // remote calls as oscilloscope-ctl takes them, separated by ';'
    double speed;       // simulator speed
    int seconds;        // measured time; 0 = VQ_REALTIME_SECONDS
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

// The counters as the oscilloscope reports them. An oscilloscope flooded at full speed answers
// late; the answer's arrival is taken as the moment of the reading.
bool StatusStats(vq::remote::CRemoteConnection& remote, Stats* s) {
    QJsonObject answer;
    if (!remote.Call("status", {}, &answer, 60000) || !answer.contains("result")) {
        return false;
    }
    const QJsonObject status = answer.value("result").toObject();
    *s = {status.value("packets").toDouble(), status.value("overruns").toDouble(),
          status.value("history_samples").toDouble()};
    return true;
}

void RealTime(benchmark::State& state, Case c) {
    static int run = 0;
    const std::string scope = "bench" + std::to_string(getpid()) + "x" + std::to_string(++run);
    const char* envSeconds = std::getenv("VQ_REALTIME_SECONDS");
    const int seconds = c.seconds > 0 ? c.seconds : envSeconds ? std::atoi(envSeconds) : 30;
    // The remote interface is switched on in a settings folder of the benchmark's own.
    QTemporaryDir config;
    QDir().mkpath(config.path() + "/Veltrane");
    QFile conf(config.path() + "/Veltrane/Oscilloscope.conf");
    conf.open(QIODevice::WriteOnly);
    conf.write("[Remote]\nEnabled=true\n");
    conf.close();
    // The client looks for the socket in the folder of the scope the programs run in.
    qputenv("VQ_IPC_SCOPE", QByteArray::fromStdString(scope));
    for (auto _ : state) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VQ_IPC_SCOPE", QString::fromStdString(scope));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("XDG_CONFIG_HOME", config.path());
        QProcess sim;
        sim.setProcessEnvironment(env);
        sim.start(VQ_BUILD_DIR "/sim/hestral-sim",
                  {"--quiet", "--speed", QString::number(c.speed)});
        sim.waitForStarted();
        QThread::msleep(300);
        // Message boxes, should there be any, are answered instead of waiting for a person.
        env.insert("VQ_AUTOMATION", "1");
        QProcess scopeProcess;
        scopeProcess.setProcessEnvironment(env);
        scopeProcess.setStandardErrorFile(QProcess::nullDevice());
        scopeProcess.start(VQ_BUILD_DIR "/app/oscilloscope", {});
        scopeProcess.waitForStarted();
        const std::string socket =
            vq::remote::SocketFolderPath() + "/" +
            vq::remote::SocketName(static_cast<pid_t>(scopeProcess.processId()));
        vq::remote::CRemoteConnection remote;
        QElapsedTimer connecting;
        connecting.start();
        while (!remote.Connect(socket) && connecting.elapsed() < 10000) {
            QThread::msleep(50);
        }
        std::string error;
        if (!remote.Connected() || !vq::bench::RunCalls(remote, c.steps, &error)) {
            state.SkipWithError(remote.Connected() ? error.c_str() : "no remote interface");
            sim.terminate();
            sim.waitForFinished(5000);
            scopeProcess.waitForFinished(5000);
            break;
        }
        QThread::msleep(1000);  // the new settings' first sweeps
        Stats s0, s1;
        QElapsedTimer asked;
        asked.start();
        const bool first = StatusStats(remote, &s0);
        const double statusMs = static_cast<double>(asked.elapsed());
        const double cpu0 = CpuSeconds(scopeProcess.processId());
        QElapsedTimer wall;
        wall.start();
        QThread::msleep(static_cast<unsigned long>(seconds) * 1000);
        const bool second = StatusStats(remote, &s1);
        const double elapsed = wall.elapsed() / 1000.0;
        const double cpu1 = CpuSeconds(scopeProcess.processId());
        if (!first || !second) {
            state.SkipWithError("status was not answered within 60 s");
        }
        const double rss = PeakResidentMb(scopeProcess.processId());
        remote.Close();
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
        state.counters["status_ms"] = statusMs;  // how long the first status call took
    }
}

// Both traces on: "Channel 2" is ticked once the program runs.
BENCHMARK_CAPTURE(RealTime, default_both_traces, Case{"set trace2.enabled=true", 1, 0})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(RealTime, scroll_1ms_both_traces,
                  Case{"set trace2.enabled=true timebase_ms=1;scroll", 1, 0})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
// Throughput: the simulator as fast as it can; the oscilloscope takes what it can (overruns
// are expected here), per time base and mode.
BENCHMARK_CAPTURE(RealTime, throughput_200ms_sweep, Case{"set trace2.enabled=true", 0, 8})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(RealTime, throughput_1ms_scroll,
                  Case{"set trace2.enabled=true timebase_ms=1;scroll", 0, 8})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(RealTime, throughput_freq_mode,
                  Case{"set trace2.enabled=true mode=frequency", 0, 8})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
// Histories full: 20x real time fills 9000000 samples per trace in about 15 s.
BENCHMARK_CAPTURE(RealTime, memory_full_histories, Case{"set trace2.enabled=true", 20, 20})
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
