// The real hestral-bridge process attached to a ring this test publishes (real shared memory),
// read through a real ZeroMQ subscriber on loopback: the scaling of each kind of record, the
// sample numbers, a group change, a channel event as a spike, a slow subscriber that loses
// messages while a fast one gets them all.
#include <gtest/gtest.h>

#include <QProcess>
#include <QThread>

#include <zmq.hpp>
#include <zmq_addon.hpp>

#include <chrono>
#include <cstdint>
#include <map>
#include <vector>

#include "bridge/zmq_format.h"
#include "support/test_env.h"
#include "view/publisher_fixture.h"

using namespace vq;

namespace {

int FreePortPair(zmq::context_t& context) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        zmq::socket_t a(context, zmq::socket_type::pub);
        zmq::socket_t b(context, zmq::socket_type::pub);
        a.set(zmq::sockopt::linger, 0);
        b.set(zmq::sockopt::linger, 0);
        a.bind("tcp://127.0.0.1:*");
        const std::string e = a.get(zmq::sockopt::last_endpoint);
        const int port = std::stoi(e.substr(e.rfind(':') + 1));
        try {
            b.bind("tcp://127.0.0.1:" + std::to_string(port + 1));
            return port;
        } catch (const zmq::error_t&) {
        }
    }
    return 0;
}

class BridgeRingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(publisher.Open());
        test::PublishedChannel uv;
        uv.number = 1;
        uv.label = "chan1";
        publisher.AddChannel(uv);
        test::PublishedChannel mv;
        mv.number = 2;
        mv.label = "ainp";
        mv.anaMax = 5000;
        mv.unit = "mV";
        publisher.AddChannel(mv);
        test::PublishedChannel bare;  // no scaling of its own: channel 1's applies
        bare.number = 3;
        bare.label = "tet3";
        bare.caps = 0;
        bare.anaMax = 1;
        publisher.AddChannel(bare);
        publisher.SetGroupList(5, {1, 2, 3});
    }
    void TearDown() override {
        if (bridge.state() != QProcess::NotRunning) {
            bridge.kill();
            bridge.waitForFinished(3000);
        }
    }

    // Another test may take the ports between our look and the bridge's bind: then the bridge
    // ends at once, and is started again on other ports.
    void StartBridge(const QStringList& extra = {}) {
        QByteArray out;
        for (int attempt = 0; attempt < 5 && !out.contains("publishing on"); ++attempt) {
            port = FreePortPair(context);
            bridge.setProgram(
                QString::fromStdString(test::ExecutablePath("bridge/hestral-bridge")));
            bridge.setArguments(QStringList{"--bind", Endpoint(), "--block-ms", "1"} + extra);
            bridge.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            bridge.start();
            ASSERT_TRUE(bridge.waitForStarted(5000));
            // Attached once it says where it publishes; its reader starts there.
            out.clear();
            for (int i = 0;
                 i < 100 && !out.contains("publishing on") && bridge.state() == QProcess::Running;
                 ++i) {
                bridge.waitForReadyRead(50);
                out += bridge.readAllStandardOutput();
            }
            if (!out.contains("publishing on")) {
                bridge.waitForFinished(2000);
            }
        }
        ASSERT_TRUE(out.contains("publishing on")) << out.toStdString();
        QThread::msleep(300);
    }
    QString Endpoint() const { return QString("tcp://127.0.0.1:%1").arg(port); }

    zmq::socket_t Subscriber(int hwm = 100000) {
        zmq::socket_t s(context, zmq::socket_type::sub);
        s.set(zmq::sockopt::rcvhwm, hwm);
        s.set(zmq::sockopt::subscribe, "");
        s.connect(Endpoint().toStdString());
        return s;
    }

    // Every message the subscriber gets until `quiet` passes without one, or until it has
    // `enough` of them.
    static std::vector<bridge::StreamMessage> Drain(zmq::socket_t& s, int quietMs = 500,
                                                    std::size_t enough = SIZE_MAX) {
        std::vector<bridge::StreamMessage> out;
        std::vector<zmq::message_t> frames;
        zmq::pollitem_t item{s.handle(), 0, ZMQ_POLLIN, 0};
        while (out.size() < enough && zmq::poll(&item, 1, std::chrono::milliseconds(quietMs)) > 0) {
            frames.clear();
            if (!zmq::recv_multipart(s, std::back_inserter(frames), zmq::recv_flags::dontwait)) {
                continue;
            }
            std::vector<bridge::Frame> f;
            for (const auto& m : frames) {
                f.push_back({m.data(), m.size()});
            }
            bridge::StreamMessage msg;
            EXPECT_TRUE(bridge::ParseStreamMessage(f.data(), f.size(), &msg).ok);
            out.push_back(std::move(msg));
        }
        return out;
    }

    test::CPublisherFixture publisher;
    zmq::context_t context{1};
    QProcess bridge;
    int port = 0;
};

}  // namespace

TEST_F(BridgeRingTest, PublishesEachChannelScaledByItsRecordWithTheAcquisitionsSampleNumbers) {
    StartBridge();
    zmq::socket_t sub = Subscriber();
    QThread::msleep(300);
    for (int k = 0; k < 200; ++k) {
        publisher.PublishGroupPacket(5,
                                     {static_cast<std::int16_t>(k), static_cast<std::int16_t>(-k),
                                      static_cast<std::int16_t>(2 * k)});
    }
    // A channel event (a spike on channel 3) and a channel leaving group 5 with its report.
    std::vector<std::uint32_t> spike(2, 0);
    spike[0] = 1000;
    spike[1] = 3u | (7u << 16);
    publisher.PublishPacket(spike);
    publisher.SetGroupList(5, {1, 3});
    publisher.PublishChannelReport(2);
    for (int k = 0; k < 40; ++k) {
        publisher.PublishGroupPacket(5, {1000, 2000});
    }
    publisher.Signal();
    const std::vector<bridge::StreamMessage> got = Drain(sub);
    ASSERT_FALSE(got.empty());

    std::map<std::uint32_t, std::vector<float>> samples;
    std::map<std::uint32_t, std::vector<std::int64_t>> starts;
    std::uint64_t expectedNum = got.front().messageNum;
    int spikes = 0;
    for (const bridge::StreamMessage& m : got) {
        EXPECT_EQ(m.messageNum, expectedNum++);
        if (m.type == bridge::MessageType::Spike) {
            ++spikes;
            EXPECT_EQ(m.spike.electrode, "tet3");
            EXPECT_EQ(m.spike.sortedId, 7);
            EXPECT_EQ(m.spike.sampleNum, 1000);
            continue;
        }
        ASSERT_EQ(m.type, bridge::MessageType::Data);
        EXPECT_EQ(m.data.stream, "hestral");
        EXPECT_EQ(m.data.sampleRate, 30000.0);
        EXPECT_LE(m.data.numSamples, 30u);  // --block-ms 1
        auto& s = samples[m.data.channelNum];
        if (!s.empty() && m.data.channelNum != 1) {
            // Time stamps are the fixture's packet count, so the spike and the report leave
            // one-sample gaps that show in sample_num: blocks never run across them.
            EXPECT_GE(m.data.sampleNum, starts[m.data.channelNum].back());
        }
        starts[m.data.channelNum].push_back(m.data.sampleNum);
        s.insert(s.end(), m.data.samples.begin(), m.data.samples.end());
    }
    EXPECT_EQ(spikes, 1);
    ASSERT_EQ(samples[0].size(), 240u);
    ASSERT_EQ(samples[1].size(), 200u);
    ASSERT_EQ(samples[2].size(), 240u);
    for (int k = 0; k < 200; ++k) {
        EXPECT_EQ(samples[0][k], static_cast<float>(k * 0.25));
        EXPECT_EQ(samples[1][k], static_cast<float>(-k * (5000.0 / 32764.0) * 1000.0));
        EXPECT_EQ(samples[2][k], static_cast<float>(2 * k * 0.25)) << "channel 1's scale";
    }
    // After the report, channel 3 is the second entry of group 5.
    EXPECT_EQ(samples[0][200], 250.0f);
    EXPECT_EQ(samples[2][200], 500.0f);
    EXPECT_EQ(starts[0].front(), 1);  // the fixture's first time stamp

    publisher.Close();
    ASSERT_TRUE(bridge.waitForFinished(5000)) << "the bridge did not end with the publisher";
    EXPECT_EQ(bridge.exitCode(), 0);
    EXPECT_TRUE(bridge.readAllStandardOutput().contains("the acquisition application went away"));
}

TEST_F(BridgeRingTest, ASlowSubscriberLosesMessagesWhileAFastOneGetsThemAll) {
    StartBridge({"--hwm", "2000"});  // room for a round's burst of 300, not for a slow reader
    zmq::socket_t fast = Subscriber();
    zmq::socket_t slow = Subscriber(100);
    QThread::msleep(300);
    // Far more than the slow subscriber's queues and socket buffers hold: 60000 messages of
    // about 300 bytes (a block of 30 samples of one channel, 100 a round for each of three).
    constexpr int kRounds = 200;
    std::vector<bridge::StreamMessage> fastGot;
    for (int round = 0; round < kRounds; ++round) {
        for (int k = 0; k < 3000; ++k) {
            publisher.PublishGroupPacket(5, {1, 2, 3});
        }
        publisher.Signal();
        // The round's 300 messages before the next round: the fast one keeps up however
        // late the bridge is scheduled.
        std::vector<bridge::StreamMessage> part = Drain(fast, 5000, 300);
        fastGot.insert(fastGot.end(), part.begin(), part.end());
    }
    std::vector<bridge::StreamMessage> rest = Drain(fast);
    fastGot.insert(fastGot.end(), rest.begin(), rest.end());
    ASSERT_FALSE(fastGot.empty());
    for (std::size_t i = 1; i < fastGot.size(); ++i) {
        ASSERT_EQ(fastGot[i].messageNum, fastGot[i - 1].messageNum + 1) << "the fast one lost some";
    }
    EXPECT_EQ(fastGot.size(), 3u * 100 * kRounds);

    // The slow one reads at last: it got what its queues held, then misses the rest, which
    // shows as a jump in message_num at the next block it gets.
    std::vector<bridge::StreamMessage> slowGot = Drain(slow);
    EXPECT_LT(slowGot.size(), fastGot.size());
    for (int k = 0; k < 30; ++k) {
        publisher.PublishGroupPacket(5, {1, 2, 3});
    }
    publisher.Signal();
    const std::vector<bridge::StreamMessage> after = Drain(slow);
    slowGot.insert(slowGot.end(), after.begin(), after.end());
    std::uint64_t lost = 0;
    for (std::size_t i = 1; i < slowGot.size(); ++i) {
        lost += slowGot[i].messageNum - slowGot[i - 1].messageNum - 1;
    }
    EXPECT_EQ(lost + slowGot.size(), fastGot.size() + 3) << "every message got or seen lost";
    EXPECT_GT(lost, 0u);
}
