#pragma once
// Where the samples of a sweep are drawn: a time base's samples spread over the display's
// columns exactly, so that a sweep spans ten divisions of the typed ms/DIV at every width.
#include <algorithm>
#include <cstdint>
#include <limits>

namespace vq::capture {

// A sweep of N samples as P points over `columns` columns. Point k is drawn at column
// floor(k x columns / P), its line reaching back to the column after point k - 1, and holds the
// samples [floor(k x N / P), floor((k + 1) x N / P)) of the sweep. With N >= W (the display's
// width) every column is a point: column c holds samples [floor(c N / W), floor((c + 1) N / W)).
// With N < W every sample is a point, its line across the columns up to it. Where one of N and
// W divides the other this is the even decimation: as many samples in every point, the same
// step between them.
class SweepGeometry {
  public:
    SweepGeometry() = default;

    // `samples` per sweep on `width` columns; 0 counts as 1 for both.
    static SweepGeometry Exact(std::uint32_t samples, std::uint32_t width) {
        const std::uint32_t n = std::max<std::uint32_t>(samples, 1);
        const std::uint32_t w = std::max<std::uint32_t>(width, 1);
        return SweepGeometry(n, std::min(n, w), w);
    }
    // An even decimation: `samplesPerPoint` samples a point, a point every `step` columns while
    // one starts inside `width` (0 counts as 1 for each). Samples beyond 32 bits are capped.
    static SweepGeometry Even(std::uint32_t samplesPerPoint, std::uint32_t step,
                              std::uint32_t width) {
        const std::uint64_t spp = std::max<std::uint32_t>(samplesPerPoint, 1);
        const std::uint64_t s = std::max<std::uint32_t>(step, 1);
        const std::uint64_t points = std::max<std::uint64_t>((std::uint64_t{width} + s - 1) / s, 1);
        constexpr std::uint64_t kMost = std::numeric_limits<std::uint32_t>::max();
        return SweepGeometry(static_cast<std::uint32_t>(std::min(spp * points, kMost)),
                             static_cast<std::uint32_t>(points),
                             static_cast<std::uint32_t>(std::min(s * points, kMost)));
    }

    std::uint32_t Samples() const { return m_samples; }  // N
    std::uint32_t Points() const { return m_points; }    // P
    std::uint32_t Columns() const { return m_columns; }
    // Columns and samples of every point where they are the same for all (0 where not).
    std::uint32_t EvenStep() const { return m_evenStep; }
    std::uint32_t EvenSamples() const { return m_evenSamples; }
    std::uint32_t MaxStep() const { return m_maxStep; }  // the widest step of the pattern
    bool operator==(const SweepGeometry&) const = default;

    // Point k's column; k = P gives Columns(), where the next sweep's first point would be.
    std::uint32_t Column(std::uint64_t k) const {
        if (m_evenStep != 0) {
            return static_cast<std::uint32_t>(std::min<std::uint64_t>(k, m_points) * m_evenStep);
        }
        return static_cast<std::uint32_t>(std::min<std::uint64_t>(k, m_points) * m_columns /
                                          m_points);
    }
    std::uint32_t LastColumn() const { return Column(m_points - 1); }
    // The first sample of point k; k = P gives N.
    std::uint32_t FirstSample(std::uint64_t k) const {
        if (m_evenSamples != 0) {
            return static_cast<std::uint32_t>(std::min<std::uint64_t>(k, m_points) * m_evenSamples);
        }
        return static_cast<std::uint32_t>(std::min<std::uint64_t>(k, m_points) * m_samples /
                                          m_points);
    }
    std::uint32_t PointSamples(std::uint32_t k) const {
        return FirstSample(std::uint64_t{k} + 1) - FirstSample(k);
    }
    // The point whose line covers column c: the first point at or right of c; P beyond the last.
    std::uint32_t PointAtColumn(std::uint32_t c) const {
        if (m_evenStep != 0) {
            const std::uint64_t k = (std::uint64_t{c} + m_evenStep - 1) / m_evenStep;
            return static_cast<std::uint32_t>(std::min<std::uint64_t>(k, m_points));
        }
        const std::uint64_t k = (std::uint64_t{c} * m_points + m_columns - 1) / m_columns;
        return static_cast<std::uint32_t>(std::min<std::uint64_t>(k, m_points));
    }
    bool IsPointColumn(std::uint32_t c) const {
        const std::uint32_t k = PointAtColumn(c);
        return k < m_points && Column(k) == c;
    }
    // The columns point k's line spans: from point k - 1's column to its own. A sweep's point 0
    // stands alone in column 0; in a scroll it follows point P - 1, and its step is what is left
    // of the columns, so that a scroll moves Columns() columns every N samples.
    std::uint32_t Step(std::uint32_t k) const {
        if (m_evenStep != 0) {
            return m_evenStep;
        }
        if (k == 0 || k >= m_points) {
            return m_columns - LastColumn();
        }
        return Column(k) - Column(k - 1);
    }
    // The point that holds sample s of the sweep (the last point for s >= N).
    std::uint32_t PointOfSample(std::uint64_t s) const {
        if (s >= m_samples) {
            return m_points - 1;
        }
        if (m_evenSamples != 0) {
            return static_cast<std::uint32_t>(s / m_evenSamples);
        }
        return static_cast<std::uint32_t>(((s + 1) * m_points - 1) / m_samples);
    }
    std::uint32_t ColumnOfSample(std::uint64_t s) const { return Column(PointOfSample(s)); }

  private:
    SweepGeometry(std::uint32_t samples, std::uint32_t points, std::uint32_t columns)
        : m_samples(samples),
          m_points(points),
          m_columns(columns),
          m_evenStep(columns % points == 0 ? columns / points : 0),
          m_evenSamples(samples % points == 0 ? samples / points : 0),
          m_maxStep(static_cast<std::uint32_t>((std::uint64_t{columns} + points - 1) / points)) {}

    std::uint32_t m_samples = 1;
    std::uint32_t m_points = 1;
    std::uint32_t m_columns = 1;
    // Columns and samples per point where P divides them (0 where not): no division then.
    std::uint32_t m_evenStep = 1;
    std::uint32_t m_evenSamples = 1;
    std::uint32_t m_maxStep = 1;
};

}  // namespace vq::capture
