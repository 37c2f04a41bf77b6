#pragma once
// A consumer of packets by kind. Each handler takes the packet in place (a pointer into the
// ring, valid during the call only) and keeps no pointer to it; every one does nothing unless
// overridden.
#include "link/packets.h"

namespace vq::link {

class IPacketHandler {
  public:
    virtual ~IPacketHandler() = default;
    IPacketHandler() = default;
    IPacketHandler(const IPacketHandler&) = delete;
    IPacketHandler& operator=(const IPacketHandler&) = delete;

    virtual void OnGroupData(const PacketHeader* /*packet*/) {}
    virtual void OnHeartbeat(const PacketHeader* /*packet*/) {}
    virtual void OnChannelInfo(const PacketHeader* /*packet*/) {}
    virtual void OnGroupInfo(const PacketHeader* /*packet*/) {}
    virtual void OnConfigReport(const PacketHeader* /*packet*/) {}
    virtual void OnChannelEvent(const PacketHeader* /*packet*/) {}
    virtual void OnSystemInfo(const PacketHeader* /*packet*/) {}
};

// Calls the handler that matches the packet's kind; packets of no kind reach none.
inline void DispatchPacket(IPacketHandler& handler, const PacketHeader* p) {
    switch (ClassifyPacket(*p)) {
        case PacketKind::Group:
            handler.OnGroupData(p);
            break;
        case PacketKind::ChannelEvent:
            handler.OnChannelEvent(p);
            break;
        case PacketKind::Heartbeat:
            handler.OnHeartbeat(p);
            break;
        case PacketKind::ChannelInfo:
            handler.OnChannelInfo(p);
            break;
        case PacketKind::GroupInfo:
            handler.OnGroupInfo(p);
            break;
        case PacketKind::ConfigReport:
            handler.OnConfigReport(p);
            break;
        case PacketKind::SystemInfo:
            handler.OnSystemInfo(p);
            break;
        case PacketKind::None:
            break;
    }
}

}  // namespace vq::link
