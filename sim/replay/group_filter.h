#pragma once
// Anti-aliasing for the slower sample groups: a channel in a group sampled every P ticks gets,
// at tick t, a linear-phase low-pass (Kaiser-windowed sinc, cut-off 0.4 of the 30 kS/s rate
// divided by P, about 60 dB down at the group's Nyquist frequency) centred on t of the 30 kS/s
// stream. Being centred on t and free of state, it keeps a channel on the recording's time
// line whichever group it is in and whenever it moves.
#include <cstdint>
#include <vector>

namespace vq::sim::replay {

class CGroupFilter {
  public:
    static constexpr int kShift = 14;  // taps in units of 2^-14; they sum to exactly 2^14

    explicit CGroupFilter(std::uint32_t period);  // period 1: pass-through

    std::uint32_t HalfLength() const { return m_half; }

    // Filter output at x[HalfLength()], reading x[0 .. 2 * HalfLength()].
    std::int16_t Apply(const std::int16_t* x) const;

  private:
    std::uint32_t m_half = 0;
    std::vector<std::int16_t> m_taps;
};

}  // namespace vq::sim::replay
