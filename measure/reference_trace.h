#pragma once
// A frozen sweep (a snapshot, taken live or read from a file) drawn under the live traces: its
// samples are kept in physical units, so it follows later changes of scale, range and time base
// the way the live trace does.
#include <cstdint>
#include <optional>
#include <vector>

#include "measure/cursor_model.h"
#include "measure/physical_scale.h"
#include "measure/trace_span.h"

namespace vq::measure {

struct ReferenceTrace {
    std::vector<double> physical;  // one per sample from the sweep's start; NaN: no sample
};

// The span's samples in physical units.
ReferenceTrace FreezeSpan(const CTraceSpan& span, const PhysicalScale& scale);

// Raw extremes of the samples falling into one pixel column.
struct ColumnRange {
    double min = 0;
    double max = 0;
};

// One entry per column of the time axis: the samples of each point are drawn at the point's
// column, as the live trace's are; a column without samples has none.
std::vector<std::optional<ColumnRange>> ReferenceColumns(const ReferenceTrace& ref,
                                                         const TimeAxis& axis,
                                                         const PhysicalScale& scale);

}  // namespace vq::measure
