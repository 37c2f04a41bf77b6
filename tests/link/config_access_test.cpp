/*
 * Reads channel and group records through the link's configuration calls and compares them with
 * records that the tests wrote themselves. The fixture opens the link in publishing mode, which
 * gives this process a configuration area to fill, and closes it after each test. Failing calls
 * are checked twice: for their result code and for leaving the outputs as they were. The last test
 * uses no fixture and therefore meets a closed link.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "config_writer.h"
#include "link/link.h"

using namespace vq::link;
using namespace vq::test;

namespace {

class ConfigTest : public ::testing::Test {
  protected:
    // The link must be open first, because the records are written straight into its mapped area.
    // Each channel serves one case: 2 lacks the scaling capability, 3 has sampling flags of 0, and
    // 160 has a label that fills its field. Channel 4 and group 4 are left unwritten on purpose.
    void SetUp() override {
        ASSERT_EQ(LinkOpen(1), kLinkOk);
        WriteChannel({.channel = 1, .label = "chan1", .filter = 3, .group = 2});
        WriteChannel({.channel = 2, .caps = 0, .label = "chan2"});
        WriteChannel({.channel = 3, .samplingFlags = 0, .label = "chan3"});
        WriteChannel(
            {.channel = 129, .label = "ainp1", .digMax = 32764, .anaMax = 5000, .unit = "mV"});
        WriteChannel({.channel = 160, .label = "0123456789ABCDEF"});
        WriteGroup(5, {1, 4, 129});
    }
    void TearDown() override { LinkClose(1); }
};

// Outputs start with this marker, so one that still holds it was not written.
constexpr std::uint32_t kUntouched = 0xDEADBEEF;

TEST_F(ConfigTest, ChannelSamplingResultsAndUntouchedOutputs) {
    // Channels 0, 161 and -1 fail on their number. Channel 4 is in range but has no record, and 3
    // has a record whose sampling cannot be changed, which gives a different code.
    struct Case {
        std::int32_t channel;
        LinkResult result;
    } cases[] = {{0, kLinkBadChannel},
                 {161, kLinkBadChannel},
                 {-1, kLinkBadChannel},
                 {4, kLinkBadChannel} /* empty record */,
                 {3, kLinkNoCapability}};
    for (const Case& c : cases) {
        std::uint32_t f = kUntouched, g = kUntouched;
        EXPECT_EQ(LinkGetChannelSampling(c.channel, &f, &g), c.result) << c.channel;
        EXPECT_EQ(f, kUntouched);
        EXPECT_EQ(g, kUntouched);
    }
    std::uint32_t f = 0, g = 0;
    ASSERT_EQ(LinkGetChannelSampling(1, &f, &g), kLinkOk);
    EXPECT_EQ(f, 3u);
    EXPECT_EQ(g, 2u);
    // Null outputs are allowed: a caller may ask only whether the call would succeed.
    EXPECT_EQ(LinkGetChannelSampling(1, nullptr, nullptr), kLinkOk);
}

TEST_F(ConfigTest, ScalingNeedsTheCapabilityButTheLabelDoesNot) {
    ScalingRecord s{};
    // 77 is a marker: the refused call below must leave the record alone.
    s.anaMax = 77;
    EXPECT_EQ(LinkGetChannelScaling(2, &s), kLinkNoCapability);
    EXPECT_EQ(s.anaMax, 77);
    char label[17] = {};
    EXPECT_EQ(LinkGetChannelLabel(2, label, nullptr, nullptr), kLinkOk);
    EXPECT_STREQ(label, "chan2");
    ASSERT_EQ(LinkGetChannelScaling(129, &s), kLinkOk);
    EXPECT_EQ(s.digMax, 32764);
    EXPECT_EQ(s.anaMax, 5000);
    // The unit may fill its field without a terminator, so its length is bounded by the field
    // size.
    EXPECT_EQ(std::string(s.unit, strnlen(s.unit, sizeof s.unit)), "mV");
}

TEST_F(ConfigTest, LabelOfSixteenCharactersIsCopiedWhole) {
    char label[17];
    // The 'x' filling shows that all 16 characters come from the copy. The terminator is the
    // caller's own, in a 17th byte.
    std::memset(label, 'x', sizeof label);
    label[16] = '\0';
    std::uint32_t word = kUntouched;
    std::uint8_t block[16];
    ASSERT_EQ(LinkGetChannelLabel(160, label, &word, block), kLinkOk);
    EXPECT_EQ(std::string(label, 16), "0123456789ABCDEF");
    EXPECT_EQ(word, 0u);
}

TEST_F(ConfigTest, CapsAndGroupList) {
    std::uint32_t caps = 0;
    ASSERT_EQ(LinkGetChannelCaps(1, &caps), kLinkOk);
    EXPECT_EQ(caps, kCapScaling);
    std::uint32_t n = 0, list[kGroupListCapacity] = {};
    ASSERT_EQ(LinkGetGroupList(1, 5, &n, list), kLinkOk);
    ASSERT_EQ(n, 3u);
    EXPECT_EQ(list[0], 1u);
    EXPECT_EQ(list[2], 129u);
}

TEST_F(ConfigTest, GroupListErrors) {
    // One code covers a wrong processor (2, 0), a wrong group number (0, 9, -3) and a group
    // without a record (4).
    struct Case {
        std::uint32_t processor;
        std::int32_t group;
    } cases[] = {{2, 5}, {0, 5}, {1, 0}, {1, 9}, {1, -3}, {1, 4} /* empty record */};
    for (const Case& c : cases) {
        std::uint32_t n = kUntouched;
        EXPECT_EQ(LinkGetGroupList(c.processor, c.group, &n, nullptr), kLinkBadGroup)
            << c.processor << "/" << c.group;
        EXPECT_EQ(n, kUntouched);
    }
}

TEST_F(ConfigTest, GroupRecordClaimingTooManyChannelsYieldsAtMost144) {
    WriteGroup(3, {10, 11}, 100000);
    std::uint32_t n = 0;
    // The record holds 2 channels but claims 100000. The reader has to limit the count before it
    // copies, and the extra slot at index 144 catches a write past the end.
    std::uint32_t list[kGroupListCapacity + 1];
    list[kGroupListCapacity] = kUntouched;
    ASSERT_EQ(LinkGetGroupList(1, 3, &n, list), kLinkOk);
    EXPECT_EQ(n, kGroupListCapacity);
    EXPECT_EQ(list[kGroupListCapacity], kUntouched) << "never written past 144 entries";
}

TEST(ConfigClosedTest, EveryReaderSaysNotOpen) {
    std::uint32_t v = kUntouched;
    EXPECT_EQ(LinkGetChannelSampling(1, &v, &v), kLinkNotOpen);
    // Null outputs and the closed link meet here: the answer must still be kLinkNotOpen.
    EXPECT_EQ(LinkGetChannelScaling(1, nullptr), kLinkNotOpen);
    EXPECT_EQ(LinkGetChannelLabel(1, nullptr, nullptr, nullptr), kLinkNotOpen);
    EXPECT_EQ(LinkGetChannelCaps(1, &v), kLinkNotOpen);
    EXPECT_EQ(LinkGetGroupList(1, 5, &v, nullptr), kLinkNotOpen);
    EXPECT_EQ(LinkSetChannelSampling(1, 2, 5), kLinkNotOpen);
    EXPECT_EQ(v, kUntouched);
}

}  // namespace
