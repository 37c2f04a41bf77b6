// Rebuilding a sweep's display points from a history, without a window.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <deque>
#include <random>
#include <vector>

#include "capture/sweep_points.h"

namespace vq::capture {
namespace {

using Points = std::vector<std::pair<std::int32_t, std::int32_t>>;

Points ToPairs(const std::deque<DisplayPoint>& points) {
    Points out;
    for (const DisplayPoint& p : points) {
        out.emplace_back(p.min, p.max);
    }
    return out;
}

struct SweepCase {
    const char* name;
    std::vector<std::int32_t> history;
    std::int32_t first, last;
    std::uint32_t count, step;
    Points expected;  // one entry per point; each is expected `step` times
};

class SweepPoints : public ::testing::TestWithParam<SweepCase> {};

TEST_P(SweepPoints, BuildsOneEnvelopePerPoint) {
    const SweepCase& c = GetParam();
    CHistory history;
    for (const std::int32_t s : c.history) {
        history.push_back(static_cast<std::int16_t>(s));
    }
    std::deque<DisplayPoint> points = {{11, 12}};  // replaced, not appended to
    const DisplayPoint last = BuildSweepPoints(history, c.first, c.last, c.count, c.step, points);

    Points expected;
    for (const auto& p : c.expected) {
        expected.insert(expected.end(), c.step, p);
    }
    EXPECT_EQ(ToPairs(points), expected);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(last.min, expected.back().first);
    EXPECT_EQ(last.max, expected.back().second);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SweepPoints,
    ::testing::Values(
        // The first point includes 0 (the starting envelope); each later one starts from the
        // last sample of the one before. The range's last sample closes no point.
        SweepCase{"EnvelopeStep1",
                  {5, -3, 7, 2, 9, -8, 4, 1},
                  0,
                  7,
                  4,
                  1,
                  {{0, 5}, {-3, 7}, {2, 9}, {-8, 9}}},
        // Fewer samples than pixels: min is the previous sample, max the newest, and every
        // point is there twice.
        SweepCase{
            "LineStep2", {5, -3, 7, 2, 9, -8, 4, 1}, 0, 7, 4, 2, {{0, 5}, {5, 7}, {7, 9}, {9, 4}}},
        // A point with no share of the range still takes one sample.
        SweepCase{
            "EveryPointTakesASample", {1, 2, 3}, 0, 1, 4, 1, {{0, 1}, {1, 1}, {1, 1}, {1, 1}}},
        // Before the start of the history: empty, and the starting envelope survives them.
        SweepCase{"BeforeStart",
                  {100, 101, 102, 103, 104, 105, 106, 107, 108, 109},
                  -4,
                  5,
                  10,
                  1,
                  {{0, 0},
                   {0, 0},
                   {0, 0},
                   {0, 0},
                   {0, 0},
                   {0, 100},
                   {100, 101},
                   {101, 102},
                   {102, 103},
                   {103, 104}}},
        // Beyond the newest sample: a point is filled only when all its samples exist.
        SweepCase{"BeyondEnd",
                  {0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
                  5,
                  14,
                  9,
                  1,
                  {{0, 5}, {5, 6}, {6, 7}, {7, 8}, {8, 9}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}},
        SweepCase{"EmptyHistory", {}, 0, 99, 3, 1, {{0, 0}, {0, 0}, {0, 0}}}),
    [](const ::testing::TestParamInfo<SweepCase>& info) { return info.param.name; });

TEST(SweepPointsEdges, NoPointsLeavesAnEmptyList) {
    CHistory history;
    history = {1, 2, 3};
    std::deque<DisplayPoint> points = {{1, 1}};
    const DisplayPoint last = BuildSweepPoints(history, 0, 2, 0, 1, points);
    EXPECT_TRUE(points.empty());
    EXPECT_EQ(last.min, 0);
    EXPECT_EQ(last.max, 0);
}

// Ranges anywhere in the 32-bit space, reversed or wrapped: never a read outside the history
// (the sanitizer build checks the arithmetic), always `count` x `step` entries, and every
// value either empty or taken from the history or the starting 0.
TEST(SweepPointsEdges, ArbitraryRangesStayInsideTheHistory) {
    CHistory history;
    for (int k = 0; k < 500; ++k) {
        history.push_back(static_cast<std::int16_t>(1000 + k));
    }
    const std::int32_t probes[] = {INT_MIN, INT_MIN + 1, -40000, -1,    0,           1,      250,
                                   499,     500,         501,    40000, INT_MAX - 1, INT_MAX};
    std::mt19937 rng(7);
    std::vector<std::pair<std::int32_t, std::int32_t>> ranges;
    for (std::int32_t a : probes) {
        for (std::int32_t b : probes) {
            ranges.emplace_back(a, b);
        }
    }
    for (int i = 0; i < 500; ++i) {
        ranges.emplace_back(static_cast<std::int32_t>(rng()), static_cast<std::int32_t>(rng()));
    }
    for (const auto& [first, last] : ranges) {
        for (const std::uint32_t step : {1u, 3u}) {
            std::deque<DisplayPoint> points;
            BuildSweepPoints(history, first, last, 40, step, points);
            ASSERT_EQ(points.size(), 40u * step) << first << " " << last;
            for (const DisplayPoint& p : points) {
                const bool empty = p.min == 0 && p.max == 0;
                const bool inside = (p.min == 0 || (p.min >= 1000 && p.min < 1500)) &&
                                    (p.max == 0 || (p.max >= 1000 && p.max < 1500));
                ASSERT_TRUE(empty || inside) << first << " " << last;
            }
        }
    }
}

}  // namespace
}  // namespace vq::capture
