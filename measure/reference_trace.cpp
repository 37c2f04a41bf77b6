/*
 * Keeps a sweep as physical values and later reduces it to one raw range per pixel column.
 * FreezeSpan runs once per snapshot; ReferenceColumns can then be repeated on the same result with
 * whatever axis and scale apply.
 */
#include "measure/reference_trace.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vq::measure {

ReferenceTrace FreezeSpan(const CTraceSpan& span, const PhysicalScale& scale) {
    ReferenceTrace ref;
    // Every slot starts as NaN, so offsets the span does not deliver remain gaps and the index
    // stays the sample offset.
    ref.physical.assign(static_cast<std::size_t>(span.Length()),
                        std::numeric_limits<double>::quiet_NaN());
    span.ForEachPart([&](const SpanPart&, std::int64_t offset, std::int32_t s) {
        ref.physical[static_cast<std::size_t>(offset)] = ToPhysical(s, scale);
    });
    return ref;
}

std::vector<std::optional<ColumnRange>> ReferenceColumns(const ReferenceTrace& ref,
                                                         const TimeAxis& axis,
                                                         const PhysicalScale& scale) {
    const vq::capture::SweepGeometry g = GeometryOf(axis);
    std::vector<std::optional<ColumnRange>> columns(axis.width);
    for (std::uint32_t p = 0; p < g.Points() && g.Column(p) < axis.width; ++p) {
        const std::size_t first = g.FirstSample(p);
        if (first >= ref.physical.size()) {
            break;
        }
        // The end is exclusive: with first samples 8 and 12, a reference of 10 samples gives 8 and
        // 9. Widening p keeps p + 1 from wrapping.
        const std::size_t last =
            std::min<std::size_t>(g.FirstSample(std::uint64_t{p} + 1), ref.physical.size());
        std::optional<ColumnRange> range;
        for (std::size_t i = first; i < last; ++i) {
            const double v = ref.physical[i];
            if (std::isnan(v)) {
                continue;
            }
            // Converting before comparing keeps min at or below max under a negative scale too.
            const double raw = ToRaw(v, scale);
            if (!range) {
                range = ColumnRange{raw, raw};
            } else {
                range->min = std::min(range->min, raw);
                range->max = std::max(range->max, raw);
            }
        }
        columns[g.Column(p)] = range;
    }
    return columns;
}

}  // namespace vq::measure
