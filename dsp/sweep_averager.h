#pragma once
// Triggered averaging of sweeps: the mean of the last N sweeps (a running sum, exact: sweeps
// are kept in fixed point and summed in 64-bit integers, so adding and dropping never drift),
// or an exponential average with weight 1/N (a plain mean until N sweeps have come).
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vq::dsp {

enum class AverageMode : std::uint8_t { LastN, Exponential };

class CSweepAverager {
  public:
    static constexpr std::uint32_t kMinSweeps = 2;
    static constexpr std::uint32_t kMaxSweeps = 1024;
    // Values kept for LastN: 4 M (16 MB). Longer sweeps lower the number of sweeps averaged.
    static constexpr std::size_t kMaxStoredValues = std::size_t{1} << 22;
    static constexpr double kFixedScale = 256.0;  // 1/256 of an A/D unit

    // Allocates; also resets. sweeps is clamped to kMinSweeps..kMaxSweeps.
    void Configure(std::size_t sweepLength, std::uint32_t sweeps, AverageMode mode);
    void Reset();

    // Adds one sweep; a sweep of another length than configured is refused (false).
    bool AddSweep(std::span<const double> sweep);

    std::span<const double> Average() const { return m_average; }
    // Sweeps in the average and how many it can hold: "avg Count()/Capacity()".
    std::uint32_t Count() const { return m_count; }
    std::uint32_t Capacity() const { return m_capacity; }
    std::uint32_t Requested() const { return m_requested; }
    std::size_t SweepLength() const { return m_length; }
    AverageMode Mode() const { return m_mode; }

  private:
    static std::int32_t ToFixed(double v);

    std::size_t m_length = 0;
    std::uint32_t m_requested = kMinSweeps;
    std::uint32_t m_capacity = kMinSweeps;
    AverageMode m_mode = AverageMode::LastN;
    std::vector<std::int32_t> m_stored;  // LastN: m_capacity sweeps, a ring
    std::vector<std::int64_t> m_sum;     // LastN: the sum of the stored sweeps
    std::vector<double> m_average;
    std::uint32_t m_count = 0;
    std::uint32_t m_next = 0;  // the ring slot the next sweep replaces
};

}  // namespace vq::dsp
