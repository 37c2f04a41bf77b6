#pragma once
// What measurements read of the oscilloscope, gathered in one place: which samples the screen
// shows, the geometry of the picture, scales, units and labels.
#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "measure/cursor_model.h"
#include "measure/physical_scale.h"
#include "measure/trace_span.h"
#include "measure/unit_format.h"

namespace vq::measure {

struct ScopeTrace {
    bool on = false;
    std::uint32_t channel = 0;
    std::string label;
    PhysicalScale scale;
    DisplayUnit unit;
    // The sweep as the screen shows it: offset 0 at the left edge.
    CTraceSpan screen;
    // The samples on screen as a whole (live: the newest sweep's worth).
    CTraceSpan measured;
    // The display filter drawn on the trace (its description; empty for none). With one, the
    // spans above hold the samples as drawn, filtered, and these the samples as recorded.
    std::string filter;
    CTraceSpan rawScreen;
    CTraceSpan rawMeasured;
    std::shared_ptr<const std::vector<std::int32_t>> filtered[2];  // what the spans point into
    const std::deque<std::int32_t>* spectrum = nullptr;
    const std::vector<double>* spectrumPower = nullptr;  // unrounded, unlimited
};

struct ScopeState {
    bool frequencyMode = false;
    bool paused = false;
    CursorGeometry geometry;
    std::array<ScopeTrace, 2> traces;
    std::int64_t sweepStart = 0;  // history index (trace 0) of the screen's first sample
    std::int64_t historyLength = 0;
};

}  // namespace vq::measure
