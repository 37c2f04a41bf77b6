/*
 * Takes packets from a source in limited slices and passes each to the handlers in the order they
 * were added. ReadSlice stops early when a hold begins and books the rest as owed, which Resume
 * then works off. Handlers may come and go during a dispatch, so list slots keep their places
 * until the outermost dispatch ends.
 */
#include "link/packet_reader.h"

#include <algorithm>

namespace vq::link {

void CPacketReader::AddHandler(IPacketHandler& handler) {
    if (!HasHandler(handler)) {
        m_handlers.push_back(&handler);
    }
}

void CPacketReader::RemoveHandler(IPacketHandler& handler) {
    const auto it = std::find(m_handlers.begin(), m_handlers.end(), &handler);
    if (it == m_handlers.end()) {
        return;
    }
    if (m_dispatching > 0) {
        *it = nullptr;  // the walk over the list is under way: compacted after it
        m_removed = true;
    } else {
        m_handlers.erase(it);
    }
}

bool CPacketReader::HasHandler(const IPacketHandler& handler) const {
    return std::find(m_handlers.begin(), m_handlers.end(), &handler) != m_handlers.end();
}

CPacketReader::Slice CPacketReader::ReadSlice() {
    std::int32_t level = 0;
    std::uint32_t count = 0;
    if (m_source.CheckForData(&level, &count) == kLinkOverrun) {
        ++m_overrunCount;
        return Slice::Overrun;
    }
    const std::uint32_t n = std::min(count, kPacketsPerMessage);
    for (std::uint32_t i = 0; i < n; ++i) {
        const PacketHeader* p = m_source.NextPacket();
        if (p == nullptr) {
            break;
        }
        ++m_packetCount;
        Dispatch(p);
        if (Held()) {
            // With n = 10 and a hold after i = 3, six packets stay owed.
            m_owedPackets += n - i - 1;
            break;
        }
    }
    // Judged by the source's count, not by what was taken: 5000 waiting is CaughtUp, 5001 is
    // Backlog.
    return count > kPacketsPerMessage ? Slice::Backlog : Slice::CaughtUp;
}

void CPacketReader::Resume() {
    while (m_owedPackets > 0 && !Held()) {
        // Counted down before the dispatch, so a handler that calls Resume itself finds only what
        // is left.
        --m_owedPackets;
        const PacketHeader* p = m_source.NextPacket();
        if (p == nullptr) {
            m_owedPackets = 0;
            break;
        }
        ++m_packetCount;
        Dispatch(p);
    }
}

void CPacketReader::Dispatch(const PacketHeader* packet) {
    ++m_dispatching;
    // Handlers added meanwhile wait for the next packet.
    const std::size_t n = m_handlers.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (IPacketHandler* h = m_handlers[i]) {
            DispatchPacket(*h, packet);
        }
    }
    // Dispatches can nest, hence a depth and not a flag: erasing in an inner one would shift the
    // slots an outer loop still indexes.
    if (--m_dispatching == 0 && m_removed) {
        m_removed = false;
        std::erase(m_handlers, nullptr);
    }
}

}  // namespace vq::link
