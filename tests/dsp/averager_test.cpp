// Triggered averaging: signal-to-noise gain, the sliding window, the exponential form, counts.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

#include "dsp/sweep_averager.h"
#include "signals.h"

namespace vq::dsp {
namespace {

constexpr std::size_t kLength = 3000;  // 100 ms sweeps

// Sample 900 is the peak and 60 samples is the Gaussian's standard deviation, so at 30 samples per
// ms the bump sits 30 ms into the sweep.
std::vector<double> Pulse() {
    std::vector<double> p(kLength);
    for (std::size_t i = 0; i < kLength; ++i) {
        const double t = (static_cast<double>(i) - 900.0) / 60.0;
        p[i] = 50.0 * std::exp(-t * t / 2.0);  // an evoked bump of 50 units, 2 ms wide
    }
    return p;
}

// Root mean square of what remains after the known pulse is subtracted. Both inputs must hold at
// least kLength samples, as neither size is checked.
double ResidualRms(std::span<const double> sweep, const std::vector<double>& pulse) {
    double s = 0.0;
    for (std::size_t i = 0; i < kLength; ++i) {
        s += (sweep[i] - pulse[i]) * (sweep[i] - pulse[i]);
    }
    return std::sqrt(s / kLength);
}

struct SnrCase {
    AverageMode mode;
    std::uint32_t n;
    // At least n, since the test expects a full count at the end; a larger value makes the window
    // drop its oldest sweeps.
    std::uint32_t sweepsFed;
};

class AveragerSnrTest : public testing::TestWithParam<SnrCase> {};

// A pulse buried in noise of 20 units: the noise left in the average is sqrt(N) times smaller.
TEST_P(AveragerSnrTest, ImprovesSignalToNoiseBySqrtN) {
    const SnrCase c = GetParam();
    const std::vector<double> pulse = Pulse();
    CSweepAverager sut;
    sut.Configure(kLength, c.n, c.mode);
    double single = 0.0;
    for (std::uint32_t s = 0; s < c.sweepsFed; ++s) {
        // Each sweep gets its own seed: identical noise would add up like the pulse and averaging
        // would gain nothing. Fixed seeds keep the result repeatable.
        std::vector<double> sweep = test::GaussianNoise(kLength, 20.0, 100 + s);
        for (std::size_t i = 0; i < kLength; ++i) {
            sweep[i] += pulse[i];
        }
        // The first sweep alone, before any averaging, is the reference for the gain.
        if (s == 0) {
            single = ResidualRms(sweep, pulse);
        }
        ASSERT_TRUE(sut.AddSweep(sweep));
    }
    EXPECT_EQ(sut.Count(), c.n);
    const double gain = single / ResidualRms(sut.Average(), pulse);
    // The tolerance is 10 % of the expected gain, so N = 64 must give between 7.2 and 8.8.
    EXPECT_NEAR(gain, std::sqrt(static_cast<double>(c.n)),
                0.1 * std::sqrt(static_cast<double>(c.n)));
}

// The exponential case feeds exactly N sweeps, while the average is still a plain mean. Fed for
// much longer, its gain would tend to sqrt(2N - 1), about 11.3 for N = 64, and miss the expected
// 8.
INSTANTIATE_TEST_SUITE_P(Modes, AveragerSnrTest,
                         testing::Values(SnrCase{AverageMode::LastN, 4, 4},
                                         SnrCase{AverageMode::LastN, 64, 64},
                                         SnrCase{AverageMode::LastN, 64, 200},  // window slid
                                         SnrCase{AverageMode::LastN, 256, 300},
                                         SnrCase{AverageMode::Exponential, 64, 64}));

// The window holds exactly the last N sweeps, however long it has been sliding: no drift.
TEST(AveragerTest, LastNIsTheMeanOfTheLastNSweeps) {
    CSweepAverager sut;
    sut.Configure(5, 3, AverageMode::LastN);
    std::vector<std::vector<double>> fed;
    for (int s = 0; s < 1000; ++s) {
        std::vector<double> sweep(5);
        for (int i = 0; i < 5; ++i) {
            sweep[static_cast<std::size_t>(i)] = std::sin(s * 0.37 + i) * 1e4 + 0.3;
        }
        fed.push_back(sweep);
        sut.AddSweep(sweep);
    }
    EXPECT_EQ(sut.Count(), 3u);
    for (std::size_t i = 0; i < 5; ++i) {
        // Sweeps 0 to 996 have left the window of three by now, so any rounding residue from
        // removing them would show here.
        const double want = (fed[997][i] + fed[998][i] + fed[999][i]) / 3.0;
        EXPECT_NEAR(sut.Average()[i], want, 1.0 / CSweepAverager::kFixedScale);
    }
}

TEST(AveragerTest, ExponentialWeighsNewSweepsByOneOverN) {
    CSweepAverager sut;
    sut.Configure(1, 4, AverageMode::Exponential);
    // The average runs 8, 4, 4, 4, 6. A sliding window of four would end at 5 and a plain mean of
    // all five at 5.6, so the final value tells the modes apart.
    const double in[] = {8.0, 0.0, 4.0, 4.0, 12.0};
    for (const double v : in) {
        sut.AddSweep(std::span<const double>(&v, 1));
    }
    // Plain mean of the first four (4), then 4 + (12 - 4) / 4.
    EXPECT_DOUBLE_EQ(sut.Average()[0], 6.0);
    // The count stops at N although five sweeps went in.
    EXPECT_EQ(sut.Count(), 4u);
}

TEST(AveragerTest, CountsResetAndRefusals) {
    CSweepAverager sut;
    sut.Configure(10, 64, AverageMode::LastN);
    const std::vector<double> sweep(10, 7.0);
    const std::vector<double> shorter(9, 7.0);
    // A refused sweep must leave the count alone, or the 37 accepted below would read 38.
    EXPECT_FALSE(sut.AddSweep(shorter));
    for (int i = 0; i < 37; ++i) {
        sut.AddSweep(sweep);
    }
    EXPECT_EQ(sut.Count(), 37u);  // "avg 37/64"
    EXPECT_EQ(sut.Capacity(), 64u);
    EXPECT_DOUBLE_EQ(sut.Average()[3], 7.0);
    // Reset clears the sums but keeps the configured length, so index 3 can still be read.
    sut.Reset();
    EXPECT_EQ(sut.Count(), 0u);
    EXPECT_DOUBLE_EQ(sut.Average()[3], 0.0);

    sut.Configure(10, 5000, AverageMode::LastN);
    EXPECT_EQ(sut.Capacity(), CSweepAverager::kMaxSweeps);
    sut.Configure(10, 1, AverageMode::Exponential);
    EXPECT_EQ(sut.Capacity(), CSweepAverager::kMinSweeps);
    // 2 s sweeps (60000 samples): the stored window is limited by memory, not by the request.
    sut.Configure(60000, 1024, AverageMode::LastN);
    EXPECT_EQ(sut.Requested(), 1024u);
    // Integer division, because only whole sweeps can be stored.
    EXPECT_EQ(sut.Capacity(), CSweepAverager::kMaxStoredValues / 60000);
}

}  // namespace
}  // namespace vq::dsp
