#pragma once
// Butterworth filter design for the display filters: the analog prototype's poles are moved to
// the wanted band (low-pass, high-pass, band-stop), mapped to the z-plane with the bilinear
// transform at prewarped frequencies and paired into second-order sections. Nothing here is
// tabulated: every coefficient follows from the sampling rate, the band edges and the order.
#include <array>
#include <complex>
#include <cstddef>
#include <cstdint>

namespace vq::dsp {

inline constexpr double kSampleRateHz = 30000.0;
inline constexpr double kSpikeBandLowHz = 300.0;
inline constexpr double kSpikeBandHighHz = 6000.0;
inline constexpr double kFieldPotentialHighHz = 300.0;
// Between the -3 dB edges of each notch (at 50 Hz: 48.04 and 52.04 Hz, see ButterworthBandStop).
inline constexpr double kNotchWidthHz = 4.0;
inline constexpr int kMinOrder = 2;
inline constexpr int kMaxOrder = 4;
inline constexpr int kMaxHarmonics = 3;  // the mains frequency and its 2nd and 3rd harmonic

// One second-order section, H(z) = (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2); a
// first-order section has b2 = a2 = 0.
struct BiquadCoefficients {
    double b0 = 1.0;
    double b1 = 0.0;
    double b2 = 0.0;
    double a1 = 0.0;
    double a2 = 0.0;
};

// A fixed-capacity chain of sections: designing never allocates.
class CSectionCascade {
  public:
    // Three band-stops of order 4 need 12 sections, the most any setting asks for.
    static constexpr std::size_t kMaxSections = 12;

    bool Append(const BiquadCoefficients& section);
    bool AppendAll(const CSectionCascade& other);
    std::size_t Size() const { return m_count; }
    const BiquadCoefficients& operator[](std::size_t i) const { return m_sections[i]; }
    // The cascade's complex response at a frequency, evaluated from the coefficients.
    std::complex<double> Response(double frequencyHz, double sampleRateHz) const;

  private:
    std::array<BiquadCoefficients, kMaxSections> m_sections{};
    std::size_t m_count = 0;
};

// Analog angular frequency that the bilinear transform maps to frequencyHz.
double PrewarpedOmega(double frequencyHz, double sampleRateHz);

// Orders outside 1..kMaxOrder and band edges outside (0, Nyquist) give an empty cascade.
CSectionCascade ButterworthLowPass(int order, double cutoffHz, double sampleRateHz);
CSectionCascade ButterworthHighPass(int order, double cutoffHz, double sampleRateHz);
// Band-stop with its zeros exactly on centreHz and its -3 dB edges widthHz apart, placed
// geometrically about the centre (a Butterworth band-stop's edges multiply to its centre
// squared): at about sqrt(centreHz^2 + (widthHz / 2)^2) -/+ widthHz / 2, 48.04 and 52.04 Hz for
// 4 Hz at 50 Hz, where centreHz -/+ widthHz / 2 read -2.83 and -3.18 dB at order 2. `order` is the
// prototype's, so each edge falls off like an order-`order` filter.
CSectionCascade ButterworthBandStop(int order, double centreHz, double widthHz,
                                    double sampleRateHz);

}  // namespace vq::dsp
