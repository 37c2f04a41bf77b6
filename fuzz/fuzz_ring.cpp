// The ring reader fed arbitrary header words, reader positions and packet words: whatever the
// writer does, the reader must never address memory outside the ring.
#include <cstdint>
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "link/link.h"
#include "link/link_layout.h"
#include "link/link_state.h"
#include "link/ring_reader.h"
#include "platform/shared_word.h"

using namespace vq::link;

namespace {

std::uint32_t Word(const std::uint8_t* data, std::size_t size, std::size_t i) {
    std::uint32_t w = 0;
    if (size >= 4 * (i + 1)) {
        std::memcpy(&w, data + 4 * i, 4);
    }
    return w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vq::fuzz::PublishOnce();
    std::uint8_t* rb = LinkAreaData(kAreaReceive);
    const RingPosition s{Word(data, size, 0),
                         Word(data, size, 1) % (kRingLastStart + 64),  // a few past the end too
                         Word(data, size, 2)};
    DefaultRingReader().SetPosition(s);
    vq::platform::WriteWord(rb, kRecvReceivedOffset, Word(data, size, 3));
    vq::platform::WriteWord(rb, kRecvHeadWrapOffset, Word(data, size, 4));
    vq::platform::WriteWord(rb, kRecvHeadIndexOffset, Word(data, size, 5));
    const std::size_t payload = size > 24 ? size - 24 : 0;
    // Packet words at the reader's index (cut at the ring's end) and at the ring's start.
    const std::size_t at = std::size_t{s.index % kRingWords} * 4;
    const std::size_t room = kRingWords * 4 - at;
    const std::size_t n1 = payload < room ? payload : room;
    std::memcpy(rb + kRingOffset + at, data + 24, n1);
    std::memcpy(rb + kRingOffset, data + 24, payload < 4096 ? payload : 4096);

    std::int32_t level = 0;
    std::uint32_t count = 0;
    volatile std::uint32_t sink = 0;
    if (LinkCheckForData(&level, &count) == kLinkOk) {
        for (std::uint32_t i = 0; i < count && i < 5000; ++i) {
            const PacketHeader* p = LinkNextPacket();
            if (p == nullptr) {
                break;
            }
            const auto* words = reinterpret_cast<const std::uint32_t*>(p);
            for (std::uint32_t k = 0; k < PacketWords(*p); ++k) {
                sink = sink + words[k];
            }
            std::int16_t sample = 0;
            for (std::uint32_t k = 0; k < 600; ++k) {
                if (GroupPacketSample(p, k, &sample)) {
                    sink = sink + static_cast<std::uint16_t>(sample);
                }
            }
        }
    }
    std::memset(rb + kRingOffset + at, 0, n1);
    std::memset(rb + kRingOffset, 0, payload < 4096 ? payload : 4096);
    return 0;
}
