// Cursor positions, snapping and the readout for known places.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <numeric>

#include "measure/cursor_model.h"
#include "measure/cursor_readout.h"

namespace vq::measure {
namespace {

// A 600 x 500 display at 200 ms/DIV (100 samples per point), both zero lines mid-height, trace 0
// at 400 A/D units per division, trace 1 inverted at 2000.
CursorGeometry Geometry() {
    CursorGeometry g;
    g.time = TimeAxis{600, 100, 1};
    g.level[0] = LevelAxis{500, 10, 250, 400};
    g.level[1] = LevelAxis{500, 10, 250, -2000};
    g.frequency = FrequencyAxis{0, 15000, 600};
    return g;
}

struct ColumnCase {
    std::uint32_t samplesPerPoint, step;
    double x;
    std::int64_t sample;
    double column;  // where that sample is drawn
};

class TimeSnap : public ::testing::TestWithParam<ColumnCase> {};

TEST_P(TimeSnap, SnapsToTheNearestSample) {
    const ColumnCase& c = GetParam();
    const TimeAxis axis{600, c.samplesPerPoint, c.step};
    EXPECT_EQ(SampleAtColumn(axis, c.x), c.sample);
    EXPECT_EQ(ColumnOfSample(axis, c.sample), c.column);
}

INSTANTIATE_TEST_SUITE_P(Cases, TimeSnap,
                         ::testing::Values(ColumnCase{100, 1, 150, 15000, 150},
                                           ColumnCase{100, 1, 0, 0, 0},
                                           ColumnCase{100, 1, 599, 59900, 599},
                                           ColumnCase{100, 1, 900, 59999, 599},  // clamped
                                           ColumnCase{100, 1, -5, 0, 0},
                                           // 1 ms/DIV: a sample every other column
                                           ColumnCase{1, 2, 101, 51, 102},
                                           ColumnCase{1, 2, 100.9, 50, 100},
                                           ColumnCase{1, 2, 599, 299, 598}));

TEST(CursorModel, LevelsFollowZeroLineScaleAndInversion) {
    const CursorGeometry g = Geometry();
    // 50 rows above the zero line is one division: 400 A/D units on trace 0.
    EXPECT_DOUBLE_EQ(LevelAtRow(g.level[0], 200), 400);
    EXPECT_DOUBLE_EQ(RowOfLevel(g.level[0], 400), 200);
    // The inverted trace draws positive values below its zero line.
    EXPECT_DOUBLE_EQ(LevelAtRow(g.level[1], 200), -2000);
    EXPECT_DOUBLE_EQ(RowOfLevel(g.level[1], 2000), 300);
    // A moved zero line.
    LevelAxis moved = g.level[0];
    moved.baseline = 400;
    EXPECT_DOUBLE_EQ(LevelAtRow(moved, 400), 0);
    EXPECT_DOUBLE_EQ(LevelAtRow(moved, 200), 1600);
}

TEST(CursorModel, ReadoutAtKnownPositions) {
    const CursorGeometry g = Geometry();
    // A ramp history: sample i of the history is i - 30000; the sweep starts at index 1000.
    std::deque<std::int32_t> history(90000);
    std::iota(history.begin(), history.end(), -30000);
    std::array<ReadoutTrace, 2> traces;
    traces[0] = {true,
                 "CH1",
                 PhysicalScale{32767, 8191, "uV"},
                 DisplayUnit{"uV", 1},
                 CTraceSpan(&history, 1000, 60000),
                 nullptr};
    traces[1] = {true,
                 "CH2",
                 PhysicalScale{32767, 5000, "mV"},
                 DisplayUnitFor("mV", 3),
                 CTraceSpan(&history, 50000, 60000),
                 nullptr};

    CCursorModel sut;
    sut.Place(CursorLine::T1, 150, g);
    sut.Place(CursorLine::T2, 450, g);
    sut.Place(CursorLine::V1, 200, g);
    sut.Place(CursorLine::V2, 350, g);
    const TimeReadout r = ComputeTimeReadout(sut, g, traces);
    EXPECT_DOUBLE_EQ(r.t1, 0.5);
    EXPECT_DOUBLE_EQ(r.t2, 1.5);
    EXPECT_DOUBLE_EQ(r.dt, 1.0);
    ASSERT_TRUE(r.inverseDt);
    EXPECT_DOUBLE_EQ(*r.inverseDt, 1.0);
    // Trace 0 at sample 15000 of its span: history index 16000, value -14000.
    ASSERT_TRUE(r.atT1[0]);
    EXPECT_DOUBLE_EQ(*r.atT1[0], -14000.0 * 8191 / 32767);
    EXPECT_DOUBLE_EQ(*r.atT2[0], 16000.0 * 8191 / 32767);
    // Trace 1 at 45000 of its span runs past the history's end: no value there.
    EXPECT_DOUBLE_EQ(*r.atT1[1], 35000.0 * 5000 / 32767);
    EXPECT_FALSE(r.atT2[1]);
    // Levels of trace 0: one division up (400 units), two divisions down (-800 units).
    EXPECT_DOUBLE_EQ(r.v1, 400.0 * 8191 / 32767);
    EXPECT_DOUBLE_EQ(r.v2, -800.0 * 8191 / 32767);
    EXPECT_DOUBLE_EQ(r.dv, -1200.0 * 8191 / 32767);

    const std::vector<ReadoutLine> lines = FormatTimeReadout(r, traces);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"T1", "500.0 ms"},        {"T2", "1.500 s"},           {"dT", "1.000 s"},
        {"1/dT", "1.000 Hz"},      {"CH1 at T1", "-3499.7 uV"}, {"CH1 at T2", "3999.6 uV"},
        {"CH2 at T1", "5.3407 V"}, {"CH2 at T2", "--"},         {"V1 (CH1)", "100.0 uV"},
        {"V2 (CH1)", "-200.0 uV"}, {"dV", "-300.0 uV"},
    };
    ASSERT_EQ(lines.size(), expected.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].name, expected[i].first) << i;
        EXPECT_EQ(lines[i].value, expected[i].second) << i;
    }
}

TEST(CursorModel, InvertedTraceLevelsReadTheSignal) {
    const CursorGeometry g = Geometry();
    std::array<ReadoutTrace, 2> traces;
    traces[1] = {true, "CH2", PhysicalScale{1, 1, "uV"}, DisplayUnit{"uV", 1}, {}, nullptr};
    CCursorModel sut;
    sut.SetTrace(1);
    sut.Place(CursorLine::V1, 150, g);  // two divisions above the zero line of an inverted trace
    const TimeReadout r = ComputeTimeReadout(sut, g, traces);
    EXPECT_DOUBLE_EQ(r.v1, -4000);
    EXPECT_FALSE(r.inverseDt);  // both T at 0
}

TEST(CursorModel, NudgeHitTestAndLimits) {
    const CursorGeometry g = Geometry();
    CCursorModel sut;
    sut.Reset(g);
    EXPECT_EQ(sut.TimeSample(0, g.time), 15000);
    EXPECT_EQ(sut.TimeSample(1, g.time), 45000);
    sut.Nudge(CursorLine::T1, -1, g);
    EXPECT_EQ(sut.TimeSample(0, g.time), 14999);
    sut.Nudge(CursorLine::T2, 1000000, g);
    EXPECT_EQ(sut.TimeSample(1, g.time), 59999);
    // One row up is 8 units of trace 0 (400 per 50 rows).
    const double before = sut.Level(0);
    sut.Nudge(CursorLine::V1, 1, g);
    EXPECT_DOUBLE_EQ(sut.Level(0) - before, 8);

    const CursorPixels p = sut.Pixels(g);
    EXPECT_EQ(p.column[0], 149);
    EXPECT_EQ(p.column[1], 599);
    EXPECT_EQ(sut.HitTest(151, 0, 3, g), CursorLine::T1);
    EXPECT_EQ(sut.HitTest(597, 0, 3, g), CursorLine::T2);
    ASSERT_TRUE(p.row[0]);
    EXPECT_EQ(sut.HitTest(300, *p.row[0] + 1, 3, g), CursorLine::V1);
    EXPECT_FALSE(sut.HitTest(300, 10, 3, g));
    // A faster time base shortens the span: a cursor beyond it reads at the span's end.
    CursorGeometry fast = g;
    fast.time = TimeAxis{600, 1, 2};
    EXPECT_EQ(sut.TimeSample(1, fast.time), 299);
}

TEST(CursorModel, FrequencyCursorsReadBinsAndPower) {
    CursorGeometry g = Geometry();
    g.frequencyMode = true;
    std::deque<std::int32_t> spectrum(kSpectrumBins);
    std::iota(spectrum.begin(), spectrum.end(), 0);
    std::array<ReadoutTrace, 2> traces;
    traces[0] = {true, "CH1", {}, {}, {}, &spectrum};
    traces[1] = {true, "CH2", {}, {}, {}, nullptr};  // no spectrum yet

    CCursorModel sut;
    sut.Place(CursorLine::T1, 300, g);  // mid-screen: bin 16384, 7500 Hz exactly
    sut.Place(CursorLine::T2, 0, g);
    const FrequencyReadout r = ComputeFrequencyReadout(sut, g, traces);
    EXPECT_DOUBLE_EQ(r.f1, 7500);
    EXPECT_DOUBLE_EQ(r.f2, 0);
    EXPECT_DOUBLE_EQ(r.df, -7500);
    EXPECT_EQ(r.powerAtF1[0], 16384);
    EXPECT_EQ(r.powerAtF2[0], 0);
    EXPECT_FALSE(r.powerAtF1[1]);
    EXPECT_EQ(sut.Pixels(g).column[0], 300);
    EXPECT_FALSE(sut.Pixels(g).row[0]);  // no level cursors over a spectrum
    sut.Nudge(CursorLine::T1, 1, g);
    EXPECT_DOUBLE_EQ(ComputeFrequencyReadout(sut, g, traces).f1, 16385 * 30000.0 / 65536);

    // A narrow range: 100 ... 200 Hz.
    g.frequency = FrequencyAxis{100, 200, 600};
    EXPECT_EQ(FirstBin(g.frequency), 218u);
    EXPECT_EQ(LastBin(g.frequency), 435u);
    EXPECT_EQ(BinAtColumn(g.frequency, 0), 218u);
    EXPECT_EQ(BinAtColumn(g.frequency, 599.9), 435u);
    // Equal limits at the top still leave one bin.
    g.frequency = FrequencyAxis{15000, 15000, 600};
    EXPECT_EQ(FirstBin(g.frequency), kSpectrumBins - 1);
    EXPECT_EQ(LastBin(g.frequency), kSpectrumBins - 1);
    const std::vector<ReadoutLine> lines = FormatFrequencyReadout(r, traces);
    EXPECT_EQ(lines[0].value, "7500.000 Hz");
    EXPECT_EQ(lines[3].name, "CH1 power at f1");
    EXPECT_EQ(lines[3].value, "16384");
    EXPECT_EQ(lines[6].value, "--");
}

}  // namespace
}  // namespace vq::measure

#include "measure/reference_trace.h"

namespace vq::measure {
namespace {

TEST(ReferenceTrace, FrozenSweepMapsToColumnsLikeTheLiveTrace) {
    std::deque<std::int32_t> history = {4, 8, -4, 0, 12, 6};
    const PhysicalScale scale{4, 1, "uV"};  // 0.25 uV per step
    const ReferenceTrace ref = FreezeSpan(CTraceSpan(&history, -2, 8), scale);
    ASSERT_EQ(ref.physical.size(), 8u);
    EXPECT_TRUE(std::isnan(ref.physical[0]));
    EXPECT_EQ(ref.physical[2], 1.0);
    EXPECT_EQ(ref.physical[7], 1.5);

    // Two samples per point, one pixel per point: columns hold the raw extremes.
    const auto cols = ReferenceColumns(ref, TimeAxis{5, 2, 1}, scale);
    ASSERT_EQ(cols.size(), 5u);
    EXPECT_FALSE(cols[0]);
    ASSERT_TRUE(cols[1] && cols[2] && cols[3]);
    EXPECT_EQ(cols[1]->min, 4);
    EXPECT_EQ(cols[1]->max, 8);
    EXPECT_EQ(cols[2]->min, -4);
    EXPECT_EQ(cols[3]->max, 12);
    EXPECT_FALSE(cols[4]);  // past the frozen samples
    // One sample every 2 pixels: only even columns carry points.
    const auto wide = ReferenceColumns(ref, TimeAxis{6, 1, 2}, scale);
    EXPECT_FALSE(wide[1]);
    EXPECT_FALSE(wide[0]);  // sample 0 had none
    ASSERT_TRUE(wide[4]);
    EXPECT_EQ(wide[4]->min, 4);
    // Under another scale the same physical values are other raw values.
    const auto rescaled = ReferenceColumns(ref, TimeAxis{5, 2, 1}, PhysicalScale{8, 1, "uV"});
    EXPECT_EQ(rescaled[1]->max, 16);
}

}  // namespace
}  // namespace vq::measure
