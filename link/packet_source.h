#pragma once
// Where packets come from: the shared-memory ring is one source; a file or a network stream can
// be another. Each source object is one reader with its own position, so any number of them may
// follow the same stream.
#include <cstdint>

#include "link/link.h"
#include "link/packets.h"

namespace vq::link {

class IPacketSource {
  public:
    virtual ~IPacketSource() = default;
    IPacketSource() = default;
    IPacketSource(const IPacketSource&) = delete;
    IPacketSource& operator=(const IPacketSource&) = delete;

    // Everything published so far counts as read.
    virtual LinkResult ResetReadPosition() = 0;
    // Ok with the number of new packets (optional) and the fill level 0 ... 3 (optional), or
    // Overrun: the reader fell a lap behind, now stands at the writer and has skipped the rest.
    virtual LinkResult CheckForData(std::int32_t* level, std::uint32_t* newPackets) = 0;
    // The next unread packet, valid until the writer comes round again, or null.
    virtual const PacketHeader* NextPacket() = 0;
};

}  // namespace vq::link
