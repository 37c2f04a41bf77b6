#pragma once
// Which channel is where in the stream: for channels 1..144 their sample group (and so their
// rate), their place in that group's packets, label, unit and scale, read from the
// configuration area. Everything read there is outside input: channel numbers outside 1..144
// are ignored, a list is taken at most as long as a record holds, a label or unit need not be
// terminated, and a scale that cannot be used falls back to A/D units.
#include <array>
#include <cstdint>
#include <string>

#include "link/link_layout.h"

namespace vq::overview {

inline constexpr std::uint32_t kMaxChannel = 144;
inline constexpr std::uint32_t kLastElectrode = 128;
inline constexpr std::uint32_t kMaxGroup = link::kGroupCount;
inline constexpr std::uint8_t kNoChannel = 0;

enum class ChannelKind : std::uint8_t { Electrode, Analog };

constexpr ChannelKind KindOf(std::uint32_t channel) {
    return channel <= kLastElectrode ? ChannelKind::Electrode : ChannelKind::Analog;
}

// Samples per second of sample group g (1 ... 6); 0 for a group that is not streamed.
double GroupRate(std::uint32_t group);

struct ChannelInfo {
    bool present = false;     // the channel has a record
    bool offered = false;     // it has a usable scaling record: the traces can show it
    std::uint32_t group = 0;  // 0: not streamed
    std::uint32_t index = 0;  // its sample's place in the group's packets
    double rate = 0.0;        // samples per second, 0 when not streamed
    double unitPerRaw = 1.0;  // one A/D step in `unit`
    std::string label;        // printable, at most 16 characters
    std::string unit = "A/D";

    bool Streamed() const { return group != 0; }
    bool operator==(const ChannelInfo&) const = default;
};

// Where a group's samples go: entry i of the group's packets is channel slot[i] (0: none of ours).
struct GroupLayout {
    std::uint32_t count = 0;
    std::array<std::uint8_t, link::kGroupListCapacity> slot{};
    bool operator==(const GroupLayout&) const = default;
};

class CChannelMap {
  public:
    CChannelMap();

    // Reads the configuration area again. False (and the map as it was) while the link is not
    // open: a display that waits for the acquisition to come back keeps what it showed.
    bool Read();

    // Channel 1 ... 144; an empty record outside that range.
    const ChannelInfo& Channel(std::uint32_t channel) const;
    // Group 1 ... 8; an empty layout outside that range.
    const GroupLayout& Group(std::uint32_t group) const;

    // Rises each time a read finds anything different.
    std::uint32_t Generation() const { return m_generation; }

    // For tests and the benchmarks: a map set up by hand.
    void SetChannel(std::uint32_t channel, const ChannelInfo& info);
    // Derives the group layouts from the channels' groups and indexes.
    void RebuildLayouts();

  private:
    std::array<ChannelInfo, kMaxChannel + 1> m_channels;  // [0] unused
    std::array<GroupLayout, kMaxGroup + 1> m_groups;      // [0] unused
    std::uint32_t m_generation = 0;
};

}  // namespace vq::overview
