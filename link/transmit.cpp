// The transmit queue: lock-free insertion shared by every sender of every attached program.
#include <chrono>
#include <cstring>
#include <thread>

#include "link/link.h"
#include "link/link_layout.h"
#include "link/link_state.h"
#include "platform/message_box.h"
#include "platform/shared_word.h"

namespace vq::link {
namespace {

constexpr int kSendAttempts = 3;
constexpr int kSendRetryMs = 10;

// Reserves n words; on success *start is the first slot that belongs to this sender.
bool TryReserve(std::uint8_t* tx, std::size_t txSize, std::uint32_t n, std::uint32_t* start) {
    const std::uint32_t lastStart = platform::ReadWord(tx, kTxLastStartOffset);
    const std::uint32_t length = platform::ReadWord(tx, kTxLengthOffset);
    // The header is the peer's: a packet at the last start must still fit in the slots,
    // and the slots in the mapping.
    if (std::uint64_t{lastStart} + kMaxPacketWords > length ||
        kTxSlotsOffset + std::uint64_t{length} * 4 > txSize) {
        return false;
    }
    // Acquire: the consumer clears the slots it took before it moves the tail past them.
    const std::uint32_t tail = platform::LoadAcquire(platform::WordAt(tx, kTxTailOffset));
    const std::uint32_t head = platform::ReadWord(tx, kTxHeadOffset);
    if (head > lastStart) {
        return false;
    }
    const std::uint32_t next = head + n;
    std::uint32_t newHead = 0;
    bool room = false;
    if (next > lastStart) {
        // Goes into the slack at the end; the following packet starts at 0.
        newHead = 0;
        room = tail > 0 && tail <= head;
    } else {
        newHead = next;
        room = !(tail > head && next >= tail);
    }
    if (!room) {
        return false;
    }
    if (platform::AtomicCompareExchange(platform::WordAt(tx, kTxHeadOffset), head, newHead) !=
        head) {
        return false;  // another sender moved the head first
    }
    *start = head;
    return true;
}

}  // namespace

LinkResult LinkSendPacket(PacketHeader* packet) {
    LinkState& s = GetLinkState();
    std::uint8_t* tx = s.areas[kAreaTransmit].Data();
    const std::uint8_t* rb = s.areas[kAreaReceive].Data();
    if (tx == nullptr || rb == nullptr) {
        return kLinkSendFailed;
    }
    const std::uint32_t lastTime = platform::ReadWord(rb, kRecvLastTimeOffset);
    // The time stamp doubles as the completion mark, so it is never 0.
    packet->time = lastTime != 0 ? lastTime : 1;
    const std::uint32_t n = PacketWords(*packet);
    const auto* bytes = reinterpret_cast<const unsigned char*>(packet);
    auto word = [bytes](std::uint32_t i) {
        std::uint32_t w = 0;
        std::memcpy(&w, bytes + 4 * std::size_t{i}, 4);
        return w;
    };

    std::uint32_t start = 0;
    for (int attempt = 1;; ++attempt) {
        if (TryReserve(tx, s.areas[kAreaTransmit].Size(), n, &start)) {
            break;
        }
        if (attempt == kSendAttempts) {
            platform::MessageBox({"Send Packet failed", platform::kAppName});
            return kLinkSendFailed;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kSendRetryMs));
    }
    for (std::uint32_t i = 1; i < n; ++i) {
        platform::WriteWord(tx, kTxSlotsOffset + 4 * (std::size_t{start} + i), word(i));
    }
    // Written last and atomically: a consumer that sees the mark sees the whole packet.
    platform::AtomicExchange(platform::WordAt(tx, kTxSlotsOffset + 4 * std::size_t{start}),
                             word(0));
    return kLinkOk;
}

LinkResult LinkSetChannelSampling(std::uint32_t channel, std::uint32_t filter,
                                  std::uint32_t group) {
    LinkState& s = GetLinkState();
    if (!s.open) {
        return kLinkNotOpen;
    }
    if (channel < 1 || channel > kChannelCount) {
        return kLinkBadChannel;
    }
    const std::uint8_t* r = s.areas[kAreaConfig].Data() + kChannelRecordsOffset +
                            std::size_t{channel - 1} * kChannelRecordSize;
    if (__atomic_load_n(&reinterpret_cast<const PacketHeader*>(r)->chid, __ATOMIC_RELAXED) == 0) {
        return kLinkBadChannel;
    }
    if ((platform::ReadWord(r, kChanSamplingFlagsOffset) & kSamplingChangeable) == 0) {
        return kLinkNoCapability;
    }
    struct {
        PacketHeader header;
        std::uint32_t payload[kChanInfoDlen];
    } request{};
    static_assert(sizeof(request) == 8 + 4 * kChanInfoDlen);
    request.header.chid = kConfigChannelId;
    request.header.type = kTypeSamplingRequest;
    request.header.dlen = kChanInfoDlen;
    request.payload[(kChanNumberOffset - 8) / 4] = channel;
    request.payload[(kChanFilterOffset - 8) / 4] = filter;
    request.payload[(kChanGroupOffset - 8) / 4] = group;
    return LinkSendPacket(&request.header);
}

}  // namespace vq::link
