/*
 * Converts the OCF header and trace records to and from a packed little-endian byte layout,
 * independent of struct padding and of the machine's byte order. Writer and reader each advance a
 * running offset, so the order of calls is the format: an encoder and its decoder must name the
 * same fields with the same widths in the same order. ParseOcf checks size, magic and version
 * before it reads any record.
 */
#include "view/ocf_format.h"

#include <algorithm>

namespace vq::view {
namespace {

// Appends little-endian fields at a running offset.
class CFieldWriter {
  public:
    explicit CFieldWriter(std::span<std::uint8_t> out) : m_out(out) {}

    void U8(std::uint8_t v) { m_out[m_pos++] = v; }
    // Lowest byte first: 0x12345678 is written as 78 56 34 12.
    void U32(std::uint32_t v) {
        for (int shift = 0; shift < 32; shift += 8) {
            m_out[m_pos++] = static_cast<std::uint8_t>(v >> shift);
        }
    }
    // Two's complement on the wire; the conversion to unsigned is modular.
    void I32(std::int32_t v) { U32(static_cast<std::uint32_t>(v)); }
    template <std::size_t N>
    void Bytes(const std::array<std::uint8_t, N>& v) {
        for (std::uint8_t b : v) {
            U8(b);
        }
    }

  private:
    std::span<std::uint8_t> m_out;
    // Advances by the width of each field without a bounds check; the caller provides a span large
    // enough for all its fields.
    std::size_t m_pos = 0;
};

class CFieldReader {
  public:
    explicit CFieldReader(std::span<const std::uint8_t> in) : m_in(in) {}

    std::uint8_t U8() { return m_in[m_pos++]; }
    std::uint32_t U32() {
        std::uint32_t v = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            // Widened before the shift, as a byte promoted to int and shifted by 24 could reach
            // the sign bit.
            v |= std::uint32_t{m_in[m_pos++]} << shift;
        }
        return v;
    }
    // Modular conversion (defined since C++20).
    std::int32_t I32() { return static_cast<std::int32_t>(U32()); }
    template <std::size_t N>
    void Bytes(std::array<std::uint8_t, N>& v) {
        for (std::uint8_t& b : v) {
            b = U8();
        }
    }

  private:
    std::span<const std::uint8_t> m_in;
    std::size_t m_pos = 0;
};

}  // namespace

OcfHeaderBytes EncodeOcfHeader(const OcfHeader& h) {
    OcfHeaderBytes bytes{};
    CFieldWriter w(bytes);
    w.Bytes(h.magic);
    w.U8(h.versionMajor);
    w.U8(h.versionMinor);
    w.U32(h.mode);
    w.I32(h.channelDelayMs);
    w.U32(h.timeBase);
    w.I32(h.minFreq);
    w.U32(h.triggerMode);
    w.U32(h.triggerSource);
    w.U32(h.triggerSlope);
    w.I32(h.triggerLevel);
    w.I32(h.triggerDelayMs);
    w.U8(h.singleShot);
    return bytes;
}

OcfHeader DecodeOcfHeader(std::span<const std::uint8_t, kOcfHeaderSize> bytes) {
    OcfHeader h;
    CFieldReader r(bytes);
    r.Bytes(h.magic);
    h.versionMajor = r.U8();
    h.versionMinor = r.U8();
    h.mode = r.U32();
    h.channelDelayMs = r.I32();
    h.timeBase = r.U32();
    h.minFreq = r.I32();
    h.triggerMode = r.U32();
    h.triggerSource = r.U32();
    h.triggerSlope = r.U32();
    h.triggerLevel = r.I32();
    h.triggerDelayMs = r.I32();
    h.singleShot = r.U8();
    return h;
}

// Seven four-byte fields and the single byte `enabled` make 29 bytes.
OcfTraceRecordBytes EncodeOcfTraceRecord(const OcfTraceRecord& t) {
    OcfTraceRecordBytes bytes{};
    CFieldWriter w(bytes);
    w.U32(t.channel);
    w.U8(t.enabled);
    w.U32(t.scale);
    w.U32(t.range);
    w.I32(t.invert);
    w.I32(t.baseline);
    w.U32(t.filter);
    w.U32(t.group);
    return bytes;
}

OcfTraceRecord DecodeOcfTraceRecord(std::span<const std::uint8_t, kOcfTraceRecordSize> bytes) {
    OcfTraceRecord t;
    CFieldReader r(bytes);
    t.channel = r.U32();
    t.enabled = r.U8();
    t.scale = r.U32();
    t.range = r.U32();
    t.invert = r.I32();
    t.baseline = r.I32();
    t.filter = r.U32();
    t.group = r.U32();
    return t;
}

OcfFileBytes EncodeOcfFile(const OcfHeader& header, const OcfTraceRecord& trace0,
                           const OcfTraceRecord& trace1) {
    OcfFileBytes bytes{};
    const OcfHeaderBytes h = EncodeOcfHeader(header);
    const OcfTraceRecordBytes r0 = EncodeOcfTraceRecord(trace0);
    const OcfTraceRecordBytes r1 = EncodeOcfTraceRecord(trace1);
    // std::copy returns the position after the last byte written, which is where the next part
    // begins.
    auto out = std::copy(h.begin(), h.end(), bytes.begin());
    out = std::copy(r0.begin(), r0.end(), out);
    std::copy(r1.begin(), r1.end(), out);
    return bytes;
}

// On failure only the status is set, and the header and records keep their defaults. Ok vouches
// for the header alone: the caller has to look at traceCount for the number of records present.
OcfContents ParseOcf(std::span<const std::uint8_t> bytes) {
    OcfContents contents;
    if (bytes.size() < kOcfHeaderSize) {
        contents.status = OcfStatus::NotOcf;
        return contents;
    }
    const OcfHeader header = DecodeOcfHeader(bytes.first<kOcfHeaderSize>());
    if (header.magic != kOcfMagic) {
        contents.status = OcfStatus::NotOcf;
        return contents;
    }
    // Both numbers must match exactly; a newer minor version is refused as well.
    if (header.versionMajor != kOcfVersionMajor || header.versionMinor != kOcfVersionMinor) {
        contents.status = OcfStatus::BadVersion;
        return contents;
    }
    contents.status = OcfStatus::Ok;
    contents.header = header;
    std::size_t offset = kOcfHeaderSize;
    // The offset never passes the size, so the unsigned subtraction cannot wrap. An incomplete
    // record at the end is ignored: 40 bytes after the header give one record of 29 and leave 11
    // unread.
    while (contents.traceCount < kOcfTraceCount && bytes.size() - offset >= kOcfTraceRecordSize) {
        contents.traces[contents.traceCount++] =
            DecodeOcfTraceRecord(bytes.subspan(offset).first<kOcfTraceRecordSize>());
        offset += kOcfTraceRecordSize;
    }
    return contents;
}

}  // namespace vq::view
