// The history ring: fixed capacity, oldest sample dropped, indices counted from the oldest.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "capture/history.h"

namespace vq::capture {
namespace {

std::vector<std::int32_t> Contents(const CHistory& h) {
    return {h.begin(), h.end()};
}

std::vector<std::int32_t> Range(const CHistory& h, std::size_t first, std::size_t last) {
    std::vector<std::int32_t> out;
    h.ForEach(first, last, [&out](std::int32_t s) { out.push_back(s); });
    return out;
}

TEST(HistoryTest, FullRingDropsTheOldestAndKeepsIndicesFromTheOldest) {
    CHistory h(4);
    EXPECT_TRUE(h.empty());
    for (std::int16_t s = 1; s <= 6; ++s) {
        h.push_back(s);
    }
    EXPECT_EQ(h.size(), 4u);
    EXPECT_EQ(Contents(h), (std::vector<std::int32_t>{3, 4, 5, 6}));
    EXPECT_EQ(h[0], 3);
    EXPECT_EQ(h.front(), 3);
    EXPECT_EQ(h.back(), 6);
    // Ranges across the physical end of the ring come out in order.
    EXPECT_EQ(Range(h, 1, 4), (std::vector<std::int32_t>{4, 5, 6}));
    EXPECT_EQ(Range(h, 0, 4), Contents(h));
    EXPECT_TRUE(Range(h, 2, 2).empty());
    EXPECT_TRUE(Range(h, 3, 1).empty());  // reversed: nothing
    std::int32_t latest[3] = {};
    h.CopyLatest(3, latest);
    EXPECT_EQ(std::vector<std::int32_t>(latest, latest + 3), (std::vector<std::int32_t>{4, 5, 6}));
}

TEST(HistoryTest, SixteenBitExtremesAndWritesByIndexSurvive) {
    CHistory h(3);
    h = {INT16_MIN, INT16_MAX, -1};
    EXPECT_EQ(Contents(h), (std::vector<std::int32_t>{-32768, 32767, -1}));
    h.push_back(9);  // wraps: index 0 is now what was index 1
    h[0] = 5;
    EXPECT_EQ(Contents(h), (std::vector<std::int32_t>{5, -1, 9}));
}

TEST(HistoryTest, AssignClearAndCapacityEdges) {
    CHistory h(5);
    h.assign(8, 2);  // more than fits: full of 2s
    EXPECT_EQ(h.size(), 5u);
    EXPECT_EQ(Contents(h), (std::vector<std::int32_t>(5, 2)));
    h.push_back(3);
    EXPECT_EQ(h.back(), 3);
    h.clear();
    EXPECT_TRUE(h.empty());
    EXPECT_EQ(h.begin(), h.end());
    h.push_back(4);  // starts again from index 0
    EXPECT_EQ(Contents(h), (std::vector<std::int32_t>{4}));
    h.assign(0, 1);
    EXPECT_TRUE(h.empty());

    CHistory one(0);  // a capacity of 0 counts as 1
    EXPECT_EQ(one.capacity(), 1u);
    one.push_back(1);
    one.push_back(2);
    EXPECT_EQ(Contents(one), (std::vector<std::int32_t>{2}));
    EXPECT_EQ(CHistory().capacity(), 9000000u);
}

TEST(HistoryTest, SampleNumbersStayPutWhileTheOldestDropAndAcrossAClear) {
    CHistory h(4);
    for (std::int16_t s = 0; s < 6; ++s) {
        h.push_back(s);
    }
    EXPECT_EQ(h.Appended(), 6u);
    // Index 0 holds sample 2 (its number is its value here).
    EXPECT_EQ(h.Appended() - h.size(), 2u);
    EXPECT_EQ(h[0], 2);
    h.clear();  // numbers go on, so a later sample is never taken for an earlier one
    h.push_back(7);
    EXPECT_EQ(h.Appended(), 7u);
    h.assign(3, 1);
    EXPECT_EQ(h.Appended(), 10u);
    EXPECT_EQ(h.Appended() - h.size(), 7u);
}

}  // namespace
}  // namespace vq::capture
