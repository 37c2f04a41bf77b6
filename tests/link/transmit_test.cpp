/*
 * Sends packets into the transmit queue of a link opened in publishing mode and checks the result
 * in shared memory. A test sets the head and tail words, calls a send function, then reads back
 * the head and the slots. No consumer runs, so the tail moves only when a test writes it. The
 * fixture records message boxes instead of showing them, which lets a failed send be checked by
 * its text.
 */
#include <gtest/gtest.h>

#include <vector>

#include "config_writer.h"
#include "link/link.h"
#include "platform/message_box.h"

using namespace vq::link;
using namespace vq::test;
namespace platform = vq::platform;

namespace {

class TransmitTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(LinkOpen(1), kLinkOk);
        tx = LinkAreaData(kAreaTransmit);
        previous = platform::SetMessageHandler([this](const platform::MessageRequest& r) {
            messages.push_back(r);
            return platform::MessageResult::Ok;
        });
    }
    void TearDown() override {
        // The installed handler captures this fixture, so it has to be replaced before the fixture
        // is destroyed.
        platform::SetMessageHandler(previous);
        LinkClose(1);
    }

    void SetQueue(std::uint32_t head, std::uint32_t tail) {
        platform::WriteWord(tx, kTxHeadOffset, head);
        platform::WriteWord(tx, kTxTailOffset, tail);
    }
    std::uint32_t Head() const { return platform::ReadWord(tx, kTxHeadOffset); }
    std::uint32_t Slot(std::uint32_t i) const {
        return platform::ReadWord(tx, kTxSlotsOffset + 4 * std::size_t{i});
    }

    // A packet of `words` words in total, payload words 100, 101, ...
    std::vector<std::uint32_t> MakePacket(std::uint32_t words) {
        std::vector<std::uint32_t> p(words, 0);
        auto* h = reinterpret_cast<PacketHeader*>(p.data());
        h->chid = 0x8000;
        h->type = 0x99;
        // The length counts payload words only, without the two header words, and has 8 bits: 201
        // words give 199, and 257 is the most that fits.
        h->dlen = static_cast<std::uint8_t>(words - 2);
        for (std::uint32_t i = 2; i < words; ++i)
            p[i] = 98 + i;
        return p;
    }

    std::uint8_t* tx = nullptr;
    std::vector<platform::MessageRequest> messages;
    platform::MessageHandler previous;
};

TEST_F(TransmitTest, PublishingModeSetsBothQueueHeaders) {
    // The last start leaves room for the largest packet, 2 + 255 words: 128002 - 257 = 127745, and
    // for the second queue 51202 - 257 = 50945.
    EXPECT_EQ(platform::ReadWord(tx, kTxLastStartOffset), 127745u);
    EXPECT_EQ(platform::ReadWord(tx, kTxLengthOffset), 128002u);
    const std::uint8_t* aux = LinkAreaData(kAreaAuxTransmit);
    EXPECT_EQ(platform::ReadWord(aux, kTxLastStartOffset), 50945u);
    EXPECT_EQ(platform::ReadWord(aux, kTxLengthOffset), 51202u);
    const std::uint8_t* cfg = LinkAreaData(kAreaConfig);
    EXPECT_EQ(platform::ReadWord(cfg, kCfgAliveOffset), 96u);
    const std::uint8_t* spk = LinkAreaData(kAreaSpike);
    EXPECT_EQ(platform::ReadWord(spk, 4), 144u);
    // Record 143 is the last of 144, so its values show that the setup reached the final record.
    EXPECT_EQ(platform::ReadWord(spk, 16 + 143 * 112020), 144u);
    EXPECT_EQ(platform::ReadWord(spk, 16 + 143 * 112020 + 8), 280u);
}

struct RoomCase {
    const char* name;
    std::uint32_t head, tail, words;
    bool room;
    std::uint32_t newHead;
};

class TransmitRoomTest : public TransmitTest, public ::testing::WithParamInterface<RoomCase> {};

TEST_P(TransmitRoomTest, ReservesOnlyWhenThereIsRoom) {
    const RoomCase& c = GetParam();
    SetQueue(c.head, c.tail);
    auto packet = MakePacket(c.words);
    const LinkResult r = LinkSendPacket(reinterpret_cast<PacketHeader*>(packet.data()));
    if (c.room) {
        EXPECT_EQ(r, kLinkOk);
        EXPECT_EQ(Head(), c.newHead);
        EXPECT_TRUE(messages.empty());
        EXPECT_EQ(Slot(c.head), 1u) << "time stamp 1 while the ring's last time is 0";
        EXPECT_EQ(Slot(c.head + 2), 100u);
        EXPECT_EQ(Slot(c.head + c.words - 1), 98 + c.words - 1);
    } else {
        EXPECT_EQ(r, kLinkSendFailed);
        EXPECT_EQ(Head(), c.head);
        EXPECT_EQ(Slot(c.head), 0u) << "nothing written";
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].text, "Send Packet failed");
        EXPECT_EQ(messages[0].caption, "Oscilloscope");
    }
}

// Equal head and tail mean an empty queue, so a send that would make them equal is refused: 1000 +
// 100 meets the tail at 1100, while 99 words stop at 1099. From 127700, 201 words lead to 127901,
// past the last start 127745, so the head goes to 0; that fails when the tail is 0 or lies in the
// way at 127710.
INSTANTIATE_TEST_SUITE_P(
    Table, TransmitRoomTest,
    ::testing::Values(RoomCase{"slack_at_end", 127700, 5000, 201, true, 0},
                      RoomCase{"consumer_a_lap_behind", 127700, 127710, 201, false, 0},
                      RoomCase{"would_meet_tail_at_zero", 127700, 0, 201, false, 0},
                      RoomCase{"next_reaches_tail", 1000, 1100, 100, false, 0},
                      RoomCase{"one_word_less_fits", 1000, 1100, 99, true, 1099},
                      RoomCase{"empty_queue", 0, 0, 201, true, 201}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TransmitTest, StampsWithTheRingsLastTime) {
    platform::WriteWord(LinkAreaData(kAreaReceive), kRecvLastTimeOffset, 123456);
    auto packet = MakePacket(3);
    ASSERT_EQ(LinkSendPacket(reinterpret_cast<PacketHeader*>(packet.data())), kLinkOk);
    EXPECT_EQ(Slot(0), 123456u);
    EXPECT_EQ(packet[0], 123456u) << "the caller's packet is stamped";
}

TEST_F(TransmitTest, HeadOutsideTheSlotsIsNoRoom) {
    // This head is past the 128002 words of the queue, so used as an index it would write outside
    // the slots.
    SetQueue(200000, 0);
    auto packet = MakePacket(3);
    EXPECT_EQ(LinkSendPacket(reinterpret_cast<PacketHeader*>(packet.data())), kLinkSendFailed);
    // A peer header whose slots would not fit in the mapping is refused too.
    SetQueue(0, 0);
    // Head and tail are valid again, so only this length can cause the refusal.
    platform::WriteWord(tx, kTxLengthOffset, 0x7FFFFFFF);
    EXPECT_EQ(LinkSendPacket(reinterpret_cast<PacketHeader*>(packet.data())), kLinkSendFailed);
}

TEST_F(TransmitTest, SamplingRequestLayout) {
    WriteChannel({.channel = 9, .label = "chan9"});
    // Channel 10 exists but has no sampling flags, and 11 is not written at all, so the calls
    // below fail for different reasons.
    WriteChannel({.channel = 10, .samplingFlags = 0, .label = "chan10"});
    EXPECT_EQ(LinkSetChannelSampling(0, 2, 5), kLinkBadChannel);
    EXPECT_EQ(LinkSetChannelSampling(161, 2, 5), kLinkBadChannel);
    EXPECT_EQ(LinkSetChannelSampling(11, 2, 5), kLinkBadChannel);
    EXPECT_EQ(LinkSetChannelSampling(10, 2, 5), kLinkNoCapability);
    EXPECT_EQ(Head(), 0u);
    ASSERT_EQ(LinkSetChannelSampling(9, 2, 5), kLinkOk);
    EXPECT_EQ(Head(), 201u);
    // Word 1 packs the channel id in the low 16 bits, then the type, then the length in the top 8.
    const std::uint32_t hw = Slot(1);
    EXPECT_EQ(hw & 0xFFFF, 0x8000u);
    EXPECT_EQ((hw >> 16) & 0xFF, 0xC8u);
    EXPECT_EQ(hw >> 24, 199u);
    EXPECT_EQ(Slot(2), 9u);
    // The byte offsets 292 and 296 count from the packet start; they are slots 73 and 74 because
    // the packet was written at head 0.
    EXPECT_EQ(Slot(292 / 4), 2u);
    EXPECT_EQ(Slot(296 / 4), 5u);
    for (std::uint32_t i = 3; i < 201; ++i) {
        if (i != 292 / 4 && i != 296 / 4) {
            ASSERT_EQ(Slot(i), 0u) << i;
        }
    }
}

}  // namespace
