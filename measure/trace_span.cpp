/*
 * Works out which offsets of a span hold samples, and reads single ones within those bounds.
 */
#include "measure/trace_span.h"

#include <algorithm>

namespace vq::measure {

CTraceSpan::CTraceSpan(std::int64_t first, std::int64_t length, std::int64_t size)
    : m_first(first), m_length(std::max<std::int64_t>(length, 0)) {
    // Offsets whose history index lies in [0, size).
    m_begin = std::clamp<std::int64_t>(-first, 0, m_length);
    // Using m_begin as the lower bound keeps the range from turning negative. First -100, length
    // 500 and size 300 give [100, 400).
    m_end = std::clamp<std::int64_t>(size - first, m_begin, m_length);
}

std::optional<std::int32_t> CTraceSpan::At(std::int64_t offset) const {
    if (m_history == nullptr || offset < m_begin || offset >= m_end) {
        return std::nullopt;
    }
    std::int32_t s = 0;
    m_copy(m_history, static_cast<std::size_t>(m_first + offset), 1, &s);
    return s;
}

}  // namespace vq::measure
