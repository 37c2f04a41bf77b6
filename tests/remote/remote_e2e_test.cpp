// The remote interface of the real oscilloscope under hostile clients, with the real simulator
// publishing: a client that pipelines slow requests, clients that leave their waits behind, a
// wait pending when the acquisition system stops.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "e2e/process_harness.h"
#include "link/link.h"

using namespace vq::test;

namespace {

QByteArray Request(qint64 id, const char* method, const QJsonObject& params = {}) {
    QJsonObject request{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}};
    if (!params.isEmpty()) {
        request.insert("params", params);
    }
    return QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n';
}

class RemoteEndToEndTest : public ::testing::Test {
  protected:
    void SetUp() override {
        sim = StartSimulator();
        ASSERT_TRUE(WaitUntil([] { return vq::link::LinkOpen(0) == vq::link::kLinkOk; }, 5000));
        vq::link::LinkClose(0);
        scope = StartOscilloscope(ScopeOptions());
        ASSERT_TRUE(ConnectRemote(*scope, &remote));
        ASSERT_EQ(RemoteResult(remote, "status").toObject().value("attached"), QJsonValue(true));
    }
    void TearDown() override {
        if (scope && scope->state() != QProcess::NotRunning) {
            scope->kill();
            scope->waitForFinished(3000);
        }
        if (sim && sim->state() != QProcess::NotRunning) {
            sim->terminate();
            sim->waitForFinished(5000);
        }
        RemoveRemoteFolder();
    }

    std::unique_ptr<QProcess> sim;
    std::unique_ptr<QProcess> scope;
    vq::remote::CRemoteConnection remote;
};

TEST_F(RemoteEndToEndTest, StatusStaysQuickWhileAnotherClientPipelinesScreenshots) {
    constexpr int kShots = 2000;
    vq::remote::CRemoteConnection hog;
    ASSERT_TRUE(ConnectRemote(*scope, &hog));
    QByteArray shots;
    for (int i = 1; i <= kShots; ++i) {
        shots += Request(i, "screenshot");
    }
    std::atomic<int> answered{0};
    std::thread reader([&] {
        QByteArray line;
        while (answered < kShots && hog.ReadLine(&line, 20000)) {
            ++answered;
        }
    });
    ASSERT_TRUE(hog.Send(shots));
    qint64 worstMs = 0;
    int statuses = 0;
    QJsonObject last;
    while (answered < kShots && statuses < 2000) {
        QElapsedTimer timer;
        timer.start();
        QJsonObject answer;
        ASSERT_TRUE(remote.Call("status", {}, &answer, 5000));
        worstMs = std::max(worstMs, timer.elapsed());
        last = answer.value("result").toObject();
        ++statuses;
    }
    reader.join();
    EXPECT_EQ(answered, kShots);
    EXPECT_GT(statuses, 10);
    EXPECT_LT(worstMs, 200) << "status waited behind the screenshots";
    const QJsonObject status = RemoteResult(remote, "status").toObject();
    EXPECT_EQ(status.value("overruns").toInteger(-1), 0) << "packets were lost meanwhile";
}

TEST_F(RemoteEndToEndTest, WaitsLeftBehindByClosedConnectionsFreeTheirSlots) {
    // A long time base: no sweep ends during the test.
    ASSERT_FALSE(RemoteResult(remote, "set", {{"timebase_ms", 7158278}}).isNull());
    remote.Close();
    for (int i = 0; i < 64; ++i) {
        vq::remote::CRemoteConnection c;
        ASSERT_TRUE(c.Connect(RemoteSocketPath(scope->processId())));
        ASSERT_TRUE(c.Send(Request(1, "wait", {{"timeout_ms", 3600000}})));
    }
    // All 64 places would be taken by now.
    QElapsedTimer timer;
    timer.start();
    vq::remote::CRemoteConnection next;
    ASSERT_TRUE(next.Connect(RemoteSocketPath(scope->processId())));
    QJsonObject answer;
    ASSERT_TRUE(next.Call("status", {}, &answer, 5000));
    EXPECT_TRUE(answer.contains("result")) << QJsonDocument(answer).toJson().toStdString();
    EXPECT_LT(timer.elapsed(), 1000);
}

TEST_F(RemoteEndToEndTest, AChannelTheSystemCannotMoveGivesTheTraceBackToItsChannel) {
    // The simulator's channel 13 cannot be moved into group 5: it never confirms.
    QJsonObject answer;
    ASSERT_TRUE(remote.Call("set", {{"trace1.channel", 13}}, &answer, 20000));
    const QJsonObject error = answer.value("error").toObject();
    EXPECT_EQ(error.value("code"), QJsonValue(-32000));
    EXPECT_EQ(error.value("message").toString(),
              "Channel 13 did not confirm its new sampling within 3 seconds.\n"
              "CH1 is back on channel 1.");
    // The trace shows channel 1 again, and a further change works as before.
    const QJsonArray traces = RemoteResult(remote, "status").toObject().value("traces").toArray();
    ASSERT_EQ(traces.size(), 2);
    EXPECT_EQ(traces[0].toObject().value("enabled"), QJsonValue(true));
    EXPECT_EQ(traces[0].toObject().value("channel"), QJsonValue(1));
    const QJsonValue changed = RemoteResult(remote, "set", {{"trace1.channel", 2}});
    EXPECT_EQ(changed.toObject().value("trace1.channel"), QJsonValue(2));
}

TEST_F(RemoteEndToEndTest, EndsCleanlyWhenTheSimulatorStopsDuringAWait) {
    ASSERT_FALSE(RemoteResult(remote, "set", {{"timebase_ms", 7158278}}).isNull());
    ASSERT_TRUE(remote.Send(Request(77, "wait", {{"timeout_ms", 3600000}})));
    QThread::msleep(200);
    sim->terminate();
    ASSERT_TRUE(sim->waitForFinished(5000));
    ASSERT_TRUE(scope->waitForFinished(8000)) << "the oscilloscope did not end by itself";
    EXPECT_EQ(scope->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(scope->exitCode(), 0);
    EXPECT_FALSE(RemoteSocketExists(RemoteSocketPath(scope->processId())));
    QByteArray line;
    EXPECT_FALSE(remote.ReadLine(&line, 100)) << "the wait was answered: " << line.toStdString();
}

TEST_F(RemoteEndToEndTest, ATerminationSignalEndsItAsClosingTheWindowDoes) {
    const std::string socket = RemoteSocketPath(scope->processId());
    ASSERT_TRUE(RemoteSocketExists(socket));
    scope->terminate();  // SIGTERM
    ASSERT_TRUE(scope->waitForFinished(8000));
    EXPECT_EQ(scope->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(scope->exitCode(), 0);
    EXPECT_FALSE(RemoteSocketExists(socket)) << "the socket was left behind";
}

// Paused part-way through a sweep, as a script does it: measure and the sweep export cover what
// the screen shows, the new sweep's start and the previous sweep's rest, not the part drawn so
// far alone.
TEST_F(RemoteEndToEndTest, APauseInTheMiddleOfASweepMeasuresTheWholeScreen) {
    ASSERT_FALSE(RemoteResult(remote, "set", {{"timebase_ms", 20}}).isNull());  // 6000 samples
    QJsonObject span;
    QJsonArray parts;
    // A pause that happens to fall on a sweep's end shows one sweep: then once more.
    for (int attempt = 0; attempt < 4 && parts.size() != 2; ++attempt) {
        if (attempt != 0) {
            ASSERT_FALSE(RemoteResult(remote, "play").isNull());
        }
        for (int i = 0; i < 2; ++i) {
            ASSERT_FALSE(RemoteResult(remote, "wait", {{"timeout_ms", 10000}}).isNull());
        }
        QThread::msleep(60);  // about a third of the next sweep
        ASSERT_FALSE(RemoteResult(remote, "pause").isNull());
        const QJsonObject trace =
            RemoteResult(remote, "measure").toObject().value("traces").toArray()[0].toObject();
        span = trace.value("span").toObject();
        parts = span.value("parts").toArray();
    }
    EXPECT_EQ(span.value("samples"), QJsonValue(6000));
    ASSERT_EQ(parts.size(), 2) << QJsonDocument(span).toJson().toStdString();
    const QJsonObject fresh = parts[0].toObject();
    const QJsonObject rest = parts[1].toObject();
    EXPECT_EQ(fresh.value("offset"), QJsonValue(0));
    EXPECT_EQ(rest.value("offset"), fresh.value("samples"));
    EXPECT_EQ(fresh.value("samples").toInteger() + rest.value("samples").toInteger(), 6000);
    // Free running: the previous sweep ended where the new one began.
    EXPECT_EQ(rest.value("first").toInteger(),
              fresh.value("first").toInteger() - 6000 + rest.value("offset").toInteger());

    const QString path = QDir::temp().filePath(
        QStringLiteral("remote_e2e_sweep_%1.csv").arg(QCoreApplication::applicationPid()));
    const QJsonObject written =
        RemoteResult(remote, "export", {{"kind", "sweep_csv"}, {"path", path}}).toObject();
    EXPECT_EQ(written.value("rows"), QJsonValue(6000));
    QFile::remove(path);
}

}  // namespace
