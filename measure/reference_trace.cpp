/*
 * Freezes a span as physical values, then turns them back into raw extremes per column with the
 * scale and time axis of the moment.
 */
#include "measure/reference_trace.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vq::measure {

ReferenceTrace FreezeSpan(const CTraceSpan& span, const PhysicalScale& scale) {
    ReferenceTrace ref;
    ref.physical.assign(static_cast<std::size_t>(span.Length()),
                        std::numeric_limits<double>::quiet_NaN());
    // ForEach skips offsets without samples, so writing starts at the first available one. Those
    // before and after stay NaN.
    std::size_t i = static_cast<std::size_t>(span.AvailableBegin());
    span.ForEach([&](std::int32_t s) { ref.physical[i++] = ToPhysical(s, scale); });
    return ref;
}

std::vector<std::optional<ColumnRange>> ReferenceColumns(const ReferenceTrace& ref,
                                                         const TimeAxis& axis,
                                                         const PhysicalScale& scale) {
    const std::uint32_t spp = std::max<std::uint32_t>(axis.samplesPerPoint, 1);
    const std::uint32_t step = std::max<std::uint32_t>(axis.step, 1);
    std::vector<std::optional<ColumnRange>> columns(axis.width);
    // Whole points only, which keeps p x step below the width: width 10 and step 3 give columns 0,
    // 3 and 6.
    const std::size_t points = axis.width / step;
    for (std::size_t p = 0; p < points; ++p) {
        const std::size_t first = p * spp;
        if (first >= ref.physical.size()) {
            break;
        }
        const std::size_t last = std::min<std::size_t>(first + spp, ref.physical.size());
        std::optional<ColumnRange> range;
        for (std::size_t i = first; i < last; ++i) {
            const double v = ref.physical[i];
            if (std::isnan(v)) {
                continue;
            }
            // Converted before comparing, so min and max stay in order under a negative scale.
            const double raw = ToRaw(v, scale);
            if (!range) {
                range = ColumnRange{raw, raw};
            } else {
                range->min = std::min(range->min, raw);
                range->max = std::max(range->max, raw);
            }
        }
        columns[p * step] = range;
    }
    return columns;
}

}  // namespace vq::measure
