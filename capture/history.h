#pragma once
// The history of one trace: a fixed-capacity ring of raw 16-bit A/D values. When it is full the
// oldest sample drops, so index 0 is always the oldest sample kept and size() - 1 the newest,
// as the sweep formulas expect.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>

namespace vq::capture {

// 300 s at 30 kS/s.
inline constexpr std::size_t kHistoryCapacity = 9000000;

class CHistory {
  public:
    using value_type = std::int32_t;

    // A capacity of 0 counts as 1. The storage is taken at the first sample, not before.
    explicit CHistory(std::size_t capacity = kHistoryCapacity);
    CHistory(const CHistory&) = delete;
    CHistory& operator=(const CHistory&) = delete;

    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    std::size_t capacity() const { return m_capacity; }
    // Samples ever appended; clear() does not reset it. Index i of the history is appended
    // sample Appended() - size() + i, a number that stays put while the oldest samples drop.
    std::uint64_t Appended() const { return m_appended; }

    // Keeps the storage: a history refills at once after Play.
    void clear() {
        m_head = 0;
        m_tail = 0;
        m_size = 0;
    }

    void push_back(std::int16_t s) {
        if (m_data == nullptr) {
            Allocate();
        }
        m_data[m_tail] = s;
        ++m_appended;
        m_tail = m_tail + 1 == m_capacity ? 0 : m_tail + 1;
        if (m_size == m_capacity) {
            m_head = m_tail;  // the oldest sample was just overwritten
        } else {
            ++m_size;
        }
    }

    // i < size(): the i-th oldest sample.
    std::int32_t operator[](std::size_t i) const { return m_data[Physical(i)]; }
    std::int16_t& operator[](std::size_t i) { return m_data[Physical(i)]; }
    std::int32_t front() const { return m_data[Physical(0)]; }
    std::int32_t back() const { return m_data[Physical(m_size - 1)]; }

    // n copies of v (the newest `capacity` of them when n is larger).
    void assign(std::size_t n, std::int16_t v);
    CHistory& operator=(std::initializer_list<std::int16_t> samples);

    // Calls f(sample) for the samples first ... last - 1, oldest first (first <= last <= size()).
    template <typename F>
    void ForEach(std::size_t first, std::size_t last, F&& f) const {
        if (first >= last) {
            return;
        }
        const std::size_t a = Physical(first);
        const std::size_t n = last - first;
        // The range lies in at most two contiguous pieces of the ring.
        const std::size_t firstPiece = std::min(n, m_capacity - a);
        for (const std::int16_t* p = &m_data[a]; p != &m_data[a] + firstPiece; ++p) {
            f(std::int32_t{*p});
        }
        for (const std::int16_t* p = m_data.get(); p != m_data.get() + (n - firstPiece); ++p) {
            f(std::int32_t{*p});
        }
    }

    // The newest n samples (n <= size()), oldest first, into out[0 .. n-1].
    void CopyLatest(std::size_t n, std::int32_t* out) const;

    class const_iterator {
      public:
        using iterator_category = std::input_iterator_tag;
        using value_type = std::int32_t;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = std::int32_t;

        const_iterator() = default;
        const_iterator(const CHistory* h, std::size_t i) : m_h(h), m_i(i) {}
        std::int32_t operator*() const { return (*m_h)[m_i]; }
        const_iterator& operator++() {
            ++m_i;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator old = *this;
            ++m_i;
            return old;
        }
        bool operator==(const const_iterator& o) const { return m_i == o.m_i; }

      private:
        const CHistory* m_h = nullptr;
        std::size_t m_i = 0;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, m_size}; }

  private:
    std::size_t Physical(std::size_t i) const {
        const std::size_t j = m_head + i;
        return j >= m_capacity ? j - m_capacity : j;
    }
    void Allocate();

    std::unique_ptr<std::int16_t[]> m_data;
    std::size_t m_capacity;
    std::size_t m_head = 0;  // physical index of the oldest sample
    std::size_t m_tail = 0;  // physical index the next sample goes to
    std::size_t m_size = 0;
    std::uint64_t m_appended = 0;
};

}  // namespace vq::capture
