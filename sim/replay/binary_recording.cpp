/*
 * Plays interleaved 16-bit samples from one or more plain binary files as one recording, the
 * files' channels side by side. Open checks each file, works out how many whole frames they share
 * and keeps the descriptors until the recording is destroyed. Read and Read16 walk the parts in
 * order, turn a frame range into a byte range of each file and give ReadPart a decoder, which runs
 * on bytes in place or on a copy read with pread. That copy lives in one buffer per recording, so
 * two reads of one recording must not overlap. The free functions also serve readers of other
 * formats.
 */
#include "sim/replay/binary_recording.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

// The 16-bit reads turn 8 x 8 blocks of samples round in vector registers where every x86-64
// processor has them.
#if defined(__SSE2__)
#define VQ_READ_SSE2 1
#include <emmintrin.h>
#else
#define VQ_READ_SSE2 0
#endif

#include "platform/safe_path.h"

namespace vq::sim::replay {

namespace {

// Reads errno, so it has to run before the next call that may change it; OpenRegularFile builds
// its message ahead of close() for this.
std::string SystemError() {
    return std::strerror(errno);
}

// Loops because pread may return fewer bytes than asked: each round moves the target, the
// remaining size and the offset by what arrived. A size of 0 succeeds without a read. The
// descriptor's own position is neither used nor moved.
bool PreadAll(int fd, std::uint8_t* out, std::size_t size, std::uint64_t offset) {
    while (size > 0) {
        const ssize_t n = ::pread(fd, out, size, static_cast<off_t>(offset));
        // A signal that interrupts the call before a byte arrives is no error; the same range is
        // asked for again.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // 0 means the end of the file, so a range that runs past it fails here instead of looping
        // for ever. `out` may be partly written by then.
        if (n <= 0) {
            return false;
        }
        out += n;
        size -= static_cast<std::size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
    return true;
}

#if VQ_READ_SSE2
// Frames f .. f + 7 of 8 neighbouring channels (`in`: the first channel of frame f) into
// out[c][f .. f + 7], decoded.
void Transpose8(const std::uint8_t* in, std::size_t frameBytes, SampleType type,
                std::int16_t* const* out, std::size_t f) {
    __m128i r[8];  // NOLINT(*-avoid-c-arrays): std::array drops the vector type's alignment
    for (std::size_t i = 0; i < 8; ++i) {
        // An unaligned load, as `in` may start at any channel of a frame. It takes 16 bytes, so
        // the caller must have 8 neighbouring channels from here on.
        r[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i * frameBytes));
        // Swaps the bytes of each value: 12 34 in the file loads as 0x3412, the shifts give 0x1200
        // and 0x0034, and together they make 0x1234.
        if (type == SampleType::Int16Be) {
            r[i] = _mm_or_si128(_mm_slli_epi16(r[i], 8), _mm_srli_epi16(r[i], 8));
        } else if (type == SampleType::Uint16Le) {
            // Flipping the top bit takes 32768 off an unsigned value: 0 becomes -32768, 32768
            // becomes 0 and 65535 becomes 32767.
            r[i] = _mm_xor_si128(r[i], _mm_set1_epi16(static_cast<short>(0x8000)));
        }
    }
    // Rows are frames, columns channels: three rounds of interleaving turn them round.
    const __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]);
    const __m128i a1 = _mm_unpackhi_epi16(r[0], r[1]);
    const __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]);
    const __m128i a3 = _mm_unpackhi_epi16(r[2], r[3]);
    const __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]);
    const __m128i a5 = _mm_unpackhi_epi16(r[4], r[5]);
    const __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]);
    const __m128i a7 = _mm_unpackhi_epi16(r[6], r[7]);
    // The first round paired two frames per channel; this one makes groups of four. b0 holds
    // channels 0 and 1 of frames f .. f + 3 and b4 the same channels of frames f + 4 .. f + 7, so
    // joining their low halves gives all of channel 0.
    const __m128i b0 = _mm_unpacklo_epi32(a0, a2);
    const __m128i b1 = _mm_unpackhi_epi32(a0, a2);
    const __m128i b2 = _mm_unpacklo_epi32(a1, a3);
    const __m128i b3 = _mm_unpackhi_epi32(a1, a3);
    const __m128i b4 = _mm_unpacklo_epi32(a4, a6);
    const __m128i b5 = _mm_unpackhi_epi32(a4, a6);
    const __m128i b6 = _mm_unpacklo_epi32(a5, a7);
    const __m128i b7 = _mm_unpackhi_epi32(a5, a7);
    const __m128i c[8] = {// NOLINT(*-avoid-c-arrays): as above
                          _mm_unpacklo_epi64(b0, b4), _mm_unpackhi_epi64(b0, b4),
                          _mm_unpacklo_epi64(b1, b5), _mm_unpackhi_epi64(b1, b5),
                          _mm_unpacklo_epi64(b2, b6), _mm_unpackhi_epi64(b2, b6),
                          _mm_unpacklo_epi64(b3, b7), _mm_unpackhi_epi64(b3, b7)};
    // Each store writes 8 samples, so every output buffer needs room for f + 8 of them.
    for (std::size_t i = 0; i < 8; ++i) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out[i] + f), c[i]);
    }
}
#endif

}  // namespace

// The size comes from the open descriptor, so it belongs to the file that was opened, whatever the
// path names later. On success the caller owns the descriptor and must close it; on failure
// nothing stays open.
int OpenRegularFile(const std::string& path, std::string* error, std::uint64_t* size) {
    std::string reason;
    const int fd = platform::OpenRegularFile(path, &reason);
    if (fd < 0) {
        *error = "cannot read " + path + ": " + reason;
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        *error = "cannot read " + path + ": " + SystemError();
        ::close(fd);
        return -1;
    }
    if (size != nullptr) {
        *size = static_cast<std::uint64_t>(st.st_size);
    }
    return fd;
}

// The name is good only while fd stays open, and only within this process, since `self` is whoever
// looks it up.
std::string DescriptorPath(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

// An empty file gives 0, so a caller has to test for a negative value to see a failure.
std::int64_t FileSize(const std::string& path, std::string* error) {
    const std::string reason = platform::RefuseForReading(path);
    struct stat st {};
    // A refusal stops the test before lstat runs, so errno is used for the message only when lstat
    // itself failed.
    if (!reason.empty() || ::lstat(path.c_str(), &st) != 0) {
        *error = "cannot read " + path + ": " + (reason.empty() ? SystemError() : reason);
        return -1;
    }
    return static_cast<std::int64_t>(st.st_size);
}

bool ReadSmallFile(const std::string& path, std::size_t limit, std::vector<std::uint8_t>* bytes,
                   std::string* error) {
    std::uint64_t size = 0;
    const int fd = OpenRegularFile(path, error, &size);
    if (fd < 0) {
        return false;
    }
    // Checked before the buffer is sized, so an oversized file costs no memory.
    if (size > limit) {
        ::close(fd);
        *error = path + " is too large for a header (" + std::to_string(size) + " bytes)";
        return false;
    }
    bytes->resize(static_cast<std::size_t>(size));
    // An empty file succeeds with an empty vector. Otherwise exactly the size seen at opening is
    // read, and a file that has shrunk since then fails.
    const bool ok = bytes->empty() || PreadAll(fd, bytes->data(), bytes->size(), 0);
    ::close(fd);
    if (!ok) {
        *error = "cannot read " + path;
    }
    return ok;
}

// Each early return drops `rec`, whose destructor closes the descriptors stored so far. `channels`
// needs one entry for each value of a combined frame.
std::unique_ptr<CBinaryRecording> CBinaryRecording::Open(const std::string& path,
                                                         const std::string& format, double rate,
                                                         const std::vector<BinaryPart>& parts,
                                                         std::vector<RecordingChannel> channels,
                                                         std::uint64_t expectedFrames,
                                                         std::string* error) {
    std::unique_ptr<CBinaryRecording> rec(new CBinaryRecording());
    rec->m_path = path;
    rec->m_format = format;
    rec->m_rate = rate;
    rec->m_channels = std::move(channels);
    // Starts at the maximum so that the first part's count replaces it and the smallest count
    // wins.
    std::uint64_t frames = UINT64_MAX;
    std::uint32_t total = 0;
    for (const BinaryPart& given : parts) {
        // This also keeps the frame size, by which the byte count is divided below, from being 0.
        if (given.channels == 0) {
            *error = given.path + " has no channels";
            return nullptr;
        }
        std::uint64_t bytes = 0;
        const int fd = OpenRegularFile(given.path, error, &bytes);
        if (fd < 0) {
            return nullptr;
        }
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        rec->m_parts.push_back(
            {given, fd,
             std::make_unique<CFileWindow>(fd, bytes)});  // closed with the recording from here
        // Refers to the copy inside m_parts, which the next push_back may move, so it must not be
        // kept beyond this round.
        const BinaryPart& part = rec->m_parts.back().part;
        // Has to come before the subtraction below, which is unsigned and would wrap to a huge
        // frame count.
        if (bytes < part.dataOffset) {
            *error = part.path + " is shorter than its header";
            return nullptr;
        }
        // Only whole frames count: 1000 bytes with a header of 100 and 4 channels give 900 / 8 =
        // 112 frames, and the last 4 bytes are not played.
        const std::uint64_t partFrames = (bytes - part.dataOffset) / (2ull * part.channels);
        if ((bytes - part.dataOffset) % (2ull * part.channels) != 0) {
            rec->m_warning = part.path + " ends in a partial frame; playing the whole frames";
        }
        frames = std::min(frames, partFrames);
        total += part.channels;
    }
    // Read takes its stride from the channel list and its columns from the parts, so the two must
    // agree or samples would land in the wrong place.
    if (rec->m_parts.empty() || total != rec->m_channels.size()) {
        *error = "the channel list does not match the data files";
        return nullptr;
    }
    if (frames == 0) {
        *error = rec->m_parts.front().part.path + " holds no samples";
        return nullptr;
    }
    if (expectedFrames != 0 && frames < expectedFrames) {
        rec->m_warning = "the data holds " + std::to_string(frames) + " of the " +
                         std::to_string(expectedFrames) +
                         " samples its header announces; playing what is there";
    }
    // Data beyond what the header announces is not played: 1000 frames held and 900 expected play
    // as 900.
    if (expectedFrames != 0) {
        frames = std::min(frames, expectedFrames);
    }
    rec->m_frames = frames;
    return rec;
}

// Tries the part's window first and falls back to pread only when that reports NotMapped. A Lost
// result fails at once. `decode` gets a pointer to the first byte of the range, not of the file.
template <typename Decode>
bool CBinaryRecording::ReadPart(OpenPart& p, std::uint64_t offset, std::size_t size,
                                Decode&& decode, std::string* error) {
    switch (p.window->ReadInPlace(offset, size, decode)) {
        case CFileWindow::Result::Done:
            return true;
        case CFileWindow::Result::Lost:
            *error = "cannot read " + p.part.path + ": the file was cut short while it played";
            return false;
        case CFileWindow::Result::NotMapped:
            break;
    }
    // Each fallback read overwrites this buffer, so `decode` must not keep its pointer.
    m_bytes.resize(size);
    if (!PreadAll(p.fd, m_bytes.data(), m_bytes.size(), offset)) {
        *error = "cannot read " + p.part.path;
        return false;
    }
    decode(m_bytes.data());
    return true;
}

// A recording given up half way through Open closes just the parts it had stored. The windows are
// destroyed after this body, when their descriptors are already closed.
CBinaryRecording::~CBinaryRecording() {
    for (const OpenPart& p : m_parts) {
        ::close(p.fd);
    }
}

// `out` needs room for `count` frames of all channels. Each part fills its own columns: with parts
// of 4 and 2 channels the stride is 6, and the second part's first value of frame 2 goes to out[2
// * 6 + 4] = out[16].
bool CBinaryRecording::Read(std::uint64_t first, std::size_t count, std::int32_t* out,
                            std::string* error) {
    // Compared by subtraction because first + count could overflow; the first test keeps the
    // difference from wrapping.
    if (first > m_frames || count > m_frames - first) {
        *error = "read outside the recording";
        return false;
    }
    const std::size_t stride = m_channels.size();
    std::size_t column = 0;
    for (OpenPart& p : m_parts) {
        const std::size_t frameBytes = 2u * p.part.channels;
        const std::uint32_t n = p.part.channels;
        // Set by decodeAll once the bytes are there; widen sees it by reference, so it must not
        // run earlier.
        const std::uint8_t* b = nullptr;
        // One loop per sample type, so that each one is a plain (vectorisable) widening.
        auto widen = [&](auto decode) {
            for (std::size_t f = 0; f < count; ++f) {
                std::int32_t* o = out + f * stride + column;
                const std::uint8_t* in = b + f * frameBytes;
                for (std::uint32_t c = 0; c < n; ++c) {
                    o[c] = decode(in[2 * c], in[2 * c + 1]);
                }
            }
        };
        auto decodeAll = [&](const std::uint8_t* bytes) {
            b = bytes;
            switch (p.part.type) {
                case SampleType::Int16Le:
                    widen([](std::uint8_t lo, std::uint8_t hi) {
                        return static_cast<std::int32_t>(static_cast<std::int16_t>(lo | (hi << 8)));
                    });
                    break;
                case SampleType::Int16Be:
                    // The high byte comes first in the file, so the parameters change places and
                    // the expression stays the same.
                    widen([](std::uint8_t hi, std::uint8_t lo) {
                        return static_cast<std::int32_t>(static_cast<std::int16_t>(lo | (hi << 8)));
                    });
                    break;
                case SampleType::Uint16Le:
                    widen([](std::uint8_t lo, std::uint8_t hi) {
                        return static_cast<std::int32_t>(lo | (hi << 8)) - 32768;
                    });
                    break;
            }
        };
        // With a header of 100 bytes and 4 channels, frame 1000 starts at byte 100 + 1000 * 8 =
        // 8100. If a later part fails, the columns of earlier ones are already written.
        if (!ReadPart(p, p.part.dataOffset + first * frameBytes, count * frameBytes, decodeAll,
                      error)) {
            return false;
        }
        column += p.part.channels;
    }
    return true;
}

// out[k] gets `count` samples of channel picks[k], numbered across all the parts. Picks may come
// in any order and may repeat; ascending neighbours are merely decoded faster.
bool CBinaryRecording::Read16(std::uint64_t first, std::size_t count, const std::uint32_t* picks,
                              std::size_t pickCount, std::int16_t* const* out, std::string* error) {
    if (first > m_frames || count > m_frames - first) {
        *error = "read outside the recording";
        return false;
    }
    std::size_t column = 0;
    for (OpenPart& p : m_parts) {
        const std::uint32_t n = p.part.channels;
        // `column` counts the channels of the parts before this one: after a part of 4 channels,
        // picks 4 and 5 are the first two of the next part.
        const auto inPart = [&](std::size_t k) {
            return picks[k] >= column && picks[k] < column + n;
        };
        std::size_t k = 0;
        while (k < pickCount && !inPart(k)) {
            ++k;
        }
        if (k == pickCount) {
            column += n;
            continue;  // a part nobody plays is not read
        }
        const std::size_t frameBytes = 2u * n;
        // Must give the same values as Transpose8 for each sample type, since one channel's
        // samples may come partly from each.
        auto decodeOne = [&](std::uint8_t b0, std::uint8_t b1) -> std::int16_t {
            switch (p.part.type) {
                case SampleType::Int16Le:
                    return static_cast<std::int16_t>(b0 | (b1 << 8));
                case SampleType::Int16Be:
                    return static_cast<std::int16_t>(b1 | (b0 << 8));
                case SampleType::Uint16Le:
                    break;
            }
            return static_cast<std::int16_t>((b0 | (b1 << 8)) - 32768);
        };
        // Runs of picks that are neighbours in the frame, 8 x 8 samples at a time (a
        // transposition), the rest one by one.
        auto decodePicks = [&](const std::uint8_t* bytes) {
            std::size_t j = k;
            while (j < pickCount) {
                if (!inPart(j)) {
                    ++j;
                    continue;
                }
                std::size_t run = 1;
                // A run grows while the picks rise by one and stay in this part: picks 3, 4, 5, 9
                // give a run of 3 and then a run of 1.
                while (j + run < pickCount && inPart(j + run) && picks[j + run] == picks[j] + run) {
                    ++run;
                }
                // The channel's place within this part's frame; from here on it hides the frame
                // number of the same name.
                const std::size_t first = picks[j] - column;
                std::size_t done = 0;
#if VQ_READ_SSE2
                // A run of 19 channels takes two rounds here and leaves 3 for the loop below. With
                // 20 frames, each round transposes frames 0 to 15 and decodes the last 4 singly.
                for (; done + 8 <= run; done += 8) {
                    const std::uint8_t* in = bytes + 2 * (first + done);
                    std::size_t f = 0;
                    for (; f + 8 <= count; f += 8) {
                        Transpose8(in + f * frameBytes, frameBytes, p.part.type, out + j + done, f);
                    }
                    for (; f < count; ++f) {
                        for (std::size_t c = 0; c < 8; ++c) {
                            const std::uint8_t* b = in + f * frameBytes + 2 * c;
                            out[j + done + c][f] = decodeOne(b[0], b[1]);
                        }
                    }
                }
#endif
                // Without SSE2 `done` is still 0 and this loop decodes the whole run.
                for (; done < run; ++done) {
                    const std::uint8_t* in = bytes + 2 * (first + done);
                    std::int16_t* o = out[j + done];
                    for (std::size_t f = 0; f < count; ++f) {
                        const std::uint8_t* b = in + f * frameBytes;
                        o[f] = decodeOne(b[0], b[1]);
                    }
                }
                j += run;
            }
        };
        // Even a single pick reads the part's full width, because its samples are spread over all
        // the frames.
        if (!ReadPart(p, p.part.dataOffset + first * frameBytes, count * frameBytes, decodePicks,
                      error)) {
            return false;
        }
        column += n;
    }
    return true;
}

}  // namespace vq::sim::replay
