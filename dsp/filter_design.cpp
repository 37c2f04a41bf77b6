#include "dsp/filter_design.h"

#include <cmath>
#include <numbers>

namespace vq::dsp {

namespace {

using Complex = std::complex<double>;

enum class Zeros { AtNyquist, AtDc, OnCircle };

bool ValidBand(int order, double frequencyHz, double sampleRateHz) {
    return order >= 1 && order <= kMaxOrder && sampleRateHz > 0.0 && frequencyHz > 0.0 &&
           frequencyHz < sampleRateHz / 2.0;
}

// Pole k (0-based) of the unit-cutoff Butterworth prototype of the given order, all in the left
// half plane; k < order / 2 gives those above the real axis, k = (order - 1) / 2 for odd orders
// the real pole -1.
Complex PrototypePole(int order, int k) {
    const double theta =
        std::numbers::pi / 2.0 + std::numbers::pi * (2.0 * k + 1.0) / (2.0 * order);
    return std::polar(1.0, theta);
}

Complex Bilinear(Complex s, double sampleRateHz) {
    const double twoFs = 2.0 * sampleRateHz;
    return (twoFs + s) / (twoFs - s);
}

// Scales the numerator so that |H| = 1 at z = e^{j omega}.
void NormaliseAt(BiquadCoefficients& c, double omega) {
    const Complex z1 = std::polar(1.0, -omega);
    const Complex z2 = z1 * z1;
    const Complex h = (c.b0 + c.b1 * z1 + c.b2 * z2) / (1.0 + c.a1 * z1 + c.a2 * z2);
    const double g = 1.0 / std::abs(h);
    c.b0 *= g;
    c.b1 *= g;
    c.b2 *= g;
}

// The section of an analog pole pair (p, conj p), or of a real pole when `real` is set.
BiquadCoefficients Section(Complex analogPole, bool real, Zeros zeros, double zeroOmega,
                           double sampleRateHz) {
    const Complex zp = Bilinear(analogPole, sampleRateHz);
    BiquadCoefficients c;
    if (real) {
        c.a1 = -zp.real();
        c.b0 = 1.0;
        c.b1 = zeros == Zeros::AtDc ? -1.0 : 1.0;
    } else {
        c.a1 = -2.0 * zp.real();
        c.a2 = std::norm(zp);
        c.b0 = 1.0;
        c.b2 = 1.0;
        switch (zeros) {
            case Zeros::AtNyquist:
                c.b1 = 2.0;
                break;
            case Zeros::AtDc:
                c.b1 = -2.0;
                break;
            case Zeros::OnCircle:
                c.b1 = -2.0 * std::cos(zeroOmega);
                break;
        }
    }
    // Unity gain in the pass band: at DC for low-pass and band-stop, at Nyquist for high-pass.
    NormaliseAt(c, zeros == Zeros::AtDc ? std::numbers::pi : 0.0);
    return c;
}

// Low-pass and high-pass share their poles: Omega_c / p over the unit-circle prototype poles is
// the conjugate set, which is the same set.
CSectionCascade LowOrHighPass(int order, double cutoffHz, double sampleRateHz, Zeros zeros) {
    CSectionCascade out;
    if (!ValidBand(order, cutoffHz, sampleRateHz)) {
        return out;
    }
    const double wc = PrewarpedOmega(cutoffHz, sampleRateHz);
    for (int k = 0; k < (order + 1) / 2; ++k) {
        const bool real = 2 * k + 1 == order;
        const Complex p = real ? Complex(-wc, 0.0) : wc * PrototypePole(order, k);
        out.Append(Section(p, real, zeros, 0.0, sampleRateHz));
    }
    return out;
}

}  // namespace

bool CSectionCascade::Append(const BiquadCoefficients& section) {
    if (m_count >= kMaxSections) {
        return false;
    }
    m_sections[m_count++] = section;
    return true;
}

bool CSectionCascade::AppendAll(const CSectionCascade& other) {
    if (m_count + other.m_count > kMaxSections) {
        return false;
    }
    for (std::size_t i = 0; i < other.m_count; ++i) {
        m_sections[m_count++] = other.m_sections[i];
    }
    return true;
}

std::complex<double> CSectionCascade::Response(double frequencyHz, double sampleRateHz) const {
    const Complex z1 = std::polar(1.0, -2.0 * std::numbers::pi * frequencyHz / sampleRateHz);
    const Complex z2 = z1 * z1;
    Complex h(1.0, 0.0);
    for (std::size_t i = 0; i < m_count; ++i) {
        const BiquadCoefficients& c = m_sections[i];
        h *= (c.b0 + c.b1 * z1 + c.b2 * z2) / (1.0 + c.a1 * z1 + c.a2 * z2);
    }
    return h;
}

double PrewarpedOmega(double frequencyHz, double sampleRateHz) {
    return 2.0 * sampleRateHz * std::tan(std::numbers::pi * frequencyHz / sampleRateHz);
}

CSectionCascade ButterworthLowPass(int order, double cutoffHz, double sampleRateHz) {
    return LowOrHighPass(order, cutoffHz, sampleRateHz, Zeros::AtNyquist);
}

CSectionCascade ButterworthHighPass(int order, double cutoffHz, double sampleRateHz) {
    return LowOrHighPass(order, cutoffHz, sampleRateHz, Zeros::AtDc);
}

CSectionCascade ButterworthBandStop(int order, double centreHz, double widthHz,
                                    double sampleRateHz) {
    CSectionCascade out;
    const double lowHz = centreHz - widthHz / 2.0;
    const double highHz = centreHz + widthHz / 2.0;
    if (widthHz <= 0.0 || !ValidBand(order, lowHz, sampleRateHz) ||
        !ValidBand(order, highHz, sampleRateHz)) {
        return out;
    }
    // The zeros are placed at the prewarped centre so that the digital notch is exactly at
    // centreHz; the width is taken between the prewarped edges.
    const double w0 = PrewarpedOmega(centreHz, sampleRateHz);
    const double bw = PrewarpedOmega(highHz, sampleRateHz) - PrewarpedOmega(lowHz, sampleRateHz);
    const double omega0 = 2.0 * std::numbers::pi * centreHz / sampleRateHz;
    // s_proto = bw s / (s^2 + w0^2): each prototype pole p gives the roots of
    // p s^2 - bw s + p w0^2 = 0. A pole above the real axis gives two sections (each root with
    // its conjugate, which comes from conj p); the real pole of an odd order gives one.
    for (int k = 0; k < (order + 1) / 2; ++k) {
        const bool real = 2 * k + 1 == order;
        const Complex p = real ? Complex(-1.0, 0.0) : PrototypePole(order, k);
        const Complex root = std::sqrt(Complex(bw * bw, 0.0) - 4.0 * p * p * w0 * w0);
        const Complex r1 = (bw + root) / (2.0 * p);
        const Complex r2 = (bw - root) / (2.0 * p);
        if (real) {
            out.Append(
                Section(r1.imag() >= 0.0 ? r1 : r2, false, Zeros::OnCircle, omega0, sampleRateHz));
        } else {
            out.Append(Section(r1, false, Zeros::OnCircle, omega0, sampleRateHz));
            out.Append(Section(r2, false, Zeros::OnCircle, omega0, sampleRateHz));
        }
    }
    return out;
}

}  // namespace vq::dsp
