// The receive ring: the reader follows the writer's chain of packet starts.
#include "link/link.h"
#include "link/link_layout.h"
#include "link/link_state.h"
#include "platform/shared_word.h"

namespace vq::link {
namespace {

struct RingHead {
    std::uint32_t received;
    std::uint32_t wrap;
    std::uint32_t index;
};

RingHead ReadHead(const std::uint8_t* rb) {
    // Wrap, index, count: each load acquires, so with a writer that stores count, index and
    // wrap in that order a new wrap comes with its index and a new index with its count. The
    // count itself is stored after the packet: every packet it counts is complete.
    // A wrap that changed while the three were read means the writer went round meanwhile:
    // the index may belong to either lap, so read again.
    RingHead h{};
    for (int attempt = 0; attempt < 4; ++attempt) {
        h.wrap = platform::LoadAcquire(platform::WordAt(rb, kRecvHeadWrapOffset));
        h.index = platform::LoadAcquire(platform::WordAt(rb, kRecvHeadIndexOffset));
        h.received = platform::LoadAcquire(platform::WordAt(rb, kRecvReceivedOffset));
        if (platform::LoadAcquire(platform::WordAt(rb, kRecvHeadWrapOffset)) == h.wrap) {
            break;
        }
    }
    return h;
}

}  // namespace

LinkResult LinkResetReadPosition() {
    LinkState& s = GetLinkState();
    const std::uint8_t* rb = s.areas[kAreaReceive].Data();
    if (rb == nullptr) {
        return kLinkOk;
    }
    const RingHead h = ReadHead(rb);
    s.readerWrap = h.wrap;
    s.readerIndex = h.index;
    s.packetsRead = h.received;
    return kLinkOk;
}

const PacketHeader* LinkNextPacket() {
    LinkState& s = GetLinkState();
    const std::uint8_t* rb = s.areas[kAreaReceive].Data();
    if (rb == nullptr) {
        return nullptr;
    }
    const std::uint32_t received = platform::LoadAcquire(platform::WordAt(rb, kRecvReceivedOffset));
    if (s.packetsRead >= received) {
        return nullptr;
    }
    // The index came from the writer's head: never address outside the ring.
    if (s.readerIndex > kRingLastStart) {
        return nullptr;
    }
    const auto* p =
        reinterpret_cast<const PacketHeader*>(rb + kRingOffset + std::size_t{s.readerIndex} * 4);
    const std::uint32_t words = PacketWords(*p);
    if (std::uint64_t{s.readerIndex} + words > kRingWords) {
        // A packet running past the ring's end: the writer broke the ring rule; lose sync
        // like an overrun instead of handing out bytes beyond the mapping.
        LinkResetReadPosition();
        return nullptr;
    }
    std::uint32_t next = s.readerIndex + words;
    if (next > kRingLastStart) {
        next = 0;
        s.readerWrap += 1;
    }
    s.readerIndex = next;
    s.packetsRead += 1;
    return p;
}

LinkResult LinkCheckForData(std::int32_t* level, std::uint32_t* newPackets) {
    LinkState& s = GetLinkState();
    const std::uint8_t* rb = s.areas[kAreaReceive].Data();
    if (rb == nullptr) {
        return kLinkOk;
    }
    const RingHead h = ReadHead(rb);
    bool overrun = false;
    if (h.wrap != s.readerWrap && h.index + kOverrunMargin >= s.readerIndex) {
        overrun = true;
    } else if (h.wrap > s.readerWrap + 1) {
        overrun = true;
    } else if (h.index > kRingLastStart || s.readerIndex > kRingLastStart) {
        // A head outside the ring is treated like losing the writer.
        overrun = true;
    }
    if (overrun) {
        LinkResetReadPosition();
        if (level != nullptr) {
            *level = 3;
        }
        return kLinkOverrun;
    }
    if (newPackets != nullptr) {
        *newPackets = h.received - s.packetsRead;
    }
    std::int64_t d = std::int64_t{h.index} - std::int64_t{s.readerIndex};
    if (d < 0) {
        d += kRingWords;
    }
    if (level != nullptr) {
        *level = static_cast<std::int32_t>((4 * d) / kRingWords);
    }
    return kLinkOk;
}

LinkResult LinkGetColorTable(const std::uint32_t** table) {
    LinkState& s = GetLinkState();
    if (!s.open) {
        return kLinkNotOpen;
    }
    if (table != nullptr) {
        *table =
            reinterpret_cast<const std::uint32_t*>(s.areas[kAreaConfig].Data() + kColorTableOffset);
    }
    return kLinkOk;
}

}  // namespace vq::link
