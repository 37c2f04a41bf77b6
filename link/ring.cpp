// The receive ring: a reader follows the writer's chain of packet starts.
#include "link/link.h"
#include "link/link_layout.h"
#include "link/link_state.h"
#include "link/ring_reader.h"
#include "platform/shared_word.h"

namespace vq::link {
namespace {

struct RingHead {
    std::uint32_t received;
    std::uint32_t wrap;
    std::uint32_t index;
};

// Wrap and index as one consistent pair. With a writer that stores index then wrap, a new wrap
// comes with its index; a wrap that changed while the two were read means the writer went
// round meanwhile, so the index may belong to either lap: read again.
void ReadHeadPosition(const std::uint8_t* rb, RingHead& h) {
    for (int attempt = 0; attempt < 4; ++attempt) {
        h.wrap = platform::LoadAcquire(platform::WordAt(rb, kRecvHeadWrapOffset));
        h.index = platform::LoadAcquire(platform::WordAt(rb, kRecvHeadIndexOffset));
        if (platform::LoadAcquire(platform::WordAt(rb, kRecvHeadWrapOffset)) == h.wrap) {
            break;
        }
    }
}

// The count first, then the position. A writer may store its count before or after its head
// index; for one that counts last this order makes the count we take never exceed the packets
// before the position we take, so the count can only over-state what is new, never hide it.
// A writer that counts first can leave us one packet short; LinkCheckForData mends that.
RingHead ReadHead(const std::uint8_t* rb) {
    RingHead h{};
    h.received = platform::LoadAcquire(platform::WordAt(rb, kRecvReceivedOffset));
    ReadHeadPosition(rb, h);
    return h;
}

// Counts are 32-bit and wrap (after about 40 hours at 30 kS/s): compare them modulo 2^32.
std::uint32_t CountAhead(std::uint32_t received, std::uint32_t read) {
    const std::uint32_t d = received - read;
    return d < 0x80000000u ? d : 0;
}

// True when the writer's head has moved past the reader's position, i.e. the packet there is
// complete: a writer stores a head index past a packet only after all of the packet's words.
bool HeadPastReader(const RingPosition& s, const RingHead& h) {
    if (h.wrap == s.wrap) {
        return h.index > s.index;
    }
    return h.wrap == s.wrap + 1u;  // a lap ahead; overruns are CheckForData's
}

// At most this many packets are walked to re-count what lies between the reader and the head.
constexpr std::uint32_t kRecountLimit = 1024;

}  // namespace

CRingReader::CRingReader() {
    const CRingReader& d = DefaultRingReader();
    m_position = d.m_position;
    m_opening = d.m_opening;
}

void CRingReader::FollowReopen() {
    const LinkState& s = GetLinkState();
    if (m_opening != s.openings) {
        m_opening = s.openings;
        m_position = s.attachHead;
    }
}

LinkResult CRingReader::ResetReadPosition() {
    m_opening = GetLinkState().openings;
    const std::uint8_t* rb = LinkAreaData(kAreaReceive);
    if (rb == nullptr) {
        return kLinkOk;
    }
    const RingHead h = ReadHead(rb);
    m_position.wrap = h.wrap;
    m_position.index = h.index;
    m_position.packetsRead = h.received;
    return kLinkOk;
}

const PacketHeader* CRingReader::NextPacket() {
    const std::uint8_t* rb = LinkAreaData(kAreaReceive);
    if (rb == nullptr) {
        return nullptr;
    }
    FollowReopen();
    RingPosition& s = m_position;
    const std::uint32_t received = platform::LoadAcquire(platform::WordAt(rb, kRecvReceivedOffset));
    if (CountAhead(received, s.packetsRead) == 0) {
        return nullptr;
    }
    // The count alone cannot prove the slot is written (the count may have been taken while
    // the writer stood between its two stores); the head moving past it does.
    RingHead h{};
    ReadHeadPosition(rb, h);
    if (!HeadPastReader(s, h)) {
        return nullptr;
    }
    // The index came from the writer's head: never address outside the ring.
    if (s.index > kRingLastStart) {
        return nullptr;
    }
    const auto* p =
        reinterpret_cast<const PacketHeader*>(rb + kRingOffset + std::size_t{s.index} * 4);
    const std::uint32_t words = PacketWords(*p);
    if (std::uint64_t{s.index} + words > kRingWords) {
        // A packet running past the ring's end: the writer broke the ring rule; lose sync
        // like an overrun instead of handing out bytes beyond the mapping.
        ResetReadPosition();
        return nullptr;
    }
    std::uint32_t next = s.index + words;
    if (next > kRingLastStart) {
        next = 0;
        s.wrap += 1u;
    }
    s.index = next;
    s.packetsRead += 1u;
    return p;
}

namespace {

// Walks the chain of packet starts from the reader to the head (at most kRecountLimit
// packets): how many complete packets are there to read.
std::uint32_t PacketsBeforeHead(const RingPosition& s, const std::uint8_t* rb, const RingHead& h) {
    std::uint32_t wrap = s.wrap;
    std::uint32_t index = s.index;
    std::uint32_t n = 0;
    while (n < kRecountLimit && index <= kRingLastStart &&
           (wrap == h.wrap ? h.index > index : wrap + 1u == h.wrap)) {
        const auto* p =
            reinterpret_cast<const PacketHeader*>(rb + kRingOffset + std::size_t{index} * 4);
        index += PacketWords(*p);
        if (index > kRingLastStart) {
            index = 0;
            wrap += 1u;
        }
        ++n;
    }
    return n;
}

}  // namespace

LinkResult CRingReader::CheckForData(std::int32_t* level, std::uint32_t* newPackets) {
    const std::uint8_t* rb = LinkAreaData(kAreaReceive);
    if (rb == nullptr) {
        return kLinkOk;
    }
    FollowReopen();
    RingPosition& s = m_position;
    const RingHead h = ReadHead(rb);
    const std::uint32_t lapsAhead = h.wrap - s.wrap;  // modulo 2^32, like the wrap count
    // A lap ahead and within one packet of the reader or past it; two or more laps ahead; or a
    // head outside the ring, which is treated like losing the writer.
    const bool overrun = (lapsAhead != 0 && h.index + kOverrunMargin >= s.index) ||
                         (lapsAhead > 1u && lapsAhead < 0x80000000u) || h.index > kRingLastStart ||
                         s.index > kRingLastStart;
    if (overrun) {
        ResetReadPosition();
        ++m_overruns;
        if (level != nullptr) {
            *level = 3;
        }
        return kLinkOverrun;
    }
    std::uint32_t fresh = CountAhead(h.received, s.packetsRead);
    if (fresh == 0 && HeadPastReader(s, h)) {
        // The count says nothing is new while the head says otherwise: either the writer is
        // between storing its head and its count, or our count was taken while a writer that
        // counts first stood between its two stores, and is one ahead for ever. Re-count from
        // the ring so that no published packet waits for the next one.
        fresh = PacketsBeforeHead(s, rb, h);
        s.packetsRead = h.received - fresh;
    }
    if (newPackets != nullptr) {
        *newPackets = fresh;
    }
    std::int64_t d = std::int64_t{h.index} - std::int64_t{s.index};
    if (d < 0) {
        d += kRingWords;
    }
    if (level != nullptr) {
        *level = static_cast<std::int32_t>((4 * d) / kRingWords);
    }
    return kLinkOk;
}

CRingReader& DefaultRingReader() {
    static CRingReader reader{CRingReader::AtStartTag{}};
    return reader;
}

LinkResult LinkResetReadPosition() {
    return DefaultRingReader().ResetReadPosition();
}

LinkResult LinkCheckForData(std::int32_t* level, std::uint32_t* newPackets) {
    return DefaultRingReader().CheckForData(level, newPackets);
}

const PacketHeader* LinkNextPacket() {
    return DefaultRingReader().NextPacket();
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
