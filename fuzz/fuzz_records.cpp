// The channel and group record readers fed arbitrary record bytes: counts and labels written
// by the peer must never make a reader write or read past its buffers.
#include <cstdint>
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "link/link.h"
#include "link/link_layout.h"
#include "link/link_state.h"

using namespace vq::link;

// The first two bytes pick one channel and one group record, and the rest is laid over both from
// their first byte. A payload of 700 bytes therefore fills the 616-byte group record and the first
// 700 of the channel record's 804.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vq::fuzz::PublishOnce();
    if (size < 2) {
        return 0;
    }
    std::uint8_t* cfg = LinkAreaData(kAreaConfig);
    // The modulo turns any byte into a valid 1-based number: 200 gives 1 + 200 % 160 = 41.
    const std::uint32_t channel = 1 + data[0] % kChannelCount;
    const std::uint32_t group = 1 + data[1] % kGroupCount;
    std::uint8_t* chan =
        cfg + kChannelRecordsOffset + std::size_t{channel - 1} * kChannelRecordSize;
    std::uint8_t* grp = cfg + kGroupRecordsOffset + std::size_t{group - 1} * kGroupRecordSize;
    const std::size_t n = size - 2;
    std::memcpy(chan, data + 2, n < kChannelRecordSize ? n : kChannelRecordSize);
    std::memcpy(grp, data + 2, n < kGroupRecordSize ? n : kGroupRecordSize);

    // Runs past both ends of 1..160, so the range refusals are exercised along with the filled
    // record.
    for (std::int32_t c = -1; c <= 162; ++c) {
        std::uint32_t f = 0, g = 0, caps = 0, word = 0;
        char label[17] = {};
        std::uint8_t block[16];
        ScalingRecord s{};
        LinkGetChannelSampling(c, &f, &g);
        LinkGetChannelScaling(c, &s);
        LinkGetChannelLabel(c, label, &word, block);
        LinkGetChannelCaps(c, &caps);
    }
    for (std::int32_t g = -1; g <= 10; ++g) {
        std::uint32_t count = 0;
        std::uint32_t list[kGroupListCapacity];
        LinkGetGroupList(1, g, &count, list);
    }
    // The areas outlive this call, so leftover bytes would make the next input's result depend on
    // this one.
    std::memset(chan, 0, kChannelRecordSize);
    std::memset(grp, 0, kGroupRecordSize);
    return 0;
}
