/*
 * Turns raw parts into a clean list and answers lookups by offset. The constructor sorts the
 * parts, trims each to the history and to what earlier parts leave free, and drops the empty ones.
 * PartAt then searches that list by halving, which relies on its order; At gets its index from
 * IndexAt, which asks PartAt.
 */
#include "measure/trace_span.h"

#include <algorithm>

namespace vq::measure {

CTraceSpan::CTraceSpan(std::int64_t length, std::vector<SpanPart> parts, std::int64_t size)
    : m_length(std::max<std::int64_t>(length, 0)) {
    std::sort(parts.begin(), parts.end(),
              [](const SpanPart& a, const SpanPart& b) { return a.offset < b.offset; });
    if (!parts.empty()) {
        // Taken before any trimming, so it can lie outside the history: a first part at offset 10
        // holding index 500 gives 490.
        m_first = parts.front().first - parts.front().offset;
    }
    std::int64_t covered = 0;  // offsets below this belong to an earlier part
    for (const SpanPart& p : parts) {
        // Offsets whose history index lies in [0, size), within the span and after the last part.
        std::int64_t begin = std::max({p.offset, covered, p.offset - p.first, std::int64_t{0}});
        // With 50 samples, a part of offset 0, length 100 and first -20 gets begin 20 and end 70,
        // and is stored as offset 20, length 50, first 0.
        std::int64_t end = std::min({p.offset + std::max<std::int64_t>(p.length, 0),
                                     p.offset + (size - p.first), m_length});
        if (begin >= end) {
            continue;
        }
        covered = end;
        m_parts.push_back({begin, end - begin, p.first + (begin - p.offset)});
        m_count += end - begin;
    }
    if (!m_parts.empty()) {
        m_begin = m_parts.front().offset;
        m_end = m_parts.back().offset + m_parts.back().length;
    }
}

const SpanPart* CTraceSpan::PartAt(std::int64_t offset) const {
    if (offset < m_begin || offset >= m_end) {
        return nullptr;
    }
    // The last part that starts at or before the offset.
    const auto it =
        std::upper_bound(m_parts.begin(), m_parts.end(), offset,
                         [](std::int64_t o, const SpanPart& p) { return o < p.offset; });
    if (it == m_parts.begin()) {
        return nullptr;
    }
    const SpanPart& p = *std::prev(it);
    // The offset may fall in a gap behind this part, before the next one starts.
    return offset < p.offset + p.length ? &p : nullptr;
}

std::optional<std::int64_t> CTraceSpan::IndexAt(std::int64_t offset) const {
    const SpanPart* p = m_history == nullptr ? nullptr : PartAt(offset);
    if (p == nullptr) {
        return std::nullopt;
    }
    return p->first + (offset - p->offset);
}

std::optional<std::int32_t> CTraceSpan::At(std::int64_t offset) const {
    const std::optional<std::int64_t> i = IndexAt(offset);
    if (!i) {
        return std::nullopt;
    }
    std::int32_t s = 0;
    m_copy(m_history, static_cast<std::size_t>(*i), 1, &s);
    return s;
}

}  // namespace vq::measure
