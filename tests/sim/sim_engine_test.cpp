// The engine in-process, publishing through the link into real shared memory of this test's
// own scope, and read back through the link's readers.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "link/link.h"
#include "link/link_layout.h"
#include "link/link_state.h"
#include "link/ring_reader.h"
#include "platform/shared_word.h"
#include "ring_follower.h"
#include "sim/sim_engine.h"

namespace vq::sim {
namespace {

using platform::ReadWord;
using platform::WriteWord;

// Drives a CSimEngine tick by tick against freshly opened shared areas and checks what comes out
// through the link's readers. Data flows from the engine into the receive ring and the config
// records; requests flow the other way, through the transmit queue that the tests fill either with
// the link's own sender or word by word. The fixture owns the engine and reopens the link for each
// engine it builds, so a test that needs other options starts over. The read position is shared by
// the whole link, so it has to be reset after an engine is made or its ring position is moved, and
// before packets are read.
constexpr std::uint64_t kSeed = 77;

class SimEngineTest : public ::testing::Test {
  protected:
    void SetUp() override { Start(SimOptions{}); }
    void TearDown() override {
        // The engine works on pointers into the link's areas, so it has to go before the link is
        // closed.
        sut.reset();
        link::LinkClose(1);
    }

    // SetUp has already run this once with default options, so calling it from a test replaces a
    // live engine: the old one is destroyed first, then the link is closed and reopened. The seed
    // and the stale timeout are overwritten whatever the caller passes; the other options are
    // kept.
    void Start(SimOptions options) {
        sut.reset();
        link::LinkClose(1);
        ASSERT_EQ(link::LinkOpen(1), link::kLinkOk);
        options.seed = kSeed;
        // With no waiting time, a queue packet found incomplete on one service call already counts
        // as stale on the next, so no test has to sleep.
        options.staleTimeout = std::chrono::milliseconds(0);
        sut = std::make_unique<CSimEngine>(SimAreas{link::LinkAreaData(link::kAreaReceive),
                                                    link::LinkAreaData(link::kAreaTransmit),
                                                    link::LinkAreaData(link::kAreaConfig)},
                                           options, [this] { ++signals; });
        // The link's label, scaling, sampling and group queries read the config area, so it is
        // filled before a test can ask; the read position is then set so that reading starts with
        // what this engine publishes.
        sut->PublishConfig();
        link::LinkResetReadPosition();
    }

    // The end tick is exclusive: from tick 0, Run(1) produces tick 0 alone, and 1000 calls of
    // Run(30) end with tick 29999.
    void Run(std::uint64_t ticks) { sut->RunUntil(sut->Now() + ticks); }

    std::uint8_t* Tx() const { return link::LinkAreaData(link::kAreaTransmit); }
    std::uint32_t* Slots() const { return platform::WordAt(Tx(), link::kTxSlotsOffset); }
    std::uint32_t Tail() const { return ReadWord(Tx(), link::kTxTailOffset); }
    std::uint32_t Head() const { return ReadWord(Tx(), link::kTxHeadOffset); }

    // Puts a raw packet into the queue at `at` and moves the head behind it (the way a
    // sender's reservation would); `mark` 0 leaves it incomplete.
    void Queue(std::uint32_t at, std::uint8_t type, std::uint8_t dlen, std::uint32_t channel,
               std::uint32_t filter, std::uint32_t group, std::uint32_t mark = 5,
               std::uint16_t chid = link::kConfigChannelId) {
        // `at` counts 32-bit words, as the queue's head and tail do, while the link's offset
        // constants count bytes; hence the division by 4 below.
        std::uint32_t* s = Slots() + at;
        // The header word holds the channel id in bits 0 to 15, the type in bits 16 to 23 and the
        // length in bits 24 to 31. The length counts the words after the two header words, so a
        // packet takes 2 + dlen words.
        s[1] = chid | (std::uint32_t{type} << 16) | (std::uint32_t{dlen} << 24);
        const std::uint32_t words = 2u + dlen;
        const std::uint32_t fields[][2] = {{link::kChanNumberOffset / 4, channel},
                                           {link::kChanFilterOffset / 4, filter},
                                           {link::kChanGroupOffset / 4, group}};
        for (const auto& f : fields) {
            // A field beyond the packet's own length is left out, so a short or empty packet does
            // not write into the slots of the next one.
            if (f[0] < words) {
                s[f[0]] = f[1];
            }
        }
        s[0] = mark;
        std::uint32_t next = at + words;
        // A start equal to kTxLastStart is still valid; only a larger one goes back to 0. Packets
        // are therefore never split across the end of the slots.
        WriteWord(Tx(), link::kTxHeadOffset, next > link::kTxLastStart ? 0 : next);
    }

    std::unique_ptr<CSimEngine> sut;
    // Counts the engine's callbacks. Start does not set it back to 0.
    int signals = 0;
};

TEST_F(SimEngineTest, RecordsDescribeTheChannelMap) {
    struct Case {
        std::uint32_t channel;
        const char* label;
        link::LinkResult scaling;  // result of LinkGetChannelScaling
        std::int16_t digMax;
        std::int32_t anaMax;
        const char* unit;
        link::LinkResult sampling;  // result of LinkGetChannelSampling
    };
    // Covers both ends of each channel range and the two exceptions: 7 has no scaling but can be
    // sampled, 13 has scaling but no sampling. Analog outputs, 145 to 160, have neither.
    const Case cases[] = {
        {1, "chan1", link::kLinkOk, 32764, 8191, "uV", link::kLinkOk},
        {7, "chan7", link::kLinkNoCapability, 0, 0, "", link::kLinkOk},
        {13, "chan13", link::kLinkOk, 32764, 8191, "uV", link::kLinkNoCapability},
        {128, "chan128", link::kLinkOk, 32764, 8191, "uV", link::kLinkOk},
        {129, "ainp1", link::kLinkOk, 32764, 5000, "mV", link::kLinkOk},
        {144, "ainp16", link::kLinkOk, 32764, 5000, "mV", link::kLinkOk},
        {145, "aout1", link::kLinkNoCapability, 0, 0, "", link::kLinkNoCapability},
        {160, "aout16", link::kLinkNoCapability, 0, 0, "", link::kLinkNoCapability},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("channel " + std::to_string(c.channel));
        const auto ch = static_cast<std::int32_t>(c.channel);
        char label[16] = {};
        ASSERT_EQ(link::LinkGetChannelLabel(ch, label, nullptr, nullptr), link::kLinkOk);
        EXPECT_STREQ(label, c.label);
        link::ScalingRecord scaling{};
        ASSERT_EQ(link::LinkGetChannelScaling(ch, &scaling), c.scaling);
        if (c.scaling == link::kLinkOk) {
            EXPECT_EQ(scaling.digMax, c.digMax);
            EXPECT_EQ(scaling.anaMax, c.anaMax);
            EXPECT_STREQ(scaling.unit, c.unit);
        }
        EXPECT_EQ(link::LinkGetChannelSampling(ch, nullptr, nullptr), c.sampling);
        // Channel numbers start at 1 and records at 0, so channel 129 is found 128 records in. The
        // raw record is checked as well because it carries a packet header of its own.
        const std::uint8_t* r = link::LinkAreaData(link::kAreaConfig) +
                                link::kChannelRecordsOffset +
                                (c.channel - 1) * link::kChannelRecordSize;
        const auto* h = reinterpret_cast<const link::PacketHeader*>(r);
        EXPECT_EQ(h->chid, link::kConfigChannelId);
        EXPECT_EQ(h->type, 0x40);
        EXPECT_EQ(h->dlen, link::kChanInfoDlen);
        EXPECT_EQ(ReadWord(r, link::kChanNumberOffset), c.channel);
    }
}

TEST_F(SimEngineTest, GroupListsAreAscendingAndAgreeWithTheRecords) {
    // Indexed by channel number, so entry 0 stays unused. Each appearance in a group list adds
    // one; the loop at the end allows 0 for channels that are in no group but refuses a channel
    // listed twice.
    std::array<int, link::kChannelCount + 1> listed{};
    for (std::int32_t g = 1; g <= 8; ++g) {
        std::uint32_t count = 0;
        std::uint32_t list[link::kGroupListCapacity] = {};
        ASSERT_EQ(link::LinkGetGroupList(1, g, &count, list), link::kLinkOk) << "group " << g;
        EXPECT_TRUE(std::is_sorted(list, list + count)) << "group " << g;
        for (std::uint32_t i = 0; i < count; ++i) {
            ++listed[list[i]];
            const std::uint8_t* r = link::LinkAreaData(link::kAreaConfig) +
                                    link::kChannelRecordsOffset +
                                    (list[i] - 1) * link::kChannelRecordSize;
            EXPECT_EQ(ReadWord(r, link::kChanGroupOffset), static_cast<std::uint32_t>(g));
        }
        if (g == 5) {
            EXPECT_GE(count, 2u);  // a few channels at 30 kS/s, most elsewhere
            EXPECT_LE(count, 8u);
        }
        // Groups 6 to 8 can be asked for and answer with an empty list, not with an error.
        if (g > 5) {
            EXPECT_EQ(count, 0u);
        }
    }
    for (std::uint32_t c = 1; c <= link::kChannelCount; ++c) {
        EXPECT_LE(listed[c], 1) << "channel " << c;
    }
}

// One second is 30000 ticks, run as 1000 batches of 30. A group's packet count gives its period:
// group 5 sends on each tick, group 4 every 3 ticks, group 3 every 15, group 2 every 30 and group
// 1 every 60. The 100 heartbeats are 300 ticks, or 10 ms, apart.
TEST_F(SimEngineTest, OneSecondHoldsEveryGroupAtItsRateWithTheSeededSamples) {
    test::CRingFollower reader(sut->Generator());
    for (int ms = 0; ms < 1000; ++ms) {
        Run(30);
        reader.Drain();
    }
    const test::FollowCounts& n = reader.Counts();
    EXPECT_EQ(n.groupPackets[5], 30000u);
    EXPECT_EQ(n.groupPackets[4], 10000u);
    EXPECT_EQ(n.groupPackets[3], 2000u);
    EXPECT_EQ(n.groupPackets[2], 1000u);
    EXPECT_EQ(n.groupPackets[1], 500u);
    EXPECT_EQ(n.heartbeats, 100u);
    EXPECT_EQ(n.badLength, 0u);
    EXPECT_EQ(n.mismatches, 0u);
    EXPECT_GT(n.samplesChecked, 250000u);
    EXPECT_TRUE(n.stampsOrdered);
    // The callback comes once per batch, not once per packet: 1000 calls of Run give 1000 signals.
    EXPECT_EQ(signals, 1000);

    const std::uint8_t* rx = link::LinkAreaData(link::kAreaReceive);
    EXPECT_EQ(ReadWord(rx, link::kRecvReceivedOffset), sut->Stats().packets);
    EXPECT_EQ(ReadWord(rx, link::kRecvLastTimeOffset), 29999u);
    EXPECT_EQ(ReadWord(rx, link::kRecvHeadIndexOffset), link::DefaultRingReader().Position().index);
}

// A many-channel rig: channels 1..N at 30 kS/s from the start, everything else where the
// start-up map puts it, and a second of data carries every group at its rate.
TEST_F(SimEngineTest, FastChannelsStartInGroup5AndTheRestKeepTheirGroups) {
    struct Case {
        std::uint32_t fast;
        std::uint32_t group5;                  // channels in group 5: 1..max(fast, 4) and ainp1
        std::array<std::uint64_t, 6> packets;  // per group in one second
    };
    const Case cases[] = {
        {1, 5, {0, 500, 1000, 2000, 10000, 30000}},
        {13, 14, {0, 500, 1000, 2000, 0, 30000}},  // 13 included, though it cannot be moved
        {64, 65, {0, 500, 1000, 2000, 0, 30000}},  // group 1 keeps ainp5..8
        {128, 129, {0, 500, 1000, 2000, 0, 30000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("fast channels " + std::to_string(c.fast));
        SimOptions options;
        options.fastChannels = c.fast;
        Start(options);
        std::vector<std::uint32_t> expected;
        for (std::uint32_t ch = 1; ch <= std::max(c.fast, 4u); ++ch) {
            expected.push_back(ch);
        }
        expected.push_back(kFirstAnalogIn);
        ASSERT_EQ(sut->GroupList(5), expected);
        EXPECT_EQ(expected.size(), c.group5);
        for (std::uint32_t ch = 1; ch <= link::kChannelCount; ++ch) {
            const std::uint8_t* r = link::LinkAreaData(link::kAreaConfig) +
                                    link::kChannelRecordsOffset +
                                    (ch - 1) * link::kChannelRecordSize;
            // The start-up definition is the reference for channels that are not fast. Channels 2
            // to 4 in the first case therefore still expect group 5, but from their own
            // definition.
            const ChannelDefinition before = DefineChannel(ch);
            const bool fast = ch <= c.fast;
            EXPECT_EQ(ReadWord(r, link::kChanGroupOffset), fast ? 5u : before.group)
                << "channel " << ch;
            EXPECT_EQ(ReadWord(r, link::kChanFilterOffset),
                      fast ? kGroupDefaultFilter[5] : before.filter)
                << "channel " << ch;
        }
        // The deliberate gaps stay: 7 has no scaling, 13 cannot be moved wherever it starts.
        EXPECT_EQ(link::LinkGetChannelScaling(7, nullptr), link::kLinkNoCapability);
        EXPECT_FALSE(sut->ApplySampling(13, 2, 2));

        test::CRingFollower reader(sut->Generator());
        for (int ms = 0; ms < 1000; ++ms) {
            Run(30);
            reader.Drain();
        }
        for (std::uint32_t g = 1; g <= 5; ++g) {
            EXPECT_EQ(reader.Counts().groupPackets[g], c.packets[g]) << "group " << g;
        }
        EXPECT_EQ(reader.Counts().badLength, 0u);
        EXPECT_EQ(reader.Counts().mismatches, 0u);
        // Each member of group 5 must have been compared on each tick: 5 members give at least
        // 150000 samples, 129 members at least 3870000.
        EXPECT_GE(reader.Counts().samplesChecked, 30000u * c.group5);
    }
}

// A packet may start at kRingLastStart but not beyond it. The first two cases wrap right after the
// first packet; in the third the second packet starts exactly on the limit, and the wrap may only
// follow that one.
TEST_F(SimEngineTest, RingWrapsAfterTheLastStartIndex) {
    struct Case {
        const char* name;
        std::uint32_t start;
    };
    const Case cases[] = {
        {"at the highest start", link::kRingLastStart},
        {"just below it", link::kRingLastStart - 2},
        {"where the next start lands exactly on it", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start(SimOptions{});
        std::uint32_t start = c.start;
        // Zero stands for a start that depends on the size of group 1. A group packet takes two
        // header words plus its 16-bit samples packed two to a word, rounded up: 5 samples need 2
        // + (5 + 1) / 2 = 5 words.
        if (start == 0) {
            // Group 1's packet at tick 0 is the first; land its successor on the last start.
            const std::uint32_t words = 2 + (sut->GroupList(1).size() + 1) / 2;
            start = link::kRingLastStart - words;
        }
        // The wrap count begins at 41, so exactly one pass over the end has to show as 42, both at
        // the reader and in the shared head. The reader is reset afterwards to begin at the moved
        // position.
        sut->SetRingPosition(41, start);
        link::LinkResetReadPosition();
        Run(1);
        std::vector<std::uint32_t> starts;
        const std::uint8_t* ring = link::LinkAreaData(link::kAreaReceive) + link::kRingOffset;
        std::uint32_t wrapAtFirstZero = 0;
        while (const link::PacketHeader* p = link::LinkNextPacket()) {
            const auto index =
                static_cast<std::uint32_t>((reinterpret_cast<const std::uint8_t*>(p) - ring) / 4);
            ASSERT_LE(index, link::kRingLastStart);
            // The start limit must leave room for the whole packet, so its last word may be the
            // ring's last but no further.
            ASSERT_LE(index + link::PacketWords(*p), link::kRingWords);
            if (index == 0) {
                wrapAtFirstZero = link::DefaultRingReader().Position().wrap;
            }
            starts.push_back(index);
        }
        ASSERT_GE(starts.size(), 3u);  // tick 0 holds groups 1..5 and a heartbeat
        EXPECT_EQ(starts[0], start);
        // The chain goes to 0 exactly once, right after the first packet that passes the end.
        const auto zero = std::find(starts.begin(), starts.end(), 0u);
        // Without a packet at 0, the range checked next would cover all starts and could pass
        // although the ring never wrapped.
        ASSERT_NE(zero, starts.end());
        EXPECT_TRUE(std::all_of(starts.begin(), zero, [](std::uint32_t i) {
            return i <= link::kRingLastStart && i != 0;
        }));
        EXPECT_EQ(wrapAtFirstZero, 42u);
        const std::uint8_t* rx = link::LinkAreaData(link::kAreaReceive);
        EXPECT_EQ(ReadWord(rx, link::kRecvHeadWrapOffset), 42u);
        EXPECT_EQ(ReadWord(rx, link::kRecvHeadIndexOffset),
                  link::DefaultRingReader().Position().index);
    }
}

// ApplySampling publishes its report at once, without a tick being run. The report starts on the
// last allowed index, so the reader ends at index 0 with the wrap count gone from 3 to 4.
TEST_F(SimEngineTest, ChannelReportAtTheHighestStartFitsTheRing) {
    sut->SetRingPosition(3, link::kRingLastStart);
    link::LinkResetReadPosition();
    ASSERT_TRUE(sut->ApplySampling(20, 2, 5));
    const link::PacketHeader* p = link::LinkNextPacket();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->type, link::kTypeChannelReport);
    EXPECT_EQ(link::ChannelInfoNumber(p), 20u);
    EXPECT_EQ(link::DefaultRingReader().Position().index, 0u);
    EXPECT_EQ(link::DefaultRingReader().Position().wrap, 4u);
}

// One sampling request and whether the engine should accept it. Group 0 is a valid target and
// takes the channel out of sampling.
struct MoveCase {
    const char* name;
    std::uint32_t channel, filter, group;
    bool applied;
};

// GoogleTest finds this by argument lookup and prints the case's name instead of its raw bytes.
void PrintTo(const MoveCase& c, std::ostream* os) {
    *os << c.name;
}

class SimEngineMoveTest : public SimEngineTest, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(SimEngineMoveTest, RequestFromTheQueueMovesTheChannelAndReportsIt) {
    const MoveCase& c = GetParam();
    test::CRingFollower reader(sut->Generator());
    // Channels 0 and 161 are among the cases and have no group to look up, so 0 stands in for
    // them.
    const std::uint32_t oldGroup =
        c.channel <= link::kChannelCount && c.channel >= 1 ? sut->ChannelGroup(c.channel) : 0;
    Queue(0, link::kTypeSamplingRequest, link::kChanInfoDlen, c.channel, c.filter, c.group);
    // Ninety ticks are longer than group 1's period of 60, so each group that has members sends at
    // least one packet for the follower to check against its list.
    Run(90);
    reader.Drain();

    EXPECT_EQ(sut->Stats().requests, c.applied ? 1u : 0u);
    EXPECT_EQ(sut->Stats().rejected, c.applied ? 0u : 1u);
    EXPECT_EQ(Tail(), Head());
    // A handled packet is wiped whether it was applied or rejected. A non-zero first word means
    // complete, so a leftover one could pass for a finished packet when the slots are used again.
    EXPECT_EQ(Slots()[0], 0u);
    EXPECT_EQ(Slots()[link::kChanNumberOffset / 4], 0u);
    EXPECT_EQ(reader.Counts().badLength, 0u);
    EXPECT_EQ(reader.Counts().mismatches, 0u);
    if (!c.applied) {
        EXPECT_TRUE(reader.Reports().empty());
        return;
    }
    ASSERT_EQ(reader.Reports().size(), 1u);
    EXPECT_EQ(reader.Reports()[0], std::make_pair(c.channel, c.group));
    std::uint32_t filter = 0;
    std::uint32_t group = 0;
    ASSERT_EQ(link::LinkGetChannelSampling(static_cast<std::int32_t>(c.channel), &filter, &group),
              link::kLinkOk);
    EXPECT_EQ(filter, c.filter);
    EXPECT_EQ(group, c.group);
    for (std::uint32_t g = 1; g <= 5; ++g) {
        std::uint32_t count = 0;
        std::uint32_t list[link::kGroupListCapacity] = {};
        ASSERT_EQ(link::LinkGetGroupList(1, static_cast<std::int32_t>(g), &count, list),
                  link::kLinkOk);
        // The same list is compared in three places: shared memory, the engine and the follower.
        // After a move to group 0 the channel must be in none of the five lists.
        const std::vector<std::uint32_t> shared(list, list + count);
        EXPECT_EQ(shared, sut->GroupList(g)) << "group " << g;
        EXPECT_EQ(shared, reader.List(g)) << "group " << g;
        EXPECT_TRUE(std::is_sorted(shared.begin(), shared.end()));
        const bool listedHere = std::count(shared.begin(), shared.end(), c.channel) == 1;
        EXPECT_EQ(listedHere, g == c.group) << "group " << g;
        if (g == oldGroup && g != c.group) {
            EXPECT_FALSE(listedHere);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Requests, SimEngineMoveTest,
    ::testing::Values(MoveCase{"into_group_5", 20, 2, 5, true},
                      MoveCase{"between_group_5_members", 3, 2, 4, true},
                      MoveCase{"analog_input_into_group_5", 140, 2, 5, true},
                      MoveCase{"out_of_sampling", 1, 0, 0, true},
                      MoveCase{"filter_only", 2, 2, 5, true}, MoveCase{"channel_0", 0, 2, 5, false},
                      MoveCase{"channel_161", 161, 2, 5, false},
                      MoveCase{"fixed_sampling_channel_13", 13, 2, 5, false},
                      MoveCase{"analog_output_145", 145, 2, 5, false},
                      MoveCase{"group_6", 20, 2, 6, false},
                      MoveCase{"filter_out_of_range", 20, kFilterCount, 5, false}),
    [](const ::testing::TestParamInfo<MoveCase>& info) { return std::string(info.param.name); });

// The two requests for channel 40 ask for group 5 and then group 1. Ending in group 1 shows that
// requests are applied in the order sent, and the count of 3 that none is merged.
TEST_F(SimEngineTest, RequestsSentThroughTheLinkAreApplied) {
    ASSERT_EQ(link::LinkSetChannelSampling(40, 2, 5), link::kLinkOk);
    ASSERT_EQ(link::LinkSetChannelSampling(40, 5, 1), link::kLinkOk);
    ASSERT_EQ(link::LinkSetChannelSampling(41, 2, 5), link::kLinkOk);
    Run(30);
    EXPECT_EQ(sut->Stats().requests, 3u);
    EXPECT_EQ(sut->ChannelGroup(40), 1u);
    EXPECT_EQ(sut->ChannelGroup(41), 5u);
    EXPECT_EQ(Tail(), Head());
}

// Skipping relies on the length alone: a packet of length 10 moves the tail 12 words and an empty
// one 2. The valid request for channel 21 at the end is found only if all four steps before it
// were right.
TEST_F(SimEngineTest, MalformedQueuePacketsAreSkippedAlongTheirLength) {
    // Not requests: another channel id, another type, a short request, an empty packet.
    std::uint32_t at = 0;
    Queue(at, link::kTypeSamplingRequest, link::kChanInfoDlen, 20, 2, 5, 9, 0x0001);
    at += 2 + link::kChanInfoDlen;
    Queue(at, 0xC9, link::kChanInfoDlen, 20, 2, 5);
    at += 2 + link::kChanInfoDlen;
    Queue(at, link::kTypeSamplingRequest, 10, 20, 2, 5);
    at += 12;
    Queue(at, 0x00, 0, 0, 0, 0);
    at += 2;
    Queue(at, link::kTypeSamplingRequest, link::kChanInfoDlen, 21, 2, 5);
    at += 2 + link::kChanInfoDlen;
    Run(1);
    EXPECT_EQ(sut->Stats().skipped, 4u);
    EXPECT_EQ(sut->Stats().requests, 1u);
    // Three of the skipped packets name channel 20 with group 5, so its still being in group 2
    // shows that none of them took effect.
    EXPECT_EQ(sut->ChannelGroup(20), 2u);
    EXPECT_EQ(sut->ChannelGroup(21), 5u);
    EXPECT_EQ(Tail(), at);
    EXPECT_TRUE(std::all_of(Slots(), Slots() + at, [](std::uint32_t w) { return w == 0; }));
}

TEST_F(SimEngineTest, QueueTailWrapsAfterTheLastStartIndex) {
    constexpr std::uint32_t kRequestWords = 2u + link::kChanInfoDlen;
    // A request whose successor starts exactly at the last start index (no wrap yet), then a
    // longest possible packet there, which still lies inside the slots, then one at 0.
    const std::uint32_t first = link::kTxLastStart - kRequestWords;
    WriteWord(Tx(), link::kTxTailOffset, first);
    Queue(first, link::kTypeSamplingRequest, link::kChanInfoDlen, 22, 2, 5);
    ASSERT_EQ(Head(), link::kTxLastStart);
    Queue(link::kTxLastStart, 0x77, 255, 0, 0, 0);
    // The long packet spans 2 + 255 = 257 words. Filling its body with a non-zero pattern, after
    // Queue has written the header, makes the final check for zeros prove that the body was wiped
    // up to the end of the slots.
    std::fill(Slots() + link::kTxLastStart + 2, Slots() + link::kTxLength, 0xABABABABu);
    ASSERT_EQ(Head(), 0u);
    Queue(0, link::kTypeSamplingRequest, link::kChanInfoDlen, 26, 2, 5);
    Run(1);
    EXPECT_EQ(sut->Stats().skipped, 1u);
    EXPECT_EQ(sut->Stats().requests, 2u);
    EXPECT_EQ(Tail(), kRequestWords);
    EXPECT_TRUE(std::all_of(Slots() + first, Slots() + link::kTxLength,
                            [](std::uint32_t w) { return w == 0; }));
}

TEST_F(SimEngineTest, IncompletePacketWaitsThenIsSkippedWhenStale) {
    Queue(0, link::kTypeSamplingRequest, link::kChanInfoDlen, 23, 2, 5, /*mark=*/0);
    // This request is complete but lies behind the incomplete one. It is dropped along with it,
    // and the two together count as one skip, so channel 24 keeps its group as channel 23 does.
    Queue(2 + link::kChanInfoDlen, link::kTypeSamplingRequest, link::kChanInfoDlen, 24, 2, 5);
    const std::uint32_t head = Head();
    sut->ServiceTransmitQueue();  // first sight: a sender may still be writing it
    EXPECT_EQ(Tail(), 0u);
    EXPECT_EQ(sut->Stats().requests, 0u);
    // Stale (the test's timeout is 0): everything reserved up to the head is dropped.
    sut->ServiceTransmitQueue();
    EXPECT_EQ(Tail(), head);
    EXPECT_EQ(sut->Stats().skipped, 1u);
    EXPECT_TRUE(std::all_of(Slots(), Slots() + head, [](std::uint32_t w) { return w == 0; }));
    // The queue works on from there.
    ASSERT_EQ(link::LinkSetChannelSampling(25, 2, 5), link::kLinkOk);
    sut->ServiceTransmitQueue();
    EXPECT_EQ(sut->ChannelGroup(25), 5u);
    EXPECT_EQ(sut->ChannelGroup(23), 2u);
    EXPECT_EQ(sut->ChannelGroup(24), 2u);
}

// A tail outside the valid starts is moved to the head if the head is valid, as with 1000 in the
// first case, and to 0 if the head is out of range too.
TEST_F(SimEngineTest, CorruptQueueIndicesAreNotFollowed) {
    struct Case {
        const char* name;
        std::uint32_t tail, head;
        std::uint32_t tailAfter;
    };
    const Case cases[] = {
        {"tail beyond the last start", 0xFFFFFF00u, 1000, 1000},
        {"tail one past the last start", link::kTxLastStart + 1, 0, 0},
        {"both beyond", 200000, 300000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteWord(Tx(), link::kTxTailOffset, c.tail);
        WriteWord(Tx(), link::kTxHeadOffset, c.head);
        sut->ServiceTransmitQueue();
        EXPECT_EQ(Tail(), c.tailAfter);
    }
    // With a head beyond the slots, whatever sits at the tail is never read past the end.
    WriteWord(Tx(), link::kTxTailOffset, link::kTxLastStart);
    WriteWord(Tx(), link::kTxHeadOffset, 0xFFFFFFFFu);
    // The tail is valid here but the head is not, and the header claims 257 words from the last
    // start. The first slot must still be cleared.
    Slots()[link::kTxLastStart] = 7;
    Slots()[link::kTxLastStart + 1] = 0xFF000000u;  // dlen 255
    sut->ServiceTransmitQueue();
    EXPECT_EQ(Slots()[link::kTxLastStart], 0u);
}

TEST_F(SimEngineTest, ChaosMovesGroup5ChannelsAwayAndEveryPacketMatchesItsList) {
    SimOptions options;
    options.chaos = true;
    Start(options);
    // The follower is built from the engine's generator, so it has to be made after Start has
    // replaced the engine.
    test::CRingFollower reader(sut->Generator());
    const std::vector<std::uint32_t> initial = sut->GroupList(5);
    // Twenty seconds of data in 10 ms batches, with a client moving channels in as well.
    for (int batch = 0; batch < 2000; ++batch) {
        // True for batches 150, 450 and so on up to 1950, which makes 7 requests, for channels 60
        // to 66.
        if (batch % 300 == 150) {
            ASSERT_EQ(link::LinkSetChannelSampling(60 + batch / 300, 2, 5), link::kLinkOk);
        }
        Run(300);
        reader.Drain();
    }
    EXPECT_GE(sut->Stats().chaosMoves, 3u);
    EXPECT_EQ(sut->Stats().requests, 7u);
    for (const auto& [channel, group] : reader.Reports()) {
        EXPECT_LE(group, 5u);
    }
    // Each move, whether the engine's own or a client's, must give exactly one report.
    EXPECT_EQ(reader.Counts().reports, sut->Stats().chaosMoves + sut->Stats().requests);
    EXPECT_EQ(reader.Counts().badLength, 0u);
    EXPECT_EQ(reader.Counts().mismatches, 0u);
    EXPECT_EQ(reader.List(5), sut->GroupList(5));
    EXPECT_NE(sut->GroupList(5), initial);
}

TEST_F(SimEngineTest, ReplayedRecordingAppearsOnTheAnalogInputs) {
    auto wav = std::make_shared<WavData>();
    wav->sampleRate = 8000;
    wav->channels = 2;
    // Samples are interleaved, one per channel in turn. The first channel climbs from -16000 to
    // 15960 and the second falls from 0 to -799, so swapped channels or a shifted time would show.
    // 800 frames at 8000 per second last 0.1 s, just as long as the 3000 ticks run below.
    for (int i = 0; i < 800; ++i) {
        wav->samples.push_back(static_cast<std::int16_t>(i * 40 - 16000));
        wav->samples.push_back(static_cast<std::int16_t>(-i));
    }
    SimOptions options;
    options.replay = wav;
    Start(options);
    ASSERT_TRUE(sut->ApplySampling(130, 2, 5));  // the recording's second channel
    link::LinkResetReadPosition();
    std::uint32_t checked = 0;
    Run(3000);
    while (const link::PacketHeader* p = link::LinkNextPacket()) {
        if (p->chid != 0 || p->type != 5) {
            continue;
        }
        // The k-th sample of a packet belongs to the k-th channel of the group's list. Using the
        // current list is right only because no channel moves during the run.
        const auto& list = sut->GroupList(5);
        for (std::uint32_t k = 0; k < list.size(); ++k) {
            std::int16_t s = 0;
            ASSERT_TRUE(link::GroupPacketSample(p, k, &s));
            if (list[k] == 129 || list[k] == 130) {
                EXPECT_EQ(s, wav->At(list[k] - 129, p->time)) << "tick " << p->time;
                ++checked;
            }
        }
    }
    // Two analog inputs in each of 3000 group 5 packets; a lower count would mean that packets
    // were lost or an input was not in the group.
    EXPECT_EQ(checked, 6000u);
}

}  // namespace
}  // namespace vq::sim
