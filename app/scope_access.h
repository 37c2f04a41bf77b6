#pragma once
// The oscilloscope's state as the measurement tools read it (measure/scope_state.h), taken
// from the view.
#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "measure/scope_state.h"

class COscilloscopeView;

namespace vq::app {

using measure::ScopeState;
using measure::ScopeTrace;

// `samples` false: the spans stay raw and unfiltered (for the geometry alone, which is cheap).
ScopeState ReadScope(const COscilloscopeView& view, bool samples = true);

// A copy of trace t's newest `samples` history samples (all when 0 or more than are kept),
// taken so that an export can let packets arrive meanwhile.
std::vector<std::int32_t> CopyHistory(const COscilloscopeView& view, std::uint32_t t,
                                      std::int64_t samples);

}  // namespace vq::app
