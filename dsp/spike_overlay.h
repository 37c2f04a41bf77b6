#pragma once
// The last threshold crossings of a trace as short waveforms, 1 ms before to 2 ms after each,
// for drawing them over each other, and the rate of crossings.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vq::dsp {

class CSpikeOverlay {
  public:
    static constexpr std::size_t kDefaultCapacity = 50;
    static constexpr std::size_t kPreSamples = 30;   // 1 ms
    static constexpr std::size_t kPostSamples = 60;  // 2 ms, counted from the crossing sample
    static constexpr std::size_t kLength = kPreSamples + kPostSamples;
    static constexpr std::uint64_t kRateWindow = 150000;  // 5 s

    explicit CSpikeOverlay(std::size_t capacity = kDefaultCapacity);

    // One filtered sample and whether it is a crossing. A crossing's waveform is complete
    // kPostSamples - 1 samples later; samples [crossing - kPreSamples, crossing + kPostSamples).
    // Crossings in the first kPreSamples samples after a reset have no full pre-part and are
    // counted for the rate but not kept.
    void Add(double x, bool crossing);
    void Reset();

    // Kept waveforms, 0 = the newest; each kLength samples, the crossing at index kPreSamples.
    std::size_t Count() const { return m_kept; }
    std::span<const float> Waveform(std::size_t newestFirst) const;
    std::uint64_t TotalCrossings() const { return m_crossings; }
    // Crossings per second over the last kRateWindow samples (or since the reset, if shorter).
    double RatePerSecond(double sampleRateHz = 30000.0) const;

  private:
    static constexpr std::size_t kRing = 128;      // a power of two above kLength
    static constexpr std::size_t kMaxPending = 4;  // a 1 ms dead time allows at most 2 in 2 ms
    static constexpr std::size_t kRateBuckets = 50;
    static constexpr std::uint64_t kBucketSamples = kRateWindow / kRateBuckets;

    void Capture(std::uint64_t crossing);

    std::array<float, kRing> m_recent{};
    std::uint64_t m_samples = 0;  // samples added since the reset
    std::array<std::uint64_t, kMaxPending> m_pending{};
    std::size_t m_pendingCount = 0;
    std::vector<float> m_waveforms;  // capacity x kLength, a ring of waveforms
    std::size_t m_capacity;
    std::size_t m_next = 0;
    std::size_t m_kept = 0;
    std::uint64_t m_crossings = 0;
    std::array<std::uint32_t, kRateBuckets> m_buckets{};
};

}  // namespace vq::dsp
