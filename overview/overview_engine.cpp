/*
 * Turns group packets into one strip of columns and a set of activity values per channel. The
 * setters store a value and then rebuild the strips through ConfigureStrip, which takes each
 * channel's rate from the current map; a changed map ends in the same function. Process walks a
 * packet slot by slot: the mean of the reference's members comes first, then each channel is
 * referenced, filtered, measured and added to its columns. Samples stay in raw units all the way,
 * and the unit factor is applied only when a value is read out.
 */
#include "overview/overview_engine.h"

#include <algorithm>
#include <cmath>

namespace vq::overview {

ChannelSet AllElectrodes() {
    ChannelSet s;
    for (std::uint32_t c = 1; c <= kLastElectrode; ++c) {
        s.set(c);
    }
    return s;
}

COverviewEngine::COverviewEngine() : m_carMembers(AllElectrodes()) {
    // The electrode flag depends on the channel number alone, so it is set once here and no later
    // configuration touches it.
    for (std::uint32_t c = 1; c <= kMaxChannel; ++c) {
        m_strips[c].electrode = KindOf(c) == ChannelKind::Electrode;
    }
    ConfigureAll();
}

void COverviewEngine::SetColumns(std::uint32_t columns) {
    m_columns = std::clamp<std::uint32_t>(columns, 1, kMaxColumns);
    ConfigureAll();
}

void COverviewEngine::SetWindowSeconds(double seconds) {
    // std::clamp would let a NaN through to the sample count, so a value that is not finite
    // becomes one second.
    m_windowSeconds =
        std::isfinite(seconds) ? std::clamp(seconds, kMinWindowSeconds, kMaxWindowSeconds) : 1.0;
    ConfigureAll();
}

void COverviewEngine::SetFilter(StripFilter filter) {
    m_filter = filter;
    ConfigureAll();
}

void COverviewEngine::SetReference(bool on, const ChannelSet& members) {
    m_car = on;
    // Channels that are not electrodes are dropped, so an analog channel cannot shift the mean.
    m_carMembers = members & AllElectrodes();
    RebuildReferences();
    ConfigureAll();
}

void COverviewEngine::SetActivity(bool on, double spikeFactor) {
    m_activityOn = on;
    m_spikeFactor = std::isfinite(spikeFactor) ? spikeFactor : dsp::CSpikeDetector::kDefaultFactor;
    ConfigureAll();
}

// An out-of-range channel gets slot 0, which is never configured, so the caller holds a valid
// reference in every case.
const CStripColumns& COverviewEngine::Strip(std::uint32_t channel) const {
    return channel >= 1 && channel <= kMaxChannel ? m_strips[channel].columns : m_strips[0].columns;
}

ChannelActivity COverviewEngine::Activity(std::uint32_t channel) const {
    ChannelActivity a;
    if (channel < 1 || channel > kMaxChannel || !m_activityOn) {
        return a;
    }
    const CActivity& act = m_strips[channel].activity;
    const ChannelInfo& info = m_map.Channel(channel);
    a.valid = info.Streamed() && act.Valid();
    a.spikes = act.DetectsSpikes();
    // The rms is measured on raw samples and scaled here: at 0.25 units per raw step, 40 raw reads
    // as 10. The spike rate is per second and needs no factor.
    if (a.valid) {
        a.rms = act.Rms() * info.unitPerRaw;
        a.spikeRate = act.SpikeRate();
    }
    return a;
}

// Reads the rate from m_map, so the map must be in place first. At 30000 S/s and a 0.5 s window
// the strip spreads 15000 samples over its columns.
void COverviewEngine::ConfigureStrip(std::uint32_t c) {
    StripState& s = m_strips[c];
    const ChannelInfo& info = m_map.Channel(c);
    const double rate = info.Streamed() ? info.rate : 0.0;
    const auto samples =
        static_cast<std::uint64_t>(std::llround(std::max(rate, 1.0) * m_windowSeconds));
    s.columns.Configure(m_columns, samples);
    dsp::FilterSettings settings;
    settings.kind = m_filter == StripFilter::SpikeBand        ? dsp::FilterKind::SpikeBand
                    : m_filter == StripFilter::FieldPotential ? dsp::FilterKind::FieldPotential
                                                              : dsp::FilterKind::None;
    // A channel that is not streamed has rate 0; its filter is set up at the default rate instead.
    s.filter.Configure(settings, rate > 0.0 ? rate : dsp::kSampleRateHz);
    const bool spikes = m_activityOn && rate >= kMinSpikeRate;
    s.activity.Configure(m_activityOn ? rate : 0.0, spikes, m_spikeFactor);
    // The activity needs a spike filter of its own only when the strip's filter is not the spike
    // band already; otherwise one filtered signal serves both.
    s.ownSpikeFilter = spikes && m_filter != StripFilter::SpikeBand;
}

void COverviewEngine::ConfigureAll() {
    for (std::uint32_t c = 1; c <= kMaxChannel; ++c) {
        ConfigureStrip(c);
    }
}

// Stores slot positions, not channels, so Process need not test the member set per sample. If
// slots 0 to 3 hold channels 5, 6, 7 and 8 and the members are 6 and 8, the index holds 1 and 3.
void COverviewEngine::RebuildReferences() {
    for (std::uint32_t g = 1; g <= kMaxGroup; ++g) {
        Reference& r = m_references[g];
        r = {};
        const GroupLayout& layout = m_map.Group(g);
        for (std::uint32_t k = 0; k < layout.count; ++k) {
            const std::uint32_t c = layout.slot[k];
            if (c != kNoChannel && m_carMembers.test(c)) {
                r.index[r.count++] = static_cast<std::uint8_t>(k);
            }
        }
    }
}

void COverviewEngine::TakeMap(const CChannelMap& map) {
    const CChannelMap old = m_map;
    // ConfigureStrip reads m_map, so the new map goes in before the loop. Only a changed group,
    // place or rate restarts a strip; a new label or unit leaves its history alone.
    m_map = map;
    for (std::uint32_t c = 1; c <= kMaxChannel; ++c) {
        const ChannelInfo& a = old.Channel(c);
        const ChannelInfo& b = m_map.Channel(c);
        if (a.group != b.group || a.index != b.index || a.rate != b.rate) {
            ConfigureStrip(c);
        }
    }
    RebuildReferences();
}

bool COverviewEngine::RefreshMap() {
    // The read goes into a copy, so a failed read leaves the map in use untouched, and an
    // unchanged generation restarts nothing.
    CChannelMap fresh = m_map;
    const std::uint32_t before = fresh.Generation();
    if (!fresh.Read() || fresh.Generation() == before) {
        return false;
    }
    TakeMap(fresh);
    return true;
}

void COverviewEngine::UseMap(const CChannelMap& map) {
    TakeMap(map);
}

template <typename Sample>
void COverviewEngine::Process(std::uint32_t group, std::uint32_t count, Sample sample) {
    const GroupLayout& layout = m_map.Group(group);
    const std::uint32_t n = std::min(layout.count, count);
    if (n == 0) {
        return;
    }
    ++m_packets;
    double common = 0.0;
    if (m_car) {
        const Reference& r = m_references[group];
        std::uint32_t members = 0;
        double sum = 0.0;
        for (std::uint32_t i = 0; i < r.count; ++i) {
            const std::uint32_t k = r.index[i];
            if (k < n) {
                sum += sample(k);
                ++members;
            }
        }
        // A member beyond the end of a short packet counts neither in the sum nor in the divisor.
        // Members at 10, 20 and 30 give a mean of 20 and become -10, 0 and 10.
        common = members != 0 ? sum / members : 0.0;
    }
    for (std::uint32_t k = 0; k < n; ++k) {
        const std::uint32_t c = layout.slot[k];
        if (c == kNoChannel) {
            continue;
        }
        StripState& s = m_strips[c];
        double x = sample(k);
        if (s.electrode) {
            x -= common;
        }
        const double y = s.filter.Process(x);
        if (m_activityOn) {
            // The activity's own filter starts from x, the referenced sample before the strip's
            // filter, because a field potential filter would already have changed the spike band.
            s.activity.Add(y, s.ownSpikeFilter ? s.activity.SpikeFilter().Process(x) : y);
        }
        s.columns.Add(static_cast<float>(y));
    }
}

void COverviewEngine::AddSamples(std::uint32_t group, const std::int16_t* samples,
                                 std::uint32_t count) {
    if (samples == nullptr) {
        return;
    }
    Process(group, count, [samples](std::uint32_t k) { return static_cast<double>(samples[k]); });
}

void COverviewEngine::OnGroupData(const link::PacketHeader* packet) {
    if (packet == nullptr) {
        return;
    }
    // Only as many samples as the payload holds, whatever the group's list says.
    const std::uint32_t payload = 2u * packet->dlen;
    // Each unit of dlen stands for two 16-bit samples: dlen 3 means 6 samples in the 12 bytes
    // after the header.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(packet) + sizeof(link::PacketHeader);
    Process(packet->type, payload, [bytes](std::uint32_t k) {
        // Put together byte by byte, low byte first, so neither alignment nor the host's byte
        // order matters. The bytes FE FF give 0xFFFE, which reads as -2.
        const auto u = static_cast<std::uint16_t>(bytes[2 * k] | (bytes[2 * k + 1] << 8));
        return static_cast<double>(static_cast<std::int16_t>(u));
    });
}

void COverviewEngine::OnChannelInfo(const link::PacketHeader* /*packet*/) {
    // The packet says something changed; the area says what.
    RefreshMap();
}

void COverviewEngine::OnGroupInfo(const link::PacketHeader* /*packet*/) {
    RefreshMap();
}

}  // namespace vq::overview
