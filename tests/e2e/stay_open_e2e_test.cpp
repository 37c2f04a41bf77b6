// "Stay open when the acquisition stops": the real simulator is stopped under the running
// oscilloscope and started again, and a script checks through the socket what a user would see.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QSettings>

#include "link/link.h"
#include "link/link_layout.h"
#include "link/link_state.h"
#include "platform/shared_word.h"
#include "process_harness.h"

using namespace vq::link;
using namespace vq::test;

namespace {

constexpr QRgb kTrace0 = 0xFF3399;  // colour word 0x9933FF of the default table, as RGB

bool Channel1InGroup5() {
    std::uint32_t filter = 0;
    std::uint32_t group = 0;
    return LinkGetChannelSampling(1, &filter, &group) == kLinkOk && filter == 2 && group == 5;
}

QJsonObject Status(vq::remote::CRemoteConnection& remote) {
    return RemoteResult(remote, "status").toObject();
}

qint64 HistorySamples(vq::remote::CRemoteConnection& remote) {
    return Status(remote).value("history_samples").toInteger(-1);
}

class StayOpenTest : public ::testing::Test {
  protected:
    void TearDown() override {
        if (scope && scope->state() != QProcess::NotRunning) {
            scope->kill();
            scope->waitForFinished(3000);
        }
        if (sim && sim->state() != QProcess::NotRunning) {
            sim->terminate();
            sim->waitForFinished(5000);
        }
        LinkClose(0);
        RemoveRemoteFolder();
        SetStayOpen(false);
    }
    QString Temp(const char* name) const { return QString::fromStdString(TempDir()) + "/" + name; }

    std::unique_ptr<QProcess> sim;
    std::unique_ptr<QProcess> scope;
};

TEST_F(StayOpenTest, KeepsTheHistoryWhileTheSimulatorIsGoneAndAttachesAgainWhenItReturns) {
    SetStayOpen(true);
    sim = StartSimulator();
    ASSERT_TRUE(AttachToSimulator());
    scope = StartOscilloscope(ScopeOptions());
    vq::remote::CRemoteConnection remote;
    ASSERT_TRUE(ConnectRemote(*scope, &remote));
    ASSERT_TRUE(WaitUntil(Channel1InGroup5, 8000)) << "the oscilloscope never asked for channel 1";
    // More than two sweeps of 2 s, so that there is history behind the sweep on screen.
    ASSERT_TRUE(WaitUntil([&] { return HistorySamples(remote) > 150000; }, 20000));

    sim->terminate();
    ASSERT_TRUE(sim->waitForFinished(5000));
    LinkClose(0);
    ASSERT_TRUE(
        WaitUntil([&] { return Status(remote).value("attached") == QJsonValue(false); }, 8000))
        << "the oscilloscope did not notice that the simulator stopped";
    EXPECT_EQ(scope->state(), QProcess::Running) << "the program ended with the acquisition";
    QJsonObject status = Status(remote);
    EXPECT_EQ(status.value("play"), QJsonValue("pause"));
    const qint64 kept = status.value("history_samples").toInteger();
    EXPECT_GT(kept, 150000);

    // What was captured can still be browsed, measured and exported.
    EXPECT_TRUE(RemoteResult(remote, "left").toObject().contains("view_start"));
    const QJsonArray measured =
        RemoteResult(remote, "measure").toObject().value("traces").toArray();
    ASSERT_EQ(measured.size(), 1);
    EXPECT_GT(measured.first().toObject().value("span").toObject().value("samples").toInteger(), 0);
    const QString wav = Temp("kept.wav");
    const QJsonObject exported =
        RemoteResult(remote, "export", {{"kind", "history_wav"}, {"path", wav}}).toObject();
    EXPECT_EQ(exported.value("samples").toInteger(), kept);
    EXPECT_TRUE(QFile::exists(wav));

    // A new session of the acquisition application: the program attaches by itself and asks
    // that session for its trace's channel.
    sim = StartSimulator();
    ASSERT_TRUE(AttachToSimulator());
    ASSERT_TRUE(
        WaitUntil([&] { return Status(remote).value("attached") == QJsonValue(true); }, 10000))
        << "the oscilloscope did not attach again";
    EXPECT_TRUE(WaitUntil(Channel1InGroup5, 8000)) << "channel 1 was not asked for again";
    status = Status(remote);
    EXPECT_EQ(status.value("play"), QJsonValue("pause")) << "the kept history is the user's";
    EXPECT_EQ(status.value("history_samples").toInteger(), kept);

    // Play shows the new session live.
    EXPECT_EQ(RemoteResult(remote, "play").toObject().value("play"), QJsonValue("play"));
    EXPECT_TRUE(WaitUntil(
        [&] {
            const QImage image = ScreenshotImage(remote);
            return !image.isNull() && CountColor(image, kTrace0) > 300;
        },
        8000))
        << "no live trace after attaching again";

    // And a second stop is handled the same way.
    sim->terminate();
    ASSERT_TRUE(sim->waitForFinished(5000));
    LinkClose(0);
    ASSERT_TRUE(
        WaitUntil([&] { return Status(remote).value("attached") == QJsonValue(false); }, 8000));
    EXPECT_EQ(scope->state(), QProcess::Running);
}

}  // namespace
