/*
 * Checks a ring reader by putting packets into the real shared receive area through CRingWriter
 * and taking them out with the link functions in the same process. The fixture opens the link and
 * aligns the reader with the writer. Tests then move either side with SetReader or SetHead,
 * publish, and compare packets, unread count, fill level and reader position. Because both
 * positions can be set directly, laps, wraps and bad heads are reached without filling the ring.
 * The last two tests cover the colour table and packet classification and need no ring traffic.
 */
#include <gtest/gtest.h>

#include "link/link.h"
#include "link/link_state.h"
#include "link/ring_reader.h"
#include "ring_writer.h"

using namespace vq::link;
using vq::test::CRingWriter;

namespace {

class RingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(LinkOpen(1), kLinkOk);
        // Takes over the writer's current position, so packets published before this test do not
        // count as unread.
        LinkResetReadPosition();
    }
    void TearDown() override { LinkClose(1); }

    void SetReader(std::uint32_t wrap, std::uint32_t index, std::uint32_t read) {
        DefaultRingReader().SetPosition({wrap, index, read});
    }

    // Constructed before SetUp opens the link, which works because the writer looks the ring up on
    // every call.
    CRingWriter writer;
};

TEST_F(RingTest, NothingNewGivesNoPacketAndLevelZero) {
    EXPECT_EQ(LinkNextPacket(), nullptr);
    // Start values other than 0, so the zeros below prove that both outputs were written.
    std::int32_t level = -1;
    std::uint32_t n = 99;
    EXPECT_EQ(LinkCheckForData(&level, &n), kLinkOk);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(level, 0);
}

TEST_F(RingTest, PacketsComeInOrderWithTheirContents) {
    // One payload word carries two 16-bit samples, low half first: sample 0 is 1, sample 1 is 2,
    // and index 2 is already past the end.
    writer.Put(0, 5, {0x00020001});
    writer.Put(0x8000, 0x48, {42, 0, 0});
    std::uint32_t n = 0;
    std::int32_t level = 0;
    ASSERT_EQ(LinkCheckForData(&level, &n), kLinkOk);
    EXPECT_EQ(n, 2u);
    const PacketHeader* a = LinkNextPacket();
    ASSERT_NE(a, nullptr);
    std::int16_t s = 0;
    ASSERT_TRUE(GroupPacketSample(a, 1, &s));
    EXPECT_EQ(s, 2);
    EXPECT_FALSE(GroupPacketSample(a, 2, &s)) << "a sample beyond the payload is no sample";
    const PacketHeader* b = LinkNextPacket();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(ChannelInfoNumber(b), 42u);
    EXPECT_EQ(LinkNextPacket(), nullptr);
}

TEST_F(RingTest, PacketAtHighestStartIsReadAndTheNextComesFromIndexZero) {
    writer.SetHead(5, kRingLastStart, 100);
    // Same place and same count as the head, so nothing is unread until the Puts below.
    SetReader(5, kRingLastStart, 100);
    // Three words from the highest start: the next index exceeds kRingLastStart, so the writer
    // goes to index 0 and wrap 6. The packet itself stays in one piece.
    writer.Put(0, 5, {7});
    const std::uint32_t second = writer.Put(0, 5, {8});
    EXPECT_EQ(second, 0u);
    const PacketHeader* p = LinkNextPacket();
    ASSERT_NE(p, nullptr);
    // The reader hands out a pointer into the shared area, not a copy.
    EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(p),
              LinkAreaData(kAreaReceive) + kRingOffset + std::size_t{kRingLastStart} * 4);
    EXPECT_EQ(DefaultRingReader().Position().index, 0u);
    EXPECT_EQ(DefaultRingReader().Position().wrap, 6u);
    const PacketHeader* q = LinkNextPacket();
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(q), LinkAreaData(kAreaReceive) + kRingOffset);
}

struct OverrunCase {
    const char* name;
    std::uint32_t readerWrap, readerIndex, headWrap, headIndex;
    bool overrun;
};

class RingOverrunTest : public RingTest, public ::testing::WithParamInterface<OverrunCase> {};

TEST_P(RingOverrunTest, DetectsTheWriterAtOrPastTheReader) {
    const OverrunCase& c = GetParam();
    SetReader(c.readerWrap, c.readerIndex, 10);
    // 20 published against 10 read gives the unread count of 10 expected when there is no overrun.
    writer.SetHead(c.headWrap, c.headIndex, 20);
    std::int32_t level = -1;
    std::uint32_t n = 12345;
    const LinkResult r = LinkCheckForData(&level, &n);
    if (c.overrun) {
        EXPECT_EQ(r, kLinkOverrun);
        EXPECT_EQ(level, 3);
        EXPECT_EQ(n, 12345u) << "count untouched on overrun";
        EXPECT_EQ(DefaultRingReader().Position().wrap, c.headWrap);
        EXPECT_EQ(DefaultRingReader().Position().index, c.headIndex);
        EXPECT_EQ(DefaultRingReader().Position().packetsRead, 20u);
        EXPECT_EQ(LinkNextPacket(), nullptr) << "nothing until the writer publishes again";
    } else {
        EXPECT_EQ(r, kLinkOk);
        EXPECT_EQ(n, 10u);
        // Distance from reader to head in words. A head on the next lap has the smaller index, so
        // one ring length is added: 743 - 1000 gives kRingWords - 257, which is level 3 in whole
        // quarters.
        std::int64_t d = std::int64_t{c.headIndex} - c.readerIndex;
        if (d < 0)
            d += kRingWords;
        EXPECT_EQ(level, static_cast<std::int32_t>(4 * d / kRingWords));
    }
}

// One lap ahead, the head must stay more than 256 words behind the reader: 1000 - 744 = 256 is an
// overrun, 1000 - 743 = 257 is not. Two laps ahead is an overrun at any index. Wrap 0xFFFFFFFF is
// followed by 0, so the last case is only one lap ahead.
INSTANTIATE_TEST_SUITE_P(
    Table, RingOverrunTest,
    ::testing::Values(OverrunCase{"lap_ahead_at_margin", 5, 1000, 6, 744, true},
                      OverrunCase{"lap_ahead_just_behind", 5, 1000, 6, 743, false},
                      OverrunCase{"two_laps_ahead", 5, 1000, 7, 10, true},
                      OverrunCase{"two_laps_far_index", 5, 100, 7, 2000000, true},
                      OverrunCase{"same_lap_ahead", 5, 1000, 5, 3000000 / 2, false},
                      OverrunCase{"head_outside_ring", 5, 1000, 5, kRingLastStart + 1, true},
                      OverrunCase{"reader_wrap_max", 0xFFFFFFFF, 1000, 0, 10, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RingTest, ResetFollowsTheWriter) {
    writer.Put(0, 5, {1});
    writer.Put(0, 5, {2});
    // Drops the two unread packets; the next one delivered must be the third.
    LinkResetReadPosition();
    EXPECT_EQ(LinkNextPacket(), nullptr);
    writer.Put(0, 5, {3});
    const PacketHeader* p = LinkNextPacket();
    ASSERT_NE(p, nullptr);
    std::int16_t s = 0;
    ASSERT_TRUE(GroupPacketSample(p, 0, &s));
    EXPECT_EQ(s, 3);
}

TEST_F(RingTest, PacketRunningPastTheRingEndIsNotHandedOut) {
    // A broken writer: a 257-word packet at the highest start would end past the mapping.
    SetReader(0, kRingLastStart, 0);
    std::uint8_t* p = LinkAreaData(kAreaReceive) + kRingOffset + std::size_t{kRingLastStart} * 4;
    PacketHeader h{1, 0, 5, 255};
    // Only the header is written, by hand: Put would also copy the 255 payload words, past the end
    // of the area.
    std::memcpy(p, &h, sizeof h);
    writer.SetHead(1, 0, 1);
    EXPECT_EQ(LinkNextPacket(), nullptr);
    EXPECT_EQ(DefaultRingReader().Position().index, 0u) << "resynchronised to the writer";
}

TEST_F(RingTest, ReaderIndexFromABadHeadNeverAddressesOutsideTheRing) {
    writer.SetHead(0, 0xFFFFFFF0u, 5);
    LinkResetReadPosition();
    // Raises the count alone, so a packet seems to be waiting and the reader cannot return null
    // merely because nothing is new.
    writer.SetHead(0, 0xFFFFFFF0u, 6);
    EXPECT_EQ(LinkNextPacket(), nullptr);
    std::int32_t level = 0;
    EXPECT_EQ(LinkCheckForData(&level, nullptr), kLinkOverrun);
}

// Uses no fixture, so it relies on earlier tests having closed the link. The pointer value 0x1 is
// only compared, never read through, and shows that a refused call leaves the output alone.
TEST(RingClosedTest, ColorTableNeedsAnOpenLink) {
    const std::uint32_t* table = reinterpret_cast<const std::uint32_t*>(0x1);
    EXPECT_EQ(LinkGetColorTable(&table), kLinkNotOpen);
    EXPECT_EQ(table, reinterpret_cast<const std::uint32_t*>(0x1));
    ASSERT_EQ(LinkOpen(1), kLinkOk);
    ASSERT_EQ(LinkGetColorTable(&table), kLinkOk);
    EXPECT_EQ(table[48], 0x000000u);
    EXPECT_EQ(table[50], 0x303030u);
    EXPECT_EQ(table[58], 0x9933FFu);
    EXPECT_EQ(table[59], 0xFFFF00u);
    EXPECT_EQ(table[73], 0x1F314Eu);
    EXPECT_EQ(table[63], 0u);
    LinkClose(1);
}

// Channel ids 1 to 159 are channel events whatever the type; for 0x8000 the type decides. The top
// type bit cannot simply be masked off: 0xE2 matches 0x62, but 0xC8 is None although 0x48 lies in
// the ChannelInfo range.
TEST(PacketKindTest, ClassifiesByChannelIdAndType) {
    struct Case {
        std::uint16_t chid;
        std::uint8_t type;
        PacketKind kind;
    } cases[] = {
        {0, 5, PacketKind::Group},
        {0, 1, PacketKind::Group},
        {1, 0, PacketKind::ChannelEvent},
        {159, 9, PacketKind::ChannelEvent},
        {160, 0, PacketKind::None},
        {0x7FFF, 0, PacketKind::None},
        {0x8000, 0x00, PacketKind::Heartbeat},
        {0x8000, 0x40, PacketKind::ChannelInfo},
        {0x8000, 0x45, PacketKind::ChannelInfo},
        {0x8000, 0x4F, PacketKind::ChannelInfo},
        {0x8000, 0x30, PacketKind::GroupInfo},
        {0x8000, 0x62, PacketKind::ConfigReport},
        {0x8000, 0xE2, PacketKind::ConfigReport},
        {0x8000, 0x10, PacketKind::SystemInfo},
        {0x8000, 0x12, PacketKind::SystemInfo},
        {0x8000, 0x13, PacketKind::None},
        {0x8000, 0xC8, PacketKind::None},
        {0x8001, 0x00, PacketKind::None},
    };
    for (const Case& c : cases) {
        // Time and length are 0 throughout, so the kind has to come from channel id and type
        // alone.
        EXPECT_EQ(ClassifyPacket(PacketHeader{0, c.chid, c.type, 0}), c.kind)
            << "chid " << c.chid << " type " << int(c.type);
    }
}

}  // namespace
