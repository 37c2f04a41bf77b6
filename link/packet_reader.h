#pragma once
// One consumer of the stream: a packet source (a reader with its own position), the handlers
// its packets go to, and its own counts of packets and overruns. The pump runs one slice of
// every reader it holds per data message; a reader can also be driven by hand.
#include <cstdint>
#include <functional>
#include <vector>

#include "link/packet_handler.h"
#include "link/packet_source.h"

namespace vq::link {

class CPacketReader {
  public:
    // At most this many packets per data message; the rest wait for the next one.
    static constexpr std::uint32_t kPacketsPerMessage = 5000;

    explicit CPacketReader(IPacketSource& source) : m_source(source) {}
    CPacketReader(const CPacketReader&) = delete;
    CPacketReader& operator=(const CPacketReader&) = delete;

    IPacketSource& Source() const { return m_source; }

    // Handlers may come and go at any time, from a handler too: one added sees the stream from
    // the next packet on, one removed sees no further packet. Each is added once.
    void AddHandler(IPacketHandler& handler);
    void RemoveHandler(IPacketHandler& handler);
    bool HasHandler(const IPacketHandler& handler) const;

    // While `held` answers true the reader stops after the packet being handled (a handler
    // began something that must finish first); Resume goes on with the rest of that slice.
    void SetHold(std::function<bool()> held) { m_held = std::move(held); }

    enum class Slice : std::uint8_t {
        CaughtUp,  // every waiting packet fitted in the slice
        Backlog,   // more were waiting than one slice takes: the monitor posts without pausing
        Overrun,   // the source lost its place; nothing was read
    };
    // One data message's pass: at most kPacketsPerMessage packets.
    Slice ReadSlice();
    void Resume();

    // Packets taken from the source and overruns seen since construction.
    std::uint64_t PacketCount() const { return m_packetCount; }
    std::uint64_t OverrunCount() const { return m_overrunCount; }

  private:
    void Dispatch(const PacketHeader* packet);
    bool Held() const { return m_held && m_held(); }

    IPacketSource& m_source;
    std::vector<IPacketHandler*> m_handlers;  // null: removed while dispatching
    int m_dispatching = 0;
    bool m_removed = false;
    std::function<bool()> m_held;
    std::uint64_t m_packetCount = 0;
    std::uint64_t m_overrunCount = 0;
    std::uint32_t m_owedPackets = 0;  // of slices that stopped for a hold
};

}  // namespace vq::link
