// Persistence on a known train of sweeps: every pixel's intensity follows from how many sweeps
// ago it was last drawn.
#include <gtest/gtest.h>

#include <vector>

#include "dsp/persistence_image.h"

namespace vq::dsp {
namespace {

// Sweep s draws a spike at column 5 s (rows 10..20) and the zero line along row 40.
void DrawSweep(CPersistenceImage& sut, std::int32_t s) {
    sut.BeginSweep();
    sut.MarkSpan(5 * s, 20, 10);
    sut.MarkLine(0, 40, 99, 40);
}

class PersistenceDepthTest : public testing::TestWithParam<std::uint32_t> {};

TEST_P(PersistenceDepthTest, LastDepthSweepsVisibleOlderOnesFadedAndGone) {
    const std::uint32_t depth = GetParam();
    CPersistenceImage sut(100, 50, depth);
    // Levels: full for the current sweep, falling with age, zero from `depth` sweeps on.
    EXPECT_EQ(sut.Level(0), CPersistenceImage::kFull);
    for (std::uint32_t age = 1; age < depth; ++age) {
        EXPECT_LT(sut.Level(age), sut.Level(age - 1));
        EXPECT_GT(sut.Level(age), 0);
    }
    EXPECT_EQ(sut.Level(depth), 0);

    constexpr std::int32_t kSweeps = 20;
    for (std::int32_t s = 0; s < kSweeps; ++s) {
        DrawSweep(sut, s);
    }
    for (std::int32_t s = 0; s < kSweeps; ++s) {
        const auto age = static_cast<std::uint32_t>(kSweeps - 1 - s);
        const auto x = static_cast<std::uint32_t>(5 * s);
        for (std::uint32_t y = 10; y <= 20; ++y) {
            ASSERT_EQ(sut.At(x, y), sut.Level(age)) << "sweep " << s << " row " << y;
        }
        EXPECT_EQ(sut.At(x, 9), 0);
        EXPECT_EQ(sut.At(x, 21), 0);
        EXPECT_EQ(sut.At(x + 1, 15), 0);
    }
    for (std::uint32_t x = 0; x < 100; ++x) {
        EXPECT_EQ(sut.At(x, 40), CPersistenceImage::kFull);  // drawn by every sweep
    }
}

INSTANTIATE_TEST_SUITE_P(Depths, PersistenceDepthTest, testing::Values(1u, 2u, 8u, 19u, 1024u));

TEST(PersistenceTest, InfiniteUntilCleared) {
    CPersistenceImage sut(100, 50, 0);
    for (std::int32_t s = 0; s < 20; ++s) {
        DrawSweep(sut, s);
    }
    EXPECT_EQ(sut.At(0, 15), CPersistenceImage::kFull);
    EXPECT_EQ(sut.At(95, 10), CPersistenceImage::kFull);
    EXPECT_EQ(sut.Sweeps(), 20u);
    sut.Clear();
    EXPECT_EQ(sut.At(95, 10), 0);
    EXPECT_EQ(sut.At(50, 40), 0);
}

// Slanted lines have no gaps, and nothing outside the image is touched.
TEST(PersistenceTest, LinesAreContinuousAndClipped) {
    CPersistenceImage sut(10, 10, 4);
    sut.BeginSweep();
    sut.MarkLine(-5, -100, 20, 100);  // clamped rows, columns beyond the edges dropped
    sut.MarkLine(2, 1, 5, 8);
    for (std::uint32_t y = 1; y <= 8; ++y) {
        int inRow = 0;
        for (std::uint32_t x = 2; x <= 5; ++x) {
            inRow += sut.At(x, y) != 0 ? 1 : 0;
        }
        EXPECT_GE(inRow, 1) << y;
    }
    sut.MarkSpan(-1, 0, 9);
    sut.MarkSpan(10, 0, 9);
    sut.MarkSpan(3, -20, -1);
    EXPECT_EQ(sut.At(3, 0), 0);
    EXPECT_EQ(sut.Row(10).size(), 0u);
    EXPECT_EQ(sut.Row(9).size(), 10u);
}

}  // namespace
}  // namespace vq::dsp
