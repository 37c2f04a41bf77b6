#pragma once
// The lock-free single-producer/single-consumer ring that carries one trace's 30 kS/s samples
// from capture (the producer) to the audio thread (the consumer).
//
// The producer never waits and never allocates: when the consumer falls a whole ring behind,
// new samples simply overwrite the oldest ones, and the consumer notices and skips them. Slots
// are atomics, so a slot being overwritten while the consumer copies it is a detected overrun
// rather than a data race.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace vq::audio {

class CSampleRing {
  public:
    // `capacityLog2` bits of samples: 16 gives 65536 samples, about 2.2 s at 30 kS/s.
    explicit CSampleRing(unsigned capacityLog2 = 16);
    CSampleRing(const CSampleRing&) = delete;
    CSampleRing& operator=(const CSampleRing&) = delete;

    std::size_t Capacity() const { return m_mask + 1; }

    // Producer side: one slot store and two counter stores (plain stores on x86), no branch on
    // the consumer's position.
    void Push(std::int16_t sample) {
        const std::uint64_t w = m_write.load(std::memory_order_relaxed);
        // Claims position w before its slot is overwritten. The slot store releases the claim:
        // a consumer whose acquiring load reads the new value also sees the claim.
        m_claim.store(w + 1, std::memory_order_relaxed);
        m_slots[w & m_mask].store(sample, std::memory_order_release);
        // Published after the slot, so a consumer that sees the new index sees the sample.
        m_write.store(w + 1, std::memory_order_release);
    }

    // Consumer side. Samples written but not yet read (what the ring holds for the consumer,
    // at most Capacity()).
    std::size_t Backlog() const;
    // Copies up to `n` of the oldest unread samples to `out` and returns how many. Samples that
    // the producer overwrote before they could be read are skipped and counted in Overruns().
    std::size_t Read(std::int16_t* out, std::size_t n);
    // Drops the oldest unread samples so that at most `keep` remain; returns how many it dropped.
    std::size_t DropTo(std::size_t keep);
    // Drops everything written so far.
    void DropAll() { DropTo(0); }
    // Samples lost to overruns since construction (the consumer's count).
    std::uint64_t Overruns() const { return m_overruns; }
    // Samples written since construction (the producer's count).
    std::uint64_t Written() const { return m_write.load(std::memory_order_acquire); }

  private:
    std::unique_ptr<std::atomic<std::int16_t>[]> m_slots;
    std::uint64_t m_mask;
    // Producer-owned counters; 64 bits never wrap in the life of a process (3e13 years at
    // 30 kS/s), so positions compare directly.
    alignas(64) std::atomic<std::uint64_t> m_write{0};
    std::atomic<std::uint64_t> m_claim{0};
    // Consumer-owned.
    alignas(64) std::uint64_t m_read = 0;
    std::uint64_t m_overruns = 0;
};

}  // namespace vq::audio
