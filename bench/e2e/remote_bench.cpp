// The remote interface under a client that pipelines slow requests: the real oscilloscope
// attached to the real simulator, one connection sends 2000 `screenshot` requests at once and
// reads the answers as they come, another asks for `status` one call after the other meanwhile.
// Reported: how long each `status` took (median, 99th percentile, longest), the packets lost
// to overruns meanwhile, and the screenshots answered per second.
// VQ_BENCH_BUILD_DIR runs another build's programs (an earlier commit's, for before and after).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "remote/client.h"
#include "remote/socket_folder.h"

namespace {

// An empty variable counts as unset. The simulator and the oscilloscope both start from this
// folder, so a run never mixes two builds.
QString Programs() {
    const QString other = qEnvironmentVariable("VQ_BENCH_BUILD_DIR");
    return other.isEmpty() ? QStringLiteral(VQ_BUILD_DIR) : other;
}

// Returns -1 when the call fails or the answer has no numeric counter, a value no real count can
// have.
double Overruns(vq::remote::CRemoteConnection& remote) {
    QJsonObject answer;
    if (!remote.Call("status", {}, &answer, 60000)) {
        return -1;
    }
    return answer.value("result").toObject().value("overruns").toDouble(-1);
}

// The main thread times `status` on one connection while a writer and a reader thread keep the
// other busy. Start-up and shutdown stay out of the reported time, which is set by hand.
void StatusUnderPipelinedScreenshots(benchmark::State& state) {
    constexpr int kShots = 2000;
    const std::string scope = "rbench" + std::to_string(getpid());
    // Holds the oscilloscope's settings through XDG_CONFIG_HOME, so the user's own are left alone.
    // The folder is deleted with this object, which therefore has to outlive the programs.
    QTemporaryDir config;
    QDir().mkpath(config.path() + "/Veltrane");
    QFile conf(config.path() + "/Veltrane/Oscilloscope.conf");
    conf.open(QIODevice::WriteOnly);
    conf.write("[Remote]\nEnabled=true\n");
    conf.close();
    // Set in this process too, because the socket folder is looked up here and must match the
    // scope the children get.
    qputenv("VQ_IPC_SCOPE", QByteArray::fromStdString(scope));
    for (auto _ : state) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VQ_IPC_SCOPE", QString::fromStdString(scope));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("XDG_CONFIG_HOME", config.path());
        QProcess sim;
        sim.setProcessEnvironment(env);
        sim.start(Programs() + "/sim/hestral-sim", {"--quiet"});
        sim.waitForStarted();
        QThread::msleep(300);
        // Added after the simulator got its copy of the environment, so only the oscilloscope sees
        // it.
        env.insert("VQ_AUTOMATION", "1");
        QProcess scopeProcess;
        scopeProcess.setProcessEnvironment(env);
        scopeProcess.setStandardErrorFile(QProcess::nullDevice());
        scopeProcess.start(Programs() + "/app/oscilloscope", {});
        scopeProcess.waitForStarted();
        const std::string socket =
            vq::remote::SocketFolderPath() + "/" +
            vq::remote::SocketName(static_cast<pid_t>(scopeProcess.processId()));
        vq::remote::CRemoteConnection remote;
        vq::remote::CRemoteConnection hog;
        QElapsedTimer connecting;
        connecting.start();
        // A started process may not be listening yet, so connecting is retried every 50 ms for up
        // to 10 s.
        while (!remote.Connect(socket) && connecting.elapsed() < 10000) {
            QThread::msleep(50);
        }
        if (!remote.Connected() || !hog.Connect(socket)) {
            state.SkipWithError("no remote interface");
            sim.terminate();
            sim.waitForFinished(5000);
            scopeProcess.waitForFinished(5000);
            break;
        }
        QThread::msleep(1000);  // the first sweeps
        const double overruns0 = Overruns(remote);
        QByteArray shots;
        for (int i = 1; i <= kShots; ++i) {
            shots += R"({"jsonrpc":"2.0","id":)" + QByteArray::number(i) +
                     R"(,"method":"screenshot"})" + '\n';
        }
        std::atomic<int> answered{0};
        QElapsedTimer wall;
        wall.start();
        // Reading runs beside the sending, since unread answers could fill the socket's buffers
        // and stall both ends. Each line counts as an answer, errors included, and a failed read
        // ends the thread early.
        std::thread reader([&] {
            QByteArray line;
            while (answered < kShots && hog.ReadLine(&line, 60000)) {
                ++answered;
            }
        });
        std::thread writer([&] { hog.Send(shots); });
        std::vector<double> times;
        // The 120 s limit is checked only between calls, so a slow last call can overrun it. A
        // failed call ends the loop and adds no time.
        while (answered < kShots && wall.elapsed() < 120000) {
            QElapsedTimer call;
            call.start();
            QJsonObject answer;
            if (!remote.Call("status", {}, &answer, 60000)) {
                break;
            }
            times.push_back(static_cast<double>(call.nsecsElapsed()) / 1e6);
        }
        // Both threads must be done before `hog` is closed and the final count is used.
        writer.join();
        reader.join();
        const double seconds = wall.elapsed() / 1000.0;
        const double overruns1 = Overruns(remote);
        remote.Close();
        hog.Close();
        sim.terminate();
        sim.waitForFinished(5000);
        scopeProcess.waitForFinished(5000);
        std::sort(times.begin(), times.end());
        // Picks from the sorted times by rank: with 150 calls, 0.99 gives index 148, the 149th
        // shortest. The clamp keeps q = 1 inside the vector, and -1 means no call succeeded.
        const auto at = [&](double q) {
            return times.empty() ? -1.0
                                 : times[std::min(times.size() - 1,
                                                  static_cast<std::size_t>(q * times.size()))];
        };
        state.SetIterationTime(seconds);
        state.counters["status_calls"] = static_cast<double>(times.size());
        state.counters["status_p50_ms"] = at(0.5);
        state.counters["status_p99_ms"] = at(0.99);
        state.counters["status_max_ms"] = times.empty() ? -1.0 : times.back();
        state.counters["overruns"] = overruns1 - overruns0;
        // Uses the answers that really arrived, so a run cut short at 500 in 100 s reports 5.
        state.counters["shots_per_s"] = answered / seconds;
    }
}

BENCHMARK(StatusUnderPipelinedScreenshots)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace

// No event loop is run; the benchmark relies on QProcess's blocking waits.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
