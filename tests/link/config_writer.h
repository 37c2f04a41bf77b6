/*
 * Builds records directly in the shared configuration area, so that tests control each field the
 * link's readers will see. A record is found from its one-based number, cleared, and then given a
 * header and its fields. The area must be mapped before any of these calls, and numbers are not
 * range-checked here.
 */
#pragma once
// Fills channel and group records of a link opened in publishing mode.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "link/link_layout.h"
#include "link/link_state.h"
#include "link/packets.h"
#include "platform/shared_word.h"

namespace vq::test {

// Channel 1 is the first record, so channel 129 starts 128 records in. Channel 0 would wrap around
// in the unsigned subtraction and point far outside the area.
inline std::uint8_t* ChannelRecordAt(std::uint32_t channel) {
    return link::LinkAreaData(link::kAreaConfig) + link::kChannelRecordsOffset +
           std::size_t{channel - 1} * link::kChannelRecordSize;
}

inline std::uint8_t* GroupRecordAt(std::uint32_t group) {
    return link::LinkAreaData(link::kAreaConfig) + link::kGroupRecordsOffset +
           std::size_t{group - 1} * link::kGroupRecordSize;
}

// The defaults describe a channel with scaling and changeable sampling, so a test names only what
// differs. Designated initializers must follow the order of these fields.
struct ChannelSetup {
    std::uint32_t channel;
    std::uint32_t caps = link::kCapScaling;
    std::uint32_t samplingFlags = link::kSamplingChangeable;
    std::string label;
    std::uint32_t filter = 0;
    std::uint32_t group = 0;
    std::int16_t digMax = 32764;
    std::int32_t anaMax = 8191;
    std::string unit = "uV";
};

inline void WriteChannel(const ChannelSetup& c) {
    std::uint8_t* r = ChannelRecordAt(c.channel);
    // Clearing removes an earlier record and pads a short label or unit with zeros. Text that
    // fills its field gets no terminator.
    std::memset(r, 0, link::kChannelRecordSize);
    link::PacketHeader h{0, link::kConfigChannelId, 0x40, link::kChanInfoDlen};
    std::memcpy(r, &h, sizeof h);
    platform::WriteWord(r, link::kChanNumberOffset, c.channel);
    platform::WriteWord(r, link::kChanCapsOffset, c.caps);
    platform::WriteWord(r, link::kChanSamplingFlagsOffset, c.samplingFlags);
    std::memcpy(r + link::kChanLabelOffset, c.label.data(),
                std::min(c.label.size(), link::kChanLabelSize));
    link::ScalingRecord s{};
    s.digMax = c.digMax;
    s.anaMax = c.anaMax;
    std::memcpy(s.unit, c.unit.data(), std::min<std::size_t>(c.unit.size(), sizeof s.unit));
    std::memcpy(r + link::kChanScalingOffset, &s, sizeof s);
    platform::WriteWord(r, link::kChanFilterOffset, c.filter);
    platform::WriteWord(r, link::kChanGroupOffset, c.group);
}

// The default claimedCount means the real number of channels. Any other value is stored as it is,
// so a record can claim more than it holds: {10, 11} with 100000 writes two entries and the count
// 100000.
inline void WriteGroup(std::uint32_t group, const std::vector<std::uint32_t>& channels,
                       std::uint32_t claimedCount = UINT32_MAX) {
    std::uint8_t* r = GroupRecordAt(group);
    std::memset(r, 0, link::kGroupRecordSize);
    link::PacketHeader h{0, link::kConfigChannelId, 0x30, 152};
    std::memcpy(r, &h, sizeof h);
    platform::WriteWord(
        r, link::kGroupChannelCountOffset,
        claimedCount == UINT32_MAX ? static_cast<std::uint32_t>(channels.size()) : claimedCount);
    for (std::size_t i = 0; i < channels.size() && i < link::kGroupListCapacity; ++i) {
        platform::WriteWord(r, link::kGroupListOffset + 4 * i, channels[i]);
    }
}

}  // namespace vq::test
