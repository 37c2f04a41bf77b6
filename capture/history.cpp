/*
 * Fills the ring in bulk and copies out its newest samples; storage is taken once, by the first
 * sample, and reused after clear().
 */
#include "capture/history.h"

#include <algorithm>

namespace vq::capture {

CHistory::CHistory(std::size_t capacity) : m_capacity(std::max<std::size_t>(capacity, 1)) {}

void CHistory::Allocate() {
    // Not value-initialised: pages the ring has not reached yet stay untouched.
    m_data = std::make_unique_for_overwrite<std::int16_t[]>(m_capacity);
}

void CHistory::assign(std::size_t n, std::int16_t v) {
    clear();
    if (n == 0) {
        return;
    }
    if (m_data == nullptr) {
        Allocate();
    }
    // Dropped copies count too: n = 6 with capacity 4 adds 6 but keeps 4.
    m_appended += n;
    m_size = std::min(n, m_capacity);
    // When full, the tail meets the head at 0, so the next push_back overwrites the oldest sample.
    m_tail = m_size == m_capacity ? 0 : m_size;
    std::fill_n(m_data.get(), m_size, v);
}

CHistory& CHistory::operator=(std::initializer_list<std::int16_t> samples) {
    clear();
    for (const std::int16_t s : samples) {
        push_back(s);
    }
    return *this;
}

void CHistory::CopyLatest(std::size_t n, std::int32_t* out) const {
    // A shorter history fills only out[0 .. size() - 1].
    n = std::min(n, m_size);
    ForEach(m_size - n, m_size, [&out](std::int32_t s) { *out++ = s; });
}

}  // namespace vq::capture
