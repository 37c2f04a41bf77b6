/*
 * Plays a folder of .continuous files, one file per channel, as a single interleaved recording.
 * OpenOeLegacy collects the files in natural name order, checks each header with
 * ParseLegacyHeader, demands the same rate and block length from all, and hands the open
 * descriptors to CLegacyRecording. Each file is a 1024-byte text header followed by records of one
 * fixed size, so Read finds a frame by arithmetic alone. File order is channel order throughout:
 * file c fills column c of the output.
 */
#include "sim/replay/oe_legacy.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <vector>

#include "sim/replay/binary_recording.h"

namespace vq::sim::replay {

namespace {

constexpr std::size_t kRecordHead = 12;  // time stamp, sample count, recording number
constexpr std::size_t kMarkerBytes = 10;
constexpr std::uint8_t kMarker[kMarkerBytes] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 255};
// The sample count in a record is 16 bits wide, so a longer block could never match one.
constexpr std::uint32_t kMaxBlock = 65535;
constexpr std::size_t kMaxFiles = 4096;

// Strips quotes as well as white space from both ends, so 'CH1' in quotes becomes CH1. Text made
// up only of these characters gives an empty string.
std::string Trim(const std::string& s) {
    const std::size_t b = s.find_first_not_of(" \t\r\n'\"");
    const std::size_t e = s.find_last_not_of(" \t\r\n'\"");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

bool ParseDouble(const std::string& text, double* out) {
    try {
        std::size_t used = 0;
        *out = std::stod(text, &used);
        // stod stops at the first character it can't use, so comparing the used length refuses
        // "1024x". *out has been written by then, even though the result is false.
        return used == text.size() && std::isfinite(*out);
    } catch (...) {
        return false;
    }
}

// Owns the descriptors in m_files from construction and closes them in the destructor. Calls to
// Read share the buffer m_bytes, so two reads on one object must not overlap in time.
class CLegacyRecording : public CRecording {
  public:
    struct File {
        std::string path;
        int fd = -1;
    };

    CLegacyRecording(std::string folder, double rate, std::uint32_t block,
                     std::vector<RecordingChannel> channels, std::vector<File> files,
                     std::uint64_t frames, std::string warning)
        : m_block(block), m_files(std::move(files)) {
        m_path = std::move(folder);
        m_format = "Open Ephys legacy";
        m_rate = rate;
        m_channels = std::move(channels);
        m_frames = frames;
        m_warning = std::move(warning);
    }
    ~CLegacyRecording() override {
        for (const File& f : m_files) {
            ::close(f.fd);
        }
    }

    bool Read(std::uint64_t first, std::size_t count, std::int32_t* out,
              std::string* error) override {
        // Written as a subtraction because first + count could wrap around; the first test keeps
        // m_frames - first from going below zero.
        if (first > m_frames || count > m_frames - first) {
            *error = "read outside the recording";
            return false;
        }
        // Without this exit, first + count - 1 would wrap around for an empty read at frame 0.
        if (count == 0) {
            return true;
        }
        // A block of 1024 samples makes a record of 12 + 2048 + 10 = 2070 bytes.
        const std::size_t recordBytes = kRecordHead + 2u * m_block + kMarkerBytes;
        const std::uint64_t r0 = first / m_block;
        const std::uint64_t r1 = (first + count - 1) / m_block;
        const std::size_t stride = m_files.size();
        m_bytes.resize(static_cast<std::size_t>(r1 - r0 + 1) * recordBytes);
        for (std::size_t c = 0; c < m_files.size(); ++c) {
            const File& f = m_files[c];
            if (!ReadAt(f.fd, r0, recordBytes)) {
                *error = "cannot read " + f.path;
                return false;
            }
            for (std::uint64_t r = r0; r <= r1; ++r) {
                const std::uint8_t* rec = m_bytes.data() + (r - r0) * recordBytes;
                const std::uint32_t n = rec[8] | (rec[9] << 8);
                // A wrong count or marker means the fixed-size arithmetic no longer lands on
                // record boundaries. Samples copied before the mismatch stay in out, so its
                // contents don't count after a false return.
                if (n != m_block || !std::equal(kMarker, kMarker + kMarkerBytes,
                                                rec + recordBytes - kMarkerBytes)) {
                    *error = f.path + ": record " + std::to_string(r) +
                             " does not match the header's block length";
                    return false;
                }
                // Clips each record to the requested range. With a block of 1024, a read of frames
                // 1000 to 1099 takes 1000 to 1023 from record 0 and 1024 to 1099 from record 1.
                const std::uint64_t from = std::max(first, r * m_block);
                const std::uint64_t to = std::min(first + count, (r + 1) * m_block);
                for (std::uint64_t i = from; i < to; ++i) {
                    const std::uint8_t* s = rec + kRecordHead + 2 * (i - r * m_block);
                    // Samples are big-endian, unlike the count above. The cast restores the sign
                    // before widening: bytes FF FE form 65534 and become -2.
                    out[(i - first) * stride + c] = static_cast<std::int16_t>((s[0] << 8) | s[1]);
                }
            }
        }
        return true;
    }

  private:
    // Fills all of m_bytes, which the caller must have sized. Record 2 with 2070-byte records
    // starts at 1024 + 4140 = 5164. pread may return less than asked, so the loop goes on from
    // done; end of file counts as failure.
    bool ReadAt(int fd, std::uint64_t record, std::size_t recordBytes) {
        std::size_t done = 0;
        const std::uint64_t offset = kLegacyHeaderBytes + record * recordBytes;
        while (done < m_bytes.size()) {
            const ssize_t n = ::pread(fd, m_bytes.data() + done, m_bytes.size() - done,
                                      static_cast<off_t>(offset + done));
            if (n <= 0) {
                return false;
            }
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

    std::uint32_t m_block;
    std::vector<File> m_files;
    std::vector<std::uint8_t> m_bytes;
};

}  // namespace

// Orders names so that CH2 comes before CH10. Digit runs are compared by value and other
// characters one by one; names that differ only in leading zeros, such as CH2 and CH02, count as
// equal.
bool NaturalLess(const std::string& a, const std::string& b) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        const bool da = a[i] >= '0' && a[i] <= '9';
        const bool db = b[j] >= '0' && b[j] <= '9';
        if (da && db) {
            std::size_t ie = i;
            std::size_t je = j;
            while (ie < a.size() && a[ie] >= '0' && a[ie] <= '9') {
                ++ie;
            }
            while (je < b.size() && b[je] >= '0' && b[je] <= '9') {
                ++je;
            }
            // Compare the digit runs as numbers, without leading zeros, whatever their length.
            std::size_t is = i;
            std::size_t js = j;
            // Stops before the last digit, so "000" keeps one 0 and equals "0".
            while (is + 1 < ie && a[is] == '0') {
                ++is;
            }
            while (js + 1 < je && b[js] == '0') {
                ++js;
            }
            // Without leading zeros the longer run is the larger number, and for equal lengths
            // text order is numeric order, so no conversion that could overflow is needed.
            if (ie - is != je - js) {
                return ie - is < je - js;
            }
            const int cmp = a.compare(is, ie - is, b, js, je - js);
            if (cmp != 0) {
                return cmp < 0;
            }
            i = ie;
            j = je;
        } else {
            if (a[i] != b[j]) {
                return a[i] < b[j];
            }
            ++i;
            ++j;
        }
    }
    // One name has run out: the shorter remainder sorts first, so CH1 precedes CH1_2.
    return a.size() - i < b.size() - j;
}

std::optional<LegacyHeader> ParseLegacyHeader(const std::uint8_t* bytes, std::size_t size,
                                              std::string* error) {
    if (size < kLegacyHeaderBytes) {
        *error = "shorter than its 1024-byte header";
        return std::nullopt;
    }
    const std::string text(reinterpret_cast<const char*>(bytes), kLegacyHeaderBytes);
    LegacyHeader h;
    bool rate = false;
    bool volts = false;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find_first_of(";\n", pos);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) {
            continue;
        }
        const std::string key = Trim(line.substr(0, eq));
        const std::string value = Trim(line.substr(eq + 1));
        double number = 0.0;
        if (key == "header.sampleRate") {
            rate = ParseDouble(value, &number) && RateInBounds(number);
            if (!rate && number != 0.0) {
                *error = RateOutOfBounds(number);
                return std::nullopt;
            }
            h.sampleRate = number;
        } else if (key == "header.bitVolts") {
            volts = ParseDouble(value, &number) && number > 0;
            h.bitVolts = number;
        } else if (key == "header.channel") {
            h.channel = value;
        } else if (key == "header.blockLength") {
            // Only whole numbers from 1 to 65535 pass, so the cast below is exact and Read never
            // divides by a zero taken from the file.
            if (!ParseDouble(value, &number) || number < 1 || number > kMaxBlock ||
                number != std::floor(number)) {
                *error = "header.blockLength is not a sample count";
                return std::nullopt;
            }
            h.blockLength = static_cast<std::uint32_t>(number);
        }
    }
    if (!rate) {
        *error = "the header has no valid header.sampleRate";
        return std::nullopt;
    }
    if (!volts) {
        *error = "the header has no valid header.bitVolts";
        return std::nullopt;
    }
    return h;
}

std::unique_ptr<CRecording> OpenOeLegacy(const std::string& folder, std::string* error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        if (entry.path().extension() == ".continuous" && entry.is_regular_file(ec)) {
            names.push_back(entry.path().filename().string());
        }
    }
    // A folder that can't be opened yields no entries and is reported here too.
    if (names.empty() || names.size() > kMaxFiles) {
        *error = "no usable set of .continuous files in " + folder;
        return nullptr;
    }
    std::sort(names.begin(), names.end(), NaturalLess);
    std::vector<RecordingChannel> channels;
    std::vector<CLegacyRecording::File> files;
    auto closeAll = [&files] {
        for (const auto& f : files) {
            ::close(f.fd);
        }
    };
    double rate = 0.0;
    std::uint32_t block = 0;
    std::uint64_t frames = UINT64_MAX;
    std::string warning;
    for (const std::string& name : names) {
        const std::string path = (fs::path(folder) / name).string();
        std::uint64_t size = 0;
        const int fd = OpenRegularFile(path, error, &size);
        if (fd < 0) {
            closeAll();
            return nullptr;
        }
        // Stored before the header is checked, so closeAll also covers this descriptor on the
        // error paths below.
        files.push_back({path, fd});
        std::uint8_t head[kLegacyHeaderBytes];
        const ssize_t got = ::pread(fd, head, sizeof head, 0);
        std::string why;
        const auto h = ParseLegacyHeader(head, got < 0 ? 0 : static_cast<std::size_t>(got), &why);
        if (!h) {
            *error = path;
            *error += ": " + why;
            closeAll();
            return nullptr;
        }
        if (rate == 0.0) {
            rate = h->sampleRate;
            block = h->blockLength;
        } else if (h->sampleRate != rate || h->blockLength != block) {
            *error = path + ": its sample rate or block length differs from " + names.front();
            closeAll();
            return nullptr;
        }
        const std::uint64_t recordBytes = kRecordHead + 2ull * block + kMarkerBytes;
        const std::uint64_t body = size - kLegacyHeaderBytes;
        if (body % recordBytes != 0) {
            warning = path + " ends in a partial record; playing the whole records";
        }
        // The shortest file sets the length. With a block of 1024, 20700 bytes of records are 10
        // records or 10240 frames; another file with 9 records brings the total down to 9216.
        frames = std::min(frames, body / recordBytes * block);
        RecordingChannel ch;
        ch.name = h->channel.empty() ? fs::path(name).stem().string() : h->channel;
        ch.uvPerBit = h->bitVolts;
        const std::string upper = fs::path(name).stem().string();
        if (upper.find("AUX") != std::string::npos || upper.find("ADC") != std::string::npos) {
            ch.kind = ChannelKind::Analog;
            ch.uvPerBit = h->bitVolts * 1e6;  // analog channels are in volts
        }
        channels.push_back(ch);
    }
    // One file without a whole record is enough to bring the minimum to 0.
    if (frames == 0) {
        *error = folder + ": the .continuous files hold no complete record";
        closeAll();
        return nullptr;
    }
    // The descriptors now belong to the recording, so closeAll must not run after this.
    return std::make_unique<CLegacyRecording>(folder, rate, block, std::move(channels),
                                              std::move(files), frames, warning);
}

}  // namespace vq::sim::replay
