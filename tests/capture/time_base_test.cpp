// The one decimation of the program, across the 32-bit wrap of ms x 30 x divisions.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

#include "capture/time_base.h"

namespace vq::capture {
namespace {

struct DecimationCase {
    std::uint32_t ms, hDivs, width;
    TimeBaseDecimation expected;
};

class Decimation : public ::testing::TestWithParam<DecimationCase> {};

TEST_P(Decimation, NeverWrapsAndKeepsTheSweepInSigned32Bits) {
    const DecimationCase& c = GetParam();
    const TimeBaseDecimation d = DecimationForTimeBase(c.ms, c.hDivs, c.width);
    EXPECT_EQ(d.samplesPerPoint, c.expected.samplesPerPoint);
    EXPECT_EQ(d.step, c.expected.step);
    EXPECT_LE(std::uint64_t{d.samplesPerPoint} * std::max(c.width, 1u), std::uint64_t{INT32_MAX});
}

INSTANTIATE_TEST_SUITE_P(
    AcrossTheWrap, Decimation,
    ::testing::Values(
        // 600 columns, 10 divisions: 300 samples per ms/DIV and sweep.
        DecimationCase{1, 10, 600, {1, 2}},  // fewer samples than columns: 2 pixels per point
        DecimationCase{2, 10, 600, {1, 1}}, DecimationCase{200, 10, 600, {100, 1}},
        DecimationCase{7158278, 10, 600, {3579139, 1}},  // 2147483400 samples: the last fit
        DecimationCase{7158279, 10, 600, {3579139, 1}},  // clamped from here on
        DecimationCase{14316557, 10, 600, {3579139, 1}},
        DecimationCase{14316558, 10, 600, {3579139, 1}},  // x 300 wraps to 104 in 32 bits
        DecimationCase{28633116, 10, 600, {3579139, 1}},  // x 300 wraps to 0
        DecimationCase{UINT32_MAX, 10, 600, {3579139, 1}},
        // Zeros count as 1: no division by zero, no empty sweep.
        DecimationCase{0, 10, 600, {1, 2}}, DecimationCase{200, 0, 600, {10, 1}},
        DecimationCase{200, 10, 0, {60000, 1}},
        // More divisions cannot wrap the product either; the sweep limit still holds.
        DecimationCase{7158278, 1000, 600, {3579139, 1}}, DecimationCase{1, 10, 7000, {1, 23}}));

TEST(DelayMsToSamples, MagnitudeAtThirtyPerMsWrappingFor32Bits) {
    EXPECT_EQ(DelayMsToSamples(0), 0u);
    EXPECT_EQ(DelayMsToSamples(5), 150u);
    EXPECT_EQ(DelayMsToSamples(-5), 150u);
    EXPECT_EQ(DelayMsToSamples(INT32_MIN), 0u);  // x 30 wraps to 0
}

}  // namespace
}  // namespace vq::capture
