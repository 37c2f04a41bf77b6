#include "measure/trace_span.h"

#include <algorithm>

namespace vq::measure {

CTraceSpan::CTraceSpan(const std::deque<std::int32_t>* history, std::int64_t first,
                       std::int64_t length)
    : m_history(history), m_first(first), m_length(std::max<std::int64_t>(length, 0)) {
    const auto size = history == nullptr ? 0 : static_cast<std::int64_t>(history->size());
    // Offsets whose history index lies in [0, size).
    m_begin = std::clamp<std::int64_t>(-first, 0, m_length);
    m_end = std::clamp<std::int64_t>(size - first, m_begin, m_length);
}

std::optional<std::int32_t> CTraceSpan::At(std::int64_t offset) const {
    if (offset < m_begin || offset >= m_end) {
        return std::nullopt;
    }
    return (*m_history)[static_cast<std::size_t>(m_first + offset)];
}

}  // namespace vq::measure
