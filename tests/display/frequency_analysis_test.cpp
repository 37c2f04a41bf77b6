/*
 * Checks the spectrum code from the raw transform up to the display columns. The transforms are
 * held against FFTW within a tolerance and against the reference loops bit for bit; the reference
 * then serves to predict the rounded and clipped integers that ComputeSpectrumValues makes from a
 * history. Further tests cover short histories, the ring buffer, bad sizes that end the process,
 * and how bins are shared out among columns. Random input comes from fixed seeds, so a failure
 * repeats on the next run with the same library.
 */
#include "display/frequency_analysis.h"

#include <fftw3.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <random>
#include <vector>

#include "capture/history.h"
#include "fft_reference.h"

namespace vq::display {
namespace {

// The same seed gives the same samples, so callers pick different seeds where they need
// independent signals, as for the real and imaginary parts.
std::vector<double> RandomSignal(std::size_t n, unsigned seed, double amplitude = 8000) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> dist(-amplitude, amplitude);
    std::vector<double> x(n);
    for (double& v : x) {
        v = dist(gen);
    }
    return x;
}

std::vector<double> Sinusoids(std::size_t n) {
    std::vector<double> x(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Time in seconds at 30000 samples per second. At n = 65536 the 1203.7 Hz tone falls at
        // bin 2629.5, between two bins, so its power spreads over many of them and tests small
        // values beside large ones.
        const double t = static_cast<double>(i) / 30000.0;
        x[i] = 0.8 + 700 * std::sin(2 * kPi * 50 * t) + 1000 * std::sin(2 * kPi * 1203.7 * t);
    }
    return x;
}

// |X[k]|^2 of FFTW's real transform, with bin 0 holding X[0]^2 + X[n/2]^2 like PowerSpectrum.
std::vector<double> FftwPower(const std::vector<double>& x) {
    const int n = static_cast<int>(x.size());
    double* in = fftw_alloc_real(n);
    fftw_complex* out = fftw_alloc_complex(n / 2 + 1);
    fftw_plan plan = fftw_plan_dft_r2c_1d(n, in, out, FFTW_ESTIMATE);
    std::memcpy(in, x.data(), sizeof(double) * n);
    fftw_execute(plan);
    std::vector<double> power(n / 2);
    for (int k = 0; k < n / 2; ++k) {
        power[k] = out[k][0] * out[k][0] + out[k][1] * out[k][1];
    }
    // The r2c transform yields n / 2 + 1 bins but the result has room for n / 2, so the last one
    // joins bin 0. For real input its imaginary part is zero, which is why only the real part is
    // squared.
    power[0] += out[n / 2][0] * out[n / 2][0];
    fftw_destroy_plan(plan);
    fftw_free(in);
    fftw_free(out);
    return power;
}

// The recurrence for the twiddle factors costs accuracy: 1e-5 relative within 60 dB of the
// peak, 1e-8 of the peak as absolute error below that.
void ExpectClosePower(const std::vector<double>& actual, const std::vector<double>& expected) {
    double peak = 0;
    for (double v : expected) {
        peak = std::max(peak, v);
    }
    // Stops after five bad bins, so that a broken transform does not print thousands of lines.
    int failures = 0;
    for (std::size_t k = 0; k < expected.size() && failures < 5; ++k) {
        const double err = std::fabs(actual[k] - expected[k]);
        // With a peak of 1e6, a bin of 1 or more may be off by 1e-5 of its own value, and a
        // smaller one by 0.01.
        const bool ok = expected[k] >= peak * 1e-6 ? err <= 1e-5 * expected[k] : err <= 1e-8 * peak;
        if (!ok) {
            ++failures;
            ADD_FAILURE() << "bin " << k << ": " << actual[k] << " vs " << expected[k];
        }
    }
}

TEST(PowerSpectrumTest, MatchesFftwOnRandomAndSinusoidalInput) {
    for (const std::size_t n : {std::size_t{64}, std::size_t{4096}, std::size_t{65536}}) {
        SCOPED_TRACE(n);
        for (const std::vector<double>& x : {RandomSignal(n, 7), Sinusoids(n)}) {
            // PowerSpectrum reads n samples and fills n / 2 bins.
            std::vector<double> out(n / 2);
            PowerSpectrum(static_cast<std::int32_t>(n), x.data(), out.data());
            ExpectClosePower(out, FftwPower(x));
        }
    }
}

TEST(FftComplexTest, MatchesFftwBothDirectionsAndRoundTrips) {
    const int n = 1024;
    const std::vector<double> re = RandomSignal(n, 3), im = RandomSignal(n, 4);
    fftw_complex* in = fftw_alloc_complex(n);
    fftw_complex* out = fftw_alloc_complex(n);
    for (int i = 0; i < n; ++i) {
        in[i][0] = re[i];
        in[i][1] = im[i];
    }
    // Our forward kernel is e^(+2 pi i jk/n), FFTW's backward one.
    for (const bool inverse : {false, true}) {
        // `in` is already filled and serves both passes. That works because FFTW_ESTIMATE plans
        // without touching the arrays, whereas FFTW_MEASURE would overwrite them, and because this
        // out-of-place transform keeps its input.
        fftw_plan plan =
            fftw_plan_dft_1d(n, in, out, inverse ? FFTW_FORWARD : FFTW_BACKWARD, FFTW_ESTIMATE);
        fftw_execute(plan);
        fftw_destroy_plan(plan);
        std::vector<double> outRe(n), outIm(n);
        FftComplex(n, inverse, re.data(), im.data(), outRe.data(), outIm.data());
        // FFTW leaves both directions unscaled, while our inverse divides by n.
        const double scale = inverse ? 1.0 / n : 1.0;
        for (int k = 0; k < n; ++k) {
            // The tolerance follows the size of the sums: 1e-6 x 1024 x 8000 is about 8.2 forward
            // and 0.008 after the division by n.
            EXPECT_NEAR(outRe[k], out[k][0] * scale, 1e-6 * n * 8000 * scale) << k;
            EXPECT_NEAR(outIm[k], out[k][1] * scale, 1e-6 * n * 8000 * scale) << k;
        }
    }
    std::vector<double> fRe(n), fIm(n), bRe(n), bIm(n);
    // A null imaginary input counts as all zeros, so the way back must return re and an imaginary
    // part near 0.
    FftComplex(n, false, re.data(), nullptr, fRe.data(), fIm.data());
    FftComplex(n, true, fRe.data(), fIm.data(), bRe.data(), bIm.data());
    for (int k = 0; k < n; ++k) {
        EXPECT_NEAR(bRe[k], re[k], 1e-6);
        EXPECT_NEAR(bIm[k], 0.0, 1e-6);
    }
    fftw_free(in);
    fftw_free(out);
}

// The fast code only regroups the textbook's operations: every value must be the same bits.
TEST(SpectrumBitExactTest, FastCodeEqualsTextbookLoops) {
    for (std::int32_t n = 2; n <= 65536; n *= 2) {
        SCOPED_TRACE(n);
        const std::vector<double> re = RandomSignal(n, n), im = RandomSignal(n, n + 1);
        for (const bool inverse : {false, true}) {
            std::vector<double> aRe(n), aIm(n), bRe(n), bIm(n);
            FftComplex(n, inverse, re.data(), im.data(), aRe.data(), aIm.data());
            reference::FftComplex(n, inverse, re.data(), im.data(), bRe.data(), bIm.data());
            // memcmp is stricter than ==: it also tells 0.0 from -0.0.
            EXPECT_EQ(0, std::memcmp(aRe.data(), bRe.data(), sizeof(double) * n));
            EXPECT_EQ(0, std::memcmp(aIm.data(), bIm.data(), sizeof(double) * n));
        }
        // PowerSpectrum transforms n / 2 complex points and a size of 1 is refused, so 4 is its
        // smallest n.
        if (n >= 4) {
            std::vector<double> a(n / 2), b(n / 2);
            PowerSpectrum(n, re.data(), a.data());
            reference::PowerSpectrum(n, re.data(), b.data());
            EXPECT_EQ(0, std::memcmp(a.data(), b.data(), sizeof(double) * (n / 2)));
        }
    }
    // 0 and 9 select no window in the reference, so the samples must come back unchanged.
    for (const std::int32_t type : {0, 1, 2, 3, 9}) {
        std::vector<double> a = RandomSignal(65536, 11), b = a;
        ApplyWindow(type, 65536, a.data());
        reference::ApplyWindow(type, 65536, b.data());
        EXPECT_EQ(0, std::memcmp(a.data(), b.data(), sizeof(double) * a.size())) << type;
    }
}

// Predicts the integer spectrum of the newest kSpectrumSamples values. The history must hold at
// least that many, or the index below wraps.
std::deque<std::int32_t> ReferenceSpectrum(const std::deque<std::int32_t>& history) {
    std::vector<double> buf(kSpectrumSamples), out(kSpectrumBins);
    for (std::uint32_t i = 0; i < kSpectrumSamples; ++i) {
        buf[i] = history[history.size() - kSpectrumSamples + i];
    }
    reference::ApplyWindow(kWindowHamming, kSpectrumSamples, buf.data());
    reference::PowerSpectrum(kSpectrumSamples, buf.data(), out.data());
    std::deque<std::int32_t> s;
    for (double v : out) {
        // Rounds halves up: 2.5 becomes 3. The limit is tested on the double, before the cast,
        // because converting a power too large for 32 bits would be undefined.
        const double r = std::floor(v + 0.5);
        s.push_back(r >= kSpectrumValueLimit ? kSpectrumValueLimit : static_cast<std::int32_t>(r));
    }
    return s;
}

TEST(ComputeSpectrumTest, LatestSamplesGiveTheTextbookValues) {
    // Small amplitudes keep most powers below the limit, so the rounding itself is compared;
    // large ones clip most bins.
    for (const std::int32_t amplitude : {3, 20, 300, 30000}) {
        SCOPED_TRACE(amplitude);
        std::mt19937 gen(static_cast<unsigned>(amplitude));
        std::uniform_int_distribution<std::int32_t> dist(-amplitude, amplitude);
        // Lengths of 65540, 65543, 65543 and 65542: always longer than one window, so a spectrum
        // taken from the front of the history would differ.
        std::deque<std::int32_t> history(65536 + 1 + amplitude % 7);
        for (std::int32_t& v : history) {
            v = dist(gen);
        }
        std::deque<std::int32_t> spectrum;
        ASSERT_TRUE(ComputeSpectrumValues(history, &spectrum));
        EXPECT_EQ(spectrum, ReferenceSpectrum(history));
    }
    std::mt19937 gen(5);
    std::uniform_int_distribution<std::int32_t> dist(-30000, 30000);
    std::deque<std::int32_t> history(65537);
    for (std::int32_t& v : history) {
        v = dist(gen);
    }
    std::deque<std::int32_t> spectrum;
    ASSERT_TRUE(ComputeSpectrumValues(history, &spectrum));
    EXPECT_EQ(spectrum, ReferenceSpectrum(history));
    // With 65537 samples the first one is not used.
    std::deque<std::int32_t> latest(history.begin() + 1, history.end());
    std::deque<std::int32_t> fromLatest;
    ASSERT_TRUE(ComputeSpectrumValues(latest, &fromLatest));
    EXPECT_EQ(spectrum, fromLatest);
}

// The view's history is a ring: the latest samples may lie in one piece of it or in two.
TEST(ComputeSpectrumTest, HistoryRingGivesTheSameValuesAsItsLatestSamples) {
    struct Case {
        std::size_t capacity;
        std::size_t pushed;
    };
    // The first case stays below the capacity and the second passes it by 30000. The others end
    // exactly twice round, one past the first round, and one short of twice round.
    for (const Case c : {Case{70000, 65536}, Case{70000, 100000}, Case{65536, 131072},
                         Case{65536, 65537}, Case{65537, 131073}}) {
        SCOPED_TRACE(testing::Message() << c.capacity << " " << c.pushed);
        std::mt19937 gen(static_cast<unsigned>(c.pushed));
        std::uniform_int_distribution<std::int32_t> dist(-32768, 32767);
        vq::capture::CHistory ring(c.capacity);
        std::deque<std::int32_t> all;
        for (std::size_t i = 0; i < c.pushed; ++i) {
            const std::int32_t v = dist(gen);
            // The distribution covers just the 16-bit range, so the cast loses nothing and both
            // containers hold equal values.
            ring.push_back(static_cast<std::int16_t>(v));
            all.push_back(v);
        }
        std::deque<std::int32_t> fromRing, fromDeque;
        ASSERT_TRUE(ComputeSpectrumValues(ring, &fromRing));
        ASSERT_TRUE(ComputeSpectrumValues(all, &fromDeque));
        EXPECT_EQ(fromRing, fromDeque);
    }
    vq::capture::CHistory shortRing(70000);
    // One sample short of a window: the call reports false and the two old entries stay.
    shortRing.assign(65535, 5);
    std::deque<std::int32_t> spectrum(2, 9);
    EXPECT_FALSE(ComputeSpectrumValues(shortRing, &spectrum));
    EXPECT_EQ(spectrum, std::deque<std::int32_t>(2, 9));
}

TEST(ComputeSpectrumTest, TooShortHistoryLeavesTheOldSpectrum) {
    // The same rule for a deque: 65535 samples are one too few, and the output is not even
    // cleared.
    const std::deque<std::int32_t> history(65535, 7);
    std::deque<std::int32_t> spectrum(3, 42);
    EXPECT_FALSE(ComputeSpectrumValues(history, &spectrum));
    EXPECT_EQ(spectrum, std::deque<std::int32_t>(3, 42));
}

TEST(ComputeSpectrumTest, ZeroConstantAndClippedSignals) {
    std::deque<std::int32_t> spectrum;
    ASSERT_TRUE(ComputeSpectrumValues(std::deque<std::int32_t>(65536, 0), &spectrum));
    EXPECT_EQ(spectrum, std::deque<std::int32_t>(32768, 0));

    // A constant A: bin 0 holds (A * sum of the window)^2 plus the small power at Nyquist.
    std::vector<double> w(65536, 1.0);
    reference::ApplyWindow(kWindowHamming, 65536, w.data());
    double sum = 0, alternating = 0;
    for (std::size_t i = 0; i < w.size(); ++i) {
        sum += w[i];
        // The factor at Nyquist is (-1)^i, so this alternating sum is X[n / 2] of the window.
        alternating += (i % 2 == 0 ? w[i] : -w[i]);
    }
    // The window sums to 0.54 x 65536 - 0.46 = 35388.98, so bin 0 is about 1.25e9 and fits 32
    // bits. A constant of 2 would give four times that and no longer fit.
    ASSERT_TRUE(ComputeSpectrumValues(std::deque<std::int32_t>(65536, 1), &spectrum));
    EXPECT_NEAR(spectrum[0], sum * sum + alternating * alternating, 2.0);
    // A Hamming window leaves a constant almost wholly in bins 0 and 1. Little leaks further,
    // because its cosine has a period of n - 1 samples instead of n.
    for (std::size_t k = 4; k < spectrum.size(); ++k) {
        ASSERT_LE(spectrum[k], spectrum[0] * 1e-6) << k;
    }

    // A strong sinusoid on bin 1000 is cut flat at the limit; far bins stay below it.
    std::deque<std::int32_t> sine(65536);
    for (std::size_t i = 0; i < sine.size(); ++i) {
        sine[i] =
            static_cast<std::int32_t>(std::lround(8000 * std::sin(kTwoPi * 1000 * i / 65536)));
    }
    ASSERT_TRUE(ComputeSpectrumValues(sine, &spectrum));
    ASSERT_EQ(spectrum.size(), 32768u);
    // The window's cosine term copies a whole-bin tone to both neighbours with (0.23 / 0.54)^2 =
    // 0.18 of its power, still far above the limit.
    EXPECT_EQ(spectrum[999], kSpectrumValueLimit);
    EXPECT_EQ(spectrum[1000], kSpectrumValueLimit);
    EXPECT_EQ(spectrum[1001], kSpectrumValueLimit);
    EXPECT_LT(spectrum[5000], kSpectrumValueLimit);
    EXPECT_LT(spectrum[100], kSpectrumValueLimit);
}

TEST(WindowTest, BartlettFactorsForEightPoints) {
    std::vector<double> x(8, 1.0);
    ApplyWindow(kWindowBartlett, 8, x.data());
    // All factors are multiples of 0.25 and exact in binary, so comparing with == is fine. The
    // peak sits at index 4 and the last factor is 0.25, not 0.
    EXPECT_EQ(x, (std::vector<double>{0, 0.25, 0.5, 0.75, 1, 0.75, 0.5, 0.25}));
    std::vector<double> y(8, 3.0);
    ApplyWindow(kWindowRectangular, 8, y.data());
    // An unknown type acts like the rectangular window.
    ApplyWindow(17, 8, y.data());
    EXPECT_EQ(y, std::vector<double>(8, 3.0));
}

TEST(FftHelpersTest, PowersOfTwoBitCountsAndReversal) {
    struct Case {
        std::int32_t n;
        bool power;
    };
    // 1 is refused although it is 2^0, since a transform needs at least two points. INT32_MIN has
    // a single bit set, so a bit test alone would accept it.
    for (const Case c :
         {Case{-8, false}, Case{0, false}, Case{1, false}, Case{2, true}, Case{3, false},
          Case{65536, true}, Case{1 << 30, true}, Case{INT32_MIN, false}}) {
        EXPECT_EQ(IsPowerOfTwo(c.n), c.power) << c.n;
    }
    EXPECT_EQ(FftBitCount(2), 1u);
    EXPECT_EQ(FftBitCount(32768), 15u);
    // 12 is 1100 in binary, with its lowest set bit at position 2. The count is log2(n) only for a
    // power of two, which has to be checked separately.
    EXPECT_EQ(FftBitCount(12), 2u);  // the lowest set bit
    EXPECT_EQ(ReverseBits(1, 15), 1u << 14);
    EXPECT_EQ(ReverseBits(6, 3), 3u);
    EXPECT_EQ(ReverseBits(0x12345, 20), 0xA2C48u);  // beyond the tables: bit by bit
    // Building the table explicitly, after lookups have already been made, must leave the results
    // right.
    BuildBitReverseTable();
    EXPECT_EQ(ReverseBits(1, 16), 1u << 15);
}

TEST(FftFatalErrorsTest, BadSizesEndTheProcess) {
    std::vector<double> a(64), b(64), c(64);
    // EXPECT_EXIT runs each call in a child process and matches the pattern against its stderr, so
    // the exit does not end the test run.
    EXPECT_EXIT(FftComplex(12, false, a.data(), nullptr, b.data(), c.data()),
                testing::ExitedWithCode(1), "^12 is not a power of two\n$");
    EXPECT_EXIT(FftComplex(1, false, a.data(), nullptr, b.data(), c.data()),
                testing::ExitedWithCode(1), "^1 is not a power of two\n$");
    // The message names 12, not 24, because the check sees the half-size complex transform.
    EXPECT_EXIT(PowerSpectrum(24, a.data(), b.data()), testing::ExitedWithCode(1),
                "^12 is not a power of two\n$");
    EXPECT_EXIT(FftBitCount(1), testing::ExitedWithCode(1), "^Error: FFT called with size 1\n$");
    EXPECT_EXIT(FftBitCount(-4), testing::ExitedWithCode(1), "^Error: FFT called with size -4\n$");
}

// ---------------------------------------------------------------------------------------------

class SpectrumPointsTest : public testing::Test {
  protected:
    // S(k) = k makes every column's {min, max} name its bins.
    SpectrumPointsTest() {
        for (std::int32_t k = 0; k < 32768; ++k) {
            ramp.push_back(k);
        }
    }
    std::deque<std::int32_t> ramp;
    std::deque<DisplayPoint> points;
};

TEST_F(SpectrumPointsTest, FullRangeSplitsBinsIntoColumnsOf54Or55) {
    // 605 pixels over 10 divisions give 600 columns, the largest multiple of 10 that fits. False
    // means that the range was valid.
    EXPECT_FALSE(BuildSpectrumPointsCore(ramp, 0, 15000, 605, 10, &points));
    ASSERT_EQ(points.size(), 600u);
    EXPECT_EQ(points[0].min, 0);
    EXPECT_EQ(points[0].max, 53);
    std::int32_t previousLast = 53;
    for (std::size_t c = 1; c < points.size(); ++c) {
        EXPECT_EQ(points[c].min, previousLast) << c;  // joined to the column before
        // min repeats the last bin of the column before, so only the bins after it are new. 32768
        // bins over 600 columns make 368 columns of 55 and 232 of 54.
        const std::int32_t bins = points[c].max - previousLast;
        EXPECT_TRUE(bins == 54 || bins == 55) << c << ": " << bins;
        previousLast = points[c].max;
    }
    EXPECT_EQ(previousLast, 32767);
}

TEST_F(SpectrumPointsTest, EqualLimitsShowOneBin) {
    // 5000 Hz: kMin = kMax = 10922.
    EXPECT_FALSE(BuildSpectrumPointsCore(ramp, 5000, 5000, 600, 10, &points));
    ASSERT_EQ(points.size(), 600u);
    // 5000 x 32768 / 15000 = 10922.67, cut to 10922. The first column still spans from the
    // starting 0 up to that bin; later ones start at the bin's own value and are flat.
    EXPECT_EQ(points[0].min, 0);
    EXPECT_EQ(points[0].max, 10922);
    EXPECT_EQ(points[599].min, 10922);
    EXPECT_EQ(points[599].max, 10922);
    // 15000 Hz is one past the last bin: the last bin is shown.
    EXPECT_FALSE(BuildSpectrumPointsCore(ramp, 15000, 15000, 600, 10, &points));
    ASSERT_EQ(points.size(), 600u);
    EXPECT_EQ(points[0].max, 32767);
    EXPECT_EQ(points[300].min, 32767);
    EXPECT_EQ(points[300].max, 32767);
}

TEST_F(SpectrumPointsTest, InvalidRangeAndMissingSpectrumGiveNoPoints) {
    // Stale points are put in before the calls, to show that the list is emptied even when nothing
    // can be drawn.
    points.resize(5);
    // Only the reversed range returns true; an empty spectrum or zero divisions give no points but
    // return false.
    EXPECT_TRUE(BuildSpectrumPointsCore(ramp, 20000, 15000, 600, 10, &points));
    EXPECT_TRUE(points.empty());
    points.resize(5);
    EXPECT_FALSE(BuildSpectrumPointsCore({}, 0, 15000, 600, 10, &points));
    EXPECT_TRUE(points.empty());
    EXPECT_FALSE(BuildSpectrumPointsCore(ramp, 0, 15000, 600, 0, &points));
    EXPECT_TRUE(points.empty());
    // A short spectrum is never read past its end; a huge MAX FREQ neither.
    const std::deque<std::int32_t> shortSpectrum(100, 9);
    EXPECT_FALSE(BuildSpectrumPointsCore(shortSpectrum, 0, 15000, 600, 10, &points));
    EXPECT_EQ(points.size(), 600u);
    EXPECT_EQ(points[599].max, 9);
    // Scaled like the 5000 Hz above, this frequency would be bin 8.7e9, which does not fit 32
    // bits.
    EXPECT_FALSE(BuildSpectrumPointsCore(ramp, 0, 4000000000u, 600, 10, &points));
    EXPECT_EQ(points.size(), 600u);
}

}  // namespace
}  // namespace vq::display
