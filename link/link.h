#pragma once
// The acquisition link: free functions over the one process-wide LinkState.
// Each returns a LinkResult (Ok = 0 = success) and writes its outputs only on success.
#include <cstdint>

#include "link/packets.h"

namespace vq::link {

// The documented result codes (the numbers are part of the interface).
enum class LinkResult : std::uint32_t {
    Ok = 0,
    NotOpen = 1,
    NotRunning = 2,  // LinkOpen: no publisher; wait: it has gone
    OpenFailed = 3,
    SendFailed = 4,
    BadGroup = 5,
    BadChannel = 6,
    NoCapability = 7,
    Quiet = 11,
    Overrun = 12,
    CreateReceiveFailed = 14,
    CreateTransmitFailed = 15,
    CreateAuxTransmitFailed = 16,
    CreateConfigFailed = 17,
    CreatePcStatusFailed = 18,
    CreateSpikeFailed = 19,
    CreateEventFailed = 20,
};

inline constexpr LinkResult kLinkOk = LinkResult::Ok;
inline constexpr LinkResult kLinkNotOpen = LinkResult::NotOpen;
inline constexpr LinkResult kLinkNotRunning = LinkResult::NotRunning;
inline constexpr LinkResult kLinkOpenFailed = LinkResult::OpenFailed;
inline constexpr LinkResult kLinkSendFailed = LinkResult::SendFailed;
inline constexpr LinkResult kLinkBadGroup = LinkResult::BadGroup;
inline constexpr LinkResult kLinkBadChannel = LinkResult::BadChannel;
inline constexpr LinkResult kLinkNoCapability = LinkResult::NoCapability;
inline constexpr LinkResult kLinkQuiet = LinkResult::Quiet;
inline constexpr LinkResult kLinkOverrun = LinkResult::Overrun;
inline constexpr LinkResult kLinkCreateReceiveFailed = LinkResult::CreateReceiveFailed;
inline constexpr LinkResult kLinkCreateTransmitFailed = LinkResult::CreateTransmitFailed;
inline constexpr LinkResult kLinkCreateAuxTransmitFailed = LinkResult::CreateAuxTransmitFailed;
inline constexpr LinkResult kLinkCreateConfigFailed = LinkResult::CreateConfigFailed;
inline constexpr LinkResult kLinkCreatePcStatusFailed = LinkResult::CreatePcStatusFailed;
inline constexpr LinkResult kLinkCreateSpikeFailed = LinkResult::CreateSpikeFailed;
inline constexpr LinkResult kLinkCreateEventFailed = LinkResult::CreateEventFailed;

// The code as a number (messages, logs).
constexpr std::uint32_t ToCode(LinkResult r) {
    return static_cast<std::uint32_t>(r);
}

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
