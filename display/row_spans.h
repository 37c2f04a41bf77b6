#pragma once
// The rows written into a column, as at most two ranges: the two traces draw far apart, and
// one range over both would cover most of the column. The ranges may cover more rows than
// were written, never fewer.
#include <algorithm>
#include <array>

namespace vq::display {

class CRowSpans {
  public:
    // Ranges that close to each other are joined.
    static constexpr int kJoinGap = 8;

    void Clear() {
        m_top = {0, 0};
        m_bottom = {0, 0};
    }
    void Add(int y0, int y1) {
        if (y0 >= y1) {
            return;
        }
        int i = 0;
        if (Near(0, y0, y1)) {
            i = 0;
        } else if (Near(1, y0, y1)) {
            i = 1;
        } else if (Empty(0) || Empty(1)) {
            i = Empty(0) ? 0 : 1;
            m_top[i] = y0;
            m_bottom[i] = y1;
            return;
        } else {
            // Widen the range that grows least.
            const int grow0 = std::max(m_bottom[0], y1) - std::min(m_top[0], y0) - Size(0);
            const int grow1 = std::max(m_bottom[1], y1) - std::min(m_top[1], y0) - Size(1);
            i = grow0 <= grow1 ? 0 : 1;
        }
        m_top[i] = std::min(m_top[i], y0);
        m_bottom[i] = std::max(m_bottom[i], y1);
        const int other = 1 - i;
        if (Near(other, m_top[i], m_bottom[i])) {
            m_top[i] = std::min(m_top[i], m_top[other]);
            m_bottom[i] = std::max(m_bottom[i], m_bottom[other]);
            m_top[other] = m_bottom[other] = 0;
        }
    }
    // f(top, bottom) for each non-empty range.
    template <typename F>
    void ForEach(F f) const {
        for (int i = 0; i < 2; ++i) {
            if (!Empty(i)) {
                f(m_top[i], m_bottom[i]);
            }
        }
    }

  private:
    bool Empty(int i) const { return m_top[i] >= m_bottom[i]; }
    int Size(int i) const { return m_bottom[i] - m_top[i]; }
    bool Near(int i, int y0, int y1) const {
        return !Empty(i) && y0 <= m_bottom[i] + kJoinGap && m_top[i] <= y1 + kJoinGap;
    }

    std::array<int, 2> m_top{};
    std::array<int, 2> m_bottom{};
};

}  // namespace vq::display
