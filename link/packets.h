#pragma once
// Packet layouts of the ring and the configuration area, used in place.
#include <cstdint>

#include "link/link_layout.h"

namespace vq::link {

struct PacketHeader {
    std::uint32_t time;
    std::uint16_t chid;
    std::uint8_t type;
    std::uint8_t dlen;  // 32-bit words after the header
};
static_assert(sizeof(PacketHeader) == 8);

// Words a packet occupies, header included.
inline std::uint32_t PacketWords(const PacketHeader& h) {
    return 2u + h.dlen;
}

// The scaling record of a channel (24 bytes at record offset 212).
struct ScalingRecord {
    std::int16_t reserved0;
    std::int16_t digMax;
    std::int32_t reserved4;
    std::int32_t anaMax;
    std::int32_t reserved12;
    char unit[8];  // not always terminated by the peer
};
static_assert(sizeof(ScalingRecord) == 24);

enum class PacketKind {
    Group,
    ChannelEvent,
    Heartbeat,
    ChannelInfo,
    GroupInfo,
    ConfigReport,
    SystemInfo,
    None,
};

inline PacketKind ClassifyPacket(const PacketHeader& h) {
    if (h.chid == 0) {
        return PacketKind::Group;
    }
    if (h.chid < kConfigChannelId) {
        return h.chid < kFirstNonEventChannel ? PacketKind::ChannelEvent : PacketKind::None;
    }
    if (h.chid != kConfigChannelId) {
        return PacketKind::None;
    }
    if (h.type == kTypeHeartbeat) {
        return PacketKind::Heartbeat;
    }
    if ((h.type & kTypeChannelInfoMask) == kTypeChannelInfoFamily) {
        return PacketKind::ChannelInfo;
    }
    if (h.type == kTypeGroupInfo) {
        return PacketKind::GroupInfo;
    }
    if (h.type == kTypeConfigReportAlt || h.type == kTypeConfigReport) {
        return PacketKind::ConfigReport;
    }
    if (h.type >= kTypeSystemInfoFirst && h.type <= kTypeSystemInfoLast) {
        return PacketKind::SystemInfo;
    }
    return PacketKind::None;
}

// Sample k of a GroupPacket, or false when the payload holds no such sample.
inline bool GroupPacketSample(const PacketHeader* p, std::uint32_t k, std::int16_t* out) {
    const std::uint32_t payloadBytes = 4u * p->dlen;
    if (k >= payloadBytes / 2) {
        return false;
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(p) + 8 + 2 * k;
    *out = static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8)));
    return true;
}

// Channel number field of a ChannelInfoPacket (0 when the packet is too short to hold it).
inline std::uint32_t ChannelInfoNumber(const PacketHeader* p) {
    if (p->dlen < 1) {
        return 0;
    }
    return reinterpret_cast<const std::uint32_t*>(p)[kChanNumberOffset / 4];
}

}  // namespace vq::link
