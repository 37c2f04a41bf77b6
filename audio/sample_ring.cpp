// The consumer half of the sample ring.
#include "audio/sample_ring.h"

#include <algorithm>
#include <cstring>

namespace vq::audio {

CSampleRing::CSampleRing(unsigned capacityLog2)
    : m_slots(std::make_unique<std::atomic<std::int16_t>[]>(std::size_t{1}
                                                            << std::clamp(capacityLog2, 4U, 24U))),
      m_mask((std::uint64_t{1} << std::clamp(capacityLog2, 4U, 24U)) - 1) {}

std::size_t CSampleRing::Backlog() const {
    const std::uint64_t w = m_write.load(std::memory_order_acquire);
    return static_cast<std::size_t>(std::min<std::uint64_t>(w - m_read, m_mask + 1));
}

std::size_t CSampleRing::Read(std::int16_t* out, std::size_t n) {
    const std::uint64_t capacity = m_mask + 1;
    // Acquire: pairs with the producer's release of m_write, so the slots below it are written.
    const std::uint64_t w = m_write.load(std::memory_order_acquire);
    if (w - m_read > capacity) {
        m_overruns += w - capacity - m_read;
        m_read = w - capacity;
    }
    const std::uint64_t k = std::min<std::uint64_t>(n, w - m_read);
    // Acquire pairs with the producer's releasing slot store: a value read here that was
    // already overwritten brings its claim with it, and the claim's load below cannot move
    // ahead of these loads.
    for (std::uint64_t i = 0; i < k; ++i) {
        out[i] = m_slots[(m_read + i) & m_mask].load(std::memory_order_acquire);
    }
    const std::uint64_t claim = m_claim.load(std::memory_order_relaxed);
    // Position q is intact while the producer has not claimed q + capacity.
    const std::uint64_t firstIntact = claim > capacity ? claim - capacity : 0;
    if (firstIntact <= m_read) {
        m_read += k;
        return static_cast<std::size_t>(k);
    }
    const std::uint64_t end = m_read + k;
    m_overruns += firstIntact - m_read;
    if (firstIntact >= end) {
        m_read = firstIntact;
        return 0;
    }
    const std::uint64_t lost = firstIntact - m_read;
    const std::uint64_t kept = end - firstIntact;
    std::memmove(out, out + lost, static_cast<std::size_t>(kept) * sizeof(std::int16_t));
    m_read = end;
    return static_cast<std::size_t>(kept);
}

std::size_t CSampleRing::DropTo(std::size_t keep) {
    const std::uint64_t capacity = m_mask + 1;
    const std::uint64_t w = m_write.load(std::memory_order_acquire);
    if (w - m_read > capacity) {
        m_overruns += w - capacity - m_read;
        m_read = w - capacity;
    }
    const std::uint64_t backlog = w - m_read;
    if (backlog <= keep) {
        return 0;
    }
    const std::uint64_t dropped = backlog - keep;
    m_read += dropped;
    return static_cast<std::size_t>(dropped);
}

}  // namespace vq::audio
