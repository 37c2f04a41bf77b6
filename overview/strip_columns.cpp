#include "overview/strip_columns.h"

#include <algorithm>

namespace vq::overview {

void CStripColumns::Configure(std::uint32_t columns, std::uint64_t samplesPerWindow) {
    m_columns.assign(std::max<std::uint32_t>(columns, 1), Column{});
    m_samples = std::max<std::uint64_t>(samplesPerWindow, 1);
    Clear();
}

void CStripColumns::Clear() {
    std::fill(m_columns.begin(), m_columns.end(), Column{});
    m_pos = 0;
    m_x = 0;
    m_boundary = Boundary(0);
    m_filled = 0;
    ++m_epoch;
    m_current = kEmptyColumn;
}

void CStripColumns::FinishColumns() {
    // With fewer samples than columns one sample finishes several; those between two samples
    // hold the last one, which the next sample's column then joins.
    while (m_pos >= m_boundary) {
        m_columns[m_x] = m_current;
        ++m_finished;
        m_filled = std::min<std::uint32_t>(m_filled + 1, Columns());
        m_current = Column{m_last, m_last};
        if (++m_x == Columns()) {
            m_x = 0;
            m_pos = 0;
        }
        m_boundary = Boundary(m_x);
    }
}

}  // namespace vq::overview
