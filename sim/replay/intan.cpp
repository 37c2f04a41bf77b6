/*
 * Turns an Intan .rhd file into a recording that is read by frame number. OpenIntan loads the
 * start of the file, lets ParseRhdHeader collect the enabled channels, then picks a layout:
 * OpenSplit hands separate .dat files to CBinaryRecording, while CRhdRecording reads the data
 * blocks itself. Both list channels in the order amplifier, auxiliary, ADC, and
 * CRhdRecording::Read writes its samples in that order. Supply, temperature and digital signals
 * are not played, yet they must be counted, because RhdHeader::BlockBytes decides where each block
 * begins.
 */
#include "sim/replay/intan.h"

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>

#include "sim/replay/binary_recording.h"

namespace vq::sim::replay {

namespace {

constexpr std::uint32_t kMagic = 0xC6912702u;
// OpenIntan hands the parser at most this much of the file, so a header longer than 1 MiB fails to
// parse.
constexpr std::size_t kMaxHeaderBytes = 1u << 20;
constexpr int kMaxGroups = 64;
constexpr int kMaxGroupChannels = 1024;
constexpr double kAmplifierUv = 0.195;
constexpr double kAuxiliaryUv = 37.4;

// Little-endian fields of the header, bounds-checked.
class CCursor {
  public:
    // Failure is sticky: after the first read that does not fit, the position stops moving and
    // further reads return zero or an empty string. ParseRhdHeader can therefore read many fields
    // in a row and test Ok() once before it acts on them.
    CCursor(const std::uint8_t* bytes, std::size_t size) : m_bytes(bytes), m_size(size) {}
    bool Ok() const { return m_ok; }
    std::size_t Position() const { return m_pos; }

    std::uint32_t U32() {
        std::uint32_t v = 0;
        Take(&v, 4);
        return v;
    }
    int I16() {
        std::int16_t v = 0;
        Take(&v, 2);
        return v;
    }
    double F32() {
        float v = 0;
        Take(&v, 4);
        return v;
    }
    // Qt's QString stream format: byte length (0xFFFFFFFF: null), then UTF-16LE.
    std::string Text() {
        const std::uint32_t length = U32();
        if (length == 0xFFFFFFFFu || !m_ok) {
            return {};
        }
        // A UTF-16 unit takes two bytes, so an odd length cannot be a string. The length is
        // compared with the bytes left; m_pos never exceeds m_size, so that difference cannot
        // wrap.
        if (length % 2 != 0 || length > m_size - m_pos) {
            m_ok = false;
            return {};
        }
        std::string out;
        for (std::uint32_t i = 0; i < length; i += 2) {
            // Each unit outside ASCII becomes one '?', so a character stored as a surrogate pair
            // gives two.
            const unsigned c = m_bytes[m_pos + i] | (m_bytes[m_pos + i + 1] << 8);
            out += c < 0x80 ? static_cast<char>(c) : '?';
        }
        m_pos += length;
        return out;
    }

  private:
    void Take(void* out, std::size_t n) {
        // On failure the output keeps the zero its caller put there.
        if (!m_ok || n > m_size - m_pos) {
            m_ok = false;
            return;
        }
        std::memcpy(out, m_bytes + m_pos, n);  // the format and this machine are little-endian
        m_pos += n;
    }

    const std::uint8_t* m_bytes;
    std::size_t m_size;
    std::size_t m_pos = 0;
    bool m_ok = true;
};

// uV per bit and offset of the board ADC inputs, by evaluation board mode.
void AdcScale(int boardMode, RecordingChannel* ch) {
    // Modes 1 and 13 keep the caller's offset of 0, so raw 32768, which Read turns into 0, is 0 V.
    // In the other modes raw 0 becomes -32768, and the offset brings -32768 * 50.354 back to 0.
    if (boardMode == 1) {
        ch->uvPerBit = 152.59;
    } else if (boardMode == 13) {
        ch->uvPerBit = 312.5;
    } else {
        ch->uvPerBit = 50.354;
        ch->offsetUv = 32768 * 50.354;  // unsigned, 0 V at raw 0
    }
}

// A traditional .rhd: data blocks of samplesPerBlock frames; within a block every signal is
// stored channel after channel. Auxiliary inputs are sampled every 4th frame, supply voltages
// once per block; the auxiliary value is held for its 4 frames.
class CRhdRecording : public CRecording {
  public:
    // Takes ownership of fd, which the destructor closes. The header has been moved into m_h by
    // the time the body runs, so the body must use m_h. The order of the three loops fixes the
    // channel indices that Read fills.
    CRhdRecording(const std::string& path, int fd, RhdHeader header, std::uint64_t frames,
                  std::string warning)
        : m_fd(fd), m_h(std::move(header)) {
        m_path = path;
        m_format = "Intan RHD";
        m_rate = m_h.sampleRate;
        m_frames = frames;
        m_warning = std::move(warning);
        for (const RhdChannel& c : m_h.amplifier) {
            m_channels.push_back({c.name, ChannelKind::Electrode, kAmplifierUv, 0.0});
        }
        for (const RhdChannel& c : m_h.auxiliary) {
            // The offset undoes the 32768 that Read subtracts: raw 1000 becomes -31768 and plays
            // as 1000 * 37.4 = 37400 uV.
            RecordingChannel ch{c.name, ChannelKind::Analog, kAuxiliaryUv, 32768 * kAuxiliaryUv};
            m_channels.push_back(ch);
        }
        for (const RhdChannel& c : m_h.adc) {
            RecordingChannel ch{c.name, ChannelKind::Analog, 1.0, 0.0};
            AdcScale(m_h.boardMode, &ch);
            m_channels.push_back(ch);
        }
    }
    ~CRhdRecording() override { ::close(m_fd); }

    // Fills out with count rows of one value per channel, so it needs room for count *
    // m_channels.size() values. When a later block fails, the rows of the earlier blocks have
    // already been written.
    bool Read(std::uint64_t first, std::size_t count, std::int32_t* out,
              std::string* error) override {
        // Testing first on its own keeps m_frames - first from wrapping, and the check needs no
        // sum that could overflow.
        if (first > m_frames || count > m_frames - first) {
            *error = "read outside the recording";
            return false;
        }
        const std::uint32_t n = m_h.samplesPerBlock;
        const std::uint64_t blockBytes = m_h.BlockBytes();
        const std::size_t stride = m_channels.size();
        const std::size_t amp = m_h.amplifier.size();
        const std::size_t aux = m_h.auxiliary.size();
        const std::size_t adc = m_h.adc.size();
        // The size is the same on each call, so this keeps the bytes of the cached block.
        m_block.resize(blockBytes);
        std::uint64_t f = first;
        while (f < first + count) {
            // One pass per block: with n = 60, first = 50 and count = 20, the first pass takes
            // frames 50 to 59 from block 0 and the second takes 60 to 69 from block 1.
            const std::uint64_t b = f / n;
            if (!ReadBlock(b, blockBytes)) {
                *error = "cannot read " + m_path;
                return false;
            }
            const std::uint8_t* p = m_block.data() + 4ull * n;  // after the time stamps
            const std::uint8_t* ampData = p;
            const std::uint8_t* auxData = ampData + 2ull * n * amp;
            // The ADC samples come after the auxiliary, supply and temperature values. These
            // offsets have to agree with the sizes added up in BlockBytes.
            const std::uint8_t* adcData = auxData + 2ull * (n / 4) * aux +
                                          2ull * m_h.supply.size() + 2ull * m_h.temperatureSensors;
            const std::uint64_t end = std::min(first + count, (b + 1) * n);
            for (; f < end; ++f) {
                const std::uint64_t i = f - b * n;
                std::int32_t* o = out + (f - first) * stride;
                for (std::size_t c = 0; c < amp; ++c) {
                    // A channel's samples lie together: with n = 60, frame 10 of channel 1 is
                    // sample 70, at byte 140.
                    o[c] = U16(ampData + 2 * (c * n + i)) - 32768;
                }
                for (std::size_t c = 0; c < aux; ++c) {
                    // The integer division holds the value: frames 8 to 11 of a block all use
                    // sample 2.
                    o[amp + c] = U16(auxData + 2 * (c * (n / 4) + i / 4)) - 32768;
                }
                for (std::size_t c = 0; c < adc; ++c) {
                    o[amp + aux + c] = U16(adcData + 2 * (c * n + i)) - 32768;
                }
            }
        }
        return true;
    }

  private:
    static std::int32_t U16(const std::uint8_t* p) { return p[0] | (p[1] << 8); }

    // Leaves the wanted block in m_block, skipping the disk when it is already there, so short
    // reads that follow each other cost one load per block. pread may return less than asked,
    // hence the loop.
    bool ReadBlock(std::uint64_t block, std::uint64_t blockBytes) {
        if (block == m_cached) {
            return true;
        }
        std::size_t done = 0;
        const std::uint64_t offset = m_h.headerBytes + block * blockBytes;
        while (done < blockBytes) {
            const ssize_t r = ::pread(m_fd, m_block.data() + done, blockBytes - done,
                                      static_cast<off_t>(offset + done));
            if (r <= 0) {
                // The buffer may be partly overwritten by now, so the old block number must be
                // forgotten or the next call would return mixed data. An end of file inside the
                // block also counts as a failure.
                m_cached = UINT64_MAX;
                return false;
            }
            done += static_cast<std::size_t>(r);
        }
        m_cached = block;
        return true;
    }

    int m_fd;
    RhdHeader m_h;
    std::vector<std::uint8_t> m_block;
    std::uint64_t m_cached = UINT64_MAX;
};

// Parts and channels have to grow in the same order, because the channel list describes the parts
// one after the other. The amplifier part is added without looking for its file; auxiliary and ADC
// parts are left out, with their channels, when their file is absent or cannot be checked.
std::unique_ptr<CRecording> OpenSplit(const std::filesystem::path& folder, const RhdHeader& h,
                                      std::string* error) {
    std::vector<BinaryPart> parts;
    std::vector<RecordingChannel> channels;
    if (!h.amplifier.empty()) {
        parts.push_back({(folder / "amplifier.dat").string(), 0,
                         static_cast<std::uint32_t>(h.amplifier.size()), SampleType::Int16Le});
        for (const RhdChannel& c : h.amplifier) {
            channels.push_back({c.name, ChannelKind::Electrode, kAmplifierUv, 0.0});
        }
    }
    std::error_code ec;
    if (!h.auxiliary.empty() && std::filesystem::exists(folder / "auxiliary.dat", ec)) {
        parts.push_back({(folder / "auxiliary.dat").string(), 0,
                         static_cast<std::uint32_t>(h.auxiliary.size()), SampleType::Uint16Le});
        for (const RhdChannel& c : h.auxiliary) {
            channels.push_back({c.name, ChannelKind::Analog, kAuxiliaryUv, 32768 * kAuxiliaryUv});
        }
    }
    if (!h.adc.empty() && std::filesystem::exists(folder / "analogin.dat", ec)) {
        parts.push_back({(folder / "analogin.dat").string(), 0,
                         static_cast<std::uint32_t>(h.adc.size()), SampleType::Uint16Le});
        for (const RhdChannel& c : h.adc) {
            RecordingChannel ch{c.name, ChannelKind::Analog, 1.0, 0.0};
            AdcScale(h.boardMode, &ch);  // unsigned as in a traditional file
            channels.push_back(ch);
        }
    }
    if (parts.empty()) {
        *error = (folder / "info.rhd").string() + " lists no amplifier, auxiliary or ADC channel";
        return nullptr;
    }
    return CBinaryRecording::Open((folder / "info.rhd").string(), "Intan RHD (one file per type)",
                                  h.sampleRate, parts, std::move(channels), 0, error);
}

}  // namespace

// With 60 frames, 32 amplifier channels, 3 auxiliary inputs and 1 supply voltage this is 240 +
// 3840 + 90 + 2 = 4172 bytes. Digital lines share one 16-bit word per frame however many are
// enabled, so a flag is enough. The time stamps keep the result above zero, which lets OpenIntan
// divide by it.
std::uint64_t RhdHeader::BlockBytes() const {
    const std::uint64_t n = samplesPerBlock;
    std::uint64_t bytes = 4 * n;  // time stamps
    bytes += 2 * n * amplifier.size();
    bytes += 2 * (n / 4) * auxiliary.size();
    bytes += 2 * supply.size();
    bytes += 2ull * temperatureSensors;
    bytes += 2 * n * adc.size();
    bytes += digitalIn ? 2 * n : 0;
    bytes += digitalOut ? 2 * n : 0;
    return bytes;
}

// The fields carry no tags, so each must be read in file order even when its value is dropped;
// leaving one out would shift everything after it.
std::optional<RhdHeader> ParseRhdHeader(const std::uint8_t* bytes, std::size_t size,
                                        std::string* error) {
    CCursor in(bytes, size);
    if (in.U32() != kMagic || !in.Ok()) {
        *error = "not an Intan RHD file (no magic number)";
        return std::nullopt;
    }
    RhdHeader h;
    h.major = in.I16();
    h.minor = in.I16();
    if (h.major < 1 || h.major > 3) {
        *error = "Intan RHD version " + std::to_string(h.major) + "." + std::to_string(h.minor) +
                 " is not known";
        return std::nullopt;
    }
    h.sampleRate = in.F32();
    in.I16();  // DSP enabled
    for (int i = 0; i < 6; ++i) {
        in.F32();  // DSP and bandwidth settings
    }
    in.I16();  // notch filter mode
    in.F32();  // desired and actual impedance test frequency
    in.F32();
    for (int i = 0; i < 3; ++i) {
        in.Text();  // notes
    }
    // Later versions add fields in the middle of the header. Version 1.2, for example, has the
    // temperature sensor count but no board mode, so boardMode stays 0.
    const bool v11 = h.major > 1 || h.minor >= 1;
    const bool v13 = h.major > 1 || h.minor >= 3;
    if (v11) {
        const int sensors = in.I16();
        // A count outside 1 to 63 is taken as no sensors; the number goes into the block size.
        h.temperatureSensors =
            sensors > 0 && sensors < 64 ? static_cast<std::uint32_t>(sensors) : 0;
    }
    if (v13) {
        h.boardMode = in.I16();
    }
    if (h.major > 1) {
        in.Text();  // reference channel
    }
    h.samplesPerBlock = h.major >= 3 ? 128 : 60;
    const int groups = in.I16();
    // The rate is judged only if the reads so far succeeded; otherwise the zeros of a truncated
    // header would be reported as a bad rate.
    if (in.Ok() && !RateInBounds(h.sampleRate)) {
        *error = RateOutOfBounds(h.sampleRate);
        return std::nullopt;
    }
    if (in.Ok() && h.sampleRate > 1e6) {
        *error = "the sample rate " + std::to_string(h.sampleRate) + " Hz is above 1 MHz";
        return std::nullopt;
    }
    if (!in.Ok() || groups < 0 || groups > kMaxGroups) {
        *error = "the RHD header is truncated or its sample rate or group count is not valid";
        return std::nullopt;
    }
    for (int g = 0; g < groups && in.Ok(); ++g) {
        in.Text();  // group name
        in.Text();  // prefix
        const int enabled = in.I16();
        const int channels = in.I16();
        in.I16();  // amplifier channels
        if (channels < 0 || channels > kMaxGroupChannels) {
            *error = "an RHD signal group has an invalid channel count";
            return std::nullopt;
        }
        for (int c = 0; c < channels && in.Ok(); ++c) {
            RhdChannel ch;
            in.Text();  // native name
            ch.name = in.Text();
            in.I16();  // native order
            in.I16();  // custom order
            ch.signalType = in.I16();
            const int channelEnabled = in.I16();
            for (int k = 0; k < 6; ++k) {
                in.I16();  // chip channel, board stream, trigger settings
            }
            in.F32();  // impedance magnitude and phase
            in.F32();
            // Tested after the whole entry has been read, so that the cursor stands at the next
            // one. Disabled signals must stay out of the lists, or BlockBytes would count samples
            // for them.
            if (enabled == 0 || channelEnabled == 0) {
                continue;
            }
            switch (ch.signalType) {
                case 0:
                    h.amplifier.push_back(ch);
                    break;
                case 1:
                    h.auxiliary.push_back(ch);
                    break;
                // Kept for its share of the block size; no playable channel is made from it.
                case 2:
                    h.supply.push_back(ch);
                    break;
                case 3:
                    h.adc.push_back(ch);
                    break;
                case 4:
                    h.digitalIn = true;
                    break;
                case 5:
                    h.digitalOut = true;
                    break;
                default:
                    *error = "an RHD channel has an unknown signal type";
                    return std::nullopt;
            }
        }
    }
    if (!in.Ok()) {
        *error = "the RHD header is truncated";
        return std::nullopt;
    }
    // The first data block starts right after the last channel entry.
    h.headerBytes = in.Position();
    return h;
}

std::unique_ptr<CRecording> OpenIntan(const std::string& path, std::string* error) {
    namespace fs = std::filesystem;
    std::uint64_t size = 0;
    const int fd = OpenRegularFile(path, error, &size);
    if (fd < 0) {
        return nullptr;
    }
    std::vector<std::uint8_t> head(
        static_cast<std::size_t>(std::min<std::uint64_t>(size, kMaxHeaderBytes)));
    const ssize_t got = head.empty() ? 0 : ::pread(fd, head.data(), head.size(), 0);
    std::optional<RhdHeader> h =
        ParseRhdHeader(head.data(), got < 0 ? 0 : static_cast<std::size_t>(got), error);
    if (!h) {
        ::close(fd);
        *error = path + ": " + *error;
        return nullptr;
    }
    const fs::path folder = fs::path(path).parent_path();
    std::error_code ec;
    // An amplifier.dat in the folder selects the split layout whatever the header file is called.
    // Without one, the header must be named info.rhd and have an auxiliary or ADC file beside it.
    if (fs::exists(folder / "amplifier.dat", ec) ||
        (fs::path(path).filename() == "info.rhd" &&
         (fs::exists(folder / "auxiliary.dat", ec) || fs::exists(folder / "analogin.dat", ec)))) {
        ::close(fd);
        return OpenSplit(folder, *h, error);
    }
    if (h->amplifier.empty() && h->auxiliary.empty() && h->adc.empty()) {
        ::close(fd);
        *error = path + ": no amplifier, auxiliary or ADC channel is enabled";
        return nullptr;
    }
    // This cannot wrap, because the header was parsed from bytes of the file itself. With
    // 4172-byte blocks, a body of 10000 bytes gives 2 blocks, and the 1656 bytes left over cause
    // the warning below.
    const std::uint64_t body = size - h->headerBytes;
    const std::uint64_t blocks = body / h->BlockBytes();
    if (blocks == 0) {
        ::close(fd);
        *error = path + " holds no complete data block";
        return nullptr;
    }
    std::string warning;
    if (body % h->BlockBytes() != 0) {
        warning = path + " ends in a partial data block; playing the whole blocks";
    }
    // The header is moved out inside the constructor, after the frame count has been computed from
    // it. From here on the recording owns fd.
    return std::make_unique<CRhdRecording>(path, fd, std::move(*h), blocks * h->samplesPerBlock,
                                           warning);
}

}  // namespace vq::sim::replay
