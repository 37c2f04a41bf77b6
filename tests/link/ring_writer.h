#pragma once
// Writes packets into the receive ring of a link opened in publishing mode, by the writer's
// rule, so that ring and listener tests run over the real shared area.
#include <cstdint>
#include <cstring>
#include <vector>

#include "link/link_layout.h"
#include "link/link_state.h"
#include "link/packets.h"
#include "platform/shared_word.h"

namespace vq::test {

class CRingWriter {
  public:
    // The ring is looked up on every call: a writer may be made before the link opens.
    CRingWriter() = default;

    std::uint32_t Received() const { return platform::ReadWord(Ring(), link::kRecvReceivedOffset); }
    std::uint32_t HeadWrap() const { return platform::ReadWord(Ring(), link::kRecvHeadWrapOffset); }
    std::uint32_t HeadIndex() const {
        return platform::ReadWord(Ring(), link::kRecvHeadIndexOffset);
    }

    void SetHead(std::uint32_t wrap, std::uint32_t index, std::uint32_t received) {
        platform::WriteWord(Ring(), link::kRecvHeadWrapOffset, wrap);
        platform::WriteWord(Ring(), link::kRecvHeadIndexOffset, index);
        platform::StoreRelease(platform::WordAt(Ring(), link::kRecvReceivedOffset), received);
    }

    // Appends one packet at the head; returns the index it was written at.
    std::uint32_t Put(std::uint16_t chid, std::uint8_t type,
                      const std::vector<std::uint32_t>& payload, std::uint32_t time = 1) {
        const std::uint32_t at = HeadIndex();
        link::PacketHeader h{time, chid, type, static_cast<std::uint8_t>(payload.size())};
        std::uint8_t* p = Ring() + link::kRingOffset + std::size_t{at} * 4;
        std::memcpy(p, &h, sizeof h);
        if (!payload.empty()) {
            std::memcpy(p + 8, payload.data(), payload.size() * 4);
        }
        std::uint32_t next = at + 2 + static_cast<std::uint32_t>(payload.size());
        std::uint32_t wrap = HeadWrap();
        if (next > link::kRingLastStart) {
            next = 0;
            ++wrap;
        }
        platform::WriteWord(Ring(), link::kRecvLastTimeOffset, time);
        SetHead(wrap, next, Received() + 1);
        return at;
    }

    // A GroupPacket of group `group` with 16-bit samples.
    std::uint32_t PutGroup(std::uint8_t group, const std::vector<std::int16_t>& samples,
                           std::uint32_t time = 1) {
        std::vector<std::uint32_t> words((samples.size() + 1) / 2, 0);
        std::memcpy(words.data(), samples.data(), samples.size() * 2);
        return Put(0, group, words, time);
    }

  private:
    static std::uint8_t* Ring() { return link::LinkAreaData(link::kAreaReceive); }
};

}  // namespace vq::test
