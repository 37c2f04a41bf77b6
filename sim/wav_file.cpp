/*
 * Reads 16-bit PCM WAV data into memory, resamples it to the simulator's ticks and writes such
 * data back out as a file image. LoadWav checks the size, reads the file whole and hands the bytes
 * to ParseWav, which walks the chunks and stops at the first data chunk; the format chunk has to
 * come before it. Errors go through Fail, which gives an empty result and a reason. Multi-byte
 * fields are put together and taken apart byte by byte, so the host's byte order does not matter.
 */
#include "sim/wav_file.h"

#include <cmath>
#include <cstring>
#include <fstream>

#include "sim/channel_map.h"

namespace vq::sim {

namespace {

constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;
constexpr std::size_t kMinFmtSize = 16;
constexpr std::size_t kExtensibleFmtSize = 40;
constexpr std::size_t kSubFormatOffset = 24;  // in the fmt chunk
// A replay is held in memory; anything larger is not a sensible test recording.
constexpr std::uint64_t kMaxFileBytes = 1ull << 30;

std::uint16_t U16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
// The bytes are widened before the shift: a byte of 0x80 or more moved up by 24 bits would not fit
// a signed int.
std::uint32_t U32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Writes little-endian fields into a buffer sized in advance.
class CByteWriter {
  public:
    explicit CByteWriter(std::vector<std::uint8_t>& out) : m_out(out) {}
    void Tag(const char* tag) {
        std::memcpy(m_out.data() + m_pos, tag, 4);
        m_pos += 4;
    }
    void U16(std::uint16_t v) {
        m_out[m_pos++] = static_cast<std::uint8_t>(v & 0xFF);
        m_out[m_pos++] = static_cast<std::uint8_t>(v >> 8);
    }
    // The low half goes first, so 0x11223344 is written as 44 33 22 11.
    void U32(std::uint32_t v) {
        U16(static_cast<std::uint16_t>(v & 0xFFFF));
        U16(static_cast<std::uint16_t>(v >> 16));
    }

  private:
    std::vector<std::uint8_t>& m_out;
    std::size_t m_pos = 0;
};

std::optional<WavData> Fail(std::string* error, const std::string& reason) {
    if (error != nullptr) {
        *error = reason;
    }
    return std::nullopt;
}

}  // namespace

std::int16_t WavData::At(std::uint32_t channel, std::uint64_t n) const {
    const std::uint64_t frames = Frames();
    // frames is also 0 when channels is, so this keeps the modulo below from dividing by zero.
    if (channel >= channels || frames == 0) {
        return 0;
    }
    // Position n * rate / 30000 in frames, exactly: 128 bits never overflow here.
    const unsigned __int128 total = static_cast<unsigned __int128>(n) * sampleRate;
    // At 44100 Hz, tick 1 gives total 44100: frame 1 and a remainder of 14100, which is 0.47 of
    // the way to frame 2. The modulo repeats the recording.
    const auto i0 = static_cast<std::uint64_t>((total / kTicksPerSecond) % frames);
    const auto rem = static_cast<std::int64_t>(total % kTicksPerSecond);
    // After the last frame comes frame 0, so the seam of the loop is interpolated too.
    const std::uint64_t i1 = i0 + 1 == frames ? 0 : i0 + 1;
    const std::int64_t s0 = samples[i0 * channels + channel];
    const std::int64_t s1 = samples[i1 * channels + channel];
    // The weights add up to kTicksPerSecond, so the result lies between s0 and s1 and fits 16
    // bits. With a remainder of 14100, samples 100 and 200 give 147.
    const std::int64_t num = s0 * (kTicksPerSecond - rem) + s1 * rem;
    return static_cast<std::int16_t>(std::lround(static_cast<double>(num) / kTicksPerSecond));
}

std::optional<WavData> ParseWav(const std::vector<std::uint8_t>& bytes, std::string* error) {
    const std::size_t size = bytes.size();
    const std::uint8_t* b = bytes.data();
    // The size field in bytes 4..7 is not used; the limits below come from the real number of
    // bytes.
    if (size < 12 || std::memcmp(b, "RIFF", 4) != 0 || std::memcmp(b + 8, "WAVE", 4) != 0) {
        return Fail(error, "not a RIFF/WAVE file");
    }
    WavData wav;
    bool haveFmt = false;
    std::size_t pos = 12;
    while (pos + 8 <= size) {
        const std::uint8_t* chunk = b + pos;
        const std::uint64_t chunkSize = U32(chunk + 4);
        const std::size_t body = pos + 8;
        // The loop condition guarantees body <= size, so this subtraction cannot wrap.
        if (chunkSize > size - body) {
            return Fail(error, "chunk \"" + std::string(reinterpret_cast<const char*>(chunk), 4) +
                                   "\" runs past the end of the file");
        }
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (chunkSize < kMinFmtSize) {
                return Fail(error, "format chunk too short");
            }
            const std::uint8_t* f = b + body;
            std::uint16_t format = U16(f);
            if (format == kFormatExtensible) {
                if (chunkSize < kExtensibleFmtSize) {
                    return Fail(error, "extensible format chunk too short");
                }
                // The real format code is in the first two bytes of the SubFormat GUID.
                format = U16(f + kSubFormatOffset);
            }
            if (format != kFormatPcm) {
                return Fail(error, "not PCM (format " + std::to_string(format) + ")");
            }
            wav.channels = U16(f + 2);
            wav.sampleRate = U32(f + 4);
            const std::uint16_t blockAlign = U16(f + 12);
            const std::uint16_t bits = U16(f + 14);
            if (wav.channels == 0) {
                return Fail(error, "no channels");
            }
            if (wav.sampleRate == 0) {
                return Fail(error, "sample rate 0");
            }
            if (bits != 16) {
                return Fail(error,
                            std::to_string(bits) + "-bit samples (only 16-bit PCM is played)");
            }
            // The copy below steps two bytes a sample, so frames must be tightly packed: 2
            // channels need a block of 4.
            if (blockAlign != wav.channels * 2u) {
                return Fail(error, "block size does not match the channel count");
            }
            haveFmt = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!haveFmt) {
                return Fail(error, "data chunk before the format chunk");
            }
            // The division drops an incomplete last frame: 10 bytes of stereo give 2 frames.
            const std::uint64_t frames = chunkSize / (2u * wav.channels);
            if (frames == 0) {
                return Fail(error, "no samples");
            }
            wav.samples.resize(frames * wav.channels);
            const std::uint8_t* d = b + body;
            for (std::size_t i = 0; i < wav.samples.size(); ++i) {
                wav.samples[i] = static_cast<std::int16_t>(U16(d + 2 * i));
            }
            return wav;
        }
        pos = body + chunkSize + (chunkSize & 1);  // chunks are padded to even sizes
    }
    return Fail(error, haveFmt ? "no data chunk" : "no format chunk");
}

std::optional<WavData> LoadWav(const std::string& path, std::string* error) {
    // Opened at the end so that tellg gives the length.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        return Fail(error, "cannot open the file");
    }
    const std::streamoff length = in.tellg();
    if (length < 0 || static_cast<std::uint64_t>(length) > kMaxFileBytes) {
        return Fail(error, "file larger than 1 GiB");
    }
    in.seekg(0);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
    if (!in.read(reinterpret_cast<char*>(bytes.data()), length)) {
        return Fail(error, "cannot read the file");
    }
    return ParseWav(bytes, error);
}

std::vector<std::uint8_t> EncodeWav(const WavData& data) {
    constexpr std::uint32_t kHeaderBytes = 44;
    const auto dataBytes = static_cast<std::uint32_t>(data.samples.size() * 2);
    std::vector<std::uint8_t> out(kHeaderBytes + dataBytes);
    CByteWriter w(out);
    w.Tag("RIFF");
    // The RIFF size leaves out its own tag and size field, which makes it 36 + dataBytes.
    w.U32(kHeaderBytes - 8 + dataBytes);
    w.Tag("WAVE");
    w.Tag("fmt ");
    w.U32(kMinFmtSize);
    w.U16(kFormatPcm);
    w.U16(static_cast<std::uint16_t>(data.channels));
    w.U32(data.sampleRate);
    w.U32(data.sampleRate * data.channels * 2);
    w.U16(static_cast<std::uint16_t>(data.channels * 2));
    w.U16(16);
    w.Tag("data");
    w.U32(dataBytes);
    for (std::int16_t s : data.samples) {
        w.U16(static_cast<std::uint16_t>(s));
    }
    return out;
}

}  // namespace vq::sim
