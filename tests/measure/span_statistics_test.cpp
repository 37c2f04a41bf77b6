// Statistics of a span against values known in closed form.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <deque>
#include <numbers>
#include <numeric>
#include <optional>
#include <vector>

#include "measure/span_statistics.h"

namespace vq::measure {
namespace {

std::deque<std::int32_t> Square(std::int32_t offset, std::int32_t amplitude, int period,
                                int periods) {
    std::deque<std::int32_t> h;
    for (int n = 0; n < period * periods; ++n) {
        h.push_back(offset + (n % period < period / 2 ? amplitude : -amplitude));
    }
    return h;
}

struct SquareCase {
    std::int32_t offset, amplitude;
    int period, periods;
};

class SquareWave : public ::testing::TestWithParam<SquareCase> {};

TEST_P(SquareWave, MatchesClosedForm) {
    const SquareCase& c = GetParam();
    const auto h = Square(c.offset, c.amplitude, c.period, c.periods);
    const SpanStatistics s =
        MeasureSpan(CTraceSpan(&h, 0, static_cast<std::int64_t>(h.size())), {});
    EXPECT_EQ(s.count, c.period * c.periods);
    EXPECT_EQ(s.min, c.offset - c.amplitude);
    EXPECT_EQ(s.max, c.offset + c.amplitude);
    EXPECT_EQ(s.peakToPeak, 2 * std::int64_t{c.amplitude});
    EXPECT_DOUBLE_EQ(s.mean, c.offset);
    EXPECT_DOUBLE_EQ(s.rms, c.amplitude);  // the mean is removed first
}

INSTANTIATE_TEST_SUITE_P(Cases, SquareWave,
                         ::testing::Values(SquareCase{0, 1000, 300, 100},
                                           SquareCase{-2500, 1, 2, 15000},
                                           SquareCase{12000, 20000, 30000, 300},  // full 9 M
                                           SquareCase{0, 32767, 60, 3}));

TEST(SpanStatistics, SineMatchesClosedForm) {
    // 250 Hz, whole periods whose length is a multiple of 4: the extremes are hit exactly
    // and the rounded samples are odd-symmetric, so the mean is exactly 0.
    constexpr double kAmplitude = 10000;
    constexpr int kPeriod = 120;  // 250 Hz
    std::deque<std::int32_t> h;
    for (int n = 0; n < kPeriod * 250; ++n) {
        h.push_back(static_cast<std::int32_t>(
            std::lround(kAmplitude * std::sin(2 * std::numbers::pi * n / kPeriod))));
    }
    const SpanStatistics s = MeasureSpan(CTraceSpan(&h, 0, 30000), {});
    EXPECT_EQ(s.min, -10000);
    EXPECT_EQ(s.max, 10000);
    EXPECT_EQ(s.peakToPeak, 20000);
    EXPECT_DOUBLE_EQ(s.mean, 0);
    // Rounding each sample moves it by at most half a step, and the RMS by no more than that.
    EXPECT_NEAR(s.rms, kAmplitude / std::numbers::sqrt2, 0.5);
}

struct SpikeCase {
    const char* name;
    int intervalSamples;  // one spike every this many samples
    int spanSamples;
    double level;
    Slope slope;
    std::int64_t crossings;
    double rate;
};

class SpikeTrain : public ::testing::TestWithParam<SpikeCase> {};

TEST_P(SpikeTrain, CrossingRateIsExact) {
    const SpikeCase& c = GetParam();
    // Baseline 20 with a three-sample negative spike (-300, -600, -300) every interval, the
    // first one 10 samples in.
    std::deque<std::int32_t> h(static_cast<std::size_t>(c.spanSamples), 20);
    for (int n = 10; n + 2 < c.spanSamples; n += c.intervalSamples) {
        h[n] = -300;
        h[n + 1] = -600;
        h[n + 2] = -300;
    }
    const SpanStatistics s = MeasureSpan(CTraceSpan(&h, 0, c.spanSamples), {c.level, c.slope});
    EXPECT_EQ(s.crossings, c.crossings);
    EXPECT_DOUBLE_EQ(s.crossingRate, c.rate);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SpikeTrain,
    ::testing::Values(SpikeCase{"Falling100PerSecond", 300, 30000, -200, Slope::Falling, 100, 100},
                      SpikeCase{"Falling50PerSecondOver2s", 600, 60000, -450, Slope::Falling, 100,
                                50},
                      // Each spike's way back up crosses a rising level once.
                      SpikeCase{"RisingOnTheWayBack", 600, 30000, -100, Slope::Rising, 50, 50},
                      // A level between steps: 19.5 is crossed (from 20 down to -300).
                      SpikeCase{"FallingBetweenSteps", 3000, 30000, 19.5, Slope::Falling, 10, 10},
                      // A level equal to the baseline is crossed on arriving back at it.
                      SpikeCase{"RisingToBaseline", 3000, 30000, 20, Slope::Rising, 10, 10},
                      // Deeper than the spikes: nothing.
                      SpikeCase{"BelowTheSpikes", 300, 30000, -601, Slope::Falling, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SpanStatistics, EqualityCountsOnArrivalOnly) {
    // Rising: before < level <= now. Falling: before > level >= now.
    const std::deque<std::int32_t> h = {0, 5, 5, 4, 5, 6, 5, 4};
    const CTraceSpan span(&h, 0, 8);
    EXPECT_EQ(MeasureSpan(span, {5, Slope::Rising}).crossings, 2);   // 0->5, 4->5
    EXPECT_EQ(MeasureSpan(span, {5, Slope::Falling}).crossings, 1);  // 6->5 only
}

TEST(SpanStatistics, ExtremesUse64Bits) {
    const std::deque<std::int32_t> h = {INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN};
    const SpanStatistics s = MeasureSpan(CTraceSpan(&h, 0, 4), {});
    EXPECT_EQ(s.peakToPeak, std::int64_t{UINT32_MAX});
    EXPECT_DOUBLE_EQ(s.mean, -0.5);
    EXPECT_DOUBLE_EQ(s.rms, 2147483647.5);
}

TEST(SpanStatistics, OnlySamplesInsideTheHistoryCount) {
    std::deque<std::int32_t> h = {1, 2, 3, 4, 5, 6};
    // A sweep browsed to before the history's start: offsets 0 ... 3 have no sample.
    const SpanStatistics before = MeasureSpan(CTraceSpan(&h, -4, 6), {});
    EXPECT_EQ(before.count, 2);
    EXPECT_EQ(before.min, 1);
    EXPECT_EQ(before.max, 2);
    // One reaching past its end.
    const SpanStatistics after = MeasureSpan(CTraceSpan(&h, 4, 10), {});
    EXPECT_EQ(after.count, 2);
    EXPECT_DOUBLE_EQ(after.mean, 5.5);
    // Entirely outside, and no history at all: nothing measured, all zero.
    for (const CTraceSpan& span : {CTraceSpan(&h, 6, 100), CTraceSpan(&h, -100, 50),
                                   CTraceSpan(nullptr, 0, 10), CTraceSpan(&h, 0, 0)}) {
        const SpanStatistics s = MeasureSpan(span, {});
        EXPECT_EQ(s.count, 0);
        EXPECT_EQ(s.peakToPeak, 0);
        EXPECT_DOUBLE_EQ(s.crossingRate, 0);
    }
}

TEST(SpanStatistics, PhysicalUnitsFollowTheScale) {
    const auto h = Square(100, 400, 10, 3);
    const SpanStatistics raw = MeasureSpan(CTraceSpan(&h, 0, 30), {});
    const PhysicalScale scale{32767, 8191, "uV"};
    const PhysicalStatistics p = ToPhysical(raw, scale);
    EXPECT_DOUBLE_EQ(p.min, -300.0 * 8191 / 32767);
    EXPECT_DOUBLE_EQ(p.max, 500.0 * 8191 / 32767);
    EXPECT_DOUBLE_EQ(p.peakToPeak, 800.0 * 8191 / 32767);
    EXPECT_DOUBLE_EQ(p.mean, 100.0 * 8191 / 32767);
    EXPECT_DOUBLE_EQ(p.rms, 400.0 * 8191 / 32767);
    // A negative scale keeps min <= max and positive spreads.
    const PhysicalStatistics n = ToPhysical(raw, PhysicalScale{-2, 1, "mV"});
    EXPECT_DOUBLE_EQ(n.min, -250);
    EXPECT_DOUBLE_EQ(n.max, 150);
    EXPECT_DOUBLE_EQ(n.peakToPeak, 400);
    EXPECT_DOUBLE_EQ(n.rms, 200);
}

TEST(SpanStatistics, PhysicalLevelBecomesTheRawCrossing) {
    const PhysicalScale scale{32767, 8191, "uV"};
    const CrossingLevel c = CrossingForPhysical(-50, Slope::Falling, scale);
    EXPECT_DOUBLE_EQ(c.level, -50.0 * 32767 / 8191);
    EXPECT_EQ(c.slope, Slope::Falling);
    EXPECT_EQ(CrossingForPhysical(1, Slope::Rising, PhysicalScale{-1, 1, ""}).slope,
              Slope::Falling);
}

}  // namespace
}  // namespace vq::measure

namespace vq::measure {
namespace {

// A ring that hands out its samples through ForEach, as the capture's history does.
struct RingLike {
    std::vector<std::int16_t> data;
    std::size_t size() const { return data.size(); }
    std::int32_t operator[](std::size_t i) const { return data[i]; }
    template <class F>
    void ForEach(std::size_t first, std::size_t last, F&& f) const {
        for (std::size_t i = first; i < last; ++i) {
            f(std::int32_t{data[i]});
        }
    }
};

TEST(TraceSpan, ReadsAnyHistoryAlike) {
    std::vector<std::int32_t> ramp(5000);
    std::iota(ramp.begin(), ramp.end(), 0);
    RingLike ring;
    ring.data.assign(ramp.begin(), ramp.end());
    const std::deque<std::int32_t> deque(ramp.begin(), ramp.end());
    // Past both chunk boundaries and the history's ends.
    for (const CTraceSpan& span : {CTraceSpan(&ramp, -100, 4000), CTraceSpan(&ring, -100, 4000),
                                   CTraceSpan(&deque, -100, 4000)}) {
        EXPECT_EQ(span.AvailableBegin(), 100);
        EXPECT_EQ(span.At(99), std::nullopt);
        EXPECT_EQ(span.At(100), 0);
        EXPECT_EQ(span.At(3999), 3899);
        std::int64_t expected = 0;
        span.ForEach([&](std::int32_t s) { EXPECT_EQ(s, expected++); });
        EXPECT_EQ(expected, 3900);
    }
    const CTraceSpan tail(&ring, 4000, 3000);
    EXPECT_EQ(tail.AvailableCount(), 1000);
    EXPECT_EQ(tail.At(1000), std::nullopt);
}

// A paused sweep's screen: the new sweep at offsets 0-2, an older one's rest after a gap. Parts
// are cut to the history and to the span, overlaps off the later part; crossings do not span a
// seam.
TEST(TraceSpan, PartsMapOffsetsOntoStretchesOfTheirOwn) {
    const std::vector<std::int32_t> h = {0, 10, 20, 30, 40, 50, 60, 70, 80, 90};
    const CTraceSpan span(
        &h, 10, {SpanPart{5, 4, 1}, SpanPart{0, 3, 7}, SpanPart{8, 5, 8}, SpanPart{2, 2, 20}});
    // {0,3,7} cut to the history's end (7, 8, 9); {2,2,20} holds nothing; {8,5,8} loses offset 8
    // to {5,4,1} and keeps 9 (history 9).
    EXPECT_EQ(span.Parts(), (std::vector<SpanPart>{{0, 3, 7}, {5, 4, 1}, {9, 1, 9}}));
    EXPECT_EQ(span.AvailableBegin(), 0);
    EXPECT_EQ(span.AvailableEnd(), 10);
    EXPECT_EQ(span.AvailableCount(), 8);
    const std::vector<std::optional<std::int32_t>> at = {70, 80, 90, std::nullopt, std::nullopt,
                                                         10, 20, 30, 40,           90};
    for (std::int64_t o = 0; o < 10; ++o) {
        EXPECT_EQ(span.At(o), at[static_cast<std::size_t>(o)]) << o;
    }
    EXPECT_EQ(span.At(-1), std::nullopt);
    EXPECT_EQ(span.IndexAt(6), 2);
    std::vector<std::int32_t> packed;
    span.ForEach([&](std::int32_t v) { packed.push_back(v); });
    EXPECT_EQ(packed, (std::vector<std::int32_t>{70, 80, 90, 10, 20, 30, 40, 90}));
    const CTraceSpan copy = span.Packed(&packed);
    for (std::int64_t o = 0; o < 10; ++o) {
        EXPECT_EQ(copy.At(o), at[static_cast<std::size_t>(o)]) << o;
    }
    // Rising through 45: 70 ... 90 then 10 ... 40 then 90: only the seams rise through it.
    const SpanStatistics st = MeasureSpan(span, {45, Slope::Rising});
    EXPECT_EQ(st.count, 8);
    EXPECT_EQ(st.crossings, 0);
    EXPECT_EQ(st.min, 10);
    EXPECT_EQ(st.max, 90);
}

}  // namespace
}  // namespace vq::measure
