#pragma once
// A channel's activity at a glance: the RMS of its signal (about its mean) over the last
// second, and the rate of its spikes over the last four, threshold crossings at k x sigma of the
// spike-band signal with the display filters' detector (a second holds too few spikes of a
// slow unit for a steady rate). Both come from blocks of a quarter second, so a value is at
// most that old and costs nothing between blocks.
#include <array>
#include <cstdint>
#include <memory>

#include "dsp/spike_detector.h"
#include "dsp/trace_filter.h"

namespace vq::overview {

class CActivity {
  public:
    static constexpr std::uint32_t kBlocksPerWindow = 4;  // 4 x 250 ms: the RMS
    static constexpr std::uint32_t kRateBlocks = 16;      // 4 s: the spike rate

    // `rate` samples per second; spikes are looked for only at `spikes` (the detector's noise
    // histogram is the larger part of the memory). Forgets everything.
    void Configure(double rate, bool spikes, double factor);
    void Reset();

    // One sample of the displayed signal, and the spike band's (the same when the display
    // filter is the spike band; ignored without spike detection).
    void Add(double shown, double spikeBand) {
        m_sum += shown;
        m_sumSquares += shown * shown;
        if (m_detector && m_detector->Process(spikeBand)) {
            ++m_spikes;
        }
        if (++m_inBlock >= m_blockSamples) {
            FinishBlock();
        }
    }

    bool DetectsSpikes() const { return m_detector != nullptr; }
    // The spike band's own filter, for channels whose display filter is another one.
    dsp::CTraceFilter& SpikeFilter() { return m_spikeFilter; }

    // Over the last whole window; false until one has passed.
    bool Valid() const { return m_blocks >= kBlocksPerWindow; }
    double Rms() const;        // in the signal's units (A/D units here)
    double SpikeRate() const;  // per second, over what has passed of its window
    double Threshold() const { return m_detector ? m_detector->Threshold() : 0.0; }

  private:
    struct Block {
        double sum = 0.0;
        double sumSquares = 0.0;
        std::uint32_t spikes = 0;
    };
    void FinishBlock();

    std::array<Block, kRateBlocks> m_ring{};
    std::uint32_t m_head = 0;
    std::uint32_t m_blocks = 0;
    std::uint32_t m_blockSamples = 1;
    std::uint32_t m_inBlock = 0;
    double m_sum = 0.0;
    double m_sumSquares = 0.0;
    std::uint32_t m_spikes = 0;
    double m_rate = 0.0;
    std::unique_ptr<dsp::CSpikeDetector> m_detector;
    dsp::CTraceFilter m_spikeFilter;
};

}  // namespace vq::overview
