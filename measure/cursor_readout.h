#pragma once
// The cursor readout: times, values and levels of the cursors in the traces' units, as numbers
// and as the lines of text the readout panel shows.
#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "measure/cursor_model.h"
#include "measure/physical_scale.h"
#include "measure/trace_span.h"
#include "measure/unit_format.h"

namespace vq::measure {

// What the readout needs of one trace.
struct ReadoutTrace {
    bool on = false;
    std::string name;  // "CH1", "CH2"
    PhysicalScale scale;
    DisplayUnit unit;
    CTraceSpan span;                                     // time mode: the sweep on screen
    const std::deque<std::int32_t>* spectrum = nullptr;  // frequency mode: 32768 values or empty
    // The same unrounded and unlimited; read instead of `spectrum` when there.
    const std::vector<double>* power = nullptr;
};

struct TimeReadout {
    double t1 = 0, t2 = 0, dt = 0;                    // seconds from the sweep's left edge
    std::optional<double> inverseDt;                  // Hz; none while T1 = T2
    std::array<std::optional<double>, 2> atT1, atT2;  // physical (record unit); none off-trace
    std::uint32_t levelTrace = 0;
    double v1 = 0, v2 = 0, dv = 0;  // physical, record unit of levelTrace
};

struct FrequencyReadout {
    double f1 = 0, f2 = 0, df = 0;                              // Hz
    std::array<std::optional<double>, 2> powerAtF1, powerAtF2;  // unlimited
};

TimeReadout ComputeTimeReadout(const CCursorModel& cursors, const CursorGeometry& g,
                               const std::array<ReadoutTrace, 2>& traces);
FrequencyReadout ComputeFrequencyReadout(const CCursorModel& cursors, const CursorGeometry& g,
                                         const std::array<ReadoutTrace, 2>& traces);

struct ReadoutLine {
    std::string name;
    std::string value;
};
std::vector<ReadoutLine> FormatTimeReadout(const TimeReadout& r,
                                           const std::array<ReadoutTrace, 2>& traces);
std::vector<ReadoutLine> FormatFrequencyReadout(const FrequencyReadout& r,
                                                const std::array<ReadoutTrace, 2>& traces);

}  // namespace vq::measure
