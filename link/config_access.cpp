// Typed readers of the channel and group records in the configuration area. Each record is
// read field by field in place; the acquisition application may rewrite it meanwhile.
#include <algorithm>
#include <cstring>

#include "link/link.h"
#include "link/link_layout.h"
#include "link/link_state.h"
#include "platform/shared_word.h"

namespace vq::link {
namespace {

// Callers test `open` first, because LinkOpen sets it only once this area is mapped.
const std::uint8_t* ConfigBase() {
    return GetLinkState().areas[kAreaConfig].Data();
}

// Common checks of the channel operations, in their order; on success *record is set.
LinkResult ChannelRecord(std::int32_t channel, const std::uint8_t** record) {
    // Tested before the number, so a closed link reports NotOpen even for a channel that is out of
    // range.
    if (!GetLinkState().open) {
        return kLinkNotOpen;
    }
    // The number is still signed here: a negative one must be refused before the cast to size_t
    // below would turn it into a huge offset.
    if (channel < 1 || channel > static_cast<std::int32_t>(kChannelCount)) {
        return kLinkBadChannel;
    }
    // Channel 160 starts at 9172 + 159 * 804 = 137008 and ends at 137812, well inside the 500704
    // bytes of the area.
    const std::uint8_t* r =
        ConfigBase() + kChannelRecordsOffset + std::size_t(channel - 1) * kChannelRecordSize;
    const auto* h = reinterpret_cast<const PacketHeader*>(r);
    // A zero chid marks a record that is not filled in. The relaxed load gives no ordering, so the
    // fields read afterwards may belong to a newer version of the record.
    if (__atomic_load_n(&h->chid, __ATOMIC_RELAXED) == 0) {
        return kLinkBadChannel;
    }
    *record = r;
    return kLinkOk;
}

// Copies bytes another process may be writing; relaxed loads word by word keep this a
// well-defined read of shared memory.
void CopyShared(void* dst, const std::uint8_t* src, std::size_t bytes) {
    auto* out = static_cast<std::uint8_t*>(dst);
    // Each read takes a whole word, and only the last write is shortened: 10 bytes are read at 0,
    // 4 and 8 and written as 4, 4 and 2. The source must therefore be readable up to the next
    // multiple of 4. The copy is not a snapshot, since words from before and after a rewrite can
    // mix.
    for (std::size_t i = 0; i < bytes; i += 4) {
        const std::uint32_t w = platform::ReadWord(src, i);
        std::memcpy(out + i, &w, std::min<std::size_t>(4, bytes - i));
    }
}

}  // namespace

LinkResult LinkGetChannelSampling(std::int32_t channel, std::uint32_t* filter,
                                  std::uint32_t* group) {
    const std::uint8_t* r = nullptr;
    if (const LinkResult res = ChannelRecord(channel, &r); res != kLinkOk) {
        return res;
    }
    // This bit lives in the sampling flags word, not in the capability word that
    // LinkGetChannelCaps returns. When it is clear, both outputs stay untouched.
    if ((platform::ReadWord(r, kChanSamplingFlagsOffset) & kSamplingChangeable) == 0) {
        return kLinkNoCapability;
    }
    if (group != nullptr) {
        *group = platform::ReadWord(r, kChanGroupOffset);
    }
    if (filter != nullptr) {
        *filter = platform::ReadWord(r, kChanFilterOffset);
    }
    return kLinkOk;
}

LinkResult LinkGetChannelScaling(std::int32_t channel, ScalingRecord* scaling) {
    const std::uint8_t* r = nullptr;
    if (const LinkResult res = ChannelRecord(channel, &r); res != kLinkOk) {
        return res;
    }
    if ((platform::ReadWord(r, kChanCapsOffset) & kCapScaling) == 0) {
        return kLinkNoCapability;
    }
    // Outputs may be null, here and in the other readers; the checks above still run, so a call
    // without outputs tests whether the channel has the capability.
    if (scaling != nullptr) {
        CopyShared(scaling, r + kChanScalingOffset, sizeof(ScalingRecord));
    }
    return kLinkOk;
}

LinkResult LinkGetChannelLabel(std::int32_t channel, char* label16, std::uint32_t* word,
                               std::uint8_t* block16) {
    const std::uint8_t* r = nullptr;
    if (const LinkResult res = ChannelRecord(channel, &r); res != kLinkOk) {
        return res;
    }
    if (label16 != nullptr) {
        // Exactly 16 bytes are copied and no terminator is added. A caller that wants a C string
        // needs a 17th byte already set to zero.
        CopyShared(label16, r + kChanLabelOffset, kChanLabelSize);
    }
    if (word != nullptr) {
        *word = platform::ReadWord(r, kChanLabelWordOffset);
    }
    if (block16 != nullptr) {
        CopyShared(block16, r + kChanLabelBlockOffset, kChanLabelBlockSize);
    }
    return kLinkOk;
}

LinkResult LinkGetChannelCaps(std::int32_t channel, std::uint32_t* caps) {
    const std::uint8_t* r = nullptr;
    if (const LinkResult res = ChannelRecord(channel, &r); res != kLinkOk) {
        return res;
    }
    if (caps != nullptr) {
        *caps = platform::ReadWord(r, kChanCapsOffset);
    }
    return kLinkOk;
}

LinkResult LinkGetGroupList(std::uint32_t processor, std::int32_t group, std::uint32_t* count,
                            std::uint32_t* list) {
    if (!GetLinkState().open) {
        return kLinkNotOpen;
    }
    // Processor 1 is the only one accepted; any other is reported as a bad group.
    if (processor != 1 || group < 1 || group > static_cast<std::int32_t>(kGroupCount)) {
        return kLinkBadGroup;
    }
    const std::uint8_t* r =
        ConfigBase() + kGroupRecordsOffset + std::size_t(group - 1) * kGroupRecordSize;
    const auto* h = reinterpret_cast<const PacketHeader*>(r);
    if (__atomic_load_n(&h->chid, __ATOMIC_RELAXED) == 0) {
        return kLinkBadGroup;
    }
    // The record holds at most 144 numbers, whatever its count claims.
    const std::uint32_t n =
        std::min(platform::ReadWord(r, kGroupChannelCountOffset), kGroupListCapacity);
    if (count != nullptr) {
        *count = n;
    }
    if (list != nullptr) {
        for (std::uint32_t i = 0; i < n; ++i) {
            list[i] = platform::ReadWord(r, kGroupListOffset + 4 * std::size_t{i});
        }
    }
    return kLinkOk;
}

}  // namespace vq::link
