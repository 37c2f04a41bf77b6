/*
 * Computes window factors, a radix-2 complex transform and the power spectrum of real samples in
 * plain double arithmetic, one operation after another. PowerSpectrum packs n real samples into n
 * / 2 complex ones, passes them to FftComplex and splits the result again; ApplyWindow changes a
 * buffer in place before that. The tests compare results bit for bit, so regrouping an expression
 * here can change the last bit and break them.
 */
#include "fft_reference.h"

#include <cmath>
#include <vector>

namespace vq::display::reference {
namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kPi = 3.141592653589793;

// Mirrors the low `bits` bits of index: 6 in 3 bits is 110 and gives 011, which is 3.
std::uint32_t Reverse(std::uint32_t index, std::uint32_t bits) {
    std::uint32_t reversed = 0;
    for (std::uint32_t b = 0; b < bits; ++b) {
        reversed = (reversed << 1) | (index & 1u);
        index >>= 1;
    }
    return reversed;
}

}  // namespace

void ApplyWindow(std::int32_t type, std::int32_t n, double* x) {
    if (type == 1) {
        // With n = 8, h is 4: the factors rise 0, 0.25, 0.5, 0.75 and then fall 1, 0.75, 0.5,
        // 0.25.
        const std::int32_t h = n / 2;
        for (std::int32_t i = 0; i < h; ++i) {
            const double f = static_cast<double>(i) / static_cast<double>(h);
            x[i] *= f;
            x[h + i] *= 1 - f;
        }
    } else if (type == 2) {
        for (std::int32_t i = 0; i < n; ++i) {
            x[i] *= 0.54 - 0.46 * std::cos(kTwoPi * i / (n - 1));
        }
    } else if (type == 3) {
        for (std::int32_t i = 0; i < n; ++i) {
            x[i] *= 0.5 - 0.5 * std::cos(kTwoPi * i / (n - 1));
        }
    }
}

void FftComplex(std::int32_t n, bool inverse, const double* reIn, const double* imIn, double* reOut,
                double* imOut) {
    std::uint32_t bits = 0;
    while ((std::int32_t{1} << bits) < n) {
        ++bits;
    }
    for (std::int32_t i = 0; i < n; ++i) {
        const std::uint32_t j = Reverse(static_cast<std::uint32_t>(i), bits);
        // The butterflies below work in place on bit-reversed order, so the output must not share
        // memory with the input.
        reOut[j] = reIn[i];
        imOut[j] = imIn == nullptr ? 0.0 : imIn[i];
    }
    std::int32_t blockEnd = 1;
    for (std::int32_t blockSize = 2; blockSize <= n; blockSize <<= 1) {
        double delta = kTwoPi / blockSize;
        if (inverse) {
            delta = -delta;
        }
        // Twiddles come from cos(a + d) = 2 cos(d) cos(a) - cos(a - d), and likewise for sin.
        // Starting at -2d and -d makes the first factor 1 + 0i, without a cosine call per step.
        const double sm2 = std::sin(-2 * delta);
        const double sm1 = std::sin(-delta);
        const double cm2 = std::cos(-2 * delta);
        const double cm1 = std::cos(-delta);
        const double w = 2 * cm1;
        for (std::int32_t i = 0; i < n; i += blockSize) {
            double ar2 = cm2, ar1 = cm1, ai2 = sm2, ai1 = sm1;
            for (std::int32_t m = 0; m < blockEnd; ++m) {
                const std::int32_t j = i + m;
                const std::int32_t k = j + blockEnd;
                const double ar0 = w * ar1 - ar2;
                ar2 = ar1;
                ar1 = ar0;
                const double ai0 = w * ai1 - ai2;
                ai2 = ai1;
                ai1 = ai0;
                const double tr = ar0 * reOut[k] - ai0 * imOut[k];
                const double ti = ar0 * imOut[k] + ai0 * reOut[k];
                reOut[k] = reOut[j] - tr;
                imOut[k] = imOut[j] - ti;
                reOut[j] += tr;
                imOut[j] += ti;
            }
        }
        blockEnd = blockSize;
    }
    if (inverse) {
        for (std::int32_t i = 0; i < n; ++i) {
            reOut[i] /= n;
            imOut[i] /= n;
        }
    }
}

void PowerSpectrum(std::int32_t n, const double* x, double* out) {
    const std::int32_t m = n / 2;
    std::vector<double> reIn(m), imIn(m), re(m), im(m);
    for (std::int32_t j = 0; j < m; ++j) {
        reIn[j] = x[2 * j];
        imIn[j] = x[2 * j + 1];
    }
    FftComplex(m, false, reIn.data(), imIn.data(), re.data(), im.data());
    const double theta = kPi / m;
    const double s = std::sin(theta / 2);
    const double wpr = -2 * (s * s);
    const double wpi = std::sin(theta);
    double wr = 1 + wpr;
    double wi = wpi;
    for (std::int32_t k = 1; k < m / 2; ++k) {
        // Separates the spectra of the even samples (h1) and the odd samples (h2), then joins them
        // into bins k and m - k of the real transform.
        const double h1r = (re[k] + re[m - k]) * 0.5;
        const double h1i = (im[k] - im[m - k]) * 0.5;
        const double h2r = (im[k] + im[m - k]) * 0.5;
        const double h2i = (re[k] - re[m - k]) * (-0.5);
        const double a = h1r + wr * h2r - wi * h2i;
        const double b = h1i + wr * h2i + wi * h2r;
        const double c = h1r - wr * h2r + wi * h2i;
        const double d = -h1i + wr * h2i + wi * h2r;
        out[k] = a * a + b * b;
        out[m - k] = c * c + d * d;
        const double w0 = wr;
        wr = wr * wpr - wi * wpi + wr;
        wi = wi * wpr + w0 * wpi + wi;
    }
    // Bin 0 carries two real values: X[0] = re + im and X[n / 2] = re - im, squared and added.
    out[0] = (re[0] + im[0]) * (re[0] + im[0]) + (re[0] - im[0]) * (re[0] - im[0]);
    out[m / 2] = re[m / 2] * re[m / 2] + im[m / 2] * im[m / 2];
}

}  // namespace vq::display::reference
