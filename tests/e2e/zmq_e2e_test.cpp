// A test publisher in the common ZeroMQ format drives the real `hestral-sim --zmq` (a separate
// process, over loopback), and the real oscilloscope, attached to that simulator, shows the
// signal. This test attaches to the simulator's shared memory too, to check that the samples
// in the ring are the published ones, bit for bit.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>

#include <zmq.hpp>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "bridge/zmq_format.h"
#include "link/link.h"
#include "link/link_layout.h"
#include "link/link_state.h"
#include "platform/shared_word.h"
#include "process_harness.h"

using namespace vq::link;
using namespace vq::test;

namespace {

constexpr QRgb kTrace0 = 0xFF3399;
constexpr std::int64_t kFirstSample = 123456;
constexpr std::uint32_t kBlock = 150;  // 5 ms at 30 kS/s
constexpr std::uint32_t kStreamChannels = 4;

// Raw value (0.25 uV per bit) of stream channel c at sample s: a 50 Hz sine with a ramp on
// top, so that no two stretches of a few hundred samples look alike.
std::int16_t Raw(std::uint32_t c, std::int64_t s) {
    const double sine = 1500.0 * std::sin(2 * M_PI * 50.0 * static_cast<double>(s) / 30000.0);
    return static_cast<std::int16_t>(std::lround(sine) + (s % 97) - 48 + 100 * c);
}

// Publishes blocks in real time, answers heartbeats; can fall silent and come back.
class CTestPublisher {
  public:
    CTestPublisher()
        : m_pub(m_context, zmq::socket_type::pub), m_rep(m_context, zmq::socket_type::router) {
        m_pub.set(zmq::sockopt::linger, 0);
        m_rep.set(zmq::sockopt::linger, 0);
        for (int attempt = 0; attempt < 20 && m_port == 0; ++attempt) {
            m_pub.bind("tcp://127.0.0.1:*");
            const std::string bound = m_pub.get(zmq::sockopt::last_endpoint);
            const int port = std::stoi(bound.substr(bound.rfind(':') + 1));
            try {
                m_rep.bind("tcp://127.0.0.1:" + std::to_string(port + 1));
                m_port = port;
            } catch (const zmq::error_t&) {
                m_pub.unbind(bound);
            }
        }
        m_thread = std::thread([this] { Run(); });
    }
    ~CTestPublisher() {
        m_stop = true;
        m_thread.join();
    }
    int Port() const { return m_port; }
    void SetSilent(bool silent) { m_silent = silent; }
    // A malformed message after every round of blocks, each kind in turn.
    void SetBad(bool bad) { m_bad = bad; }
    int BadSent() const { return m_badSent.load(); }
    // One message with a frame beyond what a subscriber accepts at all.
    void SendHuge() { m_huge = true; }
    int Heartbeats() const { return m_heartbeats.load(); }

  private:
    void Run() {
        using Clock = std::chrono::steady_clock;
        const auto start = Clock::now();
        std::int64_t next = kFirstSample;
        std::uint64_t messageNum = 0;
        std::vector<float> uv(kBlock);
        while (!m_stop) {
            zmq::message_t m;
            std::vector<zmq::message_t> request;
            while (m_rep.recv(m, zmq::recv_flags::dontwait)) {
                const bool more = m.more();
                request.push_back(std::move(m));
                if (!more) {
                    vq::bridge::Heartbeat h;
                    // [identity, request id, empty, heartbeat] from a correlating REQ.
                    if (request.size() >= 3 &&
                        vq::bridge::ParseHeartbeat(request.back().to_string_view(), &h)) {
                        ++m_heartbeats;
                        for (std::size_t f = 0; f + 2 < request.size(); ++f) {
                            m_rep.send(request[f], zmq::send_flags::sndmore);
                        }
                        m_rep.send(zmq::str_buffer(""), zmq::send_flags::sndmore);
                        m_rep.send(zmq::str_buffer("heartbeat received"));
                    }
                    request.clear();
                }
            }
            const auto due =
                kFirstSample +
                static_cast<std::int64_t>(
                    std::chrono::duration<double>(Clock::now() - start).count() * 30000);
            while (next + kBlock <= due) {
                if (!m_silent) {
                    for (std::uint32_t c = 0; c < kStreamChannels; ++c) {
                        for (std::uint32_t i = 0; i < kBlock; ++i) {
                            uv[i] = static_cast<float>(Raw(c, next + i)) * 0.25f;
                        }
                        const std::string header = vq::bridge::FormatDataHeader(
                            messageNum++, "test", c, kBlock, next, 30000.0, 0);
                        m_pub.send(zmq::buffer(vq::bridge::kEnvelopeData),
                                   zmq::send_flags::sndmore);
                        m_pub.send(zmq::buffer(header), zmq::send_flags::sndmore);
                        m_pub.send(zmq::buffer(uv.data(), uv.size() * sizeof(float)));
                    }
                }
                next += kBlock;
                if (m_bad) {
                    SendBad(messageNum);
                }
                if (m_huge.exchange(false)) {
                    const std::string huge(2u << 20, 'x');
                    m_pub.send(zmq::buffer(vq::bridge::kEnvelopeData), zmq::send_flags::sndmore);
                    m_pub.send(zmq::buffer(huge));
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    void SendBad(std::uint64_t messageNum) {
        const std::string n = std::to_string(messageNum);
        const std::string good =
            vq::bridge::FormatDataHeader(messageNum, "test", 0, 4, 0, 30000, 0);
        const float nan = std::numeric_limits<float>::quiet_NaN();
        const std::vector<float> four = {1, 2, 3, 4};
        const std::vector<float> withNaN = {1, nan, 3, 4};
        std::vector<std::vector<std::string>> kinds = {
            {"DATA", "{\"type\": \"data\", \"content\": {", "x"},  // malformed JSON
            {"DATA", vq::bridge::FormatDataHeader(messageNum, "test", 0, 5, 0, 30000, 0),
             std::string(reinterpret_cast<const char*>(four.data()), 16)},  // sizes disagree
            {"DATA", good, std::string(reinterpret_cast<const char*>(withNaN.data()), 16)},
            {"DATA",
             "{\"type\": \"data\", \"data_size\": 1073741824, \"content\": {\"channel_num\": 0, "
             "\"num_samples\": 268435456, \"sample_num\": 0, \"sample_rate\": 30000}}",
             "tiny"},  // a gigabyte claimed
            {"DATA", vq::bridge::FormatDataHeader(messageNum, "test", 0, 4, 0, 3e9, 0),
             std::string(reinterpret_cast<const char*>(four.data()), 16)},  // absurd rate
            {"DATA", vq::bridge::FormatDataHeader(messageNum, "test", 99999, 4, 0, 30000, 0),
             std::string(reinterpret_cast<const char*>(four.data()), 16)},  // absurd channel
            {"DATA", "{\"type\": \"param\"}", ""},                          // unknown type
            {"DATA", good},                                                 // frames missing
        };
        const std::vector<std::string>& k = kinds[m_badSent % kinds.size()];
        for (std::size_t i = 0; i < k.size(); ++i) {
            m_pub.send(zmq::buffer(k[i]),
                       i + 1 < k.size() ? zmq::send_flags::sndmore : zmq::send_flags::none);
        }
        ++m_badSent;
    }

    zmq::context_t m_context{1};
    zmq::socket_t m_pub;
    zmq::socket_t m_rep;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_silent{false};
    std::atomic<int> m_heartbeats{0};
    std::atomic<bool> m_bad{false};
    std::atomic<bool> m_huge{false};
    std::atomic<int> m_badSent{0};
    std::thread m_thread;
};

// Channel 1's samples from the next `count` group-5 packets (fewer if the ring overruns).
std::vector<std::int16_t> ReadChannel1(std::size_t count) {
    std::uint32_t n = 0;
    std::uint32_t list[kGroupListCapacity] = {};
    std::vector<std::int16_t> out;
    if (LinkGetGroupList(1, 5, &n, list) != kLinkOk || n == 0 || list[0] != 1) {
        return out;
    }
    LinkResetReadPosition();
    QElapsedTimer timer;
    timer.start();
    while (out.size() < count && timer.elapsed() < 10000) {
        std::int32_t level = 0;
        std::uint32_t fresh = 0;
        if (LinkCheckForData(&level, &fresh) == kLinkOverrun) {
            return {};
        }
        for (std::uint32_t i = 0; i < fresh && out.size() < count; ++i) {
            const PacketHeader* p = LinkNextPacket();
            std::int16_t v = 0;
            if (p != nullptr && p->chid == 0 && p->type == 5 && GroupPacketSample(p, 0, &v)) {
                out.push_back(v);
            }
        }
        QThread::msleep(2);
    }
    return out;
}

}  // namespace

// Where in the stream `ring` starts (-1 when nowhere), and whether all of it follows on.
std::int64_t FindInStream(const std::vector<std::int16_t>& ring) {
    for (std::int64_t s = kFirstSample; s < kFirstSample + 30000 * 30; ++s) {
        bool same = true;
        for (std::size_t i = 0; i < 8 && i < ring.size() && same; ++i) {
            same = ring[i] == Raw(0, s + static_cast<std::int64_t>(i));
        }
        if (same) {
            return s;
        }
    }
    return -1;
}

class ZmqEndToEndTest : public ::testing::Test {
  protected:
    void StartSim(int port) {
        sim = std::make_unique<QProcess>();
        sim->setProgram(QString::fromStdString(ExecutablePath("sim/hestral-sim")));
        sim->setArguments(
            {"--zmq", QString("tcp://127.0.0.1:%1").arg(port), "--zmq-uv-per-bit", "0.25"});
        sim->setProcessChannelMode(QProcess::MergedChannels);
        sim->start();
        ASSERT_TRUE(sim->waitForStarted(5000));
        ASSERT_TRUE(WaitUntil(
            [] {
                if (LinkOpen(0) != kLinkOk) {
                    return false;
                }
                if (vq::platform::ReadWord(LinkAreaData(kAreaReceive), kRecvReceivedOffset) > 0) {
                    return true;
                }
                LinkClose(0);
                return false;
            },
            8000))
            << "the simulator published nothing from the stream";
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
        LinkClose(0);
        RemoveRemoteFolder();
    }
    std::unique_ptr<QProcess> sim;
    std::unique_ptr<QProcess> scope;
};

TEST_F(ZmqEndToEndTest, APublishedStreamReachesTheRingBitExactAndTheOscilloscopeShowsIt) {
    CTestPublisher publisher;
    ASSERT_NE(publisher.Port(), 0);
    StartSim(publisher.Port());

    // Every sample in the ring is the published one: find where the ring's run starts in the
    // stream, then compare all of it.
    const std::vector<std::int16_t> ring = ReadChannel1(6000);
    ASSERT_EQ(ring.size(), 6000u);
    const std::int64_t at = FindInStream(ring);
    ASSERT_GE(at, 0) << "the ring's samples are nowhere in the stream";
    for (std::size_t i = 0; i < ring.size(); ++i) {
        ASSERT_EQ(ring[i], Raw(0, at + static_cast<std::int64_t>(i))) << "sample " << i;
    }

    scope = StartOscilloscope(ScopeOptions());
    // The capture path as with the plain simulator: the first channel goes to filter 2 in
    // group 5, which the simulator applies while it plays the stream.
    ASSERT_TRUE(WaitUntil(
        [] {
            std::uint32_t filter = 0;
            std::uint32_t group = 0;
            return LinkGetChannelSampling(1, &filter, &group) == kLinkOk && filter == 2 &&
                   group == 5;
        },
        8000))
        << "the oscilloscope's request for channel 1 was not applied";
    vq::remote::CRemoteConnection remote;
    ASSERT_TRUE(ConnectRemote(*scope, &remote));
    const QJsonObject status = RemoteResult(remote, "status").toObject();
    EXPECT_EQ(status.value("attached"), QJsonValue(true));
    EXPECT_EQ(status.value("traces").toArray().first().toObject().value("channel"), QJsonValue(1));
    ASSERT_TRUE(WaitUntil(
        [&] {
            const QImage image = ScreenshotImage(remote);
            return !image.isNull() && CountColor(image, kTrace0) > 300;
        },
        8000))
        << "no trace-0 pixels in the display";
    EXPECT_GE(publisher.Heartbeats(), 1) << "the simulator sent no heartbeat";

    // A silent publisher is reported after a second, and followed again when it is back.
    publisher.SetSilent(true);
    QThread::msleep(1800);
    publisher.SetSilent(false);
    QThread::msleep(1200);
    sim->terminate();
    ASSERT_TRUE(sim->waitForFinished(5000));
    const QString output = QString::fromLocal8Bit(sim->readAll());
    EXPECT_TRUE(output.contains("no data from tcp://127.0.0.1")) << output.toStdString();
    EXPECT_TRUE(output.contains(" again after ")) << output.toStdString();
    EXPECT_TRUE(output.contains("0 messages lost")) << output.toStdString();
    ASSERT_TRUE(scope->waitForFinished(5000)) << "the oscilloscope did not end with the simulator";
}

TEST_F(ZmqEndToEndTest, MalformedMessagesAreCountedAndDroppedWhileTheStreamGoesOn) {
    CTestPublisher publisher;
    ASSERT_NE(publisher.Port(), 0);
    StartSim(publisher.Port());
    publisher.SetBad(true);
    QThread::msleep(300);
    // Every sample still arrives, bit for bit, between the bad messages.
    const std::vector<std::int16_t> ring = ReadChannel1(9000);
    ASSERT_EQ(ring.size(), 9000u);
    const std::int64_t at = FindInStream(ring);
    ASSERT_GE(at, 0);
    for (std::size_t i = 0; i < ring.size(); ++i) {
        ASSERT_EQ(ring[i], Raw(0, at + static_cast<std::int64_t>(i))) << "sample " << i;
    }
    publisher.SetBad(false);
    const int bad = publisher.BadSent();
    EXPECT_GE(bad, 40);

    // A frame beyond the largest block: ZeroMQ drops the connection instead of taking it in,
    // the subscriber connects again and the stream goes on.
    publisher.SendHuge();
    QThread::msleep(1500);
    EXPECT_EQ(ReadChannel1(3000).size(), 3000u) << "the stream did not come back";

    sim->terminate();
    ASSERT_TRUE(sim->waitForFinished(5000));
    EXPECT_EQ(sim->exitCode(), 0);
    const QString output = QString::fromLocal8Bit(sim->readAll());
    const QRegularExpression dropped("(\\d+) bad messages dropped");
    const QRegularExpressionMatch m = dropped.match(output);
    ASSERT_TRUE(m.hasMatch()) << output.toStdString();
    EXPECT_GE(m.captured(1).toInt(), bad) << output.toStdString();
    for (const char* reason :
         {"malformed JSON", "sizes disagree", "NaN or infinite sample", "too large",
          "absurd sample rate", "absurd channel number", "unknown type", "frames missing"}) {
        EXPECT_TRUE(output.contains(QString("dropped a message (") + reason)) << reason;
    }
}
