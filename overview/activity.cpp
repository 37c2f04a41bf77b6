/*
 * Sums the shown signal and counts spikes block by block, keeps the finished blocks in a ring, and
 * works out RMS and spike rate from that ring on request. Add fills the current block and calls
 * FinishBlock when it is full. Configure sets the block length, decides whether a detector exists
 * and clears all counts.
 */
#include "overview/activity.h"

#include <algorithm>
#include <cmath>

namespace vq::overview {

void CActivity::Configure(double rate, bool spikes, double factor) {
    m_rate = rate > 0.0 ? rate : 0.0;
    // At 30000 samples per second a block is 7500 samples; the minimum of 1 covers a rate of 0.
    m_blockSamples =
        std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::lround(m_rate / 4.0)));
    if (spikes && m_rate > 0.0) {
        // The noise estimate spans a second, whatever the rate; the dead time a millisecond.
        if (!m_detector) {
            m_detector = std::make_unique<dsp::CSpikeDetector>();
        }
        m_detector->SetFactor(factor);
        m_detector->SetDeadTime(
            std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::lround(m_rate / 1000.0))));
        dsp::FilterSettings band;
        band.kind = dsp::FilterKind::SpikeBand;
        m_spikeFilter.Configure(band, m_rate);
    } else {
        m_detector.reset();
        m_spikeFilter.Configure({}, dsp::kSampleRateHz);
    }
    Reset();
}

void CActivity::Reset() {
    m_ring = {};
    m_head = 0;
    m_blocks = 0;
    m_inBlock = 0;
    m_sum = 0.0;
    m_sumSquares = 0.0;
    m_spikes = 0;
    if (m_detector) {
        m_detector->Reset();
    }
    m_spikeFilter.Reset();
}

void CActivity::FinishBlock() {
    m_ring[m_head] = Block{m_sum, m_sumSquares, m_spikes};
    m_head = (m_head + 1) % kRateBlocks;
    m_blocks = std::min(m_blocks + 1, kRateBlocks);
    m_inBlock = 0;
    m_sum = 0.0;
    m_sumSquares = 0.0;
    m_spikes = 0;
}

double CActivity::Rms() const {
    if (!Valid()) {
        return 0.0;
    }
    double sum = 0.0;
    double squares = 0.0;
    for (std::uint32_t i = 1; i <= kBlocksPerWindow; ++i) {
        // m_head is the next slot to write, so i = 1 is the newest block; with m_head 1, i = 3
        // wraps to slot 14.
        const Block& b = m_ring[(m_head + kRateBlocks - i) % kRateBlocks];
        sum += b.sum;
        squares += b.sumSquares;
    }
    const double n = static_cast<double>(m_blockSamples) * kBlocksPerWindow;
    const double mean = sum / n;
    // Rounding can push the variance of a constant signal just below zero, which sqrt would turn
    // into NaN.
    return std::sqrt(std::max(0.0, squares / n - mean * mean));
}

double CActivity::SpikeRate() const {
    if (!Valid() || !m_detector) {
        return 0.0;
    }
    std::uint32_t spikes = 0;
    for (std::uint32_t i = 1; i <= m_blocks; ++i) {
        spikes += m_ring[(m_head + kRateBlocks - i) % kRateBlocks].spikes;
    }
    // Only finished blocks count: 6 blocks of 7500 samples at 30000 per second are 1.5 s, so 12
    // spikes read as 8 per second.
    const double seconds = static_cast<double>(m_blockSamples) * m_blocks / m_rate;
    return static_cast<double>(spikes) / seconds;
}

}  // namespace vq::overview
