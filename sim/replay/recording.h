#pragma once
// A recording opened for replay: its rate, its channels with their scaling, and frames read on
// demand, so that a file of any size plays in bounded memory.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vq::sim::replay {

enum class ChannelKind { Electrode, Analog };

struct RecordingChannel {
    std::string name;
    ChannelKind kind = ChannelKind::Electrode;
    double uvPerBit = 1.0;  // physical value of one raw unit, in uV
    double offsetUv = 0.0;  // physical value of raw 0, in uV
    std::int32_t rawMin = -32768;
    std::int32_t rawMax = 32767;
};

class CRecording {
  public:
    virtual ~CRecording() = default;
    CRecording(const CRecording&) = delete;
    CRecording& operator=(const CRecording&) = delete;

    const std::string& Path() const { return m_path; }
    const std::string& Format() const { return m_format; }
    double SampleRate() const { return m_rate; }
    // Frames that are present (a data file cut short by its recorder plays what is there).
    std::uint64_t Frames() const { return m_frames; }
    const std::vector<RecordingChannel>& Channels() const { return m_channels; }
    // Something the user should know that does not stop the replay, or empty.
    const std::string& Warning() const { return m_warning; }

    // Reads frames [first, first + count) of every channel, interleaved, into `out`
    // (count * Channels().size() values). The range lies inside Frames().
    virtual bool Read(std::uint64_t first, std::size_t count, std::int32_t* out,
                      std::string* error) = 0;

    // Whether Read16 works: the samples are 16 bits wide.
    virtual bool Reads16() const { return false; }
    // The same frames as Read, of the channels `picks` only (indices into Channels(), in any
    // order), channel picks[k]'s samples to out[k][0 .. count): a replay then neither widens
    // nor de-interleaves the channels that do not play.
    virtual bool Read16(std::uint64_t first, std::size_t count, const std::uint32_t* picks,
                        std::size_t pickCount, std::int16_t* const* out, std::string* error) {
        (void)first, (void)count, (void)picks, (void)pickCount, (void)out;
        *error = "16-bit reads not supported";
        return false;
    }

  protected:
    CRecording() = default;

    std::string m_path;
    std::string m_format;
    double m_rate = 0.0;
    std::uint64_t m_frames = 0;
    std::vector<RecordingChannel> m_channels;
    std::string m_warning;
};

struct RecordingOptions {
    std::string stream;  // Open Ephys binary: the continuous stream to take (default: first)
    // Raw interleaved int16: all three set selects the raw reader.
    double rawRate = 0.0;
    std::uint32_t rawChannels = 0;
    double rawUvPerBit = 0.0;
    std::uint64_t rawOffset = 0;
};

// Bounds that every recording keeps to, whatever its format's fields allow: slower rates would
// take the resampler to ratios it cannot hold (and play one sample for hours), faster ones
// cost more to decimate than real time allows; the length in ticks stays far inside 64 bits.
inline constexpr double kMinRecordingRate = 1.0;
inline constexpr double kMaxRecordingRate = 1e7;
inline constexpr std::size_t kMaxRecordingChannels = 4096;
inline constexpr double kMaxRecordingSeconds = 1e9;

// Whether a sample rate lies within the bounds (NaN does not).
inline bool RateInBounds(double rate) {
    return rate >= kMinRecordingRate && rate <= kMaxRecordingRate;
}
// "the sample rate 1e-05 Hz is outside 1 Hz .. 10 MHz".
std::string RateOutOfBounds(double rate);
// Checks the rate, the channel count and the length of an opened recording; false with
// `error` saying what is out of bounds.
bool CheckRecordingBounds(const CRecording& recording, std::string* error);

// Detects the format from `path` (a file or a recording folder) and opens it. On failure
// returns nothing and sets `error` to what is wrong (without the path).
std::unique_ptr<CRecording> OpenRecording(const std::string& path, const RecordingOptions& options,
                                          std::string* error);

}  // namespace vq::sim::replay
