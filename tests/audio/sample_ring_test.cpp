// The sample ring: order, overrun, dropping, and a producer and consumer on two threads.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "audio/sample_ring.h"

using vq::audio::CSampleRing;

namespace {

std::vector<std::int16_t> ReadAll(CSampleRing& ring) {
    std::vector<std::int16_t> out(ring.Capacity());
    out.resize(ring.Read(out.data(), out.size()));
    return out;
}

TEST(SampleRingTest, ReadsInOrderAndPartially) {
    CSampleRing sut(4);  // 16 samples
    for (std::int16_t i = 0; i < 10; ++i) {
        sut.Push(i);
    }
    EXPECT_EQ(sut.Backlog(), 10U);
    std::int16_t out[4] = {};
    ASSERT_EQ(sut.Read(out, 4), 4U);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[3], 3);
    EXPECT_EQ(sut.Backlog(), 6U);
    const std::vector<std::int16_t> rest = ReadAll(sut);
    EXPECT_EQ(rest, (std::vector<std::int16_t>{4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(sut.Read(out, 4), 0U);  // empty: nothing, no wait
    EXPECT_EQ(sut.Overruns(), 0U);
}

struct OverrunCase {
    const char* name;
    int pushed;  // into a ring of 16
    std::size_t expectBacklog;
    std::uint64_t expectOverruns;
    std::int16_t expectFirst;
};

class SampleRingOverrunTest : public ::testing::TestWithParam<OverrunCase> {};

// The producer never waits: once it laps the consumer, the oldest samples are the ones lost.
TEST_P(SampleRingOverrunTest, DropsTheOldest) {
    const OverrunCase& c = GetParam();
    CSampleRing sut(4);
    for (int i = 0; i < c.pushed; ++i) {
        sut.Push(static_cast<std::int16_t>(i));
    }
    EXPECT_EQ(sut.Backlog(), c.expectBacklog);
    const std::vector<std::int16_t> got = ReadAll(sut);
    ASSERT_EQ(got.size(), c.expectBacklog);
    if (!got.empty()) {
        EXPECT_EQ(got.front(), c.expectFirst);
        EXPECT_EQ(got.back(), c.pushed - 1);
    }
    EXPECT_EQ(sut.Overruns(), c.expectOverruns);
}

INSTANTIATE_TEST_SUITE_P(Cases, SampleRingOverrunTest,
                         ::testing::Values(OverrunCase{"exactly_full", 16, 16, 0, 0},
                                           OverrunCase{"one_over", 17, 16, 1, 1},
                                           OverrunCase{"lapped_many_times", 1000, 16, 984, 984}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SampleRingTest, DropToKeepsTheNewest) {
    CSampleRing sut(6);
    for (std::int16_t i = 0; i < 50; ++i) {
        sut.Push(i);
    }
    EXPECT_EQ(sut.DropTo(60), 0U);
    EXPECT_EQ(sut.DropTo(5), 45U);
    EXPECT_EQ(ReadAll(sut), (std::vector<std::int16_t>{45, 46, 47, 48, 49}));
    sut.Push(7);
    sut.DropAll();
    EXPECT_EQ(sut.Backlog(), 0U);
}

// A producer far faster than the consumer: every sample the consumer gets is intact and in
// order (the values count up), whatever it loses in between is counted, and nothing blocks.
TEST(SampleRingTest, ConcurrentProducerAndConsumerSeeIntactSamplesInOrder) {
    CSampleRing sut(8);  // small, so the producer laps the consumer all the time
    constexpr int kSamples = 2000000;
    std::atomic<bool> done{false};
    std::thread producer([&] {
        for (int i = 0; i < kSamples; ++i) {
            sut.Push(static_cast<std::int16_t>(i & 0x7FFF));
        }
        done.store(true);
    });
    std::uint64_t received = 0;
    int last = -1;
    std::int64_t lastPos = -1;
    bool ordered = true;
    std::vector<std::int16_t> buf(100);
    auto consume = [&] {
        const std::size_t n = sut.Read(buf.data(), buf.size());
        // Position of the first sample read: everything read before and lost so far.
        auto pos = static_cast<std::int64_t>(received + sut.Overruns());
        for (std::size_t i = 0; i < n; ++i, ++pos) {
            const int v = buf[i];
            if (pos <= lastPos || v != static_cast<int>(pos & 0x7FFF)) {
                ordered = false;
            }
            lastPos = pos;
            last = v;
        }
        received += n;
    };
    while (!done.load()) {
        consume();
    }
    producer.join();
    while (sut.Backlog() > 0) {
        consume();
    }
    EXPECT_TRUE(ordered);
    EXPECT_EQ(received + sut.Overruns(), static_cast<std::uint64_t>(kSamples));
    EXPECT_EQ(last, (kSamples - 1) & 0x7FFF);
}

}  // namespace
