// The resampler keeps a sine's frequency and amplitude (within 0.1 dB) at the device's rate.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "audio/resampler.h"
#include "signal_analysis.h"

using vq::audio::CResampler;
using vq::audio::CSampleSource;

namespace {

// The sine generator and the resampler must both use this rate; if they differed, every measured
// frequency would be off by their ratio.
constexpr double kInputRate = 30000.0;

// The sample counter lives on between calls, so the sine keeps its phase however the resampler
// splits its reads. Restarting it at each call would put jumps into the input and spoil the
// measurements.
class CSine : public CSampleSource {
  public:
    CSine(double frequency, double amplitude) : m_frequency(frequency), m_amplitude(amplitude) {}
    std::size_t Produce(float* out, std::size_t n) override {
        for (std::size_t i = 0; i < n; ++i, ++m_n) {
            out[i] =
                static_cast<float>(m_amplitude * std::sin(2.0 * M_PI * m_frequency *
                                                          static_cast<double>(m_n) / kInputRate));
        }
        return n;
    }

  private:
    double m_frequency;
    double m_amplitude;
    std::uint64_t m_n = 0;
};

// Frequencies must stay below half of both rates: 12000 Hz fits under the input's 15000, and 9000
// Hz under the 11025 of a 22050 Hz output.
struct SineCase {
    int outputRate;
    double frequency;
};

class ResamplerSineTest : public ::testing::TestWithParam<SineCase> {};

TEST_P(ResamplerSineTest, KeepsFrequencyAndAmplitude) {
    const SineCase& c = GetParam();
    constexpr double kAmplitude = 0.5;
    CSine sine(c.frequency, kAmplitude);
    CResampler sut(sine, kInputRate, c.outputRate);
    ASSERT_TRUE(sut.Ok());
    // Equal input and output rates need no filtering, so only the 30000 case may report
    // pass-through; it must still meet the same frequency and amplitude limits.
    EXPECT_EQ(sut.PassThrough(), c.outputRate == 30000);
    // 1.2 s in device-sized pulls; the first 0.1 s (the filter's start) is left out.
    const auto total = static_cast<std::size_t>(c.outputRate * 12 / 10);
    std::vector<float> out(total);
    for (std::size_t done = 0; done < total;) {
        // The total is rarely a multiple of 441, so the last pull is shorter: at 48000 Hz, 57600
        // samples make 130 full pulls and one of 270. Each pull must be filled completely, since a
        // short one would leave a gap in the sine.
        const std::size_t n = std::min<std::size_t>(441, total - done);
        ASSERT_EQ(sut.Produce(out.data() + done, n), n);
        done += n;
    }
    const std::size_t first = static_cast<std::size_t>(c.outputRate) / 10;
    const double f = vq::test::ZeroCrossingFrequency(out, first, total, c.outputRate);
    // The tolerance is relative: 0.1 Hz at 1000 Hz, 0.005 Hz at 50 Hz.
    EXPECT_NEAR(f, c.frequency, c.frequency * 1e-4);
    const double a = vq::test::SineAmplitude(out, first, total, c.outputRate, c.frequency);
    // 0.1 dB either way allows an amplitude from about 0.494 to 0.506.
    EXPECT_NEAR(vq::test::Db(a / kAmplitude), 0.0, 0.1) << "amplitude " << a;
}

INSTANTIATE_TEST_SUITE_P(Rates, ResamplerSineTest,
                         ::testing::Values(SineCase{48000, 50.0}, SineCase{48000, 1000.0},
                                           SineCase{48000, 7000.0}, SineCase{48000, 12000.0},
                                           SineCase{44100, 50.0}, SineCase{44100, 1000.0},
                                           SineCase{44100, 7000.0}, SineCase{44100, 12000.0},
                                           SineCase{96000, 3000.0}, SineCase{22050, 1000.0},
                                           SineCase{22050, 9000.0}, SineCase{30000, 1000.0}),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores, and must
                             // be unique. The cast drops decimals, so two cases with the same rate
                             // and the same whole-number frequency would clash.
                             return std::to_string(info.param.outputRate) + "Hz_" +
                                    std::to_string(static_cast<int>(info.param.frequency)) + "Hz";
                         });

// Above the input's band nothing comes through (band-limited: no images of the 30 kS/s grid).
TEST(ResamplerTest, ImagesAboveTheInputBandAreSuppressed) {
    CSine sine(5000.0, 0.5);
    CResampler sut(sine, kInputRate, 48000);
    std::vector<float> out(48000);
    sut.Produce(out.data(), out.size());
    // The first image of 5 kHz at a 30 kHz input lies at 25 kHz, beyond 48 kHz's Nyquist;
    // its alias at 48 - 25 = 23 kHz must be far down.
    const double image = vq::test::SineAmplitude(out, 4800, out.size(), 48000, 23000.0);
    // -80 dB is a ratio of 1 to 10000, so at most 0.00005 may remain of the 0.5 fed in. The
    // measurement starts at sample 4800, leaving out the first 0.1 s, where the filter's start
    // would spread energy over other frequencies.
    EXPECT_LT(vq::test::Db(image / 0.5), -80.0);
}

TEST(ResamplerTest, DelayIsSmallAgainstTheLatencyBudget) {
    CSine sine(1000.0, 0.5);
    CResampler sut(sine, kInputRate, 44100);
    std::vector<float> out(4410);
    sut.Produce(out.data(), out.size());
    EXPECT_GT(sut.DelaySamples(), 0.0);
    // The delay counts samples at the output rate, so dividing by 44100 gives seconds; the limit
    // of 8 ms is about 353 samples.
    EXPECT_LT(sut.DelaySamples() / 44100.0, 0.008) << sut.DelaySamples();  // of the 100 ms
}

}  // namespace
