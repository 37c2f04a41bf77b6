#pragma once
// The rows written into a column, as a few ranges: the two traces draw far apart, and the rows
// below the drawing area count as written too; one range over all of them would cover most of
// the column. The ranges may cover more rows than were written, never fewer.
#include <algorithm>
#include <array>

namespace vq::display {

class CRowSpans {
  public:
    static constexpr int kSpans = 3;
    // Ranges that close to each other are joined.
    static constexpr int kJoinGap = 8;

    void Clear() {
        m_top.fill(0);
        m_bottom.fill(0);
    }
    void Add(int y0, int y1) {
        // Mostly the rows are covered already: a trace draws where it drew before.
        for (int i = 0; i < kSpans; ++i) {
            if (m_top[i] <= y0 && y1 <= m_bottom[i]) {
                return;
            }
        }
        AddUncovered(y0, y1);
    }

  private:
    [[gnu::noinline]] void AddUncovered(int y0, int y1) {
        if (y0 >= y1) {
            return;
        }
        int target = -1;
        for (int i = 0; i < kSpans && target < 0; ++i) {
            target = Near(i, y0, y1) ? i : -1;
        }
        if (target < 0) {
            for (int i = 0; i < kSpans; ++i) {
                if (Empty(i)) {
                    m_top[i] = y0;
                    m_bottom[i] = y1;
                    return;
                }
            }
            // All in use: widen the range that grows least.
            int least = 0;
            for (int i = 1; i < kSpans; ++i) {
                if (Growth(i, y0, y1) < Growth(least, y0, y1)) {
                    least = i;
                }
            }
            target = least;
        }
        m_top[target] = std::min(m_top[target], y0);
        m_bottom[target] = std::max(m_bottom[target], y1);
        // The widened range may now reach others.
        for (int i = 0; i < kSpans; ++i) {
            if (i != target && Near(i, m_top[target], m_bottom[target])) {
                m_top[target] = std::min(m_top[target], m_top[i]);
                m_bottom[target] = std::max(m_bottom[target], m_bottom[i]);
                m_top[i] = m_bottom[i] = 0;
            }
        }
    }

  public:
    // f(top, bottom) for each non-empty range.
    template <typename F>
    void ForEach(F f) const {
        for (int i = 0; i < kSpans; ++i) {
            if (!Empty(i)) {
                f(m_top[i], m_bottom[i]);
            }
        }
    }

  private:
    bool Empty(int i) const { return m_top[i] >= m_bottom[i]; }
    int Growth(int i, int y0, int y1) const {
        return std::max(m_bottom[i], y1) - std::min(m_top[i], y0) - (m_bottom[i] - m_top[i]);
    }
    bool Near(int i, int y0, int y1) const {
        return !Empty(i) && y0 <= m_bottom[i] + kJoinGap && m_top[i] <= y1 + kJoinGap;
    }

    std::array<int, kSpans> m_top{};
    std::array<int, kSpans> m_bottom{};
};

}  // namespace vq::display
