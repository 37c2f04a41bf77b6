#pragma once
// What the measurement tools read of the oscilloscope, gathered in one place: which samples
// the screen shows, the geometry of the picture, scales, units and labels.
#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "measure/cursor_model.h"
#include "measure/physical_scale.h"
#include "measure/trace_span.h"
#include "measure/unit_format.h"

class COscilloscopeView;

namespace vq::app {

struct ScopeTrace {
    bool on = false;
    std::uint32_t channel = 0;
    std::string label;
    measure::PhysicalScale scale;
    measure::DisplayUnit unit;
    // The sweep as the screen shows it: offset 0 at the left edge.
    measure::CTraceSpan screen;
    // The samples on screen as a whole (live: the newest sweep's worth).
    measure::CTraceSpan measured;
    const std::deque<std::int32_t>* spectrum = nullptr;
};

struct ScopeState {
    bool frequencyMode = false;
    bool paused = false;
    measure::CursorGeometry geometry;
    std::array<ScopeTrace, 2> traces;
    std::int64_t sweepStart = 0;  // history index (trace 0) of the screen's first sample
    std::int64_t historyLength = 0;
};

ScopeState ReadScope(const COscilloscopeView& view);

// A copy of trace t's newest `samples` history samples (all when 0 or more than are kept),
// taken so that an export can let packets arrive meanwhile.
std::vector<std::int32_t> CopyHistory(const COscilloscopeView& view, std::uint32_t t,
                                      std::int64_t samples);

}  // namespace vq::app
