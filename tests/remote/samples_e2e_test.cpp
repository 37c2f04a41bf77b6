// samples of the real oscilloscope while the real simulator replays a raw recording: what a
// program gets, through the interface and through oscilloscope-ctl, is the file bit for bit.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

#include <cstdint>
#include <optional>
#include <vector>

#include "e2e/process_harness.h"
#include "link/link.h"

using namespace vq::test;

namespace {

constexpr std::size_t kFrames = 90000;  // 3 s at 30 kS/s, played in a loop

// Channel 1 a sequence in which any few samples in a row occur once, channel 2 its negative,
// both within the front end's +-32764.
std::vector<std::int16_t> Recording() {
    std::vector<std::int16_t> frames;
    std::uint32_t x = 12345;
    for (std::size_t i = 0; i < kFrames; ++i) {
        x = x * 1664525U + 1013904223U;
        const auto s = static_cast<std::int16_t>(static_cast<std::int32_t>(x >> 16U) % 32765);
        frames.push_back(s);
        frames.push_back(static_cast<std::int16_t>(-s));
    }
    return frames;
}

std::vector<std::int16_t> Decode(const QByteArray& raw) {
    std::vector<std::int16_t> out;
    for (qsizetype i = 0; i + 1 < raw.size(); i += 2) {
        const auto lo = static_cast<std::uint8_t>(raw[i]);
        const auto hi = static_cast<std::uint8_t>(raw[i + 1]);
        out.push_back(static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8U))));
    }
    return out;
}

class SamplesEndToEndTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        recording = Recording();
        path = dir.filePath("recording.raw");
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        const auto bytes = static_cast<qint64>(recording.size() * sizeof(std::int16_t));
        // The raw format is little-endian, as this machine is.
        ASSERT_EQ(f.write(reinterpret_cast<const char*>(recording.data()), bytes), bytes);
        f.close();
        // 0.25 uV per bit: the front end's own scale, so the samples pass unchanged.
        sim = StartSimulator({"--replay", path, "--raw-rate", "30000", "--raw-channels", "2",
                              "--raw-uv-per-bit", "0.25"});
        ASSERT_TRUE(WaitUntil([] { return vq::link::LinkOpen(0) == vq::link::kLinkOk; }, 5000));
        vq::link::LinkClose(0);
        scope = StartOscilloscope(ScopeOptions());
        ASSERT_TRUE(ConnectRemote(*scope, &remote));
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

    // Where in the recording channel `c` (0 or 1) runs as `got` does; none when nowhere.
    std::optional<std::size_t> Place(const std::vector<std::int16_t>& got, std::size_t c) const {
        for (std::size_t off = 0; off < kFrames; ++off) {
            bool same = true;
            for (std::size_t k = 0; k < 16 && k < got.size() && same; ++k) {
                same = recording[2 * ((off + k) % kFrames) + c] == got[k];
            }
            if (same) {
                return off;
            }
        }
        return std::nullopt;
    }

    // Every sample of `got` is the recording's, in order from where it begins.
    void ExpectRecording(const std::vector<std::int16_t>& got, std::size_t c) const {
        ASSERT_GE(got.size(), 16U);
        const std::optional<std::size_t> off = Place(got, c);
        ASSERT_TRUE(off) << "the samples' beginning is not in the recording";
        std::size_t wrong = 0;
        for (std::size_t k = 0; k < got.size(); ++k) {
            wrong += recording[2 * ((*off + k) % kFrames) + c] != got[k] ? 1 : 0;
        }
        EXPECT_EQ(wrong, 0U) << "of " << got.size() << " samples of channel " << c + 1;
    }

    QTemporaryDir dir;
    QString path;
    std::vector<std::int16_t> recording;
    std::unique_ptr<QProcess> sim;
    std::unique_ptr<QProcess> scope;
    vq::remote::CRemoteConnection remote;
};

TEST_F(SamplesEndToEndTest, SamplesOfAReplayedRecordingAreTheFileBitForBit) {
    ASSERT_FALSE(
        RemoteResult(remote, "set", {{"trace2.enabled", true}, {"trace2.channel", 2}}).isNull());
    // More than a loop of the recording after the second trace came on.
    const qint64 from =
        RemoteResult(remote, "status").toObject().value("history_samples").toInteger();
    ASSERT_TRUE(WaitUntil(
        [&] {
            return RemoteResult(remote, "status").toObject().value("history_samples").toInteger() >
                   from + static_cast<qint64>(kFrames) + 30000;
        },
        20000));
    ASSERT_FALSE(RemoteResult(remote, "pause").isNull());

    const QJsonObject r =
        RemoteResult(remote, "samples",
                     {{"first", from}, {"count", static_cast<qint64>(kFrames) + 30000}})
            .toObject();
    ASSERT_EQ(r.value("count").toInteger(), static_cast<qint64>(kFrames) + 30000);
    const QJsonArray traces = r.value("traces").toArray();
    ASSERT_EQ(traces.size(), 2);
    for (std::size_t c = 0; c < 2; ++c) {
        const QJsonObject tr = traces[static_cast<qsizetype>(c)].toObject();
        EXPECT_DOUBLE_EQ(tr.value("scale").toDouble(), 0.25);
        EXPECT_EQ(tr.value("unit"), QJsonValue("uV"));
        ExpectRecording(Decode(QByteArray::fromBase64(tr.value("data").toString().toLatin1())), c);
    }

    // oscilloscope-ctl writes the same frames as raw int16.
    QProcess ctl;
    ctl.setProgram(QString::fromStdString(ExecutablePath("remote/ctl/oscilloscope-ctl")));
    ctl.setArguments(
        {"--pid", QString::number(scope->processId()), "samples", "seconds=2", "format=raw"});
    ctl.start();
    ASSERT_TRUE(ctl.waitForFinished(30000));
    EXPECT_EQ(ctl.exitCode(), 0) << ctl.readAllStandardError().toStdString();
    const std::vector<std::int16_t> frames = Decode(ctl.readAllStandardOutput());
    ASSERT_EQ(frames.size(), 2U * 60000);
    std::vector<std::int16_t> channel[2];
    for (std::size_t i = 0; i < frames.size(); ++i) {
        channel[i % 2].push_back(frames[i]);
    }
    ExpectRecording(channel[0], 0);
    ExpectRecording(channel[1], 1);
    EXPECT_EQ(Place(channel[0], 0), Place(channel[1], 1)) << "the traces are out of step";
}

TEST_F(SamplesEndToEndTest, ClientsThatLeaveMidAnswerOrMidSubscriptionAffectNobodyElse) {
    ASSERT_TRUE(WaitUntil(
        [&] {
            return RemoteResult(remote, "status").toObject().value("history_samples").toInteger() >
                   60000;
        },
        10000));
    const QByteArray ask = R"({"jsonrpc":"2.0","id":1,"method":"samples","params":{"seconds":300}})"
                           "\n"
                           R"({"jsonrpc":"2.0","id":2,"method":"subscribe"})"
                           "\n";
    for (int i = 0; i < 20; ++i) {
        vq::remote::CRemoteConnection leaving;
        ASSERT_TRUE(leaving.Connect(RemoteSocketPath(scope->processId())));
        ASSERT_TRUE(leaving.Send(ask));
        if (i % 2 == 1) {
            QByteArray line;
            leaving.ReadLine(&line, 5000);  // part of the answer read, then gone
        }
    }
    // Meanwhile and after: the others are answered, and samples still come whole.
    const QJsonObject r =
        RemoteResult(remote, "samples", {{"trace", 1}, {"seconds", 1}}).toObject();
    EXPECT_EQ(r.value("count").toInteger(), 30000);
    QByteArray raw = QByteArray::fromBase64(
        r.value("traces").toArray()[0].toObject().value("data").toString().toLatin1());
    ExpectRecording(Decode(raw), 0);
    EXPECT_EQ(RemoteResult(remote, "status").toObject().value("overruns").toInteger(-1), 0);
    EXPECT_EQ(scope->state(), QProcess::Running);
}

}  // namespace
