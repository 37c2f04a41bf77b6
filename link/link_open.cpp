// Attaching to and publishing the acquisition application's areas, and waiting for data.
#include <cstring>

#include "link/link.h"
#include "link/link_layout.h"
#include "link/link_state.h"
#include "link/ring_reader.h"
#include "platform/presence_lock.h"
#include "platform/shared_word.h"

namespace vq::link {

using platform::CSharedArea;

// The state is built on the first call and shared by every link function in the process, so a
// process holds one link at a time, either attached or publishing.
LinkState& GetLinkState() {
    static LinkState state;
    return state;
}

namespace {

// The two transmit queues use size 0, so their real size is known only after mapping; LinkOpen
// then checks that it covers the queue header.
struct AreaToAttach {
    LinkArea area;
    const char* name;
    std::size_t size;  // 0: the whole object
    CSharedArea::Access access;
};

// Attach order; the sizes are what is mapped.
constexpr AreaToAttach kAttachOrder[] = {
    {kAreaReceive, kReceiveName, kReceiveSize, CSharedArea::Access::ReadOnly},
    {kAreaTransmit, kTransmitName, 0, CSharedArea::Access::ReadWrite},
    {kAreaAuxTransmit, kAuxTransmitName, 0, CSharedArea::Access::ReadWrite},
    {kAreaConfig, kConfigName, kConfigSize, CSharedArea::Access::ReadOnly},
    {kAreaPcStatus, kPcStatusName, kPcStatusSize, CSharedArea::Access::ReadWrite},
    {kAreaSpike, kSpikeName, kSpikeSize, CSharedArea::Access::ReadWrite},
};

// `word` is an index into the color table, not a byte offset: word 48 lands at 140 + 4 * 48 = 332
// in the configuration area.
struct ColorDefault {
    std::uint32_t word;
    std::uint32_t value;
};

constexpr ColorDefault kColorDefaults[] = {
    {48, 0x000000}, {49, 0x505050}, {50, 0x303030}, {51, 0xC0C0C0}, {52, 0xA0A0A0},
    {53, 0x00A0A0}, {54, 0x0000C0}, {55, 0x0000C0}, {56, 0xFFFFFF}, {57, 0xC0C0C0},
    {58, 0x9933FF}, {59, 0xFFFF00}, {60, 0x00FFFF}, {61, 0xCC0099}, {62, 0x00FF00},
    {73, 0x1F314E}, {74, 0x000000}, {75, 0xC0C0C0}, {76, 0x00FFFF}, {77, 0x00FF00},
};

// Clearing the whole area leaves head and tail at 0; the two limits must be written after that or
// they would be wiped too.
void InitQueue(std::uint8_t* base, std::size_t size, std::uint32_t lastStart,
               std::uint32_t length) {
    std::memset(base, 0, size);
    platform::WriteWord(base, kTxLastStartOffset, lastStart);
    platform::WriteWord(base, kTxLengthOffset, length);
}

// The default reader starts at the ring's head; every other reader moves there on its next use.
void MarkAttach() {
    LinkState& s = GetLinkState();
    s.openings += 1u;
    CRingReader& reader = DefaultRingReader();
    reader.ResetReadPosition();
    s.attachHead = reader.Position();
}

LinkResult Publish() {
    LinkState& s = GetLinkState();
    const struct {
        LinkArea area;
        const char* name;
        std::size_t size;
        LinkResult failure;
    } steps[] = {
        {kAreaReceive, kReceiveName, kReceiveSize, kLinkCreateReceiveFailed},
        {kAreaTransmit, kTransmitName, kTransmitSize, kLinkCreateTransmitFailed},
        {kAreaAuxTransmit, kAuxTransmitName, kAuxTransmitSize, kLinkCreateAuxTransmitFailed},
        {kAreaConfig, kConfigName, kConfigSize, kLinkCreateConfigFailed},
        {kAreaPcStatus, kPcStatusName, kPcStatusSize, kLinkCreatePcStatusFailed},
        {kAreaSpike, kSpikeName, kSpikeSize, kLinkCreateSpikeFailed},
    };
    // Whatever an earlier publishing link of this process still holds goes first: releasing
    // it after the new objects exist would remove their names.
    s.event.Close();
    for (const auto& step : steps) {
        s.areas[step.area].Reset();
    }
    for (const auto& step : steps) {
        s.areas[step.area] = CSharedArea::Create(step.name, step.size);
        if (!s.areas[step.area].IsValid()) {
            return step.failure;
        }
        if (step.area == kAreaAuxTransmit) {
            InitQueue(s.areas[kAreaTransmit].Data(), kTransmitSize, kTxLastStart, kTxLength);
            InitQueue(s.areas[kAreaAuxTransmit].Data(), kAuxTransmitSize, kAuxTxLastStart,
                      kAuxTxLength);
        }
    }
    std::uint8_t* spike = s.areas[kAreaSpike].Data();
    platform::WriteWord(spike, kSpikeChannelsOffset, kSpikeChannels);
    platform::WriteWord(spike, kSpikeBlockSizeOffset, kSpikeBlockSize);
    platform::WriteWord(spike, kSpikeSlotCountOffset, kSpikeSlotCount);
    for (std::uint32_t i = 0; i < kSpikeChannels; ++i) {
        const std::size_t block = kSpikeBlocksOffset + std::size_t{i} * kSpikeBlockSize;
        platform::WriteWord(spike, block + kSpikeBlockChannelOffset, i + 1);
        platform::WriteWord(spike, block + kSpikeBlockSlotsOffset, kSpikeSlotCount);
        platform::WriteWord(spike, block + 8, 280);
    }
    std::uint8_t* cfg = s.areas[kAreaConfig].Data();
    for (const ColorDefault& c : kColorDefaults) {
        platform::WriteWord(cfg, kColorTableOffset + 4 * std::size_t{c.word}, c.value);
    }
    platform::StoreRelease(platform::WordAt(cfg, kCfgAliveOffset), kAliveValue);
    if (s.event.Create(kEventName) != platform::PlatformError::None) {
        return kLinkCreateEventFailed;
    }
    s.publishing = true;
    s.open = true;
    // A reader in this same process starts at the fresh ring's start, not where an earlier
    // link of the process left off.
    MarkAttach();
    return kLinkOk;
}

// Areas left out of `order` stay mapped, so both lists in LinkClose must name all six.
void ReleaseAreas(std::initializer_list<LinkArea> order) {
    LinkState& s = GetLinkState();
    for (LinkArea a : order) {
        s.areas[a].Reset();
    }
}

}  // namespace

LinkResult LinkOpen(std::int32_t create) {
    LinkState& s = GetLinkState();
    if (create != 0) {
        const LinkResult r = Publish();
        if (r != kLinkOk) {
            LinkClose(1);
        }
        return r;
    }
    if (!platform::CPresenceLock::Exists(kAppMutexName)) {
        return kLinkNotRunning;
    }
    for (const AreaToAttach& entry : kAttachOrder) {
        s.areas[entry.area] = CSharedArea::Attach(entry.name, entry.size, entry.access);
        if (!s.areas[entry.area].IsValid()) {
            LinkClose(0);
            return kLinkOpenFailed;
        }
    }
    // The transmit queue's header must be mapped whatever the peer made of its size.
    if (s.areas[kAreaTransmit].Size() < kTxSlotsOffset ||
        s.areas[kAreaAuxTransmit].Size() < kTxSlotsOffset) {
        LinkClose(0);
        return kLinkOpenFailed;
    }
    if (s.event.Open(kEventName) != platform::PlatformError::None) {
        LinkClose(0);
        return kLinkOpenFailed;
    }
    MarkAttach();
    s.open = true;
    return kLinkOk;
}

// `created` must match the mode given to LinkOpen: an attached link maps the configuration area
// read-only, and the publishing branch writes to it.
LinkResult LinkClose(std::int32_t created) {
    LinkState& s = GetLinkState();
    if (created != 0) {
        // The alive word is cleared while the area is still mapped, so readers that keep their own
        // mapping find 0 at their next timeout. The pointer is null when Publish failed before
        // creating this area, for instance at the transmit queue.
        if (std::uint8_t* cfg = s.areas[kAreaConfig].Data()) {
            platform::StoreRelease(platform::WordAt(cfg, kCfgAliveOffset), 0);
        }
        s.event.Close();
        ReleaseAreas({kAreaPcStatus, kAreaSpike, kAreaConfig, kAreaTransmit, kAreaAuxTransmit,
                      kAreaReceive});
        s.open = false;
        s.publishing = false;
        return kLinkOk;
    }
    s.open = false;
    s.event.Close();
    ReleaseAreas(
        {kAreaSpike, kAreaConfig, kAreaTransmit, kAreaAuxTransmit, kAreaReceive, kAreaPcStatus});
    return kLinkOk;
}

// Waits up to 250 ms for a signal and looks into the publisher's state only when none came.
// NotRunning means it has gone; Quiet means it still seems present and the caller can wait again.
LinkResult LinkWaitForData() {
    LinkState& s = GetLinkState();
    if (s.event.Wait(kLinkWaitMs)) {
        return kLinkOk;
    }
    const std::uint8_t* cfg = s.areas[kAreaConfig].Data();
    if (cfg == nullptr) {
        return kLinkNotRunning;
    }
    if (platform::LoadAcquire(platform::WordAt(cfg, kCfgAliveOffset)) == 0) {
        return kLinkNotRunning;
    }
    // A publisher that crashed never clears its alive word, but the kernel dropped its
    // presence lock: that, too, means it has gone. So does a restarted publisher, which
    // replaced the objects this link still maps.
    if (!s.publishing &&
        (!platform::CPresenceLock::Exists(kAppMutexName) || !s.areas[kAreaConfig].StillNamed())) {
        return kLinkNotRunning;
    }
    return kLinkQuiet;
}

// Ends the wait in LinkWaitForData early; without it, readers would get Quiet after each timeout
// even with packets in the ring.
void LinkSignalData() {
    GetLinkState().event.Signal();
}

}  // namespace vq::link
