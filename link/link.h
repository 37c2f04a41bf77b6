#pragma once
// The acquisition link: free functions over the one process-wide LinkState.
// Each returns a LinkResult (0 = success) and writes its outputs only on success.
#include <cstdint>

#include "link/packets.h"

namespace vq::link {

using LinkResult = std::uint32_t;

inline constexpr LinkResult kLinkOk = 0;
inline constexpr LinkResult kLinkNotOpen = 1;
inline constexpr LinkResult kLinkNotRunning = 2;  // LinkOpen: no publisher; wait: it has gone
inline constexpr LinkResult kLinkOpenFailed = 3;
inline constexpr LinkResult kLinkSendFailed = 4;
inline constexpr LinkResult kLinkBadGroup = 5;
inline constexpr LinkResult kLinkBadChannel = 6;
inline constexpr LinkResult kLinkNoCapability = 7;
inline constexpr LinkResult kLinkQuiet = 11;
inline constexpr LinkResult kLinkOverrun = 12;
inline constexpr LinkResult kLinkCreateReceiveFailed = 14;
inline constexpr LinkResult kLinkCreateTransmitFailed = 15;
inline constexpr LinkResult kLinkCreateAuxTransmitFailed = 16;
inline constexpr LinkResult kLinkCreateConfigFailed = 17;
inline constexpr LinkResult kLinkCreatePcStatusFailed = 18;
inline constexpr LinkResult kLinkCreateSpikeFailed = 19;
inline constexpr LinkResult kLinkCreateEventFailed = 20;

inline constexpr int kLinkWaitMs = 250;

// Attach (create 0) or publish (create != 0).
LinkResult LinkOpen(std::int32_t create);
LinkResult LinkClose(std::int32_t created);
LinkResult LinkWaitForData();

// Ring.
LinkResult LinkResetReadPosition();
LinkResult LinkCheckForData(std::int32_t* level, std::uint32_t* newPackets);
const PacketHeader* LinkNextPacket();
LinkResult LinkGetColorTable(const std::uint32_t** table);

// Configuration.
LinkResult LinkGetChannelSampling(std::int32_t channel, std::uint32_t* filter,
                                  std::uint32_t* group);
LinkResult LinkSetChannelSampling(std::uint32_t channel, std::uint32_t filter, std::uint32_t group);
LinkResult LinkGetChannelScaling(std::int32_t channel, ScalingRecord* scaling);
LinkResult LinkGetChannelLabel(std::int32_t channel, char* label16, std::uint32_t* word,
                               std::uint8_t* block16);
LinkResult LinkGetChannelCaps(std::int32_t channel, std::uint32_t* caps);
// `list` needs room for kGroupListCapacity entries; a record claiming more yields that many.
LinkResult LinkGetGroupList(std::uint32_t processor, std::int32_t group, std::uint32_t* count,
                            std::uint32_t* list);

// Transmit queue: stamps `packet` and appends it (header plus dlen words).
LinkResult LinkSendPacket(PacketHeader* packet);

// Publishing mode only: wake every attached reader after new packets are in the ring.
void LinkSignalData();

}  // namespace vq::link
