// `samples` of full histories: the real oscilloscope, attached to the real simulator at 20x
// until both traces hold 300 s, then paused; one client asks for all 300 s of both traces over
// and over. Reported: the base64 the answers carried per second (the samples' text, as the
// client has read and parsed it), the answer line's bytes per second, and the time per call.
// A `status` call on a second connection right after each answer shows the program is free.
// SubscriptionLatency: a subscriber at real time, how late its blocks come (median, 99th
// percentile) and how many were dropped.
// VQ_BENCH_BUILD_DIR runs another build's programs (an earlier commit's, for before and after).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "remote/client.h"
#include "remote/socket_folder.h"

namespace {

// Both histories hold 300 s at 30000 samples a second: 300 * 30000 = 9000000.
constexpr double kFullHistory = 9000000;

QString Programs() {
    const QString other = qEnvironmentVariable("VQ_BENCH_BUILD_DIR");
    return other.isEmpty() ? QStringLiteral(VQ_BUILD_DIR) : other;
}

// Gives -1 both when no answer comes and when the answer has no such number. That is below any
// history size, so the waiting loop takes it for "not full yet" and the check after the loop takes
// it for a failure.
double HistorySamples(vq::remote::CRemoteConnection& remote) {
    QJsonObject answer;
    if (!remote.Call("status", {}, &answer, 60000)) {
        return -1;
    }
    return answer.value("result").toObject().value("history_samples").toDouble(-1);
}

void SamplesOfFullHistories(benchmark::State& state) {
    const std::string scope = "sbench" + std::to_string(getpid());
    QTemporaryDir config;
    // The settings must be on disk before the oscilloscope starts: XDG_CONFIG_HOME points it to
    // this folder, where the remote interface is switched on.
    QDir().mkpath(config.path() + "/Veltrane");
    QFile conf(config.path() + "/Veltrane/Oscilloscope.conf");
    conf.open(QIODevice::WriteOnly);
    conf.write("[Remote]\nEnabled=true\n");
    conf.close();
    // Set in this process too, not only in the children's environment: SocketFolderPath() runs
    // here and must give the folder of the same scope.
    qputenv("VQ_IPC_SCOPE", QByteArray::fromStdString(scope));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VQ_IPC_SCOPE", QString::fromStdString(scope));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_CONFIG_HOME", config.path());
    QProcess sim;
    sim.setProcessEnvironment(env);
    sim.start(Programs() + "/sim/hestral-sim", {"--quiet", "--speed", "20"});
    sim.waitForStarted();
    // waitForStarted() only tells that the process was launched; the pause gives the simulator
    // time to set itself up before the oscilloscope attaches.
    QThread::msleep(300);
    env.insert("VQ_AUTOMATION", "1");
    QProcess scopeProcess;
    scopeProcess.setProcessEnvironment(env);
    scopeProcess.setStandardErrorFile(QProcess::nullDevice());
    scopeProcess.start(Programs() + "/app/oscilloscope", {});
    scopeProcess.waitForStarted();
    // The socket is named after the oscilloscope's process id, so the name can only be formed once
    // that process has started.
    const std::string socket = vq::remote::SocketFolderPath() + "/" +
                               vq::remote::SocketName(static_cast<pid_t>(scopeProcess.processId()));
    vq::remote::CRemoteConnection remote;
    vq::remote::CRemoteConnection other;
    QElapsedTimer wall;
    wall.start();
    // The socket appears some time after the launch, hence the retries. `wall` is not restarted
    // afterwards: the 90 s limit below counts from here as well.
    while (!remote.Connect(socket) && wall.elapsed() < 10000) {
        QThread::msleep(50);
    }
    QJsonObject answer;
    // Trace 2 goes on before the wait, so that its history fills too. Call() returning true only
    // means that an answer came; a refusal is an "error" member in it, so both are checked.
    const bool ready = remote.Connected() && other.Connect(socket) &&
                       remote.Call("set", {{"trace2.enabled", true}}, &answer, 10000) &&
                       !answer.contains("error");
    // At 20x the 300 s of signal take about 15 s, and each poll of 500 ms stands for 10 s of
    // signal.
    while (ready && HistorySamples(remote) < kFullHistory && wall.elapsed() < 90000) {
        QThread::msleep(500);
    }
    // The loop also ends at its time limit, so the history is asked for once more. The pause then
    // holds the histories still, and the iterations ask for the same samples.
    if (!ready || HistorySamples(remote) < kFullHistory ||
        !remote.Call("pause", {}, &answer, 10000)) {
        state.SkipWithError("no full histories through the remote interface");
    } else {
        double base64 = 0;
        double statusMs = 0;
        for (auto _ : state) {
            QElapsedTimer call;
            call.start();
            if (!remote.Call("samples", {{"seconds", 300}}, &answer, 120000) ||
                answer.contains("error")) {
                state.SkipWithError("samples failed");
                break;
            }
            // Taken before the data is counted and before the status call, so neither is in the
            // manual time that the benchmark reports.
            state.SetIterationTime(static_cast<double>(call.nsecsElapsed()) / 1e9);
            const QJsonObject result = answer.value("result").toObject();
            // Base64 is plain ASCII, so the string's length in characters is also its size in
            // bytes.
            for (const QJsonValue t : result.value("traces").toArray()) {
                base64 += static_cast<double>(t.toObject().value("data").toString().size());
            }
            // This overwrites `answer`, which is why the traces were counted first. The slowest
            // status call of all iterations is kept, as one long stall would vanish in a mean.
            QElapsedTimer status;
            status.start();
            other.Call("status", {}, &answer, 60000);
            statusMs = std::max(statusMs, static_cast<double>(status.nsecsElapsed()) / 1e6);
        }
        // The library divides a rate counter by the summed manual time: 100 MB over iterations of
        // 2 s in total give 50.
        state.counters["base64_MBps"] =
            benchmark::Counter(base64 / 1e6, benchmark::Counter::kIsRate);
        state.counters["status_after_max_ms"] = statusMs;
    }
    remote.Close();
    other.Close();
    // The oscilloscope gets no signal here: it has 5 s to end after the simulator was stopped, and
    // the QProcess destructor kills it if it still runs.
    sim.terminate();
    sim.waitForFinished(5000);
    scopeProcess.waitForFinished(5000);
}

// A subscription at real time: how long after the oscilloscope took a block's newest sample
// in the block reached the client (both clocks are this machine's), over 10 s of blocks.
void SubscriptionLatency(benchmark::State& state) {
    // Another prefix than in SamplesOfFullHistories: both run in one process, so the process id
    // alone would give them the same scope.
    const std::string scope = "lbench" + std::to_string(getpid());
    QTemporaryDir config;
    QDir().mkpath(config.path() + "/Veltrane");
    QFile conf(config.path() + "/Veltrane/Oscilloscope.conf");
    conf.open(QIODevice::WriteOnly);
    conf.write("[Remote]\nEnabled=true\n");
    conf.close();
    qputenv("VQ_IPC_SCOPE", QByteArray::fromStdString(scope));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VQ_IPC_SCOPE", QString::fromStdString(scope));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_CONFIG_HOME", config.path());
    QProcess sim;
    sim.setProcessEnvironment(env);
    sim.start(Programs() + "/sim/hestral-sim", {"--quiet"});
    sim.waitForStarted();
    QThread::msleep(300);
    env.insert("VQ_AUTOMATION", "1");
    QProcess scopeProcess;
    scopeProcess.setProcessEnvironment(env);
    scopeProcess.setStandardErrorFile(QProcess::nullDevice());
    scopeProcess.start(Programs() + "/app/oscilloscope", {});
    scopeProcess.waitForStarted();
    const std::string socket = vq::remote::SocketFolderPath() + "/" +
                               vq::remote::SocketName(static_cast<pid_t>(scopeProcess.processId()));
    vq::remote::CRemoteConnection remote;
    QElapsedTimer wall;
    wall.start();
    while (!remote.Connect(socket) && wall.elapsed() < 10000) {
        QThread::msleep(50);
    }
    QJsonObject answer;
    // From here on the connection brings blocks unasked, one JSON line each, which ReadLine()
    // picks up below.
    if (!remote.Connected() || !remote.Call("subscribe", {{"trace", 1}}, &answer, 10000) ||
        answer.contains("error")) {
        state.SkipWithError("no subscription");
    } else {
        for (auto _ : state) {
            std::vector<double> latencyMs;
            double dropped = 0;
            QElapsedTimer run;
            run.start();
            QByteArray line;
            while (run.elapsed() < 10000 && remote.ReadLine(&line, 5000)) {
                // Read before the line is parsed, so the parsing does not count as latency. It has
                // to be the system clock: the block's time is in seconds since the epoch too.
                const double now = std::chrono::duration<double>(
                                       std::chrono::system_clock::now().time_since_epoch())
                                       .count();
                const QJsonObject p =
                    QJsonDocument::fromJson(line).object().value("params").toObject();
                // Without a time and a count the newest sample cannot be dated, so such a line
                // gives no latency.
                if (p.value("time").isNull() || !p.contains("count")) {
                    continue;
                }
                // `time` belongs to the block's first sample, and the newest lies count - 1 sample
                // periods later: 301 samples put it 300 / 30000 s = 10 ms after `time`.
                const double newest =
                    p.value("time").toDouble() + (p.value("count").toDouble() - 1) / 30000.0;
                latencyMs.push_back((now - newest) * 1000.0);
                dropped += p.value("dropped").toDouble();
            }
            state.SetIterationTime(static_cast<double>(run.elapsed()) / 1000.0);
            std::sort(latencyMs.begin(), latencyMs.end());
            // Needs the sorted list. With 150 blocks, at(0.5) reads index 75 and at(0.99) index
            // 148 (148.5 cut down); the cap keeps the index inside the list, and -1 stands for no
            // blocks at all.
            const auto at = [&](double q) {
                return latencyMs.empty()
                           ? -1.0
                           : latencyMs[std::min(latencyMs.size() - 1,
                                                static_cast<std::size_t>(q * latencyMs.size()))];
            };
            state.counters["blocks"] = static_cast<double>(latencyMs.size());
            state.counters["latency_p50_ms"] = at(0.5);
            state.counters["latency_p99_ms"] = at(0.99);
            state.counters["dropped"] = dropped;
        }
    }
    remote.Close();
    sim.terminate();
    sim.waitForFinished(5000);
    scopeProcess.waitForFinished(5000);
}

BENCHMARK(SubscriptionLatency)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// The five iterations share one start-up and one filling of the histories, which happen before the
// loop and are not timed.
BENCHMARK(SamplesOfFullHistories)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // QProcess needs an application object, so it exists before any benchmark runs.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
