#pragma once
// Window functions, radix-2 FFT and the power spectrum of a real signal, plus the two computing
// cores of the view's frequency mode. No widget code here: the view calls these.
#include <cstdint>
#include <deque>
#include <vector>

#include "capture/history.h"
#include "display/display_point.h"

namespace vq::display {

enum WindowType : std::int32_t {
    kWindowRectangular = 0,
    kWindowBartlett = 1,
    kWindowHamming = 2,
    kWindowHanning = 3,
};

inline constexpr double kTwoPi = 6.283185307179586;
inline constexpr double kPi = 3.141592653589793;

inline constexpr std::uint32_t kSpectrumSamples = 65536;  // real transform length
inline constexpr std::uint32_t kSpectrumBins = 32768;     // power values per spectrum
inline constexpr std::uint32_t kSpectrumTopFrequency = 15000;
inline constexpr std::int32_t kSpectrumValueLimit = 2147480000;
inline constexpr std::uint32_t kMaxReverseTableBits = 16;

// Multiplies x[0..n-1] in place by the window; rectangular and unknown types leave it unchanged.
void ApplyWindow(std::int32_t type, std::int32_t n, double* x);

// out[k] = |X[k]|^2 for 1 <= k < n/2 and out[0] = X[0]^2 + X[n/2]^2, X the unnormalised n-point
// DFT of x. n / 2 must be a power of two >= 2. out holds n / 2 doubles.
void PowerSpectrum(std::int32_t n, const double* x, double* out);

// Radix-2 complex transform of n points, kernel e^(+2 pi i jk/n); inverse uses the conjugate
// kernel and divides by n. imIn may be null (all zero). Input and output must not overlap.
void FftComplex(std::int32_t n, bool inverse, const double* reIn, const double* imIn, double* reOut,
                double* imOut);

bool IsPowerOfTwo(std::int32_t n);
// log2 of a power of two (index of the lowest set bit); n < 2 ends the process.
std::uint32_t FftBitCount(std::int32_t n);
// The lowest `bits` bits of index in reverse order.
std::uint32_t ReverseBits(std::uint32_t index, std::uint32_t bits);
// Fills the bit-reversal tables for 1..16 bits; FftComplex does it on first use.
void BuildBitReverseTable();

// The computing part of the view's ComputeSpectrum: the latest 65536 samples of `history`,
// Hamming window, power spectrum, each value rounded (floor(x + 0.5)) and limited to
// 0..kSpectrumValueLimit. Replaces *spectrumOut by the 32768 values and returns true. With
// fewer than 65536 samples nothing is computed, *spectrumOut is left alone and false returned.
bool ComputeSpectrumValues(const std::deque<std::int32_t>& history,
                           std::deque<std::int32_t>* spectrumOut);
bool ComputeSpectrumValues(const vq::capture::CHistory& history,
                           std::deque<std::int32_t>* spectrumOut);
// The same spectrum unrounded and unlimited: |X[k]|^2 of the windowed A/D samples, what the
// exports and the frequency cursors report. *powerOut gets the 32768 values.
bool ComputeSpectrumPowers(const vq::capture::CHistory& history, std::vector<double>* powerOut);
// Sum of the squared Hamming factors of the 65536-point window: the power a density is
// normalised by.
double HammingPowerSum();

// The computing part of the view's BuildSpectrumPoints: replaces *points by one point per column
// of the width rounded down to whole divisions, bins minF..maxF spread over them. Returns true
// when minF > maxF (the caller warns; *points is left empty).
// Before the first spectrum exists (an empty `spectrum`) there is nothing to show: *points stays
// empty. Bin indices past the last bin read the last bin, so MIN FREQ = MAX FREQ = 15000 (first
// and last bin 32768) shows bin 32767 in every column; nothing past spectrum.size() is read.
bool BuildSpectrumPointsCore(const std::deque<std::int32_t>& spectrum, std::uint32_t minF,
                             std::uint32_t maxF, std::uint32_t width, std::uint32_t hDivs,
                             std::deque<DisplayPoint>* points);

}  // namespace vq::display
