#pragma once
// One strip's picture data: the window's samples folded into a fixed number of columns, each
// the {min, max} of the samples that fall into it plus the last sample before them (so that
// neighbouring columns join). The columns form a ring: the write column moves right and wraps,
// which a sweep shows as it is and a scroll shows from the oldest column on. Memory is the
// columns only, never the window's raw samples.
#include <cstdint>
#include <limits>
#include <vector>

namespace vq::overview {

struct Column {
    float min = 0.0F;
    float max = 0.0F;
};

// A column no sample has reached yet: the first sample becomes its min and max.
inline constexpr Column kEmptyColumn{std::numeric_limits<float>::infinity(),
                                     -std::numeric_limits<float>::infinity()};

class CStripColumns {
  public:
    // `columns` columns for `samplesPerWindow` samples (both at least 1). Forgets everything.
    void Configure(std::uint32_t columns, std::uint64_t samplesPerWindow);
    void Clear();

    void Add(float v) {
        if (v < m_current.min) {
            m_current.min = v;
        }
        if (v > m_current.max) {
            m_current.max = v;
        }
        m_last = v;
        if (++m_pos >= m_boundary) {
            FinishColumns();
        }
    }

    std::uint32_t Columns() const { return static_cast<std::uint32_t>(m_columns.size()); }
    const Column& At(std::uint32_t c) const { return m_columns[c]; }
    // The column being written (not finished yet).
    std::uint32_t WriteColumn() const { return m_x; }
    // Columns finished since construction (wraps at 2^32; differences stay right).
    std::uint32_t Finished() const { return m_finished; }
    // Columns that have held data since the last Configure or Clear (at most Columns()).
    std::uint32_t Filled() const { return m_filled; }
    float Last() const { return m_last; }
    // Rises at every Configure and Clear: what was drawn from the columns is stale.
    std::uint32_t Epoch() const { return m_epoch; }
    bool HasSamples() const { return m_pos > 0 || m_filled > 0; }

  private:
    void FinishColumns();
    // Column c holds the samples k with floor(k x columns / samples) = c: with fewer samples
    // than columns, sample k is at column floor(k x columns / samples).
    std::uint64_t Boundary(std::uint32_t column) const {
        const std::uint64_t n = m_columns.size();
        return ((std::uint64_t{column} + 1) * m_samples + n - 1) / n;
    }

    std::vector<Column> m_columns;
    std::uint64_t m_samples = 1;
    std::uint64_t m_pos = 0;       // samples into the current pass over the columns
    std::uint64_t m_boundary = 1;  // m_pos at which the write column is finished
    std::uint32_t m_x = 0;
    std::uint32_t m_finished = 0;
    std::uint32_t m_filled = 0;
    std::uint32_t m_epoch = 0;
    Column m_current = kEmptyColumn;
    float m_last = 0.0F;
};

}  // namespace vq::overview
