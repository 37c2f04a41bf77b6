// The channel map over real shared memory, with the hostile records a peer could leave there.
#include <gtest/gtest.h>

#include <cstring>

#include "link/link.h"
#include "overview/channel_map.h"
#include "platform/shared_word.h"
#include "view/publisher_fixture.h"

namespace vq::overview {
namespace {

class ChannelMapTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(m_pub.Open()); }
    test::CPublisherFixture m_pub;
};

TEST_F(ChannelMapTest, ChannelsTakeTheirGroupsRatePlaceLabelAndScale) {
    m_pub.AddChannels(4);
    test::PublishedChannel analog;
    analog.number = 130;
    analog.label = "ainp2";
    analog.anaMax = 5000;
    analog.unit = "mV";
    m_pub.AddChannel(analog);
    m_pub.SetGroupList(5, {3, 130});
    m_pub.SetGroupList(1, {1, 4});

    CChannelMap map;
    ASSERT_TRUE(map.Read());
    const ChannelInfo& c3 = map.Channel(3);
    EXPECT_TRUE(c3.present);
    EXPECT_TRUE(c3.offered);
    EXPECT_EQ(c3.group, 5U);
    EXPECT_EQ(c3.index, 0U);
    EXPECT_EQ(c3.rate, 30000.0);
    EXPECT_EQ(c3.label, "chan3");
    EXPECT_EQ(c3.unit, "uV");
    EXPECT_DOUBLE_EQ(c3.unitPerRaw, 8191.0 / 32764.0);
    EXPECT_EQ(map.Channel(130).index, 1U);
    EXPECT_EQ(map.Channel(130).unit, "mV");
    EXPECT_EQ(map.Channel(4).rate, 500.0);
    EXPECT_EQ(map.Channel(4).index, 1U);
    EXPECT_FALSE(map.Channel(2).Streamed());
    EXPECT_TRUE(map.Channel(2).present);
    EXPECT_FALSE(map.Channel(5).present);
    EXPECT_EQ(map.Group(5).count, 2U);
    EXPECT_EQ(map.Group(5).slot[1], 130U);

    // Nothing changed: the generation stays; a move raises it.
    const std::uint32_t generation = map.Generation();
    ASSERT_TRUE(map.Read());
    EXPECT_EQ(map.Generation(), generation);
    m_pub.SetGroupList(5, {130});
    m_pub.SetGroupList(4, {3});
    ASSERT_TRUE(map.Read());
    EXPECT_NE(map.Generation(), generation);
    EXPECT_EQ(map.Channel(3).rate, 10000.0);
    EXPECT_EQ(map.Channel(130).index, 0U);
}

TEST_F(ChannelMapTest, HostileListsLabelsAndScalesAreCheckedAsTheCaptureChecksThem) {
    m_pub.AddChannels(3);
    test::PublishedChannel odd;
    odd.number = 2;
    odd.label = std::string(
        "ab\x01\x7F"
        "cdefghijklmnopq",
        20);         // 16 bytes kept, no NUL
    odd.digMax = 0;  // no usable scale
    m_pub.AddChannel(odd);
    test::PublishedChannel unscaled;
    unscaled.number = 3;
    unscaled.label = "chan3";
    unscaled.caps = 0;
    m_pub.AddChannel(unscaled);
    // Numbers outside 1..144, a channel without a record, one listed twice: the last counts.
    m_pub.SetGroupList(5, {0, 145, 160, 99, 1, 2, 3, 1, 0xFFFFFFFFU});
    // A count beyond what a record holds.
    std::uint8_t* rec = link::LinkAreaData(link::kAreaConfig) + link::kGroupRecordsOffset +
                        4 * link::kGroupRecordSize;
    platform::WriteWord(rec, link::kGroupChannelCountOffset, 0x7FFFFFFFU);

    CChannelMap map;
    ASSERT_TRUE(map.Read());
    EXPECT_EQ(map.Channel(1).index, 7U);
    EXPECT_EQ(map.Group(5).slot[4], kNoChannel);  // its earlier entry is not its place
    EXPECT_EQ(map.Group(5).slot[7], 1U);
    EXPECT_FALSE(map.Channel(99).present);
    EXPECT_EQ(map.Group(5).slot[3], kNoChannel);
    EXPECT_EQ(map.Channel(2).label.size(), 16U);
    EXPECT_EQ(map.Channel(2).label.substr(0, 5), "ab??c");
    EXPECT_EQ(map.Channel(2).unit, "A/D");
    EXPECT_EQ(map.Channel(2).unitPerRaw, 1.0);
    EXPECT_TRUE(map.Channel(3).Streamed());
    EXPECT_FALSE(map.Channel(3).offered);  // shown, but not offered to the traces
    EXPECT_EQ(map.Channel(3).unit, "A/D");
    // Group 5 was cut to what a record holds; group 6 (raw, 30 kS/s) is empty.
    EXPECT_LE(map.Group(5).count, link::kGroupListCapacity);
    EXPECT_EQ(map.Channel(0).group, 0U);
    EXPECT_EQ(map.Channel(1000).group, 0U);
}

TEST_F(ChannelMapTest, AClosedLinkKeepsTheMapAsItWas) {
    m_pub.AddChannels(2);
    m_pub.SetGroupList(5, {1, 2});
    CChannelMap map;
    ASSERT_TRUE(map.Read());
    m_pub.Close();
    EXPECT_FALSE(map.Read());
    EXPECT_EQ(map.Channel(2).group, 5U);
}

}  // namespace
}  // namespace vq::overview
