#pragma once
// The overview's capture: every group packet's samples go, channel by channel, through the
// common average reference, the strip filter and the activity measures into the strip's
// columns. It is a packet handler on a reader of its own, so the traces' capture never waits
// for it and sees every packet as before.
//
// The per-sample path allocates nothing and calls nothing virtual: a packet is one walk over
// its group's layout.
#include <array>
#include <bitset>
#include <cstdint>

#include "dsp/trace_filter.h"
#include "link/packet_handler.h"
#include "overview/activity.h"
#include "overview/channel_map.h"
#include "overview/strip_columns.h"

namespace vq::overview {

enum class StripFilter : std::uint8_t { None, SpikeBand, FieldPotential };

inline constexpr double kMinWindowSeconds = 0.1;
inline constexpr double kMaxWindowSeconds = 10.0;
inline constexpr std::uint32_t kMaxColumns = 8192;

using ChannelSet = std::bitset<kMaxChannel + 1>;  // bit c: channel c

// Every electrode channel: the reference's default members.
ChannelSet AllElectrodes();

struct ChannelActivity {
    bool valid = false;
    double rms = 0.0;        // in the channel's unit
    bool spikes = false;     // spikes are looked for (activity on, rate of 10 kS/s or more)
    double spikeRate = 0.0;  // per second
};

class COverviewEngine : public link::IPacketHandler {
  public:
    // Spikes are only looked for at rates that carry them.
    static constexpr double kMinSpikeRate = 10000.0;

    COverviewEngine();

    // Each of these starts the strips afresh.
    void SetColumns(std::uint32_t columns);  // 1 ... kMaxColumns
    void SetWindowSeconds(double seconds);   // kMinWindowSeconds ... kMaxWindowSeconds
    void SetFilter(StripFilter filter);
    // CAR: each electrode channel minus the mean of the reference's members at its rate.
    void SetReference(bool on, const ChannelSet& members);
    void SetActivity(bool on, double spikeFactor = dsp::CSpikeDetector::kDefaultFactor);

    std::uint32_t Columns() const { return m_columns; }
    double WindowSeconds() const { return m_windowSeconds; }
    StripFilter Filter() const { return m_filter; }
    bool ReferenceOn() const { return m_car; }
    const ChannelSet& ReferenceMembers() const { return m_carMembers; }
    bool ActivityOn() const { return m_activityOn; }
    double SpikeFactor() const { return m_spikeFactor; }

    // Reads the configuration area again; a channel that moved (another group, another place)
    // starts afresh at its new rate. True when anything changed.
    bool RefreshMap();
    // Takes a map made elsewhere (tests, benchmarks) as RefreshMap takes the area's.
    void UseMap(const CChannelMap& map);
    const CChannelMap& Map() const { return m_map; }

    const CStripColumns& Strip(std::uint32_t channel) const;
    ChannelActivity Activity(std::uint32_t channel) const;
    // Group packets taken since construction.
    std::uint64_t Packets() const { return m_packets; }

    // One packet's samples of `group`, in the order of its list (a packet's payload).
    void AddSamples(std::uint32_t group, const std::int16_t* samples, std::uint32_t count);

    void OnGroupData(const link::PacketHeader* packet) override;
    void OnChannelInfo(const link::PacketHeader* packet) override;
    void OnGroupInfo(const link::PacketHeader* packet) override;

  private:
    struct StripState {
        CStripColumns columns;
        dsp::CTraceFilter filter;
        CActivity activity;
        bool electrode = false;
        bool ownSpikeFilter = false;  // the activity filters the spike band itself
    };
    // Where the reference's members sit in a group's packets.
    struct Reference {
        std::uint32_t count = 0;
        std::array<std::uint8_t, link::kGroupListCapacity> index{};
    };

    template <typename Sample>
    void Process(std::uint32_t group, std::uint32_t count, Sample sample);
    void ConfigureStrip(std::uint32_t channel);
    void ConfigureAll();
    void RebuildReferences();
    void TakeMap(const CChannelMap& map);

    CChannelMap m_map;
    std::array<StripState, kMaxChannel + 1> m_strips;  // [0] unused
    std::array<Reference, kMaxGroup + 1> m_references;
    std::uint32_t m_columns = 800;
    double m_windowSeconds = 1.0;
    StripFilter m_filter = StripFilter::None;
    bool m_car = false;
    ChannelSet m_carMembers;
    bool m_activityOn = false;
    double m_spikeFactor = dsp::CSpikeDetector::kDefaultFactor;
    std::uint64_t m_packets = 0;
};

}  // namespace vq::overview
