// The channel overview of the real oscilloscope on the real simulator as a many-channel rig:
// opened and read through the remote interface, and across the acquisition application's
// restart with another channel map.
#include <gtest/gtest.h>

#include <QJsonArray>

#include <map>

#include "link/link.h"
#include "process_harness.h"

using namespace vq::test;

namespace {

// The `activity` answer per channel number.
std::map<int, QJsonObject> Activity(vq::remote::CRemoteConnection& remote) {
    std::map<int, QJsonObject> out;
    const QJsonArray list = RemoteResult(remote, "activity").toObject().value("channels").toArray();
    for (const QJsonValue& v : list) {
        const QJsonObject o = v.toObject();
        out[o.value("channel").toInt()] = o;
    }
    return out;
}

bool Attached(vq::remote::CRemoteConnection& remote) {
    return RemoteResult(remote, "status").toObject().value("attached") == QJsonValue(true);
}

// What the overview should show of a rig with channels 1..fast at 30 kS/s: those and ainp1 at
// 30 kS/s with an RMS measured, the rest of the start-up map at its rates, the others listed
// as not streamed. Empty when it does, else what differs first.
std::string CheckRig(const std::map<int, QJsonObject>& activity, int fast) {
    if (activity.size() != 144) {
        return "channels listed: " + std::to_string(activity.size());
    }
    auto expectedRate = [fast](int c) -> double {
        if (c <= fast || c == 129) {
            return 30000;
        }
        if (c <= 12) {
            return 10000;
        }
        if (c <= 16 || c == 130 || c == 131) {
            return 2000;
        }
        if (c <= 32 || c == 132) {
            return 1000;
        }
        if (c <= 64 || (c >= 133 && c <= 136)) {
            return 500;
        }
        return 0;
    };
    for (const auto& [c, a] : activity) {
        const double rate = expectedRate(c);
        const std::string at = "channel " + std::to_string(c) + ": ";
        if (a.value("streamed").toBool() != (rate > 0)) {
            return at + "streamed is " + (a.value("streamed").toBool() ? "true" : "false");
        }
        if (rate > 0 && a.value("rate").toDouble() != rate) {
            return at + "rate " + std::to_string(a.value("rate").toDouble());
        }
        // Measured from this session's samples: a channel that changed its rate starts afresh.
        if (a.value("rms").isNull() != (rate == 0)) {
            return at + (rate == 0 ? "an RMS without samples" : "no RMS");
        }
        // The simulated neural signals: noise, field potentials and spikes of tens of uV.
        const double rms = a.value("rms").toDouble(-1);
        if (c <= fast && c != 7 && (rms < 5 || rms > 300)) {
            return at + "RMS " + std::to_string(rms) + " " +
                   a.value("unit").toString().toStdString();
        }
    }
    return {};
}

class OverviewEndToEndTest : public ::testing::Test {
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
        vq::link::LinkClose(0);
        RemoveRemoteFolder();
        SetStayOpen(false);
    }

    // The oscilloscope attached to the running simulator, the overview open with activity.
    void StartScopeWithOverview() {
        ASSERT_TRUE(AttachToSimulator());
        scope = StartOscilloscope(ScopeOptions());
        ASSERT_TRUE(ConnectRemote(*scope, &remote));
        ASSERT_TRUE(WaitUntil([&] { return Attached(remote); }, 10000));
        const QJsonObject state =
            RemoteResult(
                remote, "overview",
                {{"visible", true}, {"activity", true}, {"layout", "columns"}, {"columns", 4}})
                .toObject();
        ASSERT_EQ(state.value("visible"), QJsonValue(true));
    }

    std::unique_ptr<QProcess> sim;
    std::unique_ptr<QProcess> scope;
    vq::remote::CRemoteConnection remote;
};

TEST_F(OverviewEndToEndTest, ShowsEveryChannelOfTheRigAndFollowsARestartWithAnotherMap) {
    SetStayOpen(true);
    sim = StartSimulator({"--fast-channels", "128"});
    StartScopeWithOverview();
    std::string problem;
    EXPECT_TRUE(
        WaitUntil([&] { return (problem = CheckRig(Activity(remote), 128)).empty(); }, 15000))
        << problem;
    const QImage first = ScreenshotImage(remote, {{"window", "overview"}});
    ASSERT_FALSE(first.isNull());
    EXPECT_GT(first.width(), 400);
    EXPECT_GT(first.height(), 300);

    // The acquisition application goes; the program stays open and so does the overview.
    sim->terminate();
    ASSERT_TRUE(sim->waitForFinished(5000));
    vq::link::LinkClose(0);
    ASSERT_TRUE(WaitUntil([&] { return !Attached(remote); }, 8000));
    EXPECT_EQ(RemoteResult(remote, "overview").toObject().value("visible"), QJsonValue(true));

    // A new session with a smaller rig: the overview reads the new map and measures again.
    sim = StartSimulator({"--fast-channels", "32", "--seed", "8"});
    ASSERT_TRUE(AttachToSimulator());
    ASSERT_TRUE(WaitUntil([&] { return Attached(remote); }, 10000));
    EXPECT_TRUE(
        WaitUntil([&] { return (problem = CheckRig(Activity(remote), 32)).empty(); }, 15000))
        << problem;
    const QImage second = ScreenshotImage(remote, {{"window", "overview"}});
    ASSERT_FALSE(second.isNull());
    EXPECT_NE(second, first);
    EXPECT_EQ(scope->state(), QProcess::Running);
}

// The real 32-channel recording with every channel at full rate: the overview lists the
// recording's own channel names, at 30 kS/s, with the RMS of real neural data.
TEST_F(OverviewEndToEndTest, ARealRecordingShowsAllItsChannelsAtFullRate) {
    sim = StartSimulator({"--replay", VQ_REPLAY_SAMPLE, "--fast-channels", "32"});
    StartScopeWithOverview();
    std::map<int, QJsonObject> activity;
    ASSERT_TRUE(WaitUntil(
        [&] {
            activity = Activity(remote);
            for (int c = 1; c <= 32; ++c) {
                if (activity[c].value("rms").isNull()) {
                    return false;
                }
            }
            return true;
        },
        15000));
    for (int c = 1; c <= 32; ++c) {
        SCOPED_TRACE("channel " + std::to_string(c));
        const QJsonObject& a = activity[c];
        EXPECT_EQ(a.value("rate").toDouble(), 30000);
        EXPECT_TRUE(a.value("label").toString().startsWith("CH"))
            << a.value("label").toString().toStdString();
        // Channel 7 is the simulator's channel without a scaling record.
        EXPECT_EQ(a.value("unit").toString(), c == 7 ? "A/D" : "uV");
        EXPECT_GT(a.value("rms").toDouble(), 1.0);
        EXPECT_LT(a.value("rms").toDouble(), 1000.0);
    }
    EXPECT_EQ(activity[32].value("label").toString(), "CH64");  // the tetrodes' numbering
    EXPECT_EQ(activity[33].value("rate").toDouble(), 500);      // simulated, in group 1
}

}  // namespace
