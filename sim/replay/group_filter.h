#pragma once
// Anti-aliasing for the slower sample groups. A channel in a group sampled every P ticks gets,
// at tick t, a linear-phase low-pass of the 30 kS/s stream centred on t: flat to 0.3 of the
// group's rate, half gain at 0.4, about 60 dB down from its Nyquist frequency (0.5) on.
// Being centred on t and a function of the stream alone, it keeps a channel on the
// recording's time line whichever group it is in and whenever it moves.
//
// The filter runs in stages, each a decimating linear-phase FIR (Kaiser-windowed sinc): half-band
// stages halve the rate while it is high (every other tap is zero, and their transition may be
// wide, since what they let alias lies where a later stage stops), a short stage divides it by
// three, and the last stage divides by five with the sharp transition, at a rate of only five
// times the group's. 500 S/s: 2, 2, 3, 5; 1 kS/s: 2, 3, 5; 2 kS/s: 3, 5. At 10 kS/s a single
// divide-by-three stage does it all. Per output that is three to six times fewer multiplications
// than one filter at 30 kS/s with the same transition.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vq::sim::replay {

// One decimating stage, in integers: taps in units of 2^-14 that sum to exactly 2^14, so a
// constant passes unchanged; each output is rounded and clamped to 16 bits.
class CFirStage {
  public:
    static constexpr int kShift = 14;

    // Two taps of one phase as one word (first in the low half), and where they read.
    struct Pair {
        std::int32_t taps;
        std::uint32_t at;  // in the pair words: phase * length + offset
        std::size_t phase;
        std::size_t offset;
    };
    // Room a stage reuses from call to call.
    struct Scratch {
        std::vector<std::int16_t> phases;
        std::vector<std::int32_t> pairs;
        std::vector<Pair> at;
    };

    // `cutoff` in cycles per input sample; 2 * half + 1 taps; one output per `factor` inputs.
    CFirStage(double cutoff, std::uint32_t half, std::uint32_t factor);

    std::uint32_t Half() const { return m_half; }
    std::uint32_t Factor() const { return m_factor; }
    const std::vector<std::int16_t>& Taps() const { return m_taps; }

    // out[m] for m < count: the filter centred on in[Half() + m * Factor()]; reads
    // in[0 .. (count - 1) * Factor() + 2 * Half()].
    void Run(const std::int16_t* in, std::size_t count, std::int16_t* out, Scratch* scratch) const;

  private:
    void MakePairs();

    std::uint32_t m_half;
    std::uint32_t m_factor;
    std::vector<std::int16_t> m_taps;
    std::size_t m_phaseTaps = 0;  // taps per phase
    std::vector<Pair> m_pairs;
};

class CGroupFilter {
  public:
    static constexpr std::size_t kMaxStages = 4;

    // The stages' outputs a channel's next block of outputs goes on from, so that a channel
    // read tick after tick computes every intermediate sample once. Only a cache: the outputs
    // are the same with or without it.
    struct State {
        std::uint32_t period = 0;  // filter these belong to (0: nothing kept)
        std::int64_t next = -1;    // stream position of the output they go on to
        // Stage i's outputs from position from[i] on, every grid[i] positions (i < last).
        std::array<std::vector<std::int16_t>, kMaxStages> kept;
        std::array<std::int64_t, kMaxStages> from{};
        std::array<std::vector<std::int16_t>, kMaxStages> spare;
        CFirStage::Scratch scratch;
    };

    explicit CGroupFilter(std::uint32_t period);  // period 1: pass-through

    std::uint32_t Period() const { return m_period; }
    // Stream samples read on either side of an output's position.
    std::uint32_t Reach() const { return m_reach; }

    // Outputs at positions p, p + Period(), ... (count of them) of a stream whose samples
    // `stream(first, n)` hands out as a pointer to n contiguous values from position first.
    // Reads positions p - Reach() .. p + (count - 1) * Period() + Reach(), or from where
    // `state` goes on.
    template <typename Stream>
    void Run(Stream&& stream, std::int64_t p, std::size_t count, std::int16_t* out,
             State* state) const;

  private:
    std::uint32_t m_period = 1;
    std::uint32_t m_reach = 0;
    std::vector<CFirStage> m_stages;
    std::array<std::int64_t, kMaxStages + 1> m_grid{};   // grid[i]: input spacing of stage i
    std::array<std::int64_t, kMaxStages + 1> m_above{};  // reach of the stages after stage i
};

template <typename Stream>
void CGroupFilter::Run(Stream&& stream, std::int64_t p, std::size_t count, std::int16_t* out,
                       State* state) const {
    const std::size_t n = m_stages.size();
    const auto span = static_cast<std::int64_t>(count - 1) * m_period;
    if (n == 0) {
        const std::int16_t* x = stream(p, static_cast<std::size_t>(span + 1));
        for (std::size_t j = 0; j < count; ++j) {
            out[j] = x[j];
        }
        return;
    }
    const bool goesOn = state->period == m_period && p == state->next;
    if (!goesOn) {
        state->period = m_period;
        for (auto& k : state->kept) {
            k.clear();
        }
    }
    state->next = p + static_cast<std::int64_t>(count) * m_period;
    // Stage i's input: the stream (i = 0) or stage i - 1's outputs kept from `inFrom`.
    const std::int16_t* in = nullptr;
    std::int64_t inFrom = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const CFirStage& s = m_stages[i];
        const std::int64_t grid = m_grid[i + 1];  // output spacing
        const std::int64_t lo = p - m_above[i + 1];
        const std::int64_t hi = p + span + m_above[i + 1];  // last output needed
        const std::int64_t reach = static_cast<std::int64_t>(s.Half()) * m_grid[i];
        if (i + 1 == n) {
            if (i == 0) {
                in = stream(lo - reach, static_cast<std::size_t>(span + 2 * reach + 1));
                inFrom = lo - reach;
            }
            const std::size_t at = static_cast<std::size_t>((lo - reach - inFrom) / m_grid[i]);
            s.Run(in + at, count, out, &state->scratch);
            break;
        }
        // Outputs lo .. hi of this stage, those already kept reused.
        std::vector<std::int16_t>& kept = state->kept[i];
        std::vector<std::int16_t>& next = state->spare[i];
        const auto total = static_cast<std::size_t>((hi - lo) / grid + 1);
        next.resize(total);
        std::size_t reused = 0;
        if (!kept.empty() && lo >= state->from[i]) {
            const auto skip = static_cast<std::size_t>((lo - state->from[i]) / grid);
            if (skip < kept.size()) {
                reused = std::min(kept.size() - skip, total);
                std::copy_n(kept.begin() + static_cast<std::ptrdiff_t>(skip), reused, next.begin());
            }
        }
        const std::int64_t first = lo + static_cast<std::int64_t>(reused) * grid;
        const std::size_t fresh = total - reused;
        if (fresh > 0) {
            if (i == 0) {
                const std::int64_t from = first - reach;
                in = stream(from, static_cast<std::size_t>(hi + reach - from + 1));
                inFrom = from;
            }
            const auto at = static_cast<std::size_t>((first - reach - inFrom) / m_grid[i]);
            s.Run(in + at, fresh, next.data() + reused, &state->scratch);
        }
        kept.swap(next);
        state->from[i] = lo;
        in = kept.data();
        inFrom = lo;
    }
}

}  // namespace vq::sim::replay
