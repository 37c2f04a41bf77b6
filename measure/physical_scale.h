#pragma once
// Raw A/D values to physical values: a channel's scaling record says that digMax A/D units are
// anaMax units of its unit text (front-end channels use channel 1's record, analog inputs 129's).
#include <cstdint>
#include <string>

namespace vq::measure {

inline constexpr std::uint32_t kSampleRate = 30000;  // samples per second of the shown group

struct PhysicalScale {
    std::int32_t digMax = 1;
    std::int32_t anaMax = 1;
    std::string unit;  // the record's unit text, e.g. "uV" or "mV"
};

// The scaling that applies to `channel`: `frontEnd` for 1 ... 128, `analogInput` for 129 ... 144;
// any other channel (none) is shown unscaled, one unit per A/D step, in the front-end unit.
PhysicalScale ScaleForChannel(std::uint32_t channel, const PhysicalScale& frontEnd,
                              const PhysicalScale& analogInput);

// raw x anaMax / digMax, formed as one 64-bit product and one rounded division, so the result
// is the double nearest the exact quotient for every 16-bit sample. A digMax of 0 counts as 1.
double ToPhysical(std::int64_t raw, const PhysicalScale& scale);
// The inverse, for values read back from a file: the nearest A/D value (no saturation).
double ToRaw(double physical, const PhysicalScale& scale);
// The size of one A/D step in the record's unit (always positive).
double StepSize(const PhysicalScale& scale);

}  // namespace vq::measure
