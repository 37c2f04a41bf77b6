#include "measure/span_statistics.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace vq::measure {

namespace {

// Samples are 32-bit: a level outside that range is never crossed by either rule.
constexpr double kLowest = static_cast<double>(std::numeric_limits<std::int32_t>::min()) - 1;
constexpr double kHighest = static_cast<double>(std::numeric_limits<std::int32_t>::max()) + 1;

}  // namespace

CSpanAccumulator::CSpanAccumulator(CrossingLevel crossing)
    : m_rising(crossing.slope == Slope::Rising) {
    // For integer samples, before < L <= now is before < ceil(L) <= now, and before > L >= now
    // is before > floor(L) >= now.
    double level = std::isnan(crossing.level) ? 0.0 : crossing.level;
    level = std::clamp(level, kLowest, kHighest);
    m_threshold = static_cast<std::int64_t>(m_rising ? std::ceil(level) : std::floor(level));
}

SpanStatistics CSpanAccumulator::Result(std::uint32_t sampleRate) const {
    SpanStatistics r;
    if (m_count == 0) {
        return r;
    }
    r.count = m_count;
    r.min = m_min;
    r.max = m_max;
    r.peakToPeak = std::int64_t{m_max} - m_min;
    r.mean = static_cast<double>(m_sum) / static_cast<double>(m_count);
    // n^2 x variance = n x sum(x^2) - sum(x)^2, exact in 128 bits: n < 2^31, sum(x^2) < 2^93.
    const auto n = static_cast<__int128>(m_count);
    const __int128 sum = m_sum;
    const __int128 scaled = n * static_cast<__int128>(m_sumSquares) - sum * sum;
    r.rms = std::sqrt(static_cast<double>(scaled)) / static_cast<double>(m_count);
    r.crossings = m_crossings;
    r.crossingRate = static_cast<double>(m_crossings) * sampleRate / static_cast<double>(m_count);
    return r;
}

CrossingLevel CrossingForPhysical(double level, Slope slope, const PhysicalScale& scale) {
    CrossingLevel c{ToRaw(level, scale), slope};
    if (ToPhysical(1, scale) < 0) {
        c.slope = slope == Slope::Rising ? Slope::Falling : Slope::Rising;
    }
    return c;
}

SpanStatistics MeasureSpan(const CTraceSpan& span, CrossingLevel crossing,
                           std::uint32_t sampleRate) {
    CSpanAccumulator acc(crossing);
    const SpanPart* part = nullptr;
    span.ForEachPart([&acc, &part](const SpanPart& p, std::int64_t, std::int32_t s) {
        if (&p != part) {
            part = &p;
            acc.Seam();
        }
        acc.Add(s);
    });
    return acc.Result(sampleRate);
}

PhysicalStatistics ToPhysical(const SpanStatistics& s, const PhysicalScale& scale) {
    PhysicalStatistics p;
    p.count = s.count;
    if (s.count == 0) {
        return p;
    }
    const double factor = ToPhysical(1, scale);
    p.min = ToPhysical(s.min, scale);
    p.max = ToPhysical(s.max, scale);
    if (p.min > p.max) {
        std::swap(p.min, p.max);  // a negative scale turns the extremes round
    }
    p.peakToPeak = std::fabs(ToPhysical(s.peakToPeak, scale));
    p.mean = s.mean * factor;
    p.rms = s.rms * std::fabs(factor);
    p.crossingRate = s.crossingRate;
    return p;
}

}  // namespace vq::measure
