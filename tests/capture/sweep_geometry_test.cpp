// The exact spread of a sweep's samples over the display's columns.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "capture/sweep_geometry.h"

namespace vq::capture {
namespace {

// Every sample of the sweep in exactly one point, the points in order over the columns, each
// point's line reaching back to the column after the one before, and the pattern's steps adding
// up to the columns: what makes a sweep span its time base at any width.
void ExpectConsistent(const SweepGeometry& g) {
    SCOPED_TRACE(testing::Message() << g.Samples() << " samples, " << g.Columns() << " columns");
    ASSERT_EQ(g.FirstSample(0), 0u);
    ASSERT_EQ(g.FirstSample(g.Points()), g.Samples());
    ASSERT_EQ(g.Column(0), 0u);
    ASSERT_EQ(g.Column(g.Points()), g.Columns());
    std::uint64_t stepSum = g.Step(0);
    for (std::uint32_t k = 0; k < g.Points(); ++k) {
        ASSERT_GE(g.PointSamples(k), 1u) << k;
        ASSERT_EQ(g.PointOfSample(g.FirstSample(k)), k) << k;
        ASSERT_EQ(g.PointOfSample(g.FirstSample(std::uint64_t{k} + 1) - 1), k) << k;
        ASSERT_TRUE(g.IsPointColumn(g.Column(k))) << k;
        ASSERT_EQ(g.PointAtColumn(g.Column(k)), k) << k;
        if (k > 0) {
            ASSERT_EQ(g.Step(k), g.Column(k) - g.Column(k - 1)) << k;
            ASSERT_FALSE(g.IsPointColumn(g.Column(k) - 1) && g.Step(k) > 1) << k;
            ASSERT_EQ(g.PointAtColumn(g.Column(k - 1) + 1), k) << k;
            stepSum += g.Step(k);
        }
    }
    EXPECT_EQ(stepSum, g.Columns());  // a scroll moves the width every sweep
    EXPECT_EQ(g.PointAtColumn(g.Columns()), g.Points());
}

TEST(SweepGeometry, ExactAtTimeBasesThatDoNotDivideTheWidth) {
    for (const std::uint32_t width : {600u, 1000u, 1200u, 1210u, 1920u, 3830u}) {
        for (const std::uint32_t ms : {1u, 2u, 3u, 5u, 7u, 15u, 25u, 33u, 201u, 250u, 1000u}) {
            const SweepGeometry g = SweepGeometry::Exact(ms * 300, width);
            EXPECT_EQ(g.Samples(), ms * 300);
            EXPECT_EQ(g.Points(), std::min(ms * 300, width));
            ExpectConsistent(g);
        }
    }
}

TEST(SweepGeometry, ColumnsOfSamples) {
    // 3 ms/DIV on 600 columns: 1.5 samples a column, alternately 1 and 2.
    const SweepGeometry three = SweepGeometry::Exact(900, 600);
    EXPECT_EQ(three.PointSamples(0), 1u);
    EXPECT_EQ(three.PointSamples(1), 2u);
    EXPECT_EQ(three.ColumnOfSample(90), 60u);  // one division in, on the grid line
    EXPECT_EQ(three.ColumnOfSample(899), 599u);
    // 3 ms/DIV on 1200 columns (scale factor 2): a sample every 1 or 2 columns.
    const SweepGeometry wide = SweepGeometry::Exact(900, 1200);
    EXPECT_EQ(wide.Column(1), 1u);
    EXPECT_EQ(wide.Column(2), 2u);
    EXPECT_EQ(wide.Column(3), 4u);
    EXPECT_EQ(wide.Step(3), 2u);
    EXPECT_EQ(wide.ColumnOfSample(90), 120u);
    EXPECT_FALSE(wide.IsPointColumn(3));
    EXPECT_EQ(wide.PointAtColumn(3), 3u);  // column 3 lies on sample 3's line
    // Beyond the sweep: the last point.
    EXPECT_EQ(wide.PointOfSample(5000), 899u);
}

// Where one divides the other the exact spread is the even decimation, point for point.
TEST(SweepGeometry, EvenWhereOneDividesTheOther) {
    struct Case {
        std::uint32_t samples, width, samplesPerPoint, step;
    };
    for (const Case& c :
         {Case{300, 600, 1, 2}, Case{600, 600, 1, 1}, Case{3000, 600, 5, 1},
          Case{75000, 600, 125, 1}, Case{300, 1200, 1, 4}, Case{60000, 1200, 50, 1}}) {
        const SweepGeometry exact = SweepGeometry::Exact(c.samples, c.width);
        const SweepGeometry even = SweepGeometry::Even(c.samplesPerPoint, c.step, c.width);
        EXPECT_EQ(exact, even) << c.samples << " " << c.width;
    }
    // An even decimation whose step does not divide the width: points while one starts inside.
    const SweepGeometry seven = SweepGeometry::Even(1, 7, 600);
    EXPECT_EQ(seven.Points(), 86u);
    EXPECT_EQ(seven.LastColumn(), 595u);
    EXPECT_EQ(seven.Step(0), 7u);
    ExpectConsistent(seven);
}

TEST(SweepGeometry, ZerosAndExtremesStayDefined) {
    ExpectConsistent(SweepGeometry::Exact(0, 0));
    ExpectConsistent(SweepGeometry::Exact(1, 600));
    ExpectConsistent(SweepGeometry::Exact(INT32_MAX, 1210));
    const SweepGeometry huge = SweepGeometry::Even(0xFFFFFFFFu, 0xFFFFFFFFu, 600);
    EXPECT_EQ(huge.Points(), 1u);
    EXPECT_EQ(huge.Step(0), 0xFFFFFFFFu);
    const SweepGeometry none = SweepGeometry::Even(0, 0, 0);
    EXPECT_EQ(none.Points(), 1u);
    EXPECT_EQ(none.Samples(), 1u);
}

}  // namespace
}  // namespace vq::capture
