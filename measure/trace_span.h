#pragma once
// The samples of one trace over a span (the sweep on screen, or a stretch of history): offset 0
// is the span's first sample. A span may reach before the start or past the end of the history
// (browsing to its ends); those offsets hold no sample.
#include <cstdint>
#include <deque>
#include <optional>

namespace vq::measure {

class CTraceSpan {
  public:
    CTraceSpan() = default;
    // `first` is the history index of offset 0 (negative before the history's start).
    CTraceSpan(const std::deque<std::int32_t>* history, std::int64_t first, std::int64_t length);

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
        if (m_history == nullptr || m_begin >= m_end) {
            return;
        }
        auto it = m_history->begin() + static_cast<std::ptrdiff_t>(m_first + m_begin);
        const auto end = it + static_cast<std::ptrdiff_t>(m_end - m_begin);
        for (; it != end; ++it) {
            f(*it);
        }
    }

  private:
    const std::deque<std::int32_t>* m_history = nullptr;
    std::int64_t m_first = 0;
    std::int64_t m_length = 0;
    std::int64_t m_begin = 0;
    std::int64_t m_end = 0;
};

}  // namespace vq::measure
