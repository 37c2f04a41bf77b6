// hestral-sim as a separate process over real shared memory: the test attaches like the
// oscilloscope does, follows the ring, sends requests, and watches the simulator come and go.
#include <gtest/gtest.h>

#include <QProcess>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numeric>
#include <optional>
#include <thread>

#include "link/link.h"
#include "link/link_layout.h"
#include "link/link_state.h"
#include "link/packets.h"
#include "platform/presence_lock.h"
#include "platform/shared_word.h"
#include "ring_follower.h"
#include "sim/wav_file.h"
#include "support/test_env.h"

namespace vq::sim {
namespace {

using Clock = std::chrono::steady_clock;
// The same number goes to the simulator as --seed and to the test's own CSignalGenerator, so both
// sides compute the same samples. If the two seeds differed, the comparisons with the generator
// would report mismatches.
constexpr std::uint64_t kSeed = 4242;

QString SimPath() {
    return QString::fromStdString(vq::test::ExecutablePath("sim/hestral-sim"));
}

// Polls `done` every few ms for up to `limit`.
template <typename F>
bool WaitFor(F done, std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
    const auto end = Clock::now() + limit;
    // The condition is tested before the deadline, so it runs at least once, and one that already
    // holds costs no sleep. The limit is looked at only between calls, so a `done` that itself
    // blocks can overrun it.
    while (!done()) {
        if (Clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// googletest builds a new fixture object for each test, so the processes and the generator are not
// carried over from one test to the next. The helpers that use ASSERT macros return void because
// those macros need it.
class SimProcessTest : public ::testing::Test {
  protected:
    void TearDown() override {
        // The test lets go of its own attachment before it stops the processes.
        link::LinkClose(0);
        // This also runs after a failed ASSERT, so a test that gives up halfway still stops what
        // it started. A process that ignores SIGTERM for 5 s is killed and then given 3 s to be
        // reaped.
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
        // A failed ASSERT in here returns from StartSim only, not from its caller. The attach loop
        // below would then run out its 5 s and report a second failure.
        StartSim(sim, extra);
        // Each poll is one complete attempt: open, prove that the publisher is alive, and close
        // again if it is not. The link stays open only when the lambda returns true.
        ASSERT_TRUE(WaitFor([] {
            if (link::LinkOpen(0) != link::kLinkOk) {
                return false;
            }
            // Attached: the configuration is published before the first packet. A crashed
            // predecessor's objects stay until the new publisher replaces them one by one, so
            // only a ring whose count moves and an event that signals are the new ones.
            auto received = [] {
                return platform::ReadWord(link::LinkAreaData(link::kAreaReceive),
                                          link::kRecvReceivedOffset);
            };
            // Two readings 20 ms apart tell a live ring from a leftover. A dead ring that stopped
            // at 500 gives 500 twice and fails; 500 and then 620 passes. The test for more than
            // zero is needed as well, because a count that falls from 500 to 0 has changed too,
            // though no new packet has been written.
            const std::uint32_t before = received();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            // The order of the conditions matters: the wait on the event comes last, so it is
            // reached only when the configuration, the ring and the moving count have all passed.
            if (link::LinkGetGroupList(1, 5, nullptr, nullptr) == link::kLinkOk &&
                link::LinkCheckForData(nullptr, nullptr) == link::kLinkOk && received() > 0 &&
                received() != before && link::LinkWaitForData() == link::kLinkOk) {
                return true;
            }
            // Closing makes the next attempt open everything anew. Without it the test could stay
            // attached to a predecessor's objects after the new publisher has replaced them.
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
            // A wait that brings nothing goes back to the loop condition, which looks at the
            // deadline. If the simulator dies, the loop therefore ends after about 10 s and the
            // caller's count falls short.
            if (link::LinkWaitForData() != link::kLinkOk) {
                continue;
            }
            std::uint32_t fresh = 0;
            // The overrun check comes before Drain. Once the writer has lapped the reader,
            // comparing samples would only add misleading mismatches to the real failure, so
            // following stops here.
            if (link::LinkCheckForData(nullptr, &fresh) == link::kLinkOverrun) {
                ADD_FAILURE() << "reader overrun";
                return;
            }
            reader.Drain();
        }
    }
    // `packets` is compared with the reader's running total, not with the packets that arrive
    // during this call. A second call with the same number on the same reader returns at once. The
    // test is >= so that a Drain that steps past the number still ends the loop.
    void FollowGroup5(test::CRingFollower& reader, std::uint64_t packets) {
        Follow(reader, [&] { return reader.Counts().groupPackets[5] >= packets; });
    }

    QProcess sim;
    // Started only by the test that runs two copies at once; TearDown skips it while it is not
    // running.
    QProcess second;
    // Must use the seed that StartSim passes, since the readers take their expected samples from
    // it.
    CSignalGenerator generator{kSeed};
};

TEST_F(SimProcessTest, StreamsTheSeededSamplesAtTheGroupRates) {
    StartAndAttach();
    test::CRingFollower reader(generator);
    FollowGroup5(reader, 9000);
    const test::FollowCounts& n = reader.Counts();
    EXPECT_GE(n.groupPackets[5], 9000u);
    // These are loose lower bounds. At three to one, 9000 group-5 packets come with about 3000 of
    // group 4. The ratio at the end is the tight check: with exactly 9000 it accepts 2904 to 3103
    // group-4 packets.
    EXPECT_GT(n.groupPackets[4], 1000u);
    EXPECT_GT(n.groupPackets[1], 10u);
    EXPECT_GT(n.heartbeats, 10u);
    // Gives the zero below its meaning: a reader that compared nothing would have no mismatches
    // either.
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
        // Reports pile up in the reader over all three steps, so each step measures against its
        // own starting count and expects exactly one more.
        const std::size_t reportsBefore = reader.Reports().size();
        ASSERT_EQ(link::LinkSetChannelSampling(s.channel, s.filter, s.group), link::kLinkOk);
        // A result of kLinkOk is not taken to mean that the change is already visible, so the
        // configuration is polled until filter and group both match. Both variables start from 0
        // on each poll, so values from an earlier poll cannot satisfy the test.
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
        // The moved channel must be listed exactly once, and the list must still be in ascending
        // order. Channel 20 therefore has to be inserted between the members of group 5, not
        // appended.
        EXPECT_EQ(std::count(list, list + count, s.channel), 1);
        EXPECT_TRUE(std::is_sorted(list, list + count));
        // Following stops at the first new report, and the ASSERT after it then rules out a second
        // one for the same request.
        Follow(reader, [&] { return reader.Reports().size() > reportsBefore; });
        ASSERT_EQ(reader.Reports().size(), reportsBefore + 1);
        EXPECT_EQ(reader.Reports().back(), std::make_pair(s.channel, s.group));
        // The list held by the reader must equal the one read from the shared configuration. If
        // they differed, the samples in later packets would be assigned to the wrong channels.
        EXPECT_EQ(reader.List(s.group), std::vector<std::uint32_t>(list, list + count));
    }
    // Covers the packets around the moves as well: one laid out for a different channel list than
    // the reader holds shows up as a mismatch or a bad length.
    EXPECT_EQ(reader.Counts().mismatches, 0u);
    EXPECT_EQ(reader.Counts().badLength, 0u);
}

TEST_F(SimProcessTest, SecondCopyIsRefusedAndTheFirstRunsOn) {
    StartAndAttach();
    StartSim(second, {});
    // The second copy gets the same 60 s duration as the first, so an exit within 5 s means that
    // it gave up and did not simply run its time out.
    ASSERT_TRUE(second.waitForFinished(5000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 1);
    EXPECT_TRUE(second.readAllStandardError().contains("already running"));
    // The first one's objects are untouched: the ring it writes is the one we are attached to.
    test::CRingFollower reader(generator);
    FollowGroup5(reader, 3000);
    EXPECT_GE(reader.Counts().groupPackets[5], 3000u);
    EXPECT_EQ(reader.Counts().mismatches, 0u);
    // Looked at last, after 3000 more packets, so the first copy has outlived the refusal and not
    // just the start of the second.
    EXPECT_EQ(sim.state(), QProcess::Running);
}

TEST_F(SimProcessTest, SigtermWithdrawsAndAttachedReadersSeeItGone) {
    StartAndAttach();
    sim.terminate();
    link::LinkResult r = link::kLinkOk;
    const auto end = Clock::now() + std::chrono::seconds(5);
    // Waits may still succeed for a while after the signal, so the loop goes on until the link
    // reports that the simulator is gone. The process is reaped only afterwards, which means the
    // reader learns this from the link while it is still attached.
    while (r != link::kLinkNotRunning && Clock::now() < end) {
        r = link::LinkWaitForData();
    }
    EXPECT_EQ(r, link::kLinkNotRunning);
    ASSERT_TRUE(sim.waitForFinished(5000));
    // A normal exit with code 0 shows that SIGTERM was handled; a process ended by the signal
    // itself would be reported as CrashExit.
    EXPECT_EQ(sim.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(sim.exitCode(), 0);
    EXPECT_TRUE(sim.readAllStandardOutput().contains("stopped after"));
    EXPECT_FALSE(platform::CPresenceLock::Exists(link::kAppMutexName));
    // The old attachment is closed first, so that the open below has to look for a simulator again
    // and finds none.
    link::LinkClose(0);
    EXPECT_EQ(link::LinkOpen(0), link::kLinkNotRunning);
}

TEST_F(SimProcessTest, CrashedSimulatorLeavesNoPresenceAndASuccessorStarts) {
    StartAndAttach();
    // SIGKILL cannot be caught, so the simulator gets no chance to clean up. Its presence must
    // vanish all the same, while its shared objects may stay behind.
    sim.kill();
    // The process must be reaped before its presence is tested and before the same QProcess is
    // started again below.
    ASSERT_TRUE(sim.waitForFinished(5000));
    EXPECT_FALSE(platform::CPresenceLock::Exists(link::kAppMutexName));
    link::LinkClose(0);
    // This is where the moving-count check in StartAndAttach earns its place: the first attempts
    // may open the dead simulator's ring.
    StartAndAttach();
    test::CRingFollower reader(generator);
    FollowGroup5(reader, 3000);
    EXPECT_GE(reader.Counts().groupPackets[5], 3000u);
    EXPECT_EQ(reader.Counts().mismatches, 0u);
}

TEST_F(SimProcessTest, ReplaysARecordingOntoTheAnalogInputs) {
    // A WAV at 30 kS/s lands sample for sample on ainp1 (other rates: replay_test.cpp).
    WavData wav;
    wav.sampleRate = 30000;
    wav.channels = 1;
    for (int i = 0; i < 30000; ++i) {
        // A sawtooth from -10000 to 9999, which fits 16 bits. Neighbours differ by 37 (i = 0 gives
        // -10000, i = 1 gives -9963) except at the wrap (i = 540 gives 9980, i = 541 gives -9983),
        // so a shift by one tick cannot pass unnoticed.
        wav.samples.push_back(static_cast<std::int16_t>((i * 37) % 20000 - 10000));
    }
    const std::string path = vq::test::TempDir() + "/replay.wav";
    const auto bytes = EncodeWav(wav);
    // The stream is a temporary, destroyed at the end of this statement. The file is therefore
    // flushed and closed before the simulator opens it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    StartAndAttach({"--replay", QString::fromStdString(path)});
    test::CRingFollower reader(generator);  // ainp1 (channel 129) is in group 5 from the start
    // The result has three meanings. An empty outer optional leaves the channel to the generator,
    // an empty inner one skips the comparison, and a value is the sample that must arrive.
    reader.SetExpectation([&](std::uint32_t channel, std::uint32_t,
                              std::uint32_t tick) -> std::optional<std::optional<std::int16_t>> {
        if (channel != kFirstAnalogIn) {
            return std::nullopt;
        }
        // The recording loops: with 30000 samples, tick 30000 expects sample 0 again.
        return wav.samples[tick % wav.samples.size()];
    });
    FollowGroup5(reader, 3000);
    EXPECT_GE(reader.Counts().groupPackets[5], 3000u);
    EXPECT_EQ(reader.Counts().mismatches, 0u);
}

// The real 32-channel recording in tests/data, read straight from its data file.
class CSampleRecording {
  public:
    static constexpr std::uint32_t kChannels = 32;
    static constexpr std::size_t kFrames = 49408;

    CSampleRecording() {
        std::ifstream in(std::string(VQ_REPLAY_SAMPLE) +
                             "/experiment1/recording1/continuous/Rhythm_FPGA-100.0/continuous.dat",
                         std::ios::binary);
        m_bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::size_t Frames() const { return m_bytes.size() / (2 * kChannels); }
    // The file's sample of `channel` (1-based) played at `tick` (the recording loops).
    std::int16_t Sample(std::uint32_t channel, std::uint64_t tick) const {
        const std::size_t at = 2 * ((tick % Frames()) * kChannels + channel - 1);
        return static_cast<std::int16_t>(static_cast<std::uint8_t>(m_bytes[at]) |
                                         (static_cast<std::uint8_t>(m_bytes[at + 1]) << 8));
    }

  private:
    std::vector<char> m_bytes;
};

// The real recording in tests/data: what reaches the ring is the file's samples, bit for bit,
// on the recording's time line; the records carry its labels and its 0.195 uV per bit.
TEST_F(SimProcessTest, RealRecordingReachesTheRingBitForBit) {
    const std::string folder = VQ_REPLAY_SAMPLE;
    const CSampleRecording file;
    constexpr std::uint32_t kChannels = CSampleRecording::kChannels;
    ASSERT_EQ(file.Frames(), CSampleRecording::kFrames);
    auto fileSample = [&](std::uint32_t channel, std::uint64_t tick) {
        return file.Sample(channel, tick);
    };
    StartAndAttach({"--replay", QString::fromStdString(folder)});
    char label[17] = {};
    ASSERT_EQ(link::LinkGetChannelLabel(32, label, nullptr, nullptr), link::kLinkOk);
    EXPECT_STREQ(label, "CH64");  // the tetrodes are numbered with gaps
    link::ScalingRecord scaling{};
    ASSERT_EQ(link::LinkGetChannelScaling(1, &scaling), link::kLinkOk);
    EXPECT_EQ(scaling.digMax, 32600);  // the pair that carries 0.195 uV exactly
    EXPECT_EQ(scaling.anaMax, 6357);
    for (std::uint32_t c : {9u, 16u, 31u}) {
        ASSERT_EQ(link::LinkSetChannelSampling(c, 0, 5), link::kLinkOk);
    }
    test::CRingFollower reader(generator);
    std::uint64_t fromFile = 0;
    reader.SetExpectation([&](std::uint32_t channel, std::uint32_t group,
                              std::uint32_t tick) -> std::optional<std::optional<std::int16_t>> {
        if (channel > kChannels) {
            if (channel > kLastFrontEnd) {
                return std::nullopt;  // analog inputs: the generator's, unchanged
            }
            // Simulated front-end channels in the recording's scale.
            const double v = generator.Sample(channel, tick) * (0.25 / 0.19499999284744263);
            return static_cast<std::int16_t>(std::clamp(std::round(v), -32768.0, 32767.0));
        }
        if (group != 5) {
            return std::optional<std::int16_t>{};  // anti-aliased: replay_test.cpp
        }
        ++fromFile;
        return fileSample(channel, tick);
    });
    // Past the end of the recording and into its second loop.
    FollowGroup5(reader, 60000);
    EXPECT_GE(reader.Counts().groupPackets[5], 60000u);
    EXPECT_GT(fromFile, 4u * 60000);
    EXPECT_EQ(reader.Counts().mismatches, 0u);
    EXPECT_EQ(reader.Counts().badLength, 0u);
}

// A many-channel rig: all 128 front-end channels and ainp1 at 30 kS/s, the other analog
// inputs at their groups' rates, every sample the seeded one. At a tenth of real time, so that
// checking every sample keeps up in a sanitizer's build too (the ring goes round about once a
// second of signal); the rates are in the time stamps.
TEST_F(SimProcessTest, FastChannelsStreamTheWholeFrontEndAt30kSps) {
    StartAndAttach({"--fast-channels", "128", "--speed", "0.1"});
    test::CRingFollower reader(generator);
    std::vector<std::uint32_t> expected(kLastFrontEnd);
    std::iota(expected.begin(), expected.end(), 1u);
    expected.push_back(kFirstAnalogIn);
    ASSERT_EQ(reader.List(5), expected);
    FollowGroup5(reader, 9000);
    const test::FollowCounts& n = reader.Counts();
    EXPECT_GE(n.groupPackets[5], 9000u);
    EXPECT_GE(n.samplesChecked, 9000u * expected.size());
    EXPECT_EQ(n.mismatches, 0u);
    EXPECT_EQ(n.badLength, 0u);
    EXPECT_TRUE(n.stampsOrdered);
    EXPECT_EQ(n.groupPackets[4], 0u);  // its channels 5..12 are all in group 5 now
    // ainp5..8 at 500 S/s: sixty group-5 packets to each of theirs.
    ASSERT_GT(n.groupPackets[1], 100u);
    EXPECT_NEAR(static_cast<double>(n.groupPackets[5]) / n.groupPackets[1], 60.0, 2.0);
}

// Every sample of the real 32-channel recording reaches the ring on every one of its
// channels, bit for bit, tick after tick, into the second loop.
TEST_F(SimProcessTest, FastChannelsPlayEverySampleOfTheRealRecording) {
    const CSampleRecording file;
    ASSERT_EQ(file.Frames(), CSampleRecording::kFrames);
    constexpr std::uint32_t kChannels = CSampleRecording::kChannels;
    StartAndAttach({"--replay", VQ_REPLAY_SAMPLE, "--fast-channels", "32"});
    test::CRingFollower reader(generator);
    ASSERT_EQ(reader.List(5).size(), kChannels + 1);
    std::array<std::uint64_t, kChannels + 1> played{};
    std::array<std::uint64_t, kChannels + 1> gaps{};
    std::array<std::optional<std::uint32_t>, kChannels + 1> last;
    std::uint64_t otherGroup = 0;
    reader.SetExpectation([&](std::uint32_t channel, std::uint32_t group,
                              std::uint32_t tick) -> std::optional<std::optional<std::int16_t>> {
        if (channel > kChannels) {
            return std::optional<std::int16_t>{};  // the channels left to the simulated signals
        }
        otherGroup += group != 5 ? 1 : 0;
        ++played[channel];
        if (last[channel] && tick != *last[channel] + 1) {
            ++gaps[channel];
        }
        last[channel] = tick;
        return file.Sample(channel, tick);
    });
    // Every frame of the file, and on past the loop.
    const std::uint64_t packets = CSampleRecording::kFrames + 3000;
    FollowGroup5(reader, packets);
    EXPECT_EQ(otherGroup, 0u);
    EXPECT_EQ(reader.Counts().mismatches, 0u);
    EXPECT_EQ(reader.Counts().badLength, 0u);
    for (std::uint32_t c = 1; c <= kChannels; ++c) {
        EXPECT_GE(played[c], packets) << "channel " << c;
        EXPECT_EQ(gaps[c], 0u) << "channel " << c;
    }
}

TEST_F(SimProcessTest, ReplayOnceEndsWithTheRecording) {
    // Uses a process of its own, since nothing attaches here and StartSim would add --quiet and a
    // seed. If the ASSERT fails, the destructor of QProcess kills it.
    QProcess p;
    p.start(SimPath(),
            {"--replay", VQ_REPLAY_SAMPLE, "--replay-once", "--speed", "0", "--duration", "60"});
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0);
    const QByteArray out = p.readAllStandardOutput();
    // 49408 ticks: one group-5 packet each, plus the other groups and heartbeats.
    EXPECT_TRUE(out.contains("stopped after")) << out.toStdString();
    // The recording supplies channels 1 to 32, so the simulated ones start at 33.
    EXPECT_TRUE(out.contains("simulated channels 33-144")) << out.toStdString();
    EXPECT_FALSE(platform::CPresenceLock::Exists(link::kAppMutexName));
}

// Objects of this test's IPC scope in /dev/shm (the simulator inherits the scope).
std::vector<std::string> ScopedSharedObjects() {
    std::vector<std::string> found;
    const char* scope = std::getenv("VQ_IPC_SCOPE");
    const std::string suffix = std::string(".") + (scope != nullptr ? scope : "");
    for (const auto& e : std::filesystem::directory_iterator("/dev/shm")) {
        const std::string name = e.path().filename().string();
        // With the scope "t1" the suffix is ".t1": "ring.t1" matches, but a bare ".t1" does not.
        // The size test also keeps the subtraction in the next condition from wrapping below zero.
        if (name.size() > suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
            found.push_back(name);
        }
    }
    return found;
}

// The placeholders stay in the table and are replaced in the test body, because the parameters are
// built before the test that owns the folder runs.
struct BadReplayCase {
    const char* name;
    QStringList args;  // TMP: this test's folder, SAMPLE: the real recording
    const char* file;  // named in the message
    const char* reason;
};

// googletest finds this by argument-dependent lookup and prints the case name in place of a dump
// of the object's bytes.
void PrintTo(const BadReplayCase& c, std::ostream* os) {
    *os << c.name;
}

class SimBadReplayTest : public ::testing::TestWithParam<BadReplayCase> {};

// Bad input: one line naming the file and what is wrong, exit 1, and nothing published.
TEST_P(SimBadReplayTest, ExitsWithOneLineAndPublishesNothing) {
    const BadReplayCase& c = GetParam();
    const QString tmp = QString::fromStdString(vq::test::TempDir());
    { std::ofstream(vq::test::TempDir() + "/notes.txt") << "not a recording\n"; }
    std::filesystem::create_directories(vq::test::TempDir() + "/broken/continuous/s");
    { std::ofstream(vq::test::TempDir() + "/broken/structure.oebin") << "{\"continuous\": ["; }
    QStringList args = {"--duration", "5"};
    // Taken by value because replace() changes the string in place and the parameter is const.
    for (QString a : c.args) {
        args << a.replace("TMP", tmp).replace("SAMPLE", VQ_REPLAY_SAMPLE);
    }
    // Leftovers of a simulator killed by an earlier test of this process would hide new ones.
    for (const std::string& name : ScopedSharedObjects()) {
        std::filesystem::remove("/dev/shm/" + name);
    }
    QProcess p;
    p.start(SimPath(), args);
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitCode(), 1);
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    // Counting line ends catches extra output, such as a second message or a warning, that the
    // checks on the text would let through.
    EXPECT_EQ(err.count('\n'), 1) << err.toStdString();
    EXPECT_TRUE(err.startsWith("hestral-sim: cannot replay ")) << err.toStdString();
    EXPECT_TRUE(err.contains(QString(c.file).replace("TMP", tmp))) << err.toStdString();
    EXPECT_TRUE(err.contains(c.reason)) << err.toStdString();
    EXPECT_TRUE(p.readAllStandardOutput().isEmpty());
    EXPECT_FALSE(platform::CPresenceLock::Exists(link::kAppMutexName));
    const std::vector<std::string> objects = ScopedSharedObjects();
    // front() is safe on this line: the streamed message is evaluated only when the expectation
    // fails, which means the list is not empty.
    EXPECT_TRUE(objects.empty()) << objects.front();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SimBadReplayTest,
    ::testing::Values(
        BadReplayCase{"missing", {"--replay", "TMP/none.nwb"}, "TMP/none.nwb", "cannot open"},
        BadReplayCase{"unknown_format",
                      {"--replay", "TMP/notes.txt"},
                      "TMP/notes.txt",
                      "not a recording of a known format"},
        BadReplayCase{
            "malformed_header", {"--replay", "TMP/broken"}, "TMP/broken", "not valid JSON"},
        BadReplayCase{"channel_outside",
                      {"--replay", "SAMPLE", "--replay-channels", "30-33"},
                      "oe-binary-sample",
                      "channel 33 is outside the recording"},
        BadReplayCase{"unknown_stream",
                      {"--replay", "SAMPLE", "--replay-stream", "NI-101.0"},
                      "oe-binary-sample",
                      "no continuous stream named NI-101.0 (streams: Rhythm_FPGA-100.0)"}),
    [](const ::testing::TestParamInfo<BadReplayCase>& info) {
        // googletest allows only letters, digits and underscores in these names and needs them to
        // be unique, which is why the cases are called "unknown_format" and the like.
        return std::string(info.param.name);
    });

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

// One body serves both runs that succeed and refusals, so no simulator may be present afterwards
// in either case. In "bad_replay_start" the file is malformed too, yet the message must name the
// option, so the bad option has to be reported even then.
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
    // The two streams are joined so that a case need not say which of them carries its text.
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
        CommandLineCase{
            "huge_speed", {"--quiet", "--speed", "1e300", "--duration", "0.3"}, 0, "stopped after"},
        CommandLineCase{"bad_seed", {"--seed", "x"}, 1, "--seed"},
        CommandLineCase{"fast_channels_shown",
                        {"--fast-channels", "128", "--duration", "0.3"},
                        0,
                        "channels 1-128 at 30 kS/s"},
        CommandLineCase{"fast_channels_0", {"--fast-channels", "0"}, 1, "from 1 to 128"},
        CommandLineCase{"fast_channels_129", {"--fast-channels", "129"}, 1, "from 1 to 128"},
        CommandLineCase{"fast_channels_negative", {"--fast-channels", "-4"}, 1, "from 1 to 128"},
        CommandLineCase{"fast_channels_word", {"--fast-channels", "all"}, 1, "from 1 to 128"},
        CommandLineCase{"fast_channels_missing", {"--fast-channels"}, 1, "fast-channels"},
        CommandLineCase{"unknown_option", {"--frobnicate"}, 1, "frobnicate"},
        CommandLineCase{"missing_wav", {"--replay", "TMP/none.wav"}, 1, "cannot open"},
        CommandLineCase{"malformed_wav", {"--replay", "TMP/bad.wav"}, 1, "cannot replay"},
        CommandLineCase{"replay_option_alone", {"--replay-once"}, 1, "need --replay PATH"},
        CommandLineCase{"bad_replay_start",
                        {"--replay", "TMP/bad.wav", "--replay-start", "-1"},
                        1,
                        "--replay-start"}),
    [](const ::testing::TestParamInfo<CommandLineCase>& info) {
        return std::string(info.param.name);
    });

}  // namespace
}  // namespace vq::sim
