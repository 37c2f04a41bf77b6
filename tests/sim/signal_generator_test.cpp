// The simulated signals: reproducible from the seed, and shaped like neural data and test
// signals (checked on their spectra and statistics rather than against the formulas).
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "sim/signal_generator.h"

namespace vq::sim {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr std::uint32_t kRate = kTicksPerSecond;

// Amplitude of the component at `hz` in x[0..n) (x sampled at 30 kS/s).
template <typename F>
double Amplitude(F x, std::uint32_t n, double hz) {
    double re = 0.0;
    double im = 0.0;
    for (std::uint32_t i = 0; i < n; ++i) {
        const double v = x(i);
        re += v * std::cos(2.0 * kPi * hz * i / kRate);
        im -= v * std::sin(2.0 * kPi * hz * i / kRate);
    }
    return 2.0 * std::hypot(re, im) / n;
}

TEST(SignalGenerator, SamplesArePureFunctionsOfSeedChannelAndTick) {
    const CSignalGenerator a(5);
    const CSignalGenerator b(5);
    const CSignalGenerator other(6);
    int differentSeed = 0;
    int differentChannel = 0;
    int checked = 0;
    for (std::uint32_t c : {1u, 2u, 64u, 128u, 129u, 132u, 144u}) {
        for (std::uint64_t n : {0ull, 1ull, 29999ull, 123456789ull, (1ull << 40) + 3}) {
            EXPECT_EQ(a.Sample(c, n), b.Sample(c, n)) << c << " " << n;
            differentSeed += a.Sample(c, n) != other.Sample(c, n);
            differentChannel += c < 128 && a.Sample(c, n) != a.Sample(c + 1, n);
            ++checked;
        }
    }
    // Asked in any order, a sample is the same.
    EXPECT_EQ(a.Sample(3, 1000), CSignalGenerator(5).Sample(3, 1000));
    EXPECT_GT(differentSeed, checked * 3 / 4);
    EXPECT_GE(differentChannel, 14);  // of 15
    for (std::uint32_t c : {0u, 145u, 160u, 161u}) {
        EXPECT_EQ(a.Sample(c, 100), 0) << c;
    }
}

// Streams of ticks at a steady stride are computed ahead in blocks; the samples must be those
// asked for one by one, whatever the stride, the start and the interleaving with other
// generators and channels.
TEST(SignalGenerator, StreamedSamplesEqualSamplesAskedAlone) {
    struct Case {
        std::uint32_t channel;
        std::uint64_t first;
        std::uint64_t stride;
    };
    const Case cases[] = {
        {1, 0, 1},      {4, 0, 3},    {17, 500, 7},        {33, 89, 8},           {64, 1, 60},
        {128, 0, 64},   {2, 100, 65}, {3, ~0ull - 700, 1}, {5, (1ull << 40), 15}, {129, 0, 1},
        {144, 1234, 3},
    };
    for (const Case& c : cases) {
        for (const bool interleaved : {false, true}) {
            const CSignalGenerator streamed(11);
            const CSignalGenerator other(12);
            const CSignalGenerator alone(11);
            constexpr std::uint64_t kCount = 4000;
            std::vector<std::int16_t> stream(kCount);
            for (std::uint64_t i = 0; i < kCount; ++i) {
                stream[i] = streamed.Sample(c.channel, c.first + i * c.stride);
                // Another channel read in between must not disturb the stream, nor another
                // generator reading the same channel.
                streamed.Sample(c.channel % 128 + 1, c.first + i);
                if (interleaved) {
                    other.Sample(c.channel, c.first + i * c.stride);
                }
            }
            // Backwards, each tick on its own.
            for (std::uint64_t i = kCount; i-- > 0;) {
                ASSERT_EQ(stream[i], alone.Sample(c.channel, c.first + i * c.stride))
                    << c.channel << " " << c.first << " " << c.stride << " " << i << " "
                    << interleaved;
            }
        }
    }
}

TEST(SignalGenerator, FrontEndRawUnitsFollowTheScalingRecord) {
    const CSignalGenerator gen(9);
    for (std::uint64_t n = 0; n < 3000; n += 7) {
        const double uv = gen.NoiseUv(10, n) + gen.FieldUv(10, n) + gen.SpikesUv(10, n);
        EXPECT_NEAR(gen.Sample(10, n), uv * 32764.0 / 8191.0, 0.5) << n;
    }
}

class FrontEndChannelTest : public ::testing::TestWithParam<std::uint32_t> {
  protected:
    CSignalGenerator gen{2024};
};

TEST_P(FrontEndChannelTest, NoiseIsBandLimitedAtAbout10UvRms) {
    const std::uint32_t c = GetParam();
    constexpr std::uint32_t kN = 60000;
    double sum2 = 0.0;
    double lag1 = 0.0;
    double prev = gen.NoiseUv(c, 0);
    for (std::uint32_t i = 1; i <= kN; ++i) {
        const double v = gen.NoiseUv(c, i);
        sum2 += v * v;
        lag1 += v * prev;
        prev = v;
    }
    const double rms = std::sqrt(sum2 / kN);
    EXPECT_GT(rms, 8.5);
    EXPECT_LT(rms, 11.5);
    // White noise would be uncorrelated from one sample to the next.
    EXPECT_GT(lag1 / sum2, 0.8);
}

TEST_P(FrontEndChannelTest, FieldPotentialHasThetaGammaAndHum) {
    const std::uint32_t c = GetParam();
    constexpr std::uint32_t kN = 2 * kRate;  // 0.5 Hz bins: every frequency below is a bin
    auto uv = [&](std::uint32_t i) { return gen.Sample(c, i) * 8191.0 / 32764.0; };
    const double theta = Amplitude(uv, kN, 8.0);
    const double gamma = Amplitude(uv, kN, 40.0);
    const double hum = Amplitude(uv, kN, 60.0);
    EXPECT_GT(theta, 10.0);
    EXPECT_LT(theta, 70.0);
    EXPECT_GT(gamma, 1.0);
    EXPECT_LT(gamma, 15.0);
    EXPECT_GT(hum, 2.0);
    EXPECT_LT(hum, 10.0);
    for (double quiet : {25.0, 100.0, 300.0}) {
        EXPECT_LT(Amplitude(uv, kN, quiet), 0.5 * gamma) << quiet << " Hz";
    }
}

TEST_P(FrontEndChannelTest, UnitsFireAtTheirRatesWithNegativeSpikes) {
    const std::uint32_t c = GetParam();
    const auto& fe = gen.FrontEndParams(c);
    ASSERT_GE(fe.unitCount, 1u);
    ASSERT_LE(fe.unitCount, 3u);
    double expectedHz = 0.0;
    for (std::uint32_t u = 0; u < fe.unitCount; ++u) {
        expectedHz +=
            fe.units[u].slotThreshold / 4294967296.0 * kRate / CSignalGenerator::kSpikeSlotTicks;
    }
    constexpr std::uint64_t kSeconds = 60;
    std::uint64_t onsets = 0;
    double lowest = 0.0;
    bool active = false;
    for (std::uint64_t n = 0; n < kSeconds * kRate; ++n) {
        const double v = gen.SpikesUv(c, n);
        if (v != 0.0 && !active) {
            ++onsets;
        }
        active = v != 0.0;
        lowest = std::min(lowest, v);
    }
    const double measuredHz = static_cast<double>(onsets) / kSeconds;
    // Overlapping spikes count once, so the measured rate is at most the sum.
    EXPECT_GT(measuredHz, 0.75 * expectedHz);
    EXPECT_LT(measuredHz, 1.1 * expectedHz);
    EXPECT_GE(expectedHz, 2.0);
    EXPECT_LE(expectedHz, 60.0);
    EXPECT_LT(lowest, -40.0);
    EXPECT_GT(lowest, -3 * 1.1 * 200.0);  // at worst three overlapping troughs
    for (std::uint32_t u = 0; u < fe.unitCount; ++u) {
        const auto& w = fe.units[u].waveform;
        const double trough = *std::min_element(w.begin(), w.end());
        EXPECT_LE(trough, -50.0 + 1e-9);
        EXPECT_GE(trough, -200.0 - 1e-9);
        EXPECT_LT(std::abs(w.front()), 5.0);  // starts and ends near the background
        EXPECT_LT(std::abs(w.back()), 5.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Channels, FrontEndChannelTest, ::testing::Values(1u, 37u, 128u));

TEST(SignalGenerator, AnalogInputsCarryTheirTestSignals) {
    const CSignalGenerator gen(3);
    constexpr double kRawPerMv = 32764.0 / 5000.0;
    for (std::uint32_t i = 0; i < kAnalogInCount; ++i) {
        SCOPED_TRACE("ainp" + std::to_string(i + 1));
        const auto& sig = CSignalGenerator::AnalogSignal(i);
        const std::uint32_t channel = kFirstAnalogIn + i;
        const std::uint32_t p = sig.periodTicks;
        double lo = 1e9;
        double hi = -1e9;
        std::uint64_t high = 0;
        const double mid = 0.5 * (sig.lowMv + sig.highMv);
        for (std::uint64_t n = 0; n < 2ull * p; ++n) {
            const double mv = gen.Sample(channel, n) / kRawPerMv;
            lo = std::min(lo, mv);
            hi = std::max(hi, mv);
            high += mv > mid;
            // Periodic, up to the little noise on top.
            EXPECT_NEAR(gen.Sample(channel, n + 7ull * p), gen.Sample(channel, n), 20) << n;
        }
        // The extremes the samples reach: a sawtooth stops one step short of its end, a sine
        // reaches the sample nearest its peak.
        double expectLo = sig.lowMv;
        double expectHi = sig.highMv;
        if (sig.kind == CSignalGenerator::Waveform::Sawtooth) {
            expectHi = sig.lowMv + (sig.highMv - sig.lowMv) * (p - 1) / p;
        } else if (sig.kind == CSignalGenerator::Waveform::Sine) {
            double peak = 0.0;
            for (std::uint32_t k = 0; k < p; ++k) {
                peak = std::max(peak, std::sin(2.0 * kPi * k / p));
            }
            expectLo = mid - 0.5 * (sig.highMv - sig.lowMv) * peak;
            expectHi = mid + 0.5 * (sig.highMv - sig.lowMv) * peak;
        }
        EXPECT_NEAR(lo, expectLo, 3.0);
        EXPECT_NEAR(hi, expectHi, 3.0);
        const double highFraction = static_cast<double>(high) / (2.0 * p);
        switch (sig.kind) {
            case CSignalGenerator::Waveform::Square:
            case CSignalGenerator::Waveform::Sine:
            case CSignalGenerator::Waveform::Sawtooth:
                EXPECT_NEAR(highFraction, 0.5, 0.02);
                break;
            case CSignalGenerator::Waveform::Ttl:
                EXPECT_NEAR(highFraction, static_cast<double>(sig.pulseTicks) / p, 1e-9);
                break;
        }
    }
    // A TTL edge lies exactly on the period: ainp4 rises at every 3000th tick.
    EXPECT_LT(gen.Sample(132, 2999), 100);
    EXPECT_GT(gen.Sample(132, 3000), 3000 * kRawPerMv);
}

TEST(SignalGenerator, ReplayReplacesOnlyTheInputsTheRecordingHas) {
    auto wav = std::make_shared<WavData>();
    wav->sampleRate = 30000;
    wav->channels = 2;
    wav->samples = {100, -100, 32767, -32768, 5, 6};
    CSignalGenerator gen(4);
    const CSignalGenerator plain(4);
    gen.SetReplay(wav);
    EXPECT_EQ(gen.Sample(129, 0), 100);
    EXPECT_EQ(gen.Sample(130, 0), -100);
    EXPECT_EQ(gen.Sample(129, 1), 32764);  // clipped to the scaling's digital range
    EXPECT_EQ(gen.Sample(130, 1), -32764);
    EXPECT_EQ(gen.Sample(129, 3), 100);  // looped
    for (std::uint64_t n = 0; n < 100; ++n) {
        EXPECT_EQ(gen.Sample(131, n), plain.Sample(131, n));
        EXPECT_EQ(gen.Sample(1, n), plain.Sample(1, n));
    }
}

}  // namespace
}  // namespace vq::sim
