#pragma once
// The samples of one trace over a span (the sweep on screen, or a stretch of history): offset 0
// is the span's first sample. A span may reach before the start or past the end of the history
// (browsing to its ends); those offsets hold no sample.
//
// A span is one stretch of the history, or several (a sweep paused in the middle shows the new
// sweep's start beside the previous sweep's rest): each part maps its offsets onto a stretch of
// its own. Parts never overlap; offsets no part covers hold no sample.
//
// Any history with size() and operator[](index) (the oldest sample at 0) can be spanned; the
// span keeps a pointer to it, so the history must outlive the span and not change meanwhile.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <vector>

namespace vq::measure {

// Offsets [offset, offset + length) of a span hold history indices first ... first + length - 1.
struct SpanPart {
    std::int64_t offset = 0;
    std::int64_t length = 0;
    std::int64_t first = 0;
    bool operator==(const SpanPart&) const = default;
};

class CTraceSpan {
  public:
    CTraceSpan() = default;
    CTraceSpan(std::nullptr_t, std::int64_t first, std::int64_t length)
        : CTraceSpan(length, {SpanPart{0, length, first}}, 0) {}
    // `first` is the history index of offset 0 (negative before the history's start).
    template <class History>
    CTraceSpan(const History* history, std::int64_t first, std::int64_t length)
        : CTraceSpan(history, length, {SpanPart{0, length, first}}) {}
    // A span of `length` offsets made of `parts` (in any order; overlaps are cut off the later).
    template <class History>
    CTraceSpan(const History* history, std::int64_t length, std::vector<SpanPart> parts)
        : CTraceSpan(length, std::move(parts),
                     history == nullptr ? 0 : static_cast<std::int64_t>(history->size())) {
        m_history = history;
        m_copy = &Copy<History>;
    }

    std::int64_t Length() const { return m_length; }
    // The history index of offset 0 as the first part places it.
    std::int64_t First() const { return m_first; }
    std::optional<std::int32_t> At(std::int64_t offset) const;
    // The history index that offset holds, where one does.
    std::optional<std::int64_t> IndexAt(std::int64_t offset) const;

    // The first and one past the last offset that hold samples; Begin == End when none do.
    std::int64_t AvailableBegin() const { return m_begin; }
    std::int64_t AvailableEnd() const { return m_end; }
    std::int64_t AvailableCount() const { return m_count; }
    // The parts that hold samples, in offset order, each cut to what the history holds.
    const std::vector<SpanPart>& Parts() const { return m_parts; }

    // Calls f(sample) for every available sample in order of offset.
    template <class F>
    void ForEach(F&& f) const {
        ForEachPart([&f](const SpanPart&, std::int64_t, std::int32_t s) { f(s); });
    }
    // Calls f(part, offset, sample) for every available sample in order of offset.
    template <class F>
    void ForEachPart(F&& f) const {
        if (m_history == nullptr) {
            return;
        }
        std::array<std::int32_t, kChunk> chunk{};
        for (const SpanPart& p : m_parts) {
            for (std::int64_t o = 0; o < p.length; o += kChunk) {
                const auto n =
                    static_cast<std::size_t>(std::min<std::int64_t>(kChunk, p.length - o));
                m_copy(m_history, static_cast<std::size_t>(p.first + o), n, chunk.data());
                for (std::size_t i = 0; i < n; ++i) {
                    f(p, p.offset + o + static_cast<std::int64_t>(i), chunk[i]);
                }
            }
        }
    }

    // The same offsets over `copy`, which holds this span's available samples packed in order
    // of offset (as ForEach gives them).
    template <class Copy>
    CTraceSpan Packed(const Copy* copy) const {
        std::vector<SpanPart> parts;
        std::int64_t at = 0;
        for (const SpanPart& p : m_parts) {
            parts.push_back({p.offset, p.length, at});
            at += p.length;
        }
        return CTraceSpan(copy, m_length, std::move(parts));
    }

  private:
    static constexpr std::int64_t kChunk = 1024;
    using CopyFn = void (*)(const void* history, std::size_t first, std::size_t count,
                            std::int32_t* out);

    CTraceSpan(std::int64_t length, std::vector<SpanPart> parts, std::int64_t size);
    const SpanPart* PartAt(std::int64_t offset) const;

    template <class History>
    static void Copy(const void* history, std::size_t first, std::size_t count, std::int32_t* out) {
        const auto& h = *static_cast<const History*>(history);
        if constexpr (requires { h.ForEach(first, first + count, [](std::int32_t) {}); }) {
            // A ring knows its contiguous pieces.
            h.ForEach(first, first + count, [&out](std::int32_t s) { *out++ = s; });
        } else if constexpr (std::random_access_iterator<typename History::const_iterator>) {
            std::copy_n(h.begin() + static_cast<std::ptrdiff_t>(first), count, out);
        } else {
            for (std::size_t i = 0; i < count; ++i) {
                out[i] = static_cast<std::int32_t>(h[first + i]);
            }
        }
    }

    const void* m_history = nullptr;
    CopyFn m_copy = nullptr;
    std::int64_t m_first = 0;
    std::int64_t m_length = 0;
    std::int64_t m_begin = 0;
    std::int64_t m_end = 0;
    std::int64_t m_count = 0;
    std::vector<SpanPart> m_parts;
};

}  // namespace vq::measure
