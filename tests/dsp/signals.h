#pragma once
// Seeded test signals for the signal-processing tests.
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

namespace vq::dsp::test {

inline constexpr double kFs = 30000.0;

inline double Sine(double amplitude, double hz, std::size_t i, double phase = 0.0) {
    return amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / kFs + phase);
}

// Amplitude of the hz component of y[first, first + n), n a whole number of periods.
inline double Amplitude(const std::vector<double>& y, std::size_t first, std::size_t n, double hz) {
    double s = 0.0;
    double c = 0.0;
    for (std::size_t i = first; i < first + n; ++i) {
        const double w = 2.0 * std::numbers::pi * hz * static_cast<double>(i) / kFs;
        s += y[i] * std::sin(w);
        c += y[i] * std::cos(w);
    }
    return 2.0 / static_cast<double>(n) * std::hypot(s, c);
}

inline std::vector<double> GaussianNoise(std::size_t n, double sigma, std::uint32_t seed,
                                         double mean = 0.0) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> d(mean, sigma);
    std::vector<double> out(n);
    for (double& v : out) {
        v = d(rng);
    }
    return out;
}

}  // namespace vq::dsp::test
