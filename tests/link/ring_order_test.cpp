// The reader against publishers of another process that store the count before or after the
// head index, with the time between the two stores held open, and with a count that wraps.
#include <gtest/gtest.h>

#include <QProcess>

#include <chrono>
#include <cstring>
#include <thread>

#include "link/link.h"
#include "link/link_state.h"
#include "link/ring_reader.h"
#include "support/test_env.h"

using namespace vq::link;

namespace {

struct OrderCase {
    const char* name;
    const char* order;
    int windowUs;
    std::uint32_t startCount;
    bool resets;  // start over now and then, as after an overrun
};

class RingOrderTest : public ::testing::TestWithParam<OrderCase> {};

constexpr std::uint32_t kPackets = 1200;
constexpr std::uint32_t kPacketWords = 3;  // header and one word: the sequence number

TEST_P(RingOrderTest, EveryPublishedPacketOnceAndNoUnwrittenSlot) {
    const OrderCase& c = GetParam();
    QProcess publisher;
    publisher.setProgram(
        QString::fromStdString(vq::test::ExecutablePath("tests/link/order_publisher")));
    publisher.setArguments({c.order, QString::number(c.windowUs), QString::number(kPackets),
                            QString::number(c.startCount)});
    publisher.start();
    ASSERT_TRUE(publisher.waitForStarted(5000));
    ASSERT_TRUE(publisher.waitForReadyRead(5000));
    ASSERT_EQ(publisher.readLine().trimmed().toStdString(), "ready");
    ASSERT_EQ(LinkOpen(0), kLinkOk);

    // A reset takes the writer's position: the packet that starts there is the next one due
    // (packets are back to back from index 0, so the sequence number follows from the index).
    auto dueAtReader = [] { return DefaultRingReader().Position().index / kPacketWords + 1; };
    std::uint32_t due = dueAtReader();
    std::uint32_t delivered = 0, resets = 0, wrong = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (int pass = 0; due <= kPackets && std::chrono::steady_clock::now() < deadline; ++pass) {
        if (c.resets && pass % 7 == 6 && due < kPackets - 100) {
            // As after an overrun, and most likely while the writer is between its stores.
            LinkResetReadPosition();
            due = dueAtReader();
            ++resets;
        }
        std::int32_t level = 0;
        std::uint32_t n = 0;
        ASSERT_EQ(LinkCheckForData(&level, &n), kLinkOk);
        for (std::uint32_t i = 0; i < std::min<std::uint32_t>(n, 5000); ++i) {
            const PacketHeader* p = LinkNextPacket();
            if (p == nullptr) {
                break;
            }
            std::uint32_t seq = 0;
            std::memcpy(&seq, reinterpret_cast<const std::uint8_t*>(p) + 8, 4);
            if (seq != due || p->chid != 0 || p->type != 5 || p->dlen != 1) {
                ++wrong;  // a slot never written, or a packet skipped
                due = seq + 1;
            } else {
                ++due;
            }
            ++delivered;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(due, kPackets + 1) << "the last published packet was read";
    EXPECT_EQ(resets > 10u, c.resets);
    EXPECT_GT(delivered, kPackets / 2);
    EXPECT_EQ(LinkNextPacket(), nullptr);
    LinkClose(0);
    publisher.write("quit\n");
    publisher.waitForBytesWritten(1000);
    EXPECT_TRUE(publisher.waitForFinished(5000));
}

INSTANTIATE_TEST_SUITE_P(
    Orders, RingOrderTest,
    ::testing::Values(OrderCase{"count_first_window_open", "count-first", 1000, 0, true},
                      OrderCase{"count_last_window_open", "count-last", 1000, 0, true},
                      OrderCase{"count_first_count_wraps", "count-first", 100, 0xFFFFFE00u, false},
                      OrderCase{"count_last_count_wraps", "count-last", 100, 0xFFFFFE00u, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
