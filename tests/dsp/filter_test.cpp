// The display filters against their designed responses: closed-form Butterworth magnitudes at
// the prewarped frequency, met by the coefficients and by sines actually run through the filter.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "dsp/filtered_range.h"
#include "dsp/trace_filter.h"
#include "dsp/trace_pair_filter.h"
#include "signals.h"

namespace vq::dsp {
namespace {

using test::kFs;

double Omega(double hz) {
    return PrewarpedOmega(hz, kFs);
}

double LowPassGain(int n, double fc, double f) {
    return 1.0 / std::sqrt(1.0 + std::pow(Omega(f) / Omega(fc), 2 * n));
}
double HighPassGain(int n, double fc, double f) {
    return 1.0 / std::sqrt(1.0 + std::pow(Omega(fc) / Omega(f), 2 * n));
}
double BandStopGain(int n, double f0, double width, double f) {
    const double w0 = Omega(f0);
    const double b = Omega(f0 + width / 2) - Omega(f0 - width / 2);
    const double w = Omega(f);
    return 1.0 / std::sqrt(1.0 + std::pow(b * w / (w0 * w0 - w * w), 2 * n));
}

// The gain each setting was designed for, written out independently of the design code.
double DesignedGain(const FilterSettings& s, double f) {
    switch (s.kind) {
        case FilterKind::None:
            return 1.0;
        case FilterKind::SpikeBand:
            return HighPassGain(s.order, 300, f) * LowPassGain(s.order, 6000, f);
        case FilterKind::FieldPotential:
            return LowPassGain(s.order, 300, f);
        case FilterKind::MainsNotch: {
            double g = 1.0;
            for (int h = 1; h <= s.harmonics; ++h) {
                g *= BandStopGain(s.order, s.mainsHz * h, kNotchWidthHz, f);
            }
            return g;
        }
    }
    return 0.0;
}

double Db(double g) {
    return 20.0 * std::log10(g);
}

struct GainCase {
    const char* name;
    FilterSettings settings;
    std::vector<double> frequencies;  // whole Hz, so one second holds whole periods
};

const GainCase kGainCases[] = {
    {"Spike2",
     {FilterKind::SpikeBand, 2, 50, 3},
     {100, 200, 300, 450, 1000, 3000, 6000, 9000, 12000}},
    {"Spike3", {FilterKind::SpikeBand, 3, 50, 3}, {150, 300, 600, 2000, 6000, 8000}},
    {"Spike4", {FilterKind::SpikeBand, 4, 50, 3}, {200, 300, 400, 1000, 5000, 6000, 7000}},
    {"Field2", {FilterKind::FieldPotential, 2, 50, 3}, {5, 50, 200, 300, 600, 1200}},
    {"Field4", {FilterKind::FieldPotential, 4, 50, 3}, {10, 100, 250, 300, 400, 600}},
    {"Notch50",
     {FilterKind::MainsNotch, 2, 50, 3},
     {20, 40, 47, 48, 52, 53, 80, 98, 102, 148, 152, 300, 1000}},
    {"Notch60",
     {FilterKind::MainsNotch, 2, 60, 3},
     {30, 55, 58, 62, 65, 90, 118, 122, 178, 182, 500}},
    {"Notch60Order4", {FilterKind::MainsNotch, 4, 60, 2}, {50, 57, 58, 62, 63, 100, 118, 122, 200}},
};

class FilterGainTest : public testing::TestWithParam<GainCase> {};

// Exact for the coefficients, including the deep stop band where a measured sine is noise.
TEST_P(FilterGainTest, CoefficientsFollowTheButterworthMagnitude) {
    const GainCase& c = GetParam();
    const CSectionCascade sut = DesignFilter(c.settings);
    ASSERT_GT(sut.Size(), 0u);
    for (double f = 1.0; f < 15000.0; f *= 1.07) {
        const double want = DesignedGain(c.settings, f);
        const double got = std::abs(sut.Response(f, kFs));
        EXPECT_NEAR(got, want, 1e-9 + 1e-6 * want) << f << " Hz";
    }
}

// Sines through the running filter: the gain measured over the second second is within 0.1 dB
// of the design wherever the design passes more than -40 dB, and tiny where it does not.
TEST_P(FilterGainTest, MeasuredSineGainMatchesTheDesign) {
    const GainCase& c = GetParam();
    for (const double f : c.frequencies) {
        CTraceFilter sut(c.settings);
        std::vector<double> y(60000);
        for (std::size_t i = 0; i < y.size(); ++i) {
            y[i] = sut.Process(test::Sine(1000.0, f, i));
        }
        const double measured = test::Amplitude(y, 30000, 30000, f) / 1000.0;
        const double want = DesignedGain(c.settings, f);
        if (want > 0.01) {
            EXPECT_NEAR(Db(measured), Db(want), 0.1) << f << " Hz";
        } else {
            EXPECT_LT(measured, 0.012) << f << " Hz";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Designs, FilterGainTest, testing::ValuesIn(kGainCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FilterTest, TenHertzVanishesInTheSpikeBand) {
    for (const int order : {2, 4}) {
        CTraceFilter sut({FilterKind::SpikeBand, order, 50, 3});
        double peak = 0.0;
        for (std::size_t i = 0; i < 90000; ++i) {
            const double y = sut.Process(800.0 + test::Sine(1000.0, 10.0, i));
            if (i >= 3000) {  // after 0.1 s
                peak = std::max(peak, std::abs(y));
            }
        }
        EXPECT_LT(peak, 2.0) << "order " << order;  // of 1000, offset 800 gone as well
    }
}

// The notch's -3 dB edges lie where its comment says: widthHz apart, geometrically about the
// centre (48.04 and 52.04 Hz at 50 Hz), not at centre -/+ 2 Hz.
TEST(FilterTest, NotchEdgesAreWhereTheyAreDocumented) {
    for (const int order : {2, 4}) {
        for (const double centre : {50.0, 100.0, 150.0, 60.0, 120.0, 180.0}) {
            const CSectionCascade notch = ButterworthBandStop(order, centre, kNotchWidthHz, kFs);
            const double bw = Omega(centre + kNotchWidthHz / 2) - Omega(centre - kNotchWidthHz / 2);
            const double w0 = Omega(centre);
            const double root = std::sqrt(bw * bw + 4 * w0 * w0);
            const auto hz = [](double omega) {
                return std::atan(omega / (2 * kFs)) * kFs / std::numbers::pi;
            };
            const double low = hz((root - bw) / 2);
            const double high = hz((root + bw) / 2);
            EXPECT_NEAR(high - low, kNotchWidthHz, 1e-3) << centre;
            for (const double edge : {low, high}) {
                EXPECT_NEAR(std::abs(notch.Response(edge, kFs)), 1 / std::sqrt(2.0), 1e-6)
                    << order << " " << centre << " " << edge;
            }
            EXPECT_NEAR(low, std::sqrt(centre * centre + 4) - 2, 1e-3);
            if (centre == 50.0 && order == 2) {
                const double dbLow = 20 * std::log10(std::abs(notch.Response(48, kFs)));
                const double dbHigh = 20 * std::log10(std::abs(notch.Response(52, kFs)));
                EXPECT_NEAR(dbLow, -2.83, 0.01);
                EXPECT_NEAR(dbHigh, -3.18, 0.01);
            }
        }
    }
}

TEST(FilterTest, SixtyHertzHumVanishesWithTheNotchAndTheSignalStays) {
    CTraceFilter sut({FilterKind::MainsNotch, 2, 60, 3});
    std::vector<double> y(90000);
    for (std::size_t i = 0; i < y.size(); ++i) {
        const double hum = test::Sine(2000.0, 60, i) + test::Sine(500.0, 120, i, 0.3) +
                           test::Sine(200.0, 180, i, 1.1);
        y[i] = sut.Process(-300.0 + hum + test::Sine(100.0, 1000, i));
    }
    // The last second: hum components below 0.1 % of the fundamental's amplitude, the 1 kHz
    // tone and the offset unchanged.
    EXPECT_LT(test::Amplitude(y, 60000, 30000, 60), 2.0);
    EXPECT_LT(test::Amplitude(y, 60000, 30000, 120), 0.5);
    EXPECT_LT(test::Amplitude(y, 60000, 30000, 180), 0.2);
    EXPECT_NEAR(test::Amplitude(y, 60000, 30000, 1000), 100.0, 0.1);
    double mean = 0.0;
    for (std::size_t i = 60000; i < 90000; ++i) {
        mean += y[i] / 30000.0;
    }
    EXPECT_NEAR(mean, -300.0, 0.5);
}

// The first sample primes the state: a constant input comes out at the filter's DC gain from the
// first sample on, with no step response, also after Reset and after switching the filter.
TEST(FilterTest, FirstSamplePrimesTheStateWithoutATransient) {
    const struct {
        FilterSettings settings;
        double dcGain;
    } cases[] = {
        {{FilterKind::SpikeBand, 2, 50, 3}, 0.0},      {{FilterKind::SpikeBand, 4, 50, 3}, 0.0},
        {{FilterKind::FieldPotential, 3, 50, 3}, 1.0}, {{FilterKind::MainsNotch, 2, 50, 3}, 1.0},
        {{FilterKind::MainsNotch, 4, 60, 3}, 1.0},
    };
    for (const auto& c : cases) {
        CTraceFilter sut;
        sut.Configure({FilterKind::FieldPotential, 2, 50, 3});
        for (int i = 0; i < 1000; ++i) {
            sut.Process(test::Sine(3000.0, 17.0, static_cast<std::size_t>(i)));  // stale state
        }
        sut.Configure(c.settings);
        for (const double level : {-12345.0, 2000.0}) {
            for (int i = 0; i < 3000; ++i) {
                ASSERT_NEAR(sut.Process(level), c.dcGain * level, 1e-6) << i;
            }
            sut.Reset();
        }
    }
}

TEST(FilterTest, NoneAndRoundingPassSamplesThrough) {
    CTraceFilter none;
    EXPECT_FALSE(none.IsActive());
    EXPECT_EQ(none.ProcessSample(-32768), -32768);
    EXPECT_EQ(none.Process(12.25), 12.25);

    CTraceFilter lowPass({FilterKind::FieldPotential, 2, 50, 3});
    EXPECT_EQ(lowPass.ProcessSample(-700), -700);  // a primed constant is exact after rounding
    EXPECT_EQ(lowPass.ProcessSample(-700), -700);

    EXPECT_EQ(CTraceFilter::RoundToSample(2.5), 3);
    EXPECT_EQ(CTraceFilter::RoundToSample(-2.5), -3);
    EXPECT_EQ(CTraceFilter::RoundToSample(-2.49), -2);
    EXPECT_EQ(CTraceFilter::RoundToSample(1e300), INT32_MAX);
    EXPECT_EQ(CTraceFilter::RoundToSample(-1e300), INT32_MIN);
    EXPECT_EQ(CTraceFilter::RoundToSample(std::nan("")), 0);
}

TEST(FilterTest, SettingsOutsideTheirRangeTakeTheNearestValidValue) {
    const FilterSettings s = ClampedSettings({FilterKind::MainsNotch, 9, 61, 7});
    EXPECT_EQ(s.order, kMaxOrder);
    EXPECT_EQ(s.mainsHz, 60);
    EXPECT_EQ(s.harmonics, kMaxHarmonics);
    EXPECT_EQ(ClampedSettings({FilterKind::SpikeBand, 0, 0, 0}).order, kMinOrder);
    EXPECT_EQ(ClampedSettings({FilterKind::SpikeBand, 0, 0, 0}).mainsHz, 50);
    EXPECT_EQ(DesignFilter({FilterKind::MainsNotch, 4, 60, 3}).Size(), 12u);
    EXPECT_EQ(DesignFilter({FilterKind::SpikeBand, 3, 50, 3}).Size(), 4u);
    EXPECT_EQ(DesignFilter({}).Size(), 0u);
    // Band edges at or beyond Nyquist design nothing instead of an unstable section.
    EXPECT_EQ(ButterworthLowPass(2, 15000.0, kFs).Size(), 0u);
    EXPECT_EQ(ButterworthBandStop(2, 10.0, 30.0, kFs).Size(), 0u);
}

}  // namespace
}  // namespace vq::dsp

namespace vq::dsp {
namespace {

// The capture's two-lane filter computes what one CTraceFilter per trace computes, with any
// pair of settings, and reconfiguring one trace leaves the other's output untouched.
TEST(TracePairFilterTest, EachLaneMatchesItsOwnTraceFilter) {
    const FilterSettings kinds[] = {
        {FilterKind::None, 2, 50, 3},       {FilterKind::SpikeBand, 2, 50, 3},
        {FilterKind::SpikeBand, 4, 50, 3},  {FilterKind::FieldPotential, 3, 50, 3},
        {FilterKind::MainsNotch, 4, 60, 3}, {FilterKind::MainsNotch, 2, 50, 1},
    };
    const std::vector<double> noise = test::GaussianNoise(6000, 300.0, 21);
    auto raw = [&](std::size_t t, std::size_t i) {
        return static_cast<std::int32_t>(noise[i] * (t == 0 ? 1.0 : -0.5)) + 400;
    };
    for (const FilterSettings& a : kinds) {
        for (const FilterSettings& b : kinds) {
            CTracePairFilter sut;
            sut.Configure(0, a);
            sut.Configure(1, kinds[1]);
            std::array<CTraceFilter, 2> ref{CTraceFilter(a), CTraceFilter(kinds[1])};
            for (std::size_t i = 0; i < noise.size(); ++i) {
                if (i == 3000) {  // trace 1 switches filter mid-stream
                    sut.Configure(1, b);
                    ref[1].Configure(b);
                }
                const std::array<std::int32_t, 2> got = sut.Process(raw(0, i), raw(1, i));
                ASSERT_EQ(got[0], ref[0].ProcessSample(raw(0, i))) << i;
                ASSERT_EQ(got[1], ref[1].ProcessSample(raw(1, i))) << i;
            }
            EXPECT_EQ(sut.IsActive(0), a.kind != FilterKind::None);
            EXPECT_EQ(sut.AnyActive(), a.kind != FilterKind::None || b.kind != FilterKind::None);
        }
    }
}

}  // namespace
}  // namespace vq::dsp

namespace vq::dsp {
namespace {

// A stretch of history filtered afresh after its warm-up shows what the live filter drew, to
// within one unit of rounding, for every kind of filter.
TEST(FilterStretchTest, MatchesTheLiveFilterAfterTheWarmUp) {
    const std::vector<double> noise = test::GaussianNoise(90000, 200.0, 8);
    std::vector<std::int32_t> raw(noise.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        raw[i] = static_cast<std::int32_t>(noise[i] + test::Sine(3000.0, 7.0, i) +
                                           test::Sine(800.0, 50.0, i) + 500.0);
    }
    for (const FilterSettings& s : {FilterSettings{FilterKind::SpikeBand, 2, 50, 3},
                                    FilterSettings{FilterKind::SpikeBand, 4, 50, 3},
                                    FilterSettings{FilterKind::FieldPotential, 4, 50, 3},
                                    FilterSettings{FilterKind::MainsNotch, 2, 50, 3},
                                    FilterSettings{FilterKind::MainsNotch, 4, 60, 3}}) {
        const std::size_t warmUp = WarmUpSamples(s);
        ASSERT_GT(warmUp, 0u);
        ASSERT_LE(warmUp, kMaxWarmUp);
        CTraceFilter live(s);
        std::vector<std::int32_t> drawn(raw.size());
        for (std::size_t i = 0; i < raw.size(); ++i) {
            drawn[i] = live.ProcessSample(raw[i]);
        }
        const std::size_t first = 50000;
        const std::span<const std::int32_t> stretch(raw.data() + first - warmUp, 9000 + warmUp);
        std::vector<std::int32_t> out;
        FilterStretch(s, stretch, warmUp, out);
        ASSERT_EQ(out.size(), 9000u);
        for (std::size_t i = 0; i < out.size(); ++i) {
            ASSERT_NEAR(out[i], drawn[first + i], 1) << i;
        }
    }
    EXPECT_EQ(WarmUpSamples({}), 0u);
    std::vector<std::int32_t> out{1, 2};
    FilterStretch({FilterKind::SpikeBand, 2, 50, 3}, raw, raw.size(), out);
    EXPECT_TRUE(out.empty());
}

}  // namespace
}  // namespace vq::dsp
