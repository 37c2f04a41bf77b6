#pragma once
// A stretch of raw history shown filtered (browsing after Pause, the part before a trigger):
// the filter starts a warm-up before the stretch, primed from its first sample, so that what is
// shown matches what the live filter drew to within rounding once its slowest pole has settled.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "dsp/trace_filter.h"

namespace vq::dsp {

// Samples the filter needs before a stretch: ten time constants of its slowest pole (the narrow
// mains notches settle slowest), at most kMaxWarmUp.
std::size_t WarmUpSamples(const FilterSettings& settings, double sampleRateHz = kSampleRateHz);
inline constexpr std::size_t kMaxWarmUp = 30000;

// Filters raw[0 .. n) and writes raw.size() - skip values of it to out, from raw[skip] on: the
// first `skip` samples only warm the filter up. A skip beyond raw gives an empty out.
void FilterStretch(const FilterSettings& settings, std::span<const std::int32_t> raw,
                   std::size_t skip, std::vector<std::int32_t>& out);

}  // namespace vq::dsp
