#pragma once
// The recording as the simulator's 30 kS/s stream: reads the file ahead of the engine in
// chunks, maps and scales its channels (replay_plan.h), resamples other rates to 30 kS/s
// (libsoxr, very high quality), and hands out each channel's sample at a tick, anti-aliased
// for the slower groups (group_filter.h). Memory stays bounded whatever the file's size.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/channel_map.h"
#include "sim/replay/group_filter.h"
#include "sim/replay/recording.h"
#include "sim/replay/replay_plan.h"

struct soxr;

namespace vq::sim::replay {

// v rounded to the nearest integer, halves away from zero (std::round), and clamped to 16
// bits. Without std::round's call, which costs more than the rest of a sample: inside the
// clamp the sum stays exact enough that the truncation rounds every double as std::round does.
inline std::int16_t ToSample(double v) {
    const double c = std::clamp(v, -32769.0, 32768.0);
    const auto r = static_cast<std::int32_t>(c + std::copysign(0.49999999999999994, c));
    return static_cast<std::int16_t>(std::clamp(r, -32768, 32767));
}

class CReplaySource {
  public:
    // The engine asks for at most this many ticks at a time.
    static constexpr std::uint32_t kMaxStepTicks = 4096;

    CReplaySource(std::unique_ptr<CRecording> recording, const ReplayPlan& plan);
    ~CReplaySource();
    CReplaySource(const CReplaySource&) = delete;
    CReplaySource& operator=(const CReplaySource&) = delete;

    const CRecording& Recording() const { return *m_recording; }
    const ReplayPlan& Plan() const { return m_plan; }

    bool Fills(std::uint32_t channel) const {
        return channel >= 1 && channel <= kReplayLanes && m_laneIndex[channel - 1] >= 0;
    }
    // The channel's record as it plays: the recording's label and scaling.
    void Describe(std::uint32_t channel, ChannelDefinition* def) const;
    // A simulated front-end sample in the front-end records' scale (unfilled channels).
    std::int16_t RescaleSimulated(std::int16_t sample) const {
        return ToSample(sample * m_simulatedGain);
    }
    bool RescalesSimulated() const { return m_rescaleSimulated; }

    // Makes every tick below `endTick` available (endTick - Prepared() <= kMaxStepTicks).
    void Prepare(std::uint64_t endTick);
    // Sample of a filled channel at `tick` (prepared) for a packet of `group` (1..5). A slower
    // group's samples are computed a block at a time, kept for the ticks that follow.
    std::int16_t Sample(std::uint32_t channel, std::uint32_t group, std::uint64_t tick) {
        const auto lane = static_cast<std::size_t>(m_laneIndex[channel - 1]);
        Hot& h = m_hot[lane];
        const std::uint64_t s = tick + m_lead;
        if (h.end != m_filled) {
            return Wake(lane, channel, group, tick);  // a lane that nobody asked for lately
        }
        h.asked = s;
        if (group == 0 || group >= kFastGroup) {
            return m_buffer[lane * kLaneStride + (s & kMask)];
        }
        if (h.group == group && s == h.next && h.index < h.count) {
            h.next += kGroupPeriod[group];
            return h.values[h.index++];
        }
        return SlowSample(lane, group, s);
    }

    // Ticks the recording lasts from its start position (end of --replay-once).
    std::uint64_t EndTick() const { return m_endTick; }
    // Recording frame played at `tick`, and how many times the recording has looped by then.
    std::uint64_t FrameAt(std::uint64_t tick) const;
    std::uint64_t LoopsAt(std::uint64_t tick) const;
    // A read error met while playing (the samples are then 0), or empty.
    const std::string& Error() const { return m_error; }

  private:
    // What every sample of a lane looks at, in one cache line: the positions the ring holds
    // for it end at `end` (m_filled while it is read); the last position asked for; and where
    // the next output of its latest block for a slower group lies.
    struct alignas(64) Hot {
        std::uint64_t end = 0;
        std::uint64_t asked = 0;
        std::uint64_t next = 0;                // stream position of values[index]
        const std::int16_t* values = nullptr;  // the block (Decimated::values)
        std::uint32_t group = 0;               // 0: no block
        std::uint32_t index = 0;
        std::uint32_t count = 0;
    };
    // The rest of a lane's latest block of outputs for a slower group.
    struct Decimated {
        std::uint64_t first = 0;  // stream position of values[0]
        std::vector<std::int16_t> values;
        CGroupFilter::State state;
    };

    void Fill(std::uint64_t target);
    void SetLaneEnds();  // every lane read up to m_filled
    std::uint64_t ChunkFrames() const;
    void FillDirect(std::uint64_t target);
    // Reads the lanes' samples from stream position `position` on, as many as one read gives
    // (at most `count`), and returns how many.
    std::size_t ReadDirect(std::uint64_t position, std::uint64_t count,
                           const std::vector<std::size_t>& lanes);
    void FillResampled(std::uint64_t count);
    void ReadFrames(std::uint64_t frame, std::size_t count);
    std::int16_t SlowSample(std::size_t lane, std::uint32_t group, std::uint64_t s);
    std::int16_t Wake(std::size_t lane, std::uint32_t channel, std::uint32_t group,
                      std::uint64_t tick);

    static constexpr std::uint64_t kCapacity = 16384;  // ticks kept per channel
    static constexpr std::uint64_t kMask = kCapacity - 1;
    // A lane's ring and a cache line more: the same position of neighbouring lanes then lies in
    // different cache sets, so that a tick's samples of many lanes, or the writes of a read
    // into them, do not evict each other.
    static constexpr std::uint64_t kLaneStride = kCapacity + 32;
    static constexpr std::size_t kChunkFrames = 2048;
    // A lane not asked for over this many stream positions is no longer read (a channel in
    // no group); more than the engine's steps run ahead of its packets.
    static constexpr std::uint64_t kIdleTicks = kCapacity - kChunkFrames;

    std::unique_ptr<CRecording> m_recording;
    ReplayPlan m_plan;
    std::array<int, kReplayLanes> m_laneIndex{};  // channel - 1 -> lane, or -1
    std::vector<Lane> m_lanes;
    std::array<CGroupFilter, 6> m_filters;
    std::uint32_t m_lead = 0;  // ticks before tick 0 that the filters look back on

    // Ring of kCapacity stream positions per lane: position s of lane l at l * kLaneStride +
    // (s & kMask).
    std::vector<std::int16_t> m_buffer;
    std::uint64_t m_filled = 0;       // stream position (tick + m_lead) filled so far
    std::vector<std::int32_t> m_raw;  // frames of every recording channel
    std::vector<Hot> m_hot;           // per lane
    // Per lane: where the positions the ring holds for it begin (the last kCapacity of them
    // before its end).
    std::vector<std::uint64_t> m_laneFrom;
    std::vector<std::size_t> m_active;     // lanes being read
    std::vector<std::uint32_t> m_picks;    // a read's recording channels
    std::vector<std::int16_t*> m_laneOut;  // and where their samples go
    bool m_scaled = false;                 // a lane does not pass its raw samples through
    std::vector<Decimated> m_decimated;    // per lane
    std::vector<std::int16_t> m_window;    // a window that wraps round the ring
    std::uint64_t m_nextFrame = 0;         // resampler: next recording frame to feed
    soxr* m_soxr = nullptr;
    std::vector<float> m_in;
    std::size_t m_inPos = 0;
    std::size_t m_inLen = 0;
    std::vector<float> m_out;

    bool m_rescaleSimulated = false;
    double m_simulatedGain = 1.0;
    std::uint64_t m_endTick = 0;
    std::string m_error;
};

}  // namespace vq::sim::replay
