// hestral-sim as a separate process over real shared memory: the test attaches like the
// oscilloscope does, follows the ring, sends requests, and watches the simulator come and go.
#include <gtest/gtest.h>

#include <QProcess>

#include <chrono>
#include <fstream>
#include <thread>

#include "link/link.h"
#include "link/link_layout.h"
#include "link/link_state.h"
#include "platform/presence_lock.h"
#include "platform/shared_word.h"
#include "ring_follower.h"
#include "sim/wav_file.h"
#include "support/test_env.h"

namespace vq::sim {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::uint64_t kSeed = 4242;

QString SimPath() {
    return QString::fromStdString(vq::test::ExecutablePath("sim/hestral-sim"));
}

// Polls `done` every few ms for up to `limit`.
template <typename F>
bool WaitFor(F done, std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
    const auto end = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class SimProcessTest : public ::testing::Test {
  protected:
    void TearDown() override {
        link::LinkClose(0);
        for (QProcess* p : {&sim, &second}) {
            // SIGTERM, so that the simulator removes its shared objects; a kill would leave
            // them in /dev/shm.
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(5000)) {
                    p->kill();
                    p->waitForFinished(3000);
                }
            }
        }
    }

    // Starts the simulator (a safety duration ends it if a test leaks it) and attaches.
    void StartAndAttach(QStringList extra = {}) {
        StartSim(sim, extra);
        ASSERT_TRUE(WaitFor([] {
            if (link::LinkOpen(0) != link::kLinkOk) {
                return false;
            }
            // Attached: the configuration is published before the first packet. A crashed
            // predecessor's objects stay until the new publisher replaces them, so only a
            // ring whose count moves is the new one.
            auto received = [] {
                return platform::ReadWord(link::LinkAreaData(link::kAreaReceive),
                                          link::kRecvReceivedOffset);
            };
            const std::uint32_t before = received();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (link::LinkGetGroupList(1, 5, nullptr, nullptr) == link::kLinkOk &&
                link::LinkCheckForData(nullptr, nullptr) == link::kLinkOk && received() > 0 &&
                received() != before) {
                return true;
            }
            link::LinkClose(0);
            return false;
        })) << "hestral-sim did not come up: "
            << sim.readAllStandardError().toStdString();
    }

    static void StartSim(QProcess& p, QStringList extra) {
        QStringList args = {"--quiet", "--seed", QString::number(kSeed), "--duration", "60"};
        args += extra;
        p.start(SimPath(), args);
        ASSERT_TRUE(p.waitForStarted(5000)) << SimPath().toStdString();
    }

    // Follows the ring, waiting on the event as the monitor does, until `enough` holds (or
    // a generous limit passes, which the caller's expectations then report).
    template <typename F>
    void Follow(test::CRingFollower& reader, F enough) {
        const auto end = Clock::now() + std::chrono::seconds(10);
        while (!enough() && Clock::now() < end) {
            if (link::LinkWaitForData() != link::kLinkOk) {
                continue;
            }
            std::uint32_t fresh = 0;
            if (link::LinkCheckForData(nullptr, &fresh) == link::kLinkOverrun) {
                ADD_FAILURE() << "reader overrun";
                return;
            }
            reader.Drain();
        }
    }
    void FollowGroup5(test::CRingFollower& reader, std::uint64_t packets) {
        Follow(reader, [&] { return reader.Counts().groupPackets[5] >= packets; });
    }

    QProcess sim;
    QProcess second;
    CSignalGenerator generator{kSeed};
};

TEST_F(SimProcessTest, StreamsTheSeededSamplesAtTheGroupRates) {
    StartAndAttach();
    test::CRingFollower reader(generator);
    FollowGroup5(reader, 9000);
    const test::FollowCounts& n = reader.Counts();
    EXPECT_GE(n.groupPackets[5], 9000u);
    EXPECT_GT(n.groupPackets[4], 1000u);
    EXPECT_GT(n.groupPackets[1], 10u);
    EXPECT_GT(n.heartbeats, 10u);
    EXPECT_GT(n.samplesChecked, 20000u);
    EXPECT_EQ(n.mismatches, 0u);
    EXPECT_EQ(n.badLength, 0u);
    EXPECT_TRUE(n.stampsOrdered);
    // About three group-5 packets per group-4 packet, whatever the pacing did.
    EXPECT_NEAR(static_cast<double>(n.groupPackets[5]) / n.groupPackets[4], 3.0, 0.1);
}

TEST_F(SimProcessTest, SamplingRequestsMoveChannelsAndAreReported) {
    StartAndAttach();
    test::CRingFollower reader(generator);
    struct Step {
        std::uint32_t channel, filter, group;
    };
    // Into group 5 between its members, then back where it came from.
    for (const Step& s : {Step{20, 2, 5}, Step{20, 4, 2}, Step{140, 2, 5}}) {
        SCOPED_TRACE("channel " + std::to_string(s.channel) + " to group " +
                     std::to_string(s.group));
        const std::size_t reportsBefore = reader.Reports().size();
        ASSERT_EQ(link::LinkSetChannelSampling(s.channel, s.filter, s.group), link::kLinkOk);
        ASSERT_TRUE(WaitFor([&] {
            std::uint32_t filter = 0;
            std::uint32_t group = 0;
            link::LinkGetChannelSampling(static_cast<std::int32_t>(s.channel), &filter, &group);
            return filter == s.filter && group == s.group;
        }));
        std::uint32_t count = 0;
        std::uint32_t list[link::kGroupListCapacity] = {};
        ASSERT_EQ(link::LinkGetGroupList(1, static_cast<std::int32_t>(s.group), &count, list),
                  link::kLinkOk);
        EXPECT_EQ(std::count(list, list + count, s.channel), 1);
        EXPECT_TRUE(std::is_sorted(list, list + count));
        Follow(reader, [&] { return reader.Reports().size() > reportsBefore; });
        ASSERT_EQ(reader.Reports().size(), reportsBefore + 1);
        EXPECT_EQ(reader.Reports().back(), std::make_pair(s.channel, s.group));
        EXPECT_EQ(reader.List(s.group), std::vector<std::uint32_t>(list, list + count));
    }
    EXPECT_EQ(reader.Counts().mismatches, 0u);
    EXPECT_EQ(reader.Counts().badLength, 0u);
}

TEST_F(SimProcessTest, SecondCopyIsRefusedAndTheFirstRunsOn) {
    StartAndAttach();
    StartSim(second, {});
    ASSERT_TRUE(second.waitForFinished(5000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 1);
    EXPECT_TRUE(second.readAllStandardError().contains("already running"));
    // The first one's objects are untouched: the ring it writes is the one we are attached to.
    test::CRingFollower reader(generator);
    FollowGroup5(reader, 3000);
    EXPECT_GE(reader.Counts().groupPackets[5], 3000u);
    EXPECT_EQ(reader.Counts().mismatches, 0u);
    EXPECT_EQ(sim.state(), QProcess::Running);
}

TEST_F(SimProcessTest, SigtermWithdrawsAndAttachedReadersSeeItGone) {
    StartAndAttach();
    sim.terminate();
    link::LinkResult r = link::kLinkOk;
    const auto end = Clock::now() + std::chrono::seconds(5);
    while (r != link::kLinkNotRunning && Clock::now() < end) {
        r = link::LinkWaitForData();
    }
    EXPECT_EQ(r, link::kLinkNotRunning);
    ASSERT_TRUE(sim.waitForFinished(5000));
    EXPECT_EQ(sim.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(sim.exitCode(), 0);
    EXPECT_TRUE(sim.readAllStandardOutput().contains("stopped after"));
    EXPECT_FALSE(platform::CPresenceLock::Exists(link::kAppMutexName));
    link::LinkClose(0);
    EXPECT_EQ(link::LinkOpen(0), link::kLinkNotRunning);
}

TEST_F(SimProcessTest, CrashedSimulatorLeavesNoPresenceAndASuccessorStarts) {
    StartAndAttach();
    sim.kill();
    ASSERT_TRUE(sim.waitForFinished(5000));
    EXPECT_FALSE(platform::CPresenceLock::Exists(link::kAppMutexName));
    link::LinkClose(0);
    StartAndAttach();
    test::CRingFollower reader(generator);
    FollowGroup5(reader, 3000);
    EXPECT_GE(reader.Counts().groupPackets[5], 3000u);
    EXPECT_EQ(reader.Counts().mismatches, 0u);
}

TEST_F(SimProcessTest, ReplaysARecordingOntoTheAnalogInputs) {
    WavData wav;
    wav.sampleRate = 44100;
    wav.channels = 1;
    for (int i = 0; i < 44100; ++i) {
        wav.samples.push_back(static_cast<std::int16_t>((i * 37) % 20000 - 10000));
    }
    const std::string path = vq::test::TempDir() + "/replay.wav";
    const auto bytes = EncodeWav(wav);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    StartAndAttach({"--replay", QString::fromStdString(path)});
    auto shared = std::make_shared<WavData>(wav);
    generator.SetReplay(shared);
    test::CRingFollower reader(generator);  // ainp1 (channel 129) is in group 5 from the start
    FollowGroup5(reader, 3000);
    EXPECT_GE(reader.Counts().groupPackets[5], 3000u);
    EXPECT_EQ(reader.Counts().mismatches, 0u);
}

struct CommandLineCase {
    const char* name;
    QStringList args;
    int exitCode;
    const char* output;  // expected in stdout + stderr
};

void PrintTo(const CommandLineCase& c, std::ostream* os) {
    *os << c.name;
}

class SimCommandLineTest : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(SimCommandLineTest, ExitsWithTheRightStatusAndMessage) {
    const CommandLineCase& c = GetParam();
    QStringList args = c.args;
    for (QString& a : args) {
        a.replace("TMP", QString::fromStdString(vq::test::TempDir()));
    }
    { std::ofstream(vq::test::TempDir() + "/bad.wav") << "RIFF....WAVEjunk"; }
    QProcess p;
    p.start(SimPath(), args);
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), c.exitCode);
    const QByteArray all = p.readAllStandardOutput() + p.readAllStandardError();
    EXPECT_TRUE(all.contains(c.output)) << all.toStdString();
    EXPECT_FALSE(platform::CPresenceLock::Exists(link::kAppMutexName));
}

INSTANTIATE_TEST_SUITE_P(
    Options, SimCommandLineTest,
    ::testing::Values(
        CommandLineCase{"help", {"--help"}, 0, "--replay"},
        CommandLineCase{"duration_ends_it", {"--quiet", "--duration", "0.3"}, 0, "stopped after"},
        CommandLineCase{"fast_with_status", {"--speed", "0", "--duration", "1.2"}, 0, "packets/s"},
        CommandLineCase{"bad_speed", {"--speed", "-1"}, 1, "--speed"},
        CommandLineCase{"bad_seed", {"--seed", "x"}, 1, "--seed"},
        CommandLineCase{"unknown_option", {"--frobnicate"}, 1, "frobnicate"},
        CommandLineCase{"missing_wav", {"--replay", "TMP/none.wav"}, 1, "cannot open"},
        CommandLineCase{"malformed_wav", {"--replay", "TMP/bad.wav"}, 1, "cannot replay"}),
    [](const ::testing::TestParamInfo<CommandLineCase>& info) {
        return std::string(info.param.name);
    });

}  // namespace
}  // namespace vq::sim
