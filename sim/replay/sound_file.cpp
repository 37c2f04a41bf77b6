/*
 * Opens a sound file through libsndfile and serves it as a recording of interleaved 32-bit
 * samples. OpenSoundFile checks the header, then hands the descriptor and the libsndfile handle to
 * a CSoundFile, which owns both from there on. Reads share one file position and one scratch
 * buffer, so calls on the same object must not overlap.
 */
#include "sim/replay/sound_file.h"

#include <sndfile.h>
#include <unistd.h>

#include <vector>

#include "sim/channel_map.h"
#include "sim/replay/binary_recording.h"

namespace vq::sim::replay {

namespace {

constexpr int kMaxSoundChannels = 1024;

class CSoundFile : public CRecording {
  public:
    CSoundFile(const std::string& path, int fd, SNDFILE* file, const SF_INFO& info)
        : m_fd(fd), m_file(file) {
        m_path = path;
        m_format = "sound file";
        m_rate = info.samplerate;
        m_frames = static_cast<std::uint64_t>(info.frames);
        SF_FORMAT_INFO format{};
        format.format = info.format & SF_FORMAT_TYPEMASK;
        // A type libsndfile cannot name keeps the general label set above.
        if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &format, sizeof format) == 0 &&
            format.name != nullptr) {
            m_format = format.name;
        }
        // One scale serves all channels: with 32767 standing for 5000 mV, a step is 5,000,000 /
        // 32767, about 152.6 uV.
        const double uvPerBit = kAnalogAnaMax * 1000.0 / kAnalogDigMax;
        for (int c = 0; c < info.channels; ++c) {
            RecordingChannel ch;
            ch.name = "wav" + std::to_string(c + 1);
            ch.kind = ChannelKind::Analog;
            ch.uvPerBit = uvPerBit;
            m_channels.push_back(ch);
        }
        m_channelCount = static_cast<std::size_t>(info.channels);
    }
    ~CSoundFile() override {
        // The handle goes first because it still refers to the descriptor. The file was opened
        // with SF_FALSE, so sf_close leaves the descriptor open and it has to be closed
        // separately.
        sf_close(m_file);
        ::close(m_fd);
    }

    bool Read(std::uint64_t first, std::size_t count, std::int32_t* out,
              std::string* error) override {
        // Consecutive reads need no seek: after 2048 frames from 0, a read at 2048 simply carries
        // on.
        if (m_position != first && sf_seek(m_file, static_cast<sf_count_t>(first), SEEK_SET) < 0) {
            *error = "cannot seek in " + m_path;
            return false;
        }
        m_shorts.resize(count * m_channelCount);
        const sf_count_t got =
            sf_readf_short(m_file, m_shorts.data(), static_cast<sf_count_t>(count));
        if (got != static_cast<sf_count_t>(count)) {
            // After a short read the file position is uncertain. No request starts at this value,
            // so the next call seeks.
            m_position = UINT64_MAX;
            *error = "cannot read " + m_path + ": " + sf_strerror(m_file);
            return false;
        }
        m_position = first + count;
        for (std::size_t i = 0; i < m_shorts.size(); ++i) {
            out[i] = m_shorts[i];
        }
        return true;
    }

  private:
    int m_fd;
    SNDFILE* m_file;
    std::size_t m_channelCount = 0;
    std::uint64_t m_position = 0;
    std::vector<short> m_shorts;
};

}  // namespace

std::unique_ptr<CRecording> OpenSoundFile(const std::string& path, std::string* error) {
    const int fd = OpenRegularFile(path, error);
    if (fd < 0) {
        return nullptr;
    }
    SF_INFO info{};
    SNDFILE* file = sf_open_fd(fd, SFM_READ, &info, SF_FALSE);
    if (file == nullptr) {
        ::close(fd);
        *error = std::string("not a recording of a known format (") + sf_strerror(nullptr) + ")";
        return nullptr;
    }
    // Must precede the constructor, which casts the frame count to unsigned and sizes its channel
    // list from the header.
    if (info.channels < 1 || info.channels > kMaxSoundChannels || info.samplerate <= 0 ||
        info.frames <= 0) {
        sf_close(file);
        ::close(fd);
        *error = "a sound file without samples";
        return nullptr;
    }
    if (!RateInBounds(info.samplerate)) {
        sf_close(file);
        ::close(fd);
        *error = RateOutOfBounds(info.samplerate);
        return nullptr;
    }
    // Float data beyond full scale clips instead of wrapping.
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    return std::make_unique<CSoundFile>(path, fd, file, info);
}

}  // namespace vq::sim::replay
