/*
 * Collects waveforms around crossings and counts the crossings per time bucket. Each sample enters
 * a short ring; a crossing only queues its index, and its waveform is copied out once the samples
 * after it have arrived. Finished waveforms fill a second ring, overwriting the oldest. The sample
 * count is the clock for all of this, so samples must come one by one and in order.
 */
#include "dsp/spike_overlay.h"

#include <algorithm>
#include <numeric>

namespace vq::dsp {

CSpikeOverlay::CSpikeOverlay(std::size_t capacity)
    : m_waveforms(std::max<std::size_t>(capacity, 1) * kLength, 0.0F),
      m_capacity(std::max<std::size_t>(capacity, 1)) {}

void CSpikeOverlay::Reset() {
    m_recent.fill(0.0F);
    m_samples = 0;
    m_pendingCount = 0;
    m_next = 0;
    m_kept = 0;
    m_crossings = 0;
    m_buckets.fill(0);
}

void CSpikeOverlay::Add(double x, bool crossing) {
    const std::uint64_t index = m_samples++;
    m_recent[index % kRing] = static_cast<float>(x);
    const std::size_t bucket = (index / kBucketSamples) % kRateBuckets;
    if (index % kBucketSamples == 0) {
        m_buckets[bucket] = 0;  // a bucket that comes round again starts empty
    }
    if (crossing) {
        ++m_crossings;
        ++m_buckets[bucket];
        if (index >= kPreSamples && m_pendingCount < kMaxPending) {
            m_pending[m_pendingCount++] = index;
        }
    }
    // The oldest pending crossing completes first.
    while (m_pendingCount != 0 && index + 1 == m_pending[0] + kPostSamples) {
        // A crossing at 1000 is captured while sample 1059 is added; samples 970 to 1059 are then
        // still in the ring of 128.
        Capture(m_pending[0]);
        std::copy(m_pending.begin() + 1,
                  m_pending.begin() + static_cast<std::ptrdiff_t>(m_pendingCount),
                  m_pending.begin());
        --m_pendingCount;
    }
}

void CSpikeOverlay::Capture(std::uint64_t crossing) {
    float* out = m_waveforms.data() + m_next * kLength;
    const std::uint64_t first = crossing - kPreSamples;
    for (std::size_t i = 0; i < kLength; ++i) {
        out[i] = m_recent[(first + i) % kRing];
    }
    m_next = (m_next + 1) % m_capacity;
    m_kept = std::min(m_kept + 1, m_capacity);
}

std::span<const float> CSpikeOverlay::Waveform(std::size_t newestFirst) const {
    if (newestFirst >= m_kept) {
        return {};
    }
    // Adding m_capacity before subtracting keeps the unsigned value from wrapping: with m_next 0
    // and 50 slots the newest is slot 49.
    const std::size_t slot = (m_next + m_capacity - 1 - newestFirst) % m_capacity;
    return {m_waveforms.data() + slot * kLength, kLength};
}

// After 150001 samples the span is 147001: 49 full buckets and the one sample of the bucket just
// restarted.
double CSpikeOverlay::RatePerSecond(double sampleRateHz) const {
    if (m_samples == 0) {
        return 0.0;
    }
    // Whole buckets of the window plus the current, partly filled one.
    const std::uint64_t span = std::min<std::uint64_t>(
        m_samples, kRateWindow - kBucketSamples + (m_samples - 1) % kBucketSamples + 1);
    const std::uint64_t counted =
        std::accumulate(m_buckets.begin(), m_buckets.end(), std::uint64_t{0});
    return static_cast<double>(counted) * sampleRateHz / static_cast<double>(span);
}

}  // namespace vq::dsp
