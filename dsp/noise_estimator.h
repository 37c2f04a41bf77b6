#pragma once
// Noise level of a filtered trace, sigma = MAD / 0.6745 over the last second.
//
// Every sample goes, rounded to whole A/D units, into a sliding-window histogram (65536 bins,
// plus 256 coarse bins of 256 for fast rank queries), so adding one costs a ring write and four
// counter updates, whatever the window. Every kUpdateInterval samples the median and the median
// absolute deviation are read from the histogram: the median by a walk over the coarse and then
// the fine bins, the MAD by a binary search over the radius around it, each probe summing at most
// 2 x 255 fine and 256 coarse bins. A bin is taken as spread evenly over its unit, so both
// statistics are interpolated below one A/D unit. That is exact for the whole window (no
// decimation) and bounded in cost: about 15000 additions per 100 ms at worst, some ns per
// sample.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vq::dsp {

class CNoiseEstimator {
  public:
    static constexpr std::size_t kDefaultWindow = 30000;  // 1 s at 30 kS/s
    static constexpr std::size_t kUpdateInterval = 3000;  // 100 ms
    static constexpr double kMadToSigma = 1.0 / 0.6745;

    explicit CNoiseEstimator(std::size_t window = kDefaultWindow);

    void Add(double filtered) {
        const std::int32_t bin = BinOf(filtered);
        if (m_count == m_ring.size()) {
            Remove(m_ring[m_head]);
        } else {
            ++m_count;
        }
        m_ring[m_head] = static_cast<std::uint16_t>(bin);
        m_head = m_head + 1 == m_ring.size() ? 0 : m_head + 1;
        ++m_fine[static_cast<std::size_t>(bin)];
        ++m_coarse[static_cast<std::size_t>(bin) >> kCoarseShift];
        if (++m_sinceUpdate >= kUpdateInterval) {
            Update();
        }
    }

    // Recomputes median and sigma now (Add does it every kUpdateInterval samples).
    void Update();
    void Reset();

    // The estimate needs a tenth of the window before it counts.
    bool IsValid() const { return m_validSigma; }
    double Sigma() const { return m_sigma; }
    double Median() const { return m_median; }
    std::size_t Count() const { return m_count; }
    std::size_t Window() const { return m_ring.size(); }

  private:
    static constexpr std::int32_t kOffset = 32768;  // bin = value + 32768, values -32768..32767
    static constexpr std::size_t kBins = 65536;
    static constexpr unsigned kCoarseShift = 8;
    static constexpr std::size_t kCoarseBins = kBins >> kCoarseShift;

    static std::int32_t BinOf(double v);
    void Remove(std::uint16_t bin) {
        --m_fine[bin];
        --m_coarse[static_cast<std::size_t>(bin) >> kCoarseShift];
    }
    // Samples in bins lo..hi, both clamped into the histogram.
    std::uint32_t CountRange(std::int32_t lo, std::int32_t hi) const;

    std::vector<std::uint16_t> m_ring;
    std::vector<std::uint16_t> m_fine;
    std::array<std::uint32_t, kCoarseBins> m_coarse{};
    std::size_t m_head = 0;
    std::size_t m_count = 0;
    std::size_t m_sinceUpdate = 0;
    double m_median = 0.0;
    double m_sigma = 0.0;
    bool m_validSigma = false;
};

}  // namespace vq::dsp
