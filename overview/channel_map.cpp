/*
 * Builds a table of channels and, from it, the slot table of each group's packets. Read gathers
 * everything in a local array: first each channel's record, label and scale, then the group lists
 * that place the channels. The array replaces the old one only if it differs, and RebuildLayouts
 * then turns channel-to-index into index-to-channel. A map filled through SetChannel needs a
 * RebuildLayouts call before Group shows it.
 */
#include "overview/channel_map.h"

#include <cstring>

#include "link/link.h"

namespace vq::overview {
namespace {

// Groups 1 ... 5 are the instrument's decimated streams, 6 the unfiltered full-rate one; 7 and
// 8 carry nothing whose rate we know.
constexpr std::array<double, kMaxGroup + 1> kGroupRates = {0,     500,   1000, 2000, 10000,
                                                           30000, 30000, 0,    0};

constexpr std::uint32_t kProcessor = 1;

// A peer's bytes as text: up to the first NUL or `size`, anything unprintable as '?'.
std::string PrintableText(const char* bytes, std::size_t size) {
    std::string out;
    for (std::size_t i = 0; i < size && bytes[i] != '\0'; ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        out.push_back(c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?');
    }
    return out;
}

}  // namespace

double GroupRate(std::uint32_t group) {
    return group < kGroupRates.size() ? kGroupRates[group] : 0.0;
}

CChannelMap::CChannelMap() = default;

const ChannelInfo& CChannelMap::Channel(std::uint32_t channel) const {
    return channel >= 1 && channel <= kMaxChannel ? m_channels[channel] : m_channels[0];
}

const GroupLayout& CChannelMap::Group(std::uint32_t group) const {
    return group >= 1 && group <= kMaxGroup ? m_groups[group] : m_groups[0];
}

void CChannelMap::SetChannel(std::uint32_t channel, const ChannelInfo& info) {
    if (channel >= 1 && channel <= kMaxChannel) {
        m_channels[channel] = info;
        // A group without a rate, or a number past the table, becomes 0, so RebuildLayouts can use
        // the group as an array index.
        if (GroupRate(info.group) == 0.0) {
            m_channels[channel].group = 0;
            m_channels[channel].rate = 0.0;
        } else {
            m_channels[channel].rate = GroupRate(info.group);
        }
    }
}

void CChannelMap::RebuildLayouts() {
    std::array<GroupLayout, kMaxGroup + 1> groups{};
    for (std::uint32_t c = 1; c <= kMaxChannel; ++c) {
        const ChannelInfo& ch = m_channels[c];
        // An index past the slot array is left out, as it would write beyond the end.
        if (!ch.Streamed() || ch.index >= link::kGroupListCapacity) {
            continue;
        }
        GroupLayout& g = groups[ch.group];
        g.slot[ch.index] = static_cast<std::uint8_t>(c);
        // The count reaches the highest index in use: channels at 0 and 3 give 4, with slots 1 and
        // 2 left at 0.
        g.count = std::max(g.count, ch.index + 1);
    }
    if (groups != m_groups) {
        m_groups = groups;
        ++m_generation;
    }
}

bool CChannelMap::Read() {
    std::array<ChannelInfo, kMaxChannel + 1> channels{};
    std::uint32_t caps = 0;
    // Channel 1 serves only as a probe for an open link; any other error here still lets the read
    // go on.
    if (link::LinkGetChannelCaps(1, &caps) == link::kLinkNotOpen) {
        return false;
    }
    for (std::uint32_t c = 1; c <= kMaxChannel; ++c) {
        ChannelInfo& ch = channels[c];
        const auto number = static_cast<std::int32_t>(c);
        if (link::LinkGetChannelCaps(number, &caps) != link::kLinkOk) {
            continue;
        }
        ch.present = true;
        char label[link::kChanLabelSize] = {};
        if (link::LinkGetChannelLabel(number, label, nullptr, nullptr) == link::kLinkOk) {
            ch.label = PrintableText(label, sizeof(label));
        }
        link::ScalingRecord scaling{};
        if ((caps & link::kCapScaling) != 0 &&
            link::LinkGetChannelScaling(number, &scaling) == link::kLinkOk) {
            ch.offered = true;
            // A range that cannot be used leaves the defaults, 1.0 and A/D, though the channel
            // still counts as offered; anaMax 8000 over digMax 32000 gives 0.25 per step.
            if (scaling.digMax > 0 && scaling.anaMax != 0) {
                ch.unitPerRaw = static_cast<double>(scaling.anaMax) / scaling.digMax;
                const std::string unit = PrintableText(scaling.unit, sizeof(scaling.unit));
                ch.unit = unit.empty() ? "A/D" : unit;
            }
        }
    }

    // The lists are what the packets follow. A channel the peer is moving may be listed twice:
    // the group its record names wins, and within a list its last entry.
    std::array<std::uint32_t, link::kChannelCount> list{};
    for (std::uint32_t g = 1; g <= kMaxGroup; ++g) {
        const double rate = GroupRate(g);
        std::uint32_t n = 0;
        if (rate == 0.0 || link::LinkGetGroupList(kProcessor, static_cast<std::int32_t>(g), &n,
                                                  list.data()) != link::kLinkOk) {
            continue;
        }
        // Keeps the index i inside the slot array of GroupLayout.
        n = std::min<std::uint32_t>(n, link::kGroupListCapacity);
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::uint32_t c = list[i];
            if (c < 1 || c > kMaxChannel || !channels[c].present) {
                continue;
            }
            ChannelInfo& ch = channels[c];
            std::uint32_t recordGroup = 0;
            const bool known = link::LinkGetChannelSampling(static_cast<std::int32_t>(c), nullptr,
                                                            &recordGroup) == link::kLinkOk;
            // Groups come in rising order. A channel listed in 2 and 5 stays in 2 if its record
            // says 2; with any other record, or none readable, 5 replaces it. A repeat within the
            // same list gets past this test, so the later index wins.
            if (ch.group != 0 && ch.group != g && known && recordGroup == ch.group) {
                continue;  // already placed in the group its record names
            }
            ch.group = g;
            ch.index = i;
            ch.rate = rate;
        }
    }

    if (channels != m_channels) {
        m_channels = channels;
        // RebuildLayouts may raise it once more in the same read, so compare generations for a
        // difference, not for a single step.
        ++m_generation;
    }
    RebuildLayouts();
    return true;
}

}  // namespace vq::overview
