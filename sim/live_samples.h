#pragma once
// Samples that arrive from a network stream, as the simulator's 30 kS/s ticks.
//
// Each block of a stream channel (bridge/zmq_format.h) lands on the simulator channel it is
// mapped to: the stream's channels, in order (or in the order of a list), on channels 1..128
// and then on the analog inputs 129..144, as a replay maps a recording. Microvolts become
// int16 at the records' scale (clamped and counted beyond it); other rates are resampled to
// 30 kS/s (libsoxr); a gap in a channel's sample numbers is filled with zeros and counted; a
// duplicate or older block is dropped; a jump of more than a second either way (a publisher
// that restarted) starts that channel afresh where it stands.
//
// Ticks are handed out once every started channel has them (ReadyTick), so the ring gets
// packets as soon as the stream's blocks are in; a channel that falls more than kMaxLagTicks
// behind the others is filled with zeros so that one silent channel never holds up the rest.
// Plain code: the network source feeds it, the engine reads it on the same thread.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "bridge/zmq_format.h"
#include "sim/channel_map.h"

struct soxr;

namespace vq::sim {

inline constexpr std::uint32_t kLiveLanes = kLastAnalogIn;  // channels 1..144

struct LiveSettings {
    // Stream channel (0-based channel_num) of simulator channel i + 1; empty: channel_num k
    // plays on channel k + 1 for k < 144.
    std::vector<std::uint32_t> streamChannels;
    double frontEndUvPerBit = 0.25;  // front-end records' scale
};

struct LiveStats {
    std::uint64_t blocks = 0;          // blocks that played
    std::uint64_t unmapped = 0;        // blocks of channels no simulator channel plays
    std::uint64_t gapSamples = 0;      // zeros filled into gaps of sample_num
    std::uint64_t gaps = 0;            // gaps
    std::uint64_t dropped = 0;         // duplicate or older blocks dropped whole
    std::uint64_t overlapSamples = 0;  // samples of partly older blocks dropped
    std::uint64_t restarts = 0;        // channels started afresh after a jump
    std::uint64_t stalledTicks = 0;    // zeros given to channels that fell behind
    std::uint64_t clipped = 0;         // samples beyond the scale's range
};

class CLiveSamples {
  public:
    static constexpr std::uint64_t kCapacity = 32768;    // ticks kept per channel
    static constexpr std::uint64_t kMaxLagTicks = 7500;  // 250 ms
    static constexpr double kMaxJumpSeconds = 1.0;

    explicit CLiveSamples(const LiveSettings& settings);
    ~CLiveSamples();
    CLiveSamples(const CLiveSamples&) = delete;
    CLiveSamples& operator=(const CLiveSamples&) = delete;

    // The records' scales (the front-end one as rounded into its record) and labels.
    void Describe(std::uint32_t channel, ChannelDefinition* def) const;
    bool Fills(std::uint32_t channel) const {
        return channel >= 1 && channel <= kLiveLanes && m_laneOf[channel - 1] >= 0;
    }
    // Simulated front-end channels (those the stream does not fill) in the records' scale.
    bool RescalesSimulated() const { return m_simulatedGain != 1.0; }
    std::int16_t RescaleSimulated(std::int16_t sample) const;
    static constexpr std::uint64_t kMaxStepTicks = kCapacity / 2;
    void Prepare(std::uint64_t /*endTick*/) {}
    // Sample of a filled channel at `tick` (below ReadyTick) for a packet of `group`: slower
    // groups get the anti-aliased value of half a filter length earlier (the stream gives no
    // look-ahead).
    std::int16_t Sample(std::uint32_t channel, std::uint32_t group, std::uint64_t tick) const;

    // One checked block from the network.
    void Add(const bridge::DataBlock& block);
    // Every tick below this is present for every started channel (0 before any block).
    std::uint64_t ReadyTick() const;
    // True while the stream is far enough ahead of the ring that further blocks should wait
    // until the engine has written what is here.
    bool Full() const;
    // The engine has written every tick below `tick`.
    void Consumed(std::uint64_t tick) { m_consumed = tick; }

    double FrontEndUvPerBit() const { return m_frontUv; }
    const LiveStats& Stats() const { return m_stats; }

  private:
    struct Lane;
    void Append(Lane& lane, const float* uv, std::size_t count, double uvPerBit);
    void AppendZeros(Lane& lane, std::uint64_t ticks);
    void PushStream(Lane& lane, const float* uv, std::size_t count);
    void StartLane(Lane& lane, const bridge::DataBlock& block);
    void CatchUpStalled();
    bool Gates(const Lane& lane) const;

    std::array<int, kLiveLanes> m_laneOf{};    // channel - 1 -> lane, or -1
    std::vector<std::int32_t> m_laneOfStream;  // channel_num -> lane, or -1
    std::vector<std::unique_ptr<Lane>> m_lanes;
    double m_frontUv = 0.25;
    double m_analogUv = 0.0;
    double m_simulatedGain = 1.0;
    bool m_anyDirect = false;  // a channel at 30 kS/s has started
    bool m_haveOrigin = false;
    double m_originSeconds = 0.0;
    std::int64_t m_originSample = 0;
    double m_originRate = 0.0;
    std::uint64_t m_consumed = 0;
    LiveStats m_stats;
    std::vector<float> m_scratch;
};

}  // namespace vq::sim
