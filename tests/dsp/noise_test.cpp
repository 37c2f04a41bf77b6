// Noise level (MAD / 0.6745 over the last second) and the spike detector built on it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "dsp/spike_detector.h"
#include "dsp/trace_filter.h"
#include "signals.h"

namespace vq::dsp {
namespace {

struct NoiseCase {
    double sigma;
    double mean;
};

class NoiseEstimateTest : public testing::TestWithParam<NoiseCase> {};

TEST_P(NoiseEstimateTest, SigmaOfGaussianNoiseWithinThreePercent) {
    const NoiseCase c = GetParam();
    CNoiseEstimator sut;
    const std::vector<double> x = test::GaussianNoise(45000, c.sigma, 7, c.mean);
    for (const double v : x) {
        sut.Add(v);
    }
    sut.Update();
    ASSERT_TRUE(sut.IsValid());
    EXPECT_EQ(sut.Count(), 30000u);
    EXPECT_NEAR(sut.Sigma(), c.sigma, 0.03 * c.sigma);
    EXPECT_NEAR(sut.Median(), c.mean, 0.03 * c.sigma);
}

INSTANTIATE_TEST_SUITE_P(Levels, NoiseEstimateTest,
                         testing::Values(NoiseCase{3.0, 0.0}, NoiseCase{12.0, 0.0},
                                         NoiseCase{40.0, -250.0}, NoiseCase{900.0, 1000.0},
                                         NoiseCase{4000.0, 0.0}));

// Only the last second counts: after a change of level the old samples leave the window.
TEST(NoiseEstimatorTest, FollowsTheLastSecond) {
    CNoiseEstimator sut;
    EXPECT_FALSE(sut.IsValid());
    for (const double v : test::GaussianNoise(29999, 100.0, 3)) {
        sut.Add(v);
    }
    sut.Update();
    EXPECT_NEAR(sut.Sigma(), 100.0, 3.0);
    for (const double v : test::GaussianNoise(30000, 10.0, 4)) {
        sut.Add(v);
    }
    sut.Update();
    EXPECT_NEAR(sut.Sigma(), 10.0, 0.3);
    sut.Reset();
    EXPECT_FALSE(sut.IsValid());
    EXPECT_EQ(sut.Count(), 0u);
}

// Values beyond the 16-bit range and NaN count at the range's ends without corrupting counts.
TEST(NoiseEstimatorTest, OutOfRangeInputStaysCounted) {
    CNoiseEstimator sut(1000);
    for (int i = 0; i < 3000; ++i) {
        sut.Add(i % 3 == 0 ? 1e9 : (i % 3 == 1 ? -1e9 : std::nan("")));
    }
    sut.Update();
    EXPECT_TRUE(sut.IsValid());
    EXPECT_EQ(sut.Count(), 1000u);
}

// Filtered noise of the spike band with spikes of known amplitude added: every spike fires once,
// at its first sample at or below the threshold, and nothing else fires.
TEST(SpikeDetectorTest, FiresAtEveryInjectedSpikeAndNowhereElse) {
    constexpr double kSigma = 15.0;
    CTraceFilter band({FilterKind::SpikeBand, 2, 50, 3});
    const std::vector<double> raw = test::GaussianNoise(300000, 40.0, 11);
    std::vector<double> x(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        x[i] = band.Process(raw[i]);
    }
    double rms = 0.0;
    for (const double v : x) {
        rms += v * v / static_cast<double>(x.size());
    }
    const double scale = kSigma / std::sqrt(rms);
    for (double& v : x) {
        v *= scale;
    }
    // A 0.6 ms negative peak of -10 sigma every 4 to 40 ms after the first 0.5 s.
    std::mt19937 rng(5);
    std::uniform_int_distribution<std::size_t> gap(120, 1200);
    std::vector<std::size_t> spikes;
    for (std::size_t at = 15000; at + 40 < x.size(); at += gap(rng)) {
        spikes.push_back(at);
        for (std::size_t k = 0; k < 18; ++k) {
            const double shape = 1.0 - std::abs(static_cast<double>(k) - 9.0) / 9.0;
            x[at + k] += -10.0 * kSigma * shape;
        }
    }
    CSpikeDetector sut;
    std::vector<std::size_t> fired;
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (sut.Process(x[i])) {
            fired.push_back(i);
        }
    }
    EXPECT_NEAR(sut.Sigma(), kSigma, 0.1 * kSigma);  // spikes barely move the median estimate
    ASSERT_EQ(fired.size(), spikes.size());
    for (std::size_t n = 0; n < spikes.size(); ++n) {
        EXPECT_GE(fired[n], spikes[n]);
        EXPECT_LE(fired[n], spikes[n] + 9);
    }
}

// 60 s of spike-band noise at k = -5: no crossing. Gaussian noise in this band itself goes
// beyond 5 sigma about once a minute on average, so the seeded noise is checked to stay inside
// 5 sigma (it comes within 0.4 sigma of it); the detector must then stay quiet, which fails if
// the estimate runs low or the test fires on anything but a true crossing.
TEST(SpikeDetectorTest, NeverFiresOnNoiseAloneAtFiveSigma) {
    constexpr std::size_t kSamples = 60 * 30000;
    CTraceFilter band({FilterKind::SpikeBand, 2, 50, 3});
    std::mt19937 rng(1);
    std::normal_distribution<double> noise(0.0, 40.0);
    std::vector<double> x(kSamples);
    double power = 0.0;
    double lowest = 0.0;
    for (double& v : x) {
        v = band.Process(noise(rng));
        power += v * v;
        lowest = std::min(lowest, v);
    }
    const double rms = std::sqrt(power / kSamples);
    ASSERT_GT(lowest, -5.0 * rms);
    ASSERT_LT(lowest, -4.5 * rms);
    CSpikeDetector sut;
    sut.SetFactor(-5.0);
    int fired = 0;
    for (const double v : x) {
        fired += sut.Process(v) ? 1 : 0;
    }
    EXPECT_TRUE(sut.IsValid());
    EXPECT_NEAR(sut.Sigma(), rms, 0.02 * rms);
    EXPECT_EQ(fired, 0);
    // The same noise at k = -4 crosses: the quiet above is the threshold's doing.
    sut.Reset();
    sut.SetFactor(-4.0);
    fired = 0;
    for (const double v : x) {
        fired += sut.Process(v) ? 1 : 0;
    }
    EXPECT_GT(fired, 0);
}

TEST(SpikeDetectorTest, DeadTimeAndFactorRange) {
    CSpikeDetector sut;
    sut.SetFactor(-20.0);
    EXPECT_EQ(sut.Factor(), CSpikeDetector::kMinFactor);
    sut.SetFactor(1.0);
    EXPECT_EQ(sut.Factor(), CSpikeDetector::kMaxFactor);
    sut.SetFactor(-4.0);
    // After 0.1 s of noise, a train of deep dips every 10 samples fires once per 1 ms dead time:
    // every 40 samples, the first dip after 30 samples of dead time.
    for (const double v : test::GaussianNoise(3000, 10.0, 9)) {
        sut.Process(v);
    }
    ASSERT_TRUE(sut.IsValid());
    std::vector<int> fired;
    for (int i = 0; i < 200; ++i) {
        const double v = i % 10 == 0 ? -1000.0 : 0.0;
        if (sut.Process(v)) {
            fired.push_back(i);
        }
    }
    EXPECT_EQ(fired, (std::vector<int>{0, 40, 80, 120, 160}));
}

// The quiet stretch before a crossing counts only samples above the threshold seen while the
// estimate was valid: a dip whose trough came before the noise level was known, and its tail
// soon after, show a short quiet; a crossing after a long calm shows a long one.
TEST(SpikeDetectorTest, QuietBeforeCountsTheCalmSeenAboveTheThreshold) {
    CSpikeDetector sut;
    sut.SetFactor(-4.0);
    const std::vector<double> noise = test::GaussianNoise(2990, 10.0, 3);
    for (const double v : noise) {
        sut.Process(v);
    }
    ASSERT_FALSE(sut.IsValid());
    for (int i = 0; i < 8; ++i) {
        sut.Process(-1000.0);  // a trough before the level is known: it fires nothing
    }
    for (int i = 0; i < 40; ++i) {
        EXPECT_FALSE(sut.Process(0.0));
    }
    ASSERT_TRUE(sut.IsValid());
    EXPECT_LT(sut.QuietBefore(), 40u);
    EXPECT_TRUE(sut.Process(-1000.0));  // the tail fires, as a crossing, after a short calm
    const std::uint32_t shortCalm = sut.QuietBefore();
    EXPECT_LT(shortCalm, 40u);
    for (int i = 0; i < 200; ++i) {
        sut.Process(0.0);
    }
    EXPECT_TRUE(sut.Process(-1000.0));
    EXPECT_EQ(sut.QuietBefore(), 200u);
    sut.Reset();
    EXPECT_EQ(sut.QuietBefore(), 0u);
}

}  // namespace
}  // namespace vq::dsp
