#pragma once
// The ".ocf" configuration file: a 43-byte header and one 29-byte record per trace, little-endian,
// without padding (several 32-bit fields sit at odd offsets). Fields are encoded one by one,
// never by overlaying a packed struct, so the layout does not depend on the compiler.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace vq::view {

inline constexpr std::size_t kOcfHeaderSize = 43;
inline constexpr std::size_t kOcfTraceRecordSize = 29;
inline constexpr std::size_t kOcfTraceCount = 2;
inline constexpr std::size_t kOcfFileSize = kOcfHeaderSize + kOcfTraceCount * kOcfTraceRecordSize;

inline constexpr std::array<std::uint8_t, 4> kOcfMagic = {'C', 'O', 'C', 'F'};
inline constexpr std::uint8_t kOcfVersionMajor = 1;
inline constexpr std::uint8_t kOcfVersionMinor = 0;

struct OcfHeader {
    std::array<std::uint8_t, 4> magic = kOcfMagic;
    std::uint8_t versionMajor = kOcfVersionMajor;
    std::uint8_t versionMinor = kOcfVersionMinor;
    std::uint32_t mode = 0;  // 0 time, 1 frequency
    std::int32_t channelDelayMs = 0;
    std::uint32_t timeBase = 0;  // ms/DIV in time mode, MAX FREQ in frequency mode
    std::int32_t minFreq = 0;
    std::uint32_t triggerMode = 0;
    std::uint32_t triggerSource = 0;
    std::uint32_t triggerSlope = 0;
    std::int32_t triggerLevel = 0;
    std::int32_t triggerDelayMs = 0;
    std::uint8_t singleShot = 0;

    bool operator==(const OcfHeader&) const = default;
};

struct OcfTraceRecord {
    std::uint32_t channel = 0;  // all bits set: the channel combo box had no selection
    std::uint8_t enabled = 0;
    std::uint32_t scale = 0;
    std::uint32_t range = 0;
    std::int32_t invert = 1;
    std::int32_t baseline = 0;
    std::uint32_t filter = 0;
    std::uint32_t group = 0;

    bool operator==(const OcfTraceRecord&) const = default;
};

using OcfHeaderBytes = std::array<std::uint8_t, kOcfHeaderSize>;
using OcfTraceRecordBytes = std::array<std::uint8_t, kOcfTraceRecordSize>;
using OcfFileBytes = std::array<std::uint8_t, kOcfFileSize>;

OcfHeaderBytes EncodeOcfHeader(const OcfHeader& header);
OcfHeader DecodeOcfHeader(std::span<const std::uint8_t, kOcfHeaderSize> bytes);
OcfTraceRecordBytes EncodeOcfTraceRecord(const OcfTraceRecord& record);
OcfTraceRecord DecodeOcfTraceRecord(std::span<const std::uint8_t, kOcfTraceRecordSize> bytes);

// The whole file: the header, then trace 0's record, then trace 1's.
OcfFileBytes EncodeOcfFile(const OcfHeader& header, const OcfTraceRecord& trace0,
                           const OcfTraceRecord& trace1);

enum class OcfStatus {
    Ok,
    NotOcf,      // shorter than a header, or the magic is not "COCF"
    BadVersion,  // any version other than 1.0
};

// A file's contents as far as they go: a refused file has no usable fields, an accepted one
// has its header and the records that were complete (0, 1 or 2). Bytes after the second
// record are ignored.
struct OcfContents {
    OcfStatus status = OcfStatus::NotOcf;
    OcfHeader header;
    std::array<OcfTraceRecord, kOcfTraceCount> traces;
    std::size_t traceCount = 0;
};

OcfContents ParseOcf(std::span<const std::uint8_t> bytes);

}  // namespace vq::view
