#pragma once
// Names, sizes and byte offsets of the acquisition application's shared areas. These are an
// inter-process format: every value here is fixed by the peer, none is ours to change.
#include <cstddef>
#include <cstdint>

namespace vq::link {

// Object names.
inline constexpr const char* kAppMutexName = "vqHestralAppMutex";
inline constexpr const char* kEventName = "vqSIGevent";
inline constexpr const char* kReceiveName = "vqRECbuffer";
inline constexpr const char* kTransmitName = "09867541-9E76-4557-8F6A-145320DB60D6";
inline constexpr const char* kAuxTransmitName = "5718BF79-9A7E-47a9-BBB1-37B464D501BC";
inline constexpr const char* kConfigName = "vqCFGbuffer";
inline constexpr const char* kPcStatusName = "vqPcStatus";
inline constexpr const char* kSpikeName = "vqSPKbuffer";

// Sizes in bytes.
inline constexpr std::size_t kReceiveSize = 8388488;
inline constexpr std::size_t kTransmitSize = 512028;
inline constexpr std::size_t kAuxTransmitSize = 204828;
inline constexpr std::size_t kConfigSize = 500704;
inline constexpr std::size_t kPcStatusSize = 340;
inline constexpr std::size_t kSpikeSize = 16130896;

// ReceiveBuffer header and ring.
inline constexpr std::size_t kRecvReceivedOffset = 0;
inline constexpr std::size_t kRecvLastTimeOffset = 4;
inline constexpr std::size_t kRecvHeadWrapOffset = 8;
inline constexpr std::size_t kRecvHeadIndexOffset = 12;
inline constexpr std::size_t kRingOffset = 16;
inline constexpr std::uint32_t kRingWords = 2097118;
inline constexpr std::uint32_t kRingLastStart = 2096862;  // no packet starts above this index
inline constexpr std::uint32_t kOverrunMargin = 256;      // words: about one packet
inline constexpr std::uint32_t kMaxPacketWords = 2 + 255;

// TransmitBuffer (and AuxTransmitBuffer) header and slots.
inline constexpr std::size_t kTxHeadOffset = 4;
inline constexpr std::size_t kTxTailOffset = 8;
inline constexpr std::size_t kTxLastStartOffset = 12;
inline constexpr std::size_t kTxLengthOffset = 16;
inline constexpr std::size_t kTxSlotsOffset = 20;
inline constexpr std::uint32_t kTxLastStart = 127745;
inline constexpr std::uint32_t kTxLength = 128002;
inline constexpr std::uint32_t kAuxTxLastStart = 50945;
inline constexpr std::uint32_t kAuxTxLength = 51202;

// ConfigBuffer.
inline constexpr std::size_t kCfgAliveOffset = 0;
inline constexpr std::size_t kColorTableOffset = 140;
inline constexpr std::size_t kGroupRecordsOffset = 2404;
inline constexpr std::size_t kGroupRecordSize = 616;
inline constexpr std::uint32_t kGroupCount = 8;
inline constexpr std::size_t kChannelRecordsOffset = 9172;
inline constexpr std::size_t kChannelRecordSize = 804;
inline constexpr std::uint32_t kChannelCount = 160;
inline constexpr std::uint32_t kAliveValue = 96;

// Group record fields.
inline constexpr std::size_t kGroupChannelCountOffset = 36;
inline constexpr std::size_t kGroupListOffset = 40;
inline constexpr std::uint32_t kGroupListCapacity = 144;

// Channel record (ChannelInfoPacket) fields.
inline constexpr std::size_t kChanNumberOffset = 8;
inline constexpr std::size_t kChanCapsOffset = 24;
inline constexpr std::size_t kChanSamplingFlagsOffset = 40;
inline constexpr std::size_t kChanLabelOffset = 176;
inline constexpr std::size_t kChanLabelSize = 16;
inline constexpr std::size_t kChanLabelWordOffset = 192;
inline constexpr std::size_t kChanLabelBlockOffset = 196;
inline constexpr std::size_t kChanLabelBlockSize = 16;
inline constexpr std::size_t kChanScalingOffset = 212;
inline constexpr std::size_t kChanFilterOffset = 292;
inline constexpr std::size_t kChanGroupOffset = 296;
inline constexpr std::uint8_t kChanInfoDlen = 199;

inline constexpr std::uint32_t kCapScaling = 0x100;
inline constexpr std::uint32_t kSamplingChangeable = 0x10;

// Packet classification.
inline constexpr std::uint16_t kConfigChannelId = 0x8000;
inline constexpr std::uint8_t kTypeHeartbeat = 0x00;
inline constexpr std::uint8_t kTypeGroupInfo = 0x30;
inline constexpr std::uint8_t kTypeChannelReport = 0x48;
inline constexpr std::uint8_t kTypeSamplingRequest = 0xC8;
inline constexpr std::uint8_t kTypeChannelInfoMask = 0xF0;  // 0x40 ... 0x4F: channel information
inline constexpr std::uint8_t kTypeChannelInfoFamily = 0x40;
inline constexpr std::uint8_t kTypeConfigReport = 0x62;
inline constexpr std::uint8_t kTypeConfigReportAlt = 0xE2;
inline constexpr std::uint8_t kTypeSystemInfoFirst = 0x10;  // 0x10, 0x11, 0x12
inline constexpr std::uint8_t kTypeSystemInfoLast = 0x12;
inline constexpr std::uint16_t kFirstNonEventChannel = 160;

// ColorTable words the display uses.
inline constexpr std::uint32_t kColorBackground = 48;
inline constexpr std::uint32_t kColorGrid = 50;
inline constexpr std::uint32_t kColorTrace0 = 58;
inline constexpr std::uint32_t kColorTableWords = 78;

// SpikeBuffer header written by the publishing mode.
inline constexpr std::uint32_t kSpikeChannels = 144;
inline constexpr std::uint32_t kSpikeBlockSize = 112020;
inline constexpr std::size_t kSpikeBlocksOffset = 16;
inline constexpr std::size_t kSpikeChannelsOffset = 4;    // header word: channel count
inline constexpr std::size_t kSpikeBlockSizeOffset = 8;   // header word: bytes per block
inline constexpr std::size_t kSpikeSlotCountOffset = 12;  // header word: slots per block
inline constexpr std::uint32_t kSpikeSlotCount = 400;
inline constexpr std::size_t kSpikeBlockChannelOffset = 0;  // block word: its channel (1-based)
inline constexpr std::size_t kSpikeBlockSlotsOffset = 4;    // block word: its slot count

}  // namespace vq::link
