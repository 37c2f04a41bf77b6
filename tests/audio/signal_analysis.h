#pragma once
// Frequency and amplitude of a sine in a sampled stream, for checking the audio pipeline.
#include <cmath>
#include <cstddef>
#include <vector>

namespace vq::test {

// Mean frequency from the rising zero crossings (linearly interpolated) of x[first, last).
inline double ZeroCrossingFrequency(const std::vector<float>& x, std::size_t first,
                                    std::size_t last, double rate) {
    double firstCrossing = -1.0;
    double lastCrossing = -1.0;
    int periods = -1;
    for (std::size_t i = first + 1; i < last; ++i) {
        if (x[i - 1] < 0.0F && x[i] >= 0.0F) {
            const double t = static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
            if (firstCrossing < 0.0) {
                firstCrossing = t;
            }
            lastCrossing = t;
            ++periods;
        }
    }
    if (periods <= 0) {
        return 0.0;
    }
    return periods * rate / (lastCrossing - firstCrossing);
}

// Amplitude of the component at `frequency` in x[first, last): least squares over sine,
// cosine and offset.
inline double SineAmplitude(const std::vector<float>& x, std::size_t first, std::size_t last,
                            double rate, double frequency) {
    double ss = 0, sc = 0, cc = 0, s1 = 0, c1 = 0, n = 0, xs = 0, xc = 0, x1 = 0;
    for (std::size_t i = first; i < last; ++i) {
        const double w = 2.0 * M_PI * frequency * static_cast<double>(i) / rate;
        const double s = std::sin(w);
        const double c = std::cos(w);
        ss += s * s;
        sc += s * c;
        cc += c * c;
        s1 += s;
        c1 += c;
        n += 1;
        xs += x[i] * s;
        xc += x[i] * c;
        x1 += x[i];
    }
    // Solves the 3x3 normal equations by Cramer's rule.
    const double m[3][3] = {{ss, sc, s1}, {sc, cc, c1}, {s1, c1, n}};
    const double r[3] = {xs, xc, x1};
    auto det = [](const double a[3][3]) {
        return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
               a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
               a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    };
    const double d = det(m);
    double coef[2];
    for (int k = 0; k < 2; ++k) {
        double mk[3][3];
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                mk[i][j] = j == k ? r[i] : m[i][j];
            }
        }
        coef[k] = det(mk) / d;
    }
    return std::hypot(coef[0], coef[1]);
}

inline double Db(double ratio) {
    return 20.0 * std::log10(ratio);
}

}  // namespace vq::test
