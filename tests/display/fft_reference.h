#pragma once
// The textbook form of the transform, loop for loop, kept as the oracle for the fast code.
#include <cstdint>

namespace vq::display::reference {

void ApplyWindow(std::int32_t type, std::int32_t n, double* x);
void FftComplex(std::int32_t n, bool inverse, const double* reIn, const double* imIn, double* reOut,
                double* imOut);
void PowerSpectrum(std::int32_t n, const double* x, double* out);

}  // namespace vq::display::reference
