#pragma once
// The samples of one trace over a span (the sweep on screen, or a stretch of history): offset 0
// is the span's first sample. A span may reach before the start or past the end of the history
// (browsing to its ends); those offsets hold no sample.
//
// Any history with size() and operator[](index) (the oldest sample at 0) can be spanned; the
// span keeps a pointer to it, so the history must outlive the span and not change meanwhile.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>

namespace vq::measure {

class CTraceSpan {
  public:
    CTraceSpan() = default;
    CTraceSpan(std::nullptr_t, std::int64_t first, std::int64_t length)
        : CTraceSpan(first, length, 0) {}
    // `first` is the history index of offset 0 (negative before the history's start).
    template <class History>
    CTraceSpan(const History* history, std::int64_t first, std::int64_t length)
        : CTraceSpan(first, length,
                     history == nullptr ? 0 : static_cast<std::int64_t>(history->size())) {
        m_history = history;
        m_copy = &Copy<History>;
    }

    std::int64_t Length() const { return m_length; }
    std::int64_t First() const { return m_first; }
    std::optional<std::int32_t> At(std::int64_t offset) const;

    // The offsets [Begin, End) that hold samples; Begin == End when none do.
    std::int64_t AvailableBegin() const { return m_begin; }
    std::int64_t AvailableEnd() const { return m_end; }
    std::int64_t AvailableCount() const { return m_end - m_begin; }

    // Calls f(sample) for every available sample in order.
    template <class F>
    void ForEach(F&& f) const {
        if (m_history == nullptr) {
            return;
        }
        std::array<std::int32_t, kChunk> chunk{};
        for (std::int64_t o = m_begin; o < m_end; o += kChunk) {
            const auto n = static_cast<std::size_t>(std::min<std::int64_t>(kChunk, m_end - o));
            m_copy(m_history, static_cast<std::size_t>(m_first + o), n, chunk.data());
            for (std::size_t i = 0; i < n; ++i) {
                f(chunk[i]);
            }
        }
    }

  private:
    static constexpr std::int64_t kChunk = 1024;
    using CopyFn = void (*)(const void* history, std::size_t first, std::size_t count,
                            std::int32_t* out);

    CTraceSpan(std::int64_t first, std::int64_t length, std::int64_t size);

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
};

}  // namespace vq::measure
