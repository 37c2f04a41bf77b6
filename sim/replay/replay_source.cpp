/*
 * Plays a planned recording in a loop at the simulator's tick rate, through one ring buffer of
 * 16-bit samples for each lane. The rings are filled by direct copies when the recording has the
 * stream's rate, else through soxr. Prepare fills them ahead of a tick and has to run first;
 * SlowSample then filters them in blocks, and Wake catches up a lane that was left idle. Ring
 * positions are ticks plus m_lead, which leaves room for the filters' look-back before tick 0.
 * Read and resampler failures are kept in m_error and play as zeros.
 */
#include "sim/replay/replay_source.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vq::sim::replay {

namespace {

constexpr double kSimulatedUvPerBit = static_cast<double>(kFrontEndAnaMax) / kFrontEndDigMax;
constexpr double kStreamRate = kTicksPerSecond;

}  // namespace

CReplaySource::CReplaySource(std::unique_ptr<CRecording> recording, const ReplayPlan& plan)
    : m_recording(std::move(recording)),
      m_plan(plan),
      m_filters{CGroupFilter(1),
                CGroupFilter(kGroupPeriod[1]),
                CGroupFilter(kGroupPeriod[2]),
                CGroupFilter(kGroupPeriod[3]),
                CGroupFilter(kGroupPeriod[4]),
                CGroupFilter(1)} {
    m_laneIndex.fill(-1);
    // Only playing channels get a lane, packed without gaps: with channels 1 and 3 set,
    // m_laneIndex holds 0, -1, 1 and then -1 to the end.
    for (std::size_t c = 0; c < kReplayLanes; ++c) {
        if (m_plan.lanes[c]) {
            m_laneIndex[c] = static_cast<int>(m_lanes.size());
            m_lanes.push_back(*m_plan.lanes[c]);
        }
    }
    for (const CGroupFilter& f : m_filters) {
        // The lead covers the longest reach of the filters, so every group finds its look-back at
        // tick 0.
        m_lead = std::max(m_lead, f.Reach());
    }
    // The zeros matter: the resampled path starts at m_filled = m_lead and never writes the
    // positions before it.
    m_buffer.assign(m_lanes.size() * kLaneStride, 0);
    m_decimated.resize(m_lanes.size());
    m_hot.resize(m_lanes.size());
    m_laneFrom.assign(m_lanes.size(), 0);
    for (const Lane& lane : m_lanes) {
        m_scaled = m_scaled || !lane.passThrough;
    }
    if (m_plan.frontEndUvPerBit > 0) {
        // All front-end records carry the recording's scale, so a sample in the simulator's own
        // scale needs this factor to keep its voltage.
        m_simulatedGain = kSimulatedUvPerBit / m_plan.frontEndUvPerBit;
        m_rescaleSimulated = m_simulatedGain != 1.0;
    }
    const std::uint64_t frames = m_recording->Frames();
    const double rate = m_recording->SampleRate();
    // PlanReplay keeps startFrame below the frame count, so this does not wrap and is at least 1.
    const std::uint64_t left = frames - m_plan.startFrame;
    if (rate == kStreamRate) {
        m_endTick = left;
    } else {
        // Rounded up so that a last partial tick counts: 1001 frames at two thirds of the stream
        // rate last 1501.5 ticks and end at 1502.
        m_endTick =
            static_cast<std::uint64_t>(std::ceil(static_cast<double>(left) * kStreamRate / rate));
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
        soxr_error_t err = nullptr;
        // All lanes go through one resampler as its interleaved channels, which keeps them in step
        // with each other.
        m_soxr = soxr_create(rate, kStreamRate, static_cast<unsigned>(m_lanes.size()), &err, &io,
                             &quality, nullptr);
        if (m_soxr == nullptr) {
            m_error = std::string("cannot resample: ") + (err != nullptr ? err : "?");
        }
        m_nextFrame = m_plan.startFrame;
        // Before tick 0 the resampled stream is silent; the filters' look-back sees zeros.
        m_filled = m_lead;
    }
    SetLaneEnds();
}

CReplaySource::~CReplaySource() {
    if (m_soxr != nullptr) {
        soxr_delete(m_soxr);
    }
}

void CReplaySource::Describe(std::uint32_t channel, ChannelDefinition* def) const {
    if (channel < 1 || channel > kReplayLanes) {
        return;
    }
    const bool analog = channel >= kFirstAnalogIn;
    const double scale =
        analog ? m_plan.analogUvPerBit[channel - kFirstAnalogIn] : m_plan.frontEndUvPerBit;
    // A channel without a scale from the plan keeps its own record, and so does one whose digMax
    // is 0.
    if (scale > 0 && def->digMax != 0) {
        std::int32_t digMax = 0;
        std::int32_t anaMax = 0;
        const char* unit = nullptr;
        if (ScalingRecord(scale, analog, &digMax, &anaMax, &unit)) {
            def->digMax = static_cast<std::int16_t>(digMax);
            def->anaMax = anaMax;
            def->unit = unit;
        }
    }
    if (Fills(channel)) {
        const std::string& name =
            m_recording->Channels()[m_lanes[m_laneIndex[channel - 1]].fileChannel].name;
        // Cleared first so that nothing of a longer old label remains. A name that fills the label
        // or is cut to it leaves no terminating zero.
        std::memset(def->label, 0, sizeof def->label);
        std::memcpy(def->label, name.data(), std::min(name.size(), sizeof def->label));
    }
}

std::uint64_t CReplaySource::FrameAt(std::uint64_t tick) const {
    const std::uint64_t frames = m_recording->Frames();
    const double rate = m_recording->SampleRate();
    const std::uint64_t played =
        rate == kStreamRate
            ? tick
            : static_cast<std::uint64_t>(static_cast<double>(tick) * rate / kStreamRate);
    // With 1000 frames, a start at 900 and 250 frames played, this gives frame 150, and LoopsAt
    // gives 1150 / 1000 = 1.
    return (m_plan.startFrame + played % frames) % frames;
}

std::uint64_t CReplaySource::LoopsAt(std::uint64_t tick) const {
    const double rate = m_recording->SampleRate();
    const std::uint64_t played =
        rate == kStreamRate
            ? tick
            : static_cast<std::uint64_t>(static_cast<double>(tick) * rate / kStreamRate);
    return (m_plan.startFrame + played) / m_recording->Frames();
}

void CReplaySource::Prepare(std::uint64_t endTick) {
    // One lead turns the tick into a ring position, the other is the filters' look-ahead past it.
    // Filling a further chunk lets the following calls return at once.
    const std::uint64_t needed = endTick + 2ull * m_lead;
    if (m_filled < needed) {
        Fill(needed + kChunkFrames);
    }
}

// The divisor is the file's channel count, not the number of lanes, since Read delivers all
// channels. With 4096 channels the quotient of 16 is raised to 64.
std::uint64_t CReplaySource::ChunkFrames() const {
    // Chunks of 128 to 256 KB of frames, so that the lane-by-lane passes stay in the cache.
    return std::clamp<std::uint64_t>(
        (std::uint64_t{1} << 16) / std::max<std::size_t>(m_recording->Channels().size(), 1), 64,
        kChunkFrames);
}

void CReplaySource::Fill(std::uint64_t target) {
    // The rate is tested as well because m_soxr is also null after the resampler failed, and then
    // the resampled path has to go on with zeros.
    if (m_soxr == nullptr && m_recording->SampleRate() == kStreamRate) {
        FillDirect(target);
        return;
    }
    const std::uint64_t chunk = ChunkFrames();
    while (m_filled < target) {
        FillResampled(std::min<std::uint64_t>(target - m_filled, chunk));
    }
    SetLaneEnds();
}

void CReplaySource::SetLaneEnds() {
    for (Hot& h : m_hot) {
        h.end = m_filled;
    }
}

void CReplaySource::ReadFrames(std::uint64_t frame, std::size_t count) {
    const std::size_t channels = m_recording->Channels().size();
    m_raw.resize(count * channels);
    std::string error;
    if (!m_recording->Read(frame, count, m_raw.data(), &error)) {
        // The first error is kept, since later ones often only follow from it; the zeros let the
        // stream run on.
        if (m_error.empty()) {
            m_error = error;
        }
        std::fill(m_raw.begin(), m_raw.end(), 0);
    }
}

// Returns how many positions it covered, which can be fewer than `count`: a run stops at the
// recording's end and at the ring's end. It is at least 1 for a count above 0, so the callers'
// loops come to an end.
std::size_t CReplaySource::ReadDirect(std::uint64_t position, std::uint64_t count,
                                      const std::vector<std::size_t>& lanes) {
    const auto frames = static_cast<std::int64_t>(m_recording->Frames());
    const std::size_t channels = m_recording->Channels().size();
    // Stream position s plays frame s - lead + start, modulo the length (the look-back before
    // tick 0 wraps to the recording's end, as a loop would).
    const std::int64_t v =
        static_cast<std::int64_t>(position) - m_lead + static_cast<std::int64_t>(m_plan.startFrame);
    // The remainder of a negative number is negative in C++: with 1000 frames, v = -3 gives -3,
    // and adding 1000 makes it frame 997.
    const auto frame = static_cast<std::uint64_t>(((v % frames) + frames) % frames);
    const std::size_t start = position & kMask;
    const auto run = static_cast<std::size_t>(std::min<std::uint64_t>(
        {count, static_cast<std::uint64_t>(frames) - frame, kCapacity - start}));
    // With no lane listening the position still moves on, without a read.
    if (lanes.empty()) {
        return run;
    }
    if (m_recording->Reads16()) {
        // 16-bit samples go straight into the lanes.
        m_picks.clear();
        m_laneOut.clear();
        for (const std::size_t l : lanes) {
            m_picks.push_back(m_lanes[l].fileChannel);
            m_laneOut.push_back(m_buffer.data() + l * kLaneStride + start);
        }
        std::string error;
        if (!m_recording->Read16(frame, run, m_picks.data(), m_picks.size(), m_laneOut.data(),
                                 &error)) {
            if (m_error.empty()) {
                m_error = error;
            }
            for (std::int16_t* b : m_laneOut) {
                std::fill_n(b, run, std::int16_t{0});
            }
        } else if (m_scaled) {
            for (std::size_t k = 0; k < lanes.size(); ++k) {
                const Lane& lane = m_lanes[lanes[k]];
                if (!lane.passThrough) {
                    std::int16_t* b = m_laneOut[k];
                    for (std::size_t f = 0; f < run; ++f) {
                        b[f] = ToSample(b[f] * lane.gain + lane.bias);
                    }
                }
            }
        }
        return run;
    }
    ReadFrames(frame, run);
    // Lane by lane: each lane's buffer is written in order, not all 144 of them per frame.
    for (const std::size_t l : lanes) {
        const Lane& lane = m_lanes[l];
        const std::int32_t* raw = m_raw.data() + lane.fileChannel;
        std::int16_t* b = m_buffer.data() + l * kLaneStride + start;
        if (lane.passThrough) {
            for (std::size_t f = 0; f < run; ++f) {
                // The clamp covers samples that lie outside the range the channel declares.
                b[f] = static_cast<std::int16_t>(std::clamp(raw[f * channels], -32768, 32767));
            }
        } else {
            for (std::size_t f = 0; f < run; ++f) {
                b[f] = ToSample(raw[f * channels] * lane.gain + lane.bias);
            }
        }
    }
    return run;
}

void CReplaySource::FillDirect(std::uint64_t target) {
    // The lanes asked for lately; the others wait until they are asked for again.
    m_active.clear();
    for (std::size_t l = 0; l < m_lanes.size(); ++l) {
        // Added on the left because m_filled - kIdleTicks would wrap while m_filled is still
        // small.
        if (m_hot[l].asked + kIdleTicks >= m_filled) {
            m_active.push_back(l);
        }
    }
    const std::uint64_t chunk = ChunkFrames();
    while (m_filled < target) {
        m_filled += ReadDirect(m_filled, std::min(target - m_filled, chunk), m_active);
    }
    // Only the lanes just written move their end. An idle lane's end stays behind, and that is
    // where Wake takes up reading.
    for (const std::size_t l : m_active) {
        m_hot[l].end = m_filled;
    }
}

std::int16_t CReplaySource::Wake(std::size_t lane, std::uint32_t channel, std::uint32_t group,
                                 std::uint64_t tick) {
    // A lane that waited: read what it lacks of the positions the engine may still ask for
    // (from the filters' look-back before the tick on).
    const std::uint64_t s = tick + m_lead;
    const std::uint64_t oldest = m_filled > kCapacity ? m_filled - kCapacity : 0;
    Hot& h = m_hot[lane];
    // Starts at the latest of three positions: the oldest one the ring still holds, the look-back
    // of this tick, and the end of what the lane already has.
    std::uint64_t from = std::max({oldest, s > m_lead ? s - m_lead : 0, h.end});
    // A gap opened, so the ring holds stale samples before `from`. m_laneFrom keeps SlowSample off
    // them, and the block and filter state from before the gap are dropped.
    if (from > h.end) {
        m_laneFrom[lane] = from;  // what lies before is gone
        h.group = 0;
        m_decimated[lane].state.period = 0;
    }
    const std::vector<std::size_t> one = {lane};
    while (from < m_filled) {
        from += ReadDirect(from, m_filled - from, one);
    }
    h.end = m_filled;
    return Sample(channel, group, tick);
}

void CReplaySource::FillResampled(std::uint64_t count) {
    const std::size_t lanes = m_lanes.size();
    // m_filled has to advance here as well, or the loop in Fill would not end.
    if (m_soxr == nullptr) {
        for (std::uint64_t i = 0; i < count; ++i, ++m_filled) {
            for (std::size_t l = 0; l < lanes; ++l) {
                m_buffer[l * kLaneStride + (m_filled & kMask)] = 0;
            }
        }
        return;
    }
    const std::uint64_t frames = m_recording->Frames();
    const std::size_t channels = m_recording->Channels().size();
    m_out.resize(count * lanes);
    std::size_t produced = 0;
    while (produced < count) {
        // soxr may leave input unused when its output is full, so the rest stays in m_in for the
        // next call, and new frames are read only once it is used up.
        if (m_inPos == m_inLen) {
            // A run stops at the recording's last frame, and the next one begins at frame 0.
            const std::size_t run = static_cast<std::size_t>(
                std::min<std::uint64_t>(kChunkFrames, frames - m_nextFrame));
            ReadFrames(m_nextFrame, run);
            m_in.resize(run * lanes);
            for (std::size_t f = 0; f < run; ++f) {
                const std::int32_t* raw = m_raw.data() + f * channels;
                for (std::size_t l = 0; l < lanes; ++l) {
                    const Lane& lane = m_lanes[l];
                    // Scaled before resampling, so the output is already in record units; values
                    // beyond 16 bits survive as float until ToSample.
                    m_in[f * lanes + l] =
                        static_cast<float>(raw[lane.fileChannel] * lane.gain + lane.bias);
                }
            }
            m_inPos = 0;
            m_inLen = run;
            m_nextFrame = (m_nextFrame + run) % frames;  // looping: the resampler sees one stream
        }
        std::size_t used = 0;
        std::size_t made = 0;
        const soxr_error_t err =
            soxr_process(m_soxr, m_in.data() + m_inPos * lanes, m_inLen - m_inPos, &used,
                         m_out.data() + produced * lanes, count - produced, &made);
        // A call that neither takes nor makes anything would repeat forever, so it counts as a
        // failure. The rest of the block becomes zeros, and the null pointer sends later calls to
        // the silent branch and keeps the destructor from deleting twice.
        if (err != nullptr || (used == 0 && made == 0)) {
            m_error = std::string("resampler stopped: ") + (err != nullptr ? err : "no progress");
            std::fill(m_out.begin() + static_cast<std::ptrdiff_t>(produced * lanes), m_out.end(),
                      0.0f);
            soxr_delete(m_soxr);
            m_soxr = nullptr;
            break;
        }
        m_inPos += used;
        produced += made;
    }
    for (std::size_t l = 0; l < lanes; ++l) {
        std::int16_t* b = m_buffer.data() + l * kLaneStride;
        for (std::uint64_t i = 0; i < count; ++i) {
            b[(m_filled + i) & kMask] = ToSample(m_out[i * lanes + l]);
        }
    }
    // Advanced only after all lanes are written, because each of them is indexed from the old
    // value.
    m_filled += count;
}

std::int16_t CReplaySource::SlowSample(std::size_t lane, std::uint32_t group, std::uint64_t s) {
    const CGroupFilter& f = m_filters[group];
    const std::uint64_t period = f.Period();
    Decimated& d = m_decimated[lane];
    Hot& h = m_hot[lane];
    // The block made earlier still serves when `s` lies on its grid. With first 100, period 30 and
    // count 10, s = 160 is value 2 and the next one is due at 190, while s = 170 needs a new
    // block. Testing s >= d.first first keeps the subtraction from wrapping.
    if (h.group == group && s >= d.first && (s - d.first) % period == 0 &&
        (s - d.first) / period < h.count) {
        const auto at = static_cast<std::uint32_t>((s - d.first) / period);
        h.index = at + 1;
        h.next = s + period;
        return d.values[at];
    }
    // A new block: every output from here on whose samples the buffer holds.
    const std::uint64_t reach = f.Reach();
    const std::uint64_t oldest =
        std::max(m_filled > kCapacity ? m_filled - kCapacity : 0, m_laneFrom[lane]);
    // The filter needs `reach` samples on both sides. Clearing the group makes the next call look
    // again instead of using the old block.
    if (s < oldest + reach || s + reach >= m_filled) {
        h.group = 0;
        return 0;  // not prepared
    }
    // With m_filled 1000, reach 20, period 30 and s = 100 this is 879 / 30 + 1 = 30 outputs; the
    // last, at 970, reads up to 990. The test above keeps the difference from going below zero.
    const auto count = static_cast<std::uint32_t>((m_filled - 1 - reach - s) / period + 1);
    d.values.resize(count);
    const std::int16_t* ring = m_buffer.data() + lane * kLaneStride;
    // Gives the filter a contiguous stretch. One that crosses the ring's end is joined in
    // m_window, so its pointer holds only until the next call that has to join.
    auto stream = [&](std::int64_t from, std::size_t n) -> const std::int16_t* {
        const std::size_t at = static_cast<std::uint64_t>(from) & kMask;
        if (at + n <= kCapacity) {
            return ring + at;
        }
        m_window.resize(n);
        const std::size_t head = kCapacity - at;
        std::copy_n(ring + at, head, m_window.begin());
        std::copy_n(ring, n - head, m_window.begin() + static_cast<std::ptrdiff_t>(head));
        return m_window.data();
    };
    f.Run(stream, static_cast<std::int64_t>(s), count, d.values.data(), &d.state);
    d.first = s;
    // Set anew for each block, since the resize above may have moved the values.
    h.values = d.values.data();
    h.group = group;
    h.count = count;
    // Value 0 is returned here, so the next one to hand out is value 1, at s + period.
    h.index = 1;
    h.next = s + period;
    return d.values[0];
}

}  // namespace vq::sim::replay
