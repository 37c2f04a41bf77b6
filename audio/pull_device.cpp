// Rendering into the output's sample format.
#include "audio/pull_device.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace vq::audio {

namespace {

// The most frames rendered per chunk; reads larger than this loop.
constexpr std::size_t kChunkFrames = 1024;
// What bytesAvailable reports: an endless stream always has data.
constexpr qint64 kAlwaysAvailable = 1 << 20;

// Copies bytewise because out need not be aligned for T.
template <typename T>
void Store(char* out, T v) {
    std::memcpy(out, &v, sizeof v);
}

}  // namespace

void EncodeFrames(const float* mono, std::size_t frames, const QAudioFormat& format, char* out) {
    const int channels = std::max(format.channelCount(), 1);
    const int bytes = format.bytesPerSample();
    for (std::size_t f = 0; f < frames; ++f) {
        // Louder samples are clipped here; without this the integer conversions below could leave
        // their type's range and wrap into loud noise.
        const float v = std::clamp(mono[f], -1.0F, 1.0F);
        for (int c = 0; c < channels; ++c) {
            switch (format.sampleFormat()) {
                case QAudioFormat::UInt8:
                    // Unsigned samples are centred on 128: -1 gives 1, 0 gives 128 and 1 gives
                    // 255.
                    Store(out, static_cast<std::uint8_t>(std::lround(v * 127.0F) + 128));
                    break;
                case QAudioFormat::Int16:
                    Store(out, static_cast<std::int16_t>(std::lround(v * 32767.0F)));
                    break;
                case QAudioFormat::Int32:
                    // Scaled in double because a float would round 2147483647 up to 2147483648,
                    // which no longer fits at full scale.
                    Store(out, static_cast<std::int32_t>(
                                   std::llround(static_cast<double>(v) * 2147483647.0)));
                    break;
                case QAudioFormat::Float:
                    Store(out, v);
                    break;
                default:
                    std::memset(out, 0, static_cast<std::size_t>(bytes));
                    break;
            }
            out += bytes;
        }
    }
}

CPullDevice::CPullDevice(CSampleSource& source, const QAudioFormat& format, QObject* parent)
    : QIODevice(parent), m_source(source), m_format(format), m_mono(kChunkFrames) {}

qint64 CPullDevice::bytesAvailable() const {
    return kAlwaysAvailable + QIODevice::bytesAvailable();
}

// Renders whole frames only: 10 bytes asked for with 4-byte frames give 2 frames and a return of
// 8. Longer reads go through m_mono in pieces, so 2500 frames are produced as 1024, 1024 and 452.
qint64 CPullDevice::readData(char* data, qint64 maxSize) {
    const int frameBytes = m_format.bytesPerFrame();
    if (frameBytes <= 0 || maxSize <= 0) {
        return 0;
    }
    const auto frames = static_cast<std::size_t>(maxSize / frameBytes);
    std::size_t done = 0;
    while (done < frames) {
        const std::size_t n = std::min(frames - done, m_mono.size());
        m_source.Produce(m_mono.data(), n);
        EncodeFrames(m_mono.data(), n, m_format,
                     data + static_cast<std::ptrdiff_t>(done) * frameBytes);
        done += n;
    }
    return static_cast<qint64>(done) * frameBytes;
}

qint64 CPullDevice::writeData(const char*, qint64) {
    // The device is read-only; -1 is QIODevice's error result.
    return -1;
}

}  // namespace vq::audio
