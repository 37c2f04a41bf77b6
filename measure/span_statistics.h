#pragma once
// Statistics of the samples of a span, taken from every sample (not from the display's min/max
// points), in raw A/D units with exact integer sums; converted to physical units by the caller.
#include <cstdint>

#include "measure/physical_scale.h"
#include "measure/trace_span.h"

namespace vq::measure {

enum class Slope { Rising, Falling };

// A crossing of `level` (raw A/D units, may lie between two steps): rising when a sample below
// it is followed by one at or above it, falling when a sample above it is followed by one at or
// below it (the trigger's rule).
struct CrossingLevel {
    double level = 0;
    Slope slope = Slope::Rising;
};

// A level in physical units of the record as the raw crossing it means (a negative scale turns a
// rising physical crossing into a falling raw one).
CrossingLevel CrossingForPhysical(double level, Slope slope, const PhysicalScale& scale);

struct SpanStatistics {
    std::int64_t count = 0;  // samples measured; every other field is 0 when none were
    std::int32_t min = 0;
    std::int32_t max = 0;
    std::int64_t peakToPeak = 0;
    double mean = 0;
    double rms = 0;  // of the samples minus their mean
    std::int64_t crossings = 0;
    double crossingRate = 0;  // crossings per second of the measured samples
};

// Accumulates samples one by one; sums are exact (64-bit sum, 128-bit sum of squares).
class CSpanAccumulator {
  public:
    explicit CSpanAccumulator(CrossingLevel crossing);
    void Add(std::int32_t s) {
        if (m_count == 0) {
            m_min = m_max = s;
        } else {
            if (s < m_min) {
                m_min = s;
            }
            if (s > m_max) {
                m_max = s;
            }
            if (!m_seam && (m_rising ? (m_last < m_threshold && s >= m_threshold)
                                     : (m_last > m_threshold && s <= m_threshold))) {
                ++m_crossings;
            }
        }
        m_seam = false;
        m_last = s;
        ++m_count;
        m_sum += s;
        m_sumSquares += static_cast<unsigned __int128>(std::int64_t{s} * s);
    }
    // The next sample does not follow the last one in time (another part of a span): no
    // crossing between them.
    void Seam() { m_seam = true; }
    SpanStatistics Result(std::uint32_t sampleRate = kSampleRate) const;

  private:
    bool m_rising;
    bool m_seam = false;
    std::int64_t m_threshold;  // the level as the integer the samples are compared with
    std::int64_t m_count = 0;
    std::int32_t m_min = 0;
    std::int32_t m_max = 0;
    std::int32_t m_last = 0;
    std::int64_t m_crossings = 0;
    std::int64_t m_sum = 0;
    unsigned __int128 m_sumSquares = 0;
};

// Every available sample of the span; crossings are counted within each of its parts.
SpanStatistics MeasureSpan(const CTraceSpan& span, CrossingLevel crossing,
                           std::uint32_t sampleRate = kSampleRate);

// The statistics in physical units of the record (a peak-to-peak and RMS are differences, so the
// scale's sign does not change their sign).
struct PhysicalStatistics {
    std::int64_t count = 0;
    double min = 0;
    double max = 0;
    double peakToPeak = 0;
    double mean = 0;
    double rms = 0;
    double crossingRate = 0;
};
PhysicalStatistics ToPhysical(const SpanStatistics& s, const PhysicalScale& scale);

}  // namespace vq::measure
