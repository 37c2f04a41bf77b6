#include "sim/live_samples.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "sim/replay/group_filter.h"
#include "sim/replay/replay_plan.h"

namespace vq::sim {

namespace {

constexpr double kStreamRate = kTicksPerSecond;
constexpr double kSimulatedUvPerBit = static_cast<double>(kFrontEndAnaMax) / kFrontEndDigMax;
constexpr double kAnalogUvPerBit = 1000.0 * kAnalogAnaMax / kAnalogDigMax;
constexpr std::uint64_t kMask = CLiveSamples::kCapacity - 1;
// Room kept free behind the engine for the slow groups' filter windows.
constexpr std::uint64_t kGuardTicks = 2048;
static_assert((CLiveSamples::kCapacity & kMask) == 0, "a power of two");

const std::array<replay::CGroupFilter, 5>& Filters() {
    static const std::array<replay::CGroupFilter, 5> filters = {
        replay::CGroupFilter(1), replay::CGroupFilter(kGroupPeriod[1]),
        replay::CGroupFilter(kGroupPeriod[2]), replay::CGroupFilter(kGroupPeriod[3]),
        replay::CGroupFilter(kGroupPeriod[4])};
    return filters;
}

}  // namespace

struct CLiveSamples::Lane {
    std::uint32_t channel = 0;        // simulator channel
    std::uint32_t streamChannel = 0;  // channel_num
    double uvPerBit = 0.25;
    bool started = false;
    double rate = 0.0;
    std::int64_t next = 0;             // the stream's sample number expected next
    std::uint64_t filled = 0;          // ticks written
    std::vector<std::int16_t> buffer;  // 2 x kCapacity, mirrored: any window is contiguous
    soxr* resampler = nullptr;
    // The slow groups' filter caches (one per group, as the engine reads them in turn).
    mutable std::array<replay::CGroupFilter::State, 5> filterState;

    ~Lane() {
        if (resampler != nullptr) {
            soxr_delete(resampler);
        }
    }
    void Put(std::int16_t v) {
        const std::size_t at = filled & kMask;
        buffer[at] = v;
        buffer[at + kCapacity] = v;
        ++filled;
    }
};

CLiveSamples::CLiveSamples(const LiveSettings& settings) {
    m_laneOf.fill(-1);
    std::vector<std::uint32_t> order = settings.streamChannels;
    if (order.empty()) {
        for (std::uint32_t k = 0; k < kLiveLanes; ++k) {
            order.push_back(k);
        }
    }
    std::int32_t digMax = 0;
    std::int32_t anaMax = 0;
    const char* unit = nullptr;
    if (replay::ScalingRecord(settings.frontEndUvPerBit, false, &digMax, &anaMax, &unit) &&
        anaMax > 0) {
        // The scale as its record carries it, so that the oscilloscope reads what was written.
        m_frontUv = static_cast<double>(anaMax) / digMax;
    }
    m_analogUv = kAnalogUvPerBit;
    m_simulatedGain = kSimulatedUvPerBit / m_frontUv;
    for (std::size_t i = 0; i < order.size() && i < kLiveLanes; ++i) {
        const std::uint32_t k = order[i];
        if (k > bridge::kMaxChannelNum) {
            continue;
        }
        if (m_laneOfStream.size() <= k) {
            m_laneOfStream.resize(k + 1, -1);
        }
        if (m_laneOfStream[k] >= 0) {
            continue;  // a stream channel plays on one simulator channel
        }
        auto lane = std::make_unique<Lane>();
        lane->channel = static_cast<std::uint32_t>(i + 1);
        lane->streamChannel = k;
        lane->uvPerBit = lane->channel >= kFirstAnalogIn ? m_analogUv : m_frontUv;
        m_laneOf[i] = static_cast<int>(m_lanes.size());
        m_laneOfStream[k] = static_cast<std::int32_t>(m_lanes.size());
        m_lanes.push_back(std::move(lane));
    }
}

CLiveSamples::~CLiveSamples() = default;

void CLiveSamples::Describe(std::uint32_t channel, ChannelDefinition* def) const {
    if (channel < 1 || channel > kLiveLanes) {
        return;
    }
    if (channel <= kLastFrontEnd && def->digMax != 0) {
        std::int32_t digMax = 0;
        std::int32_t anaMax = 0;
        const char* unit = nullptr;
        if (replay::ScalingRecord(m_frontUv, false, &digMax, &anaMax, &unit)) {
            def->digMax = static_cast<std::int16_t>(digMax);
            def->anaMax = anaMax;
            def->unit = unit;
        }
    }
    if (Fills(channel)) {
        const Lane& lane = *m_lanes[static_cast<std::size_t>(m_laneOf[channel - 1])];
        std::memset(def->label, 0, sizeof def->label);
        std::snprintf(def->label, sizeof def->label, "zmq%u", lane.streamChannel + 1);
    }
}

std::int16_t CLiveSamples::RescaleSimulated(std::int16_t sample) const {
    return static_cast<std::int16_t>(
        std::clamp(std::round(sample * m_simulatedGain), -32768.0, 32767.0));
}

std::int16_t CLiveSamples::Sample(std::uint32_t channel, std::uint32_t group,
                                  std::uint64_t tick) const {
    if (!Fills(channel)) {
        return 0;
    }
    const Lane& lane = *m_lanes[static_cast<std::size_t>(m_laneOf[channel - 1])];
    if (!lane.started || tick >= lane.filled || lane.filled - tick > kCapacity - kGuardTicks) {
        return 0;
    }
    if (group == 0 || group >= kFastGroup) {
        return lane.buffer[tick & kMask];
    }
    // Centred Reach() ticks back, the filter reads nothing beyond `tick`.
    const replay::CGroupFilter& f = Filters()[group];
    const std::uint64_t reach = f.Reach();
    if (tick < 2 * reach || lane.filled - tick + 2 * reach > kCapacity - kGuardTicks) {
        return lane.buffer[tick & kMask];
    }
    const std::int16_t* ring = lane.buffer.data();
    // The buffer is mirrored: a window that starts anywhere in it is contiguous.
    auto stream = [ring](std::int64_t from, std::size_t /*n*/) {
        return ring + (static_cast<std::uint64_t>(from) & kMask);
    };
    std::int16_t out = 0;
    f.Run(stream, static_cast<std::int64_t>(tick - reach), 1, &out, &lane.filterState[group]);
    return out;
}

void CLiveSamples::Append(Lane& lane, const float* uv, std::size_t count, double uvPerBit) {
    for (std::size_t i = 0; i < count; ++i) {
        if (lane.filled - m_consumed >= kCapacity - kGuardTicks) {
            // The stream ran a buffer ahead of the ring (the caller stops taking blocks long
            // before this); the rest of the block cannot be kept.
            ++m_stats.overlapSamples;
            continue;
        }
        const double v = std::round(static_cast<double>(uv[i]) / uvPerBit);
        if (v > 32767.0 || v < -32768.0) {
            ++m_stats.clipped;
        }
        lane.Put(static_cast<std::int16_t>(std::clamp(v, -32768.0, 32767.0)));
    }
}

void CLiveSamples::AppendZeros(Lane& lane, std::uint64_t ticks) {
    const std::uint64_t room =
        kCapacity - kGuardTicks - std::min(kCapacity - kGuardTicks, lane.filled - m_consumed);
    for (std::uint64_t i = 0; i < std::min(ticks, room); ++i) {
        lane.Put(0);
    }
}

void CLiveSamples::PushStream(Lane& lane, const float* uv, std::size_t count) {
    if (lane.resampler == nullptr) {
        Append(lane, uv, count, lane.uvPerBit);
        return;
    }
    // The resampler works in microvolts; its output is scaled like a 30 kS/s block.
    std::size_t done = 0;
    while (done < count) {
        const std::size_t capacity = 4096;
        m_scratch.resize(capacity);
        std::size_t used = 0;
        std::size_t made = 0;
        const soxr_error_t err = soxr_process(lane.resampler, uv + done, count - done, &used,
                                              m_scratch.data(), capacity, &made);
        if (err != nullptr || (used == 0 && made == 0)) {
            break;
        }
        Append(lane, m_scratch.data(), made, lane.uvPerBit);
        done += used;
    }
}

void CLiveSamples::StartLane(Lane& lane, const bridge::DataBlock& block) {
    if (lane.buffer.empty()) {
        lane.buffer.assign(2 * kCapacity, 0);
    }
    if (!m_haveOrigin) {
        m_haveOrigin = true;
        m_originSample = block.sampleNum;
        m_originRate = block.sampleRate;
        m_originSeconds = static_cast<double>(block.sampleNum) / block.sampleRate;
    }
    const bool first = !lane.started;
    if (lane.resampler != nullptr) {
        soxr_delete(lane.resampler);
        lane.resampler = nullptr;
    }
    if (block.sampleRate != kStreamRate) {
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        lane.resampler =
            soxr_create(block.sampleRate, kStreamRate, 1, nullptr, &io, &quality, nullptr);
    }
    lane.rate = block.sampleRate;
    lane.started = true;
    m_anyDirect = m_anyDirect || lane.resampler == nullptr;
    lane.next = block.sampleNum;
    if (!first) {
        return;  // a restart goes on where the channel stands
    }
    // A channel's first block: placed on the stream's time line, from where the ring stands.
    lane.filled = std::max(lane.filled, m_consumed);
    std::int64_t start = 0;
    if (block.sampleRate == m_originRate) {
        start = block.sampleNum - m_originSample;
    } else {
        start = std::llround(static_cast<double>(block.sampleNum) / block.sampleRate * kStreamRate -
                             m_originSeconds * kStreamRate);
    }
    const auto at = static_cast<std::int64_t>(lane.filled);
    if (start > at) {
        AppendZeros(lane, static_cast<std::uint64_t>(start - at));
    } else if (start < at) {
        // Samples before the ring's position are gone already: skip them.
        lane.next += std::llround(static_cast<double>(at - start) * block.sampleRate / kStreamRate);
    }
}

void CLiveSamples::Add(const bridge::DataBlock& block) {
    const std::int32_t index =
        block.channelNum < m_laneOfStream.size() ? m_laneOfStream[block.channelNum] : -1;
    if (index < 0) {
        ++m_stats.unmapped;
        return;
    }
    Lane& lane = *m_lanes[static_cast<std::size_t>(index)];
    if (!lane.started || block.sampleRate != lane.rate) {
        if (lane.started) {
            ++m_stats.restarts;
        }
        StartLane(lane, block);
    }
    const std::int64_t d = block.sampleNum - lane.next;
    const double jump = kMaxJumpSeconds * lane.rate;
    std::size_t skip = 0;
    if (static_cast<double>(std::llabs(d)) > jump) {
        // A publisher that restarted or a stream that jumped: this channel starts afresh.
        ++m_stats.restarts;
        lane.next = block.sampleNum;
    } else if (d > 0) {
        ++m_stats.gaps;
        m_stats.gapSamples += static_cast<std::uint64_t>(d);
        m_scratch.assign(static_cast<std::size_t>(d), 0.0f);
        const std::vector<float> zeros = m_scratch;
        PushStream(lane, zeros.data(), zeros.size());
        lane.next += d;
    } else if (d < 0) {
        if (static_cast<std::uint64_t>(-d) >= block.numSamples) {
            ++m_stats.dropped;
            return;
        }
        skip = static_cast<std::size_t>(-d);
        m_stats.overlapSamples += skip;
    }
    const std::size_t n = block.samples.size() - skip;
    PushStream(lane, block.samples.data() + skip, n);
    lane.next += static_cast<std::int64_t>(n);
    ++m_stats.blocks;
    CatchUpStalled();
}

// Channels at the stream's own rate set the pace. A resampled channel comes later by its
// resampler's latency (libsoxr works in chunks of several hundred input samples), so it never
// holds the others up: it is given zeros up to the pace and its samples follow them.
bool CLiveSamples::Gates(const Lane& lane) const {
    return lane.started && (lane.resampler == nullptr || !m_anyDirect);
}

void CLiveSamples::CatchUpStalled() {
    std::uint64_t front = 0;
    for (const auto& lane : m_lanes) {
        if (Gates(*lane)) {
            front = std::max(front, lane->filled);
        }
    }
    for (const auto& lane : m_lanes) {
        if (Gates(*lane) && lane->filled + kMaxLagTicks < front) {
            const std::uint64_t pad = front - kMaxLagTicks - lane->filled;
            AppendZeros(*lane, pad);
            m_stats.stalledTicks += pad;
            // Its samples for the padded time come too late: they are dropped when they come.
            lane->next += std::llround(static_cast<double>(pad) * lane->rate / kStreamRate);
        }
    }
    const std::uint64_t ready = ReadyTick();
    for (const auto& lane : m_lanes) {
        if (lane->started && !Gates(*lane) && lane->filled < ready) {
            m_stats.stalledTicks += ready - lane->filled;
            AppendZeros(*lane, ready - lane->filled);
        }
    }
}

bool CLiveSamples::Full() const {
    for (const auto& lane : m_lanes) {
        if (lane->started && lane->filled - std::min(lane->filled, m_consumed) > kCapacity / 2) {
            return true;
        }
    }
    return false;
}

std::uint64_t CLiveSamples::ReadyTick() const {
    bool any = false;
    std::uint64_t ready = 0;
    for (const auto& lane : m_lanes) {
        if (Gates(*lane)) {
            ready = any ? std::min(ready, lane->filled) : lane->filled;
            any = true;
        }
    }
    return any ? std::max(ready, m_consumed) : m_consumed;
}

}  // namespace vq::sim
