/*
 * Converts between raw and physical values by the ratio anaMax / digMax, which the two helpers
 * supply so that each conversion treats a zero digMax alike.
 */
#include "measure/physical_scale.h"

#include <cmath>

namespace vq::measure {

namespace {

std::int64_t Divisor(const PhysicalScale& scale) {
    return scale.digMax == 0 ? 1 : scale.digMax;
}

// With digMax 0 anaMax is ignored too, so raw 7 stays 7 even if anaMax is 500.
std::int64_t Numerator(const PhysicalScale& scale) {
    return scale.digMax == 0 ? 1 : scale.anaMax;
}

}  // namespace

PhysicalScale ScaleForChannel(std::uint32_t channel, const PhysicalScale& frontEnd,
                              const PhysicalScale& analogInput) {
    if (channel >= 1 && channel <= 128) {
        return frontEnd;
    }
    if (channel >= 129 && channel <= 144) {
        return analogInput;
    }
    return PhysicalScale{1, 1, frontEnd.unit};
}

double ToPhysical(std::int64_t raw, const PhysicalScale& scale) {
    // |raw x anaMax| < 2^47 for 16-bit samples: the product is exact as a double.
    return static_cast<double>(raw * Numerator(scale)) / static_cast<double>(Divisor(scale));
}

double ToRaw(double physical, const PhysicalScale& scale) {
    const auto num = static_cast<double>(Numerator(scale));
    // An anaMax of 0 maps every raw value to 0 and has no inverse.
    if (num == 0) {
        return 0;
    }
    // Not rounded: with digMax 2 and anaMax 5, physical 3 gives 1.2.
    return physical * static_cast<double>(Divisor(scale)) / num;
}

double StepSize(const PhysicalScale& scale) {
    return std::fabs(static_cast<double>(Numerator(scale)) / static_cast<double>(Divisor(scale)));
}

}  // namespace vq::measure
