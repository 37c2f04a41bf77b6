#pragma once
// Time-base arithmetic: the decimation of a time base into display points, and delays in ms
// turned into samples.
#include <cstdint>

namespace vq::capture {

inline constexpr std::uint32_t kSamplesPerMs = 30;

// The decimation of a time base of `msPerDiv` ms per division at 30 samples per ms.
struct TimeBaseDecimation {
    std::uint32_t samplesPerPoint = 1;  // at least 1
    std::uint32_t step = 1;             // pixels per point, at least 1

    bool operator==(const TimeBaseDecimation&) const = default;
};

// The largest ms/DIV whose sweep arithmetic (ms x 30 x hDivs, samples per point x width) still
// fits in signed 32 bits with 10 divisions; larger values are treated as this one.
inline constexpr std::uint32_t kMaxMsPerDiv = 7158278;

// The one decimation of the program (typed time base, slider, configuration file): ms/DIV 0
// counts as 1 and values above kMaxMsPerDiv as kMaxMsPerDiv; a width or a division count of 0
// counts as 1. Nothing wraps.
TimeBaseDecimation DecimationForTimeBase(std::uint32_t msPerDiv, std::uint32_t hDivs,
                                         std::uint32_t width);

// The samples of one sweep of `msPerDiv` over `hDivs` divisions, ms x 30 x hDivs, with the same
// limits as DecimationForTimeBase (0 ms counts as 1, at most INT32_MAX).
std::uint32_t SweepSamplesForTimeBase(std::uint32_t msPerDiv, std::uint32_t hDivs);

// |ms x 30|: the samples of a delay in ms at 30 kS/s (32-bit, wrapping for absurd inputs).
std::uint32_t DelayMsToSamples(std::int32_t ms);

}  // namespace vq::capture
