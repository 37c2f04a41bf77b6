#pragma once
// 16-bit PCM WAV recordings, replayed onto the analog inputs at 30 kS/s.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vq::sim {

struct WavData {
    std::uint32_t sampleRate = 0;
    std::uint32_t channels = 0;
    std::vector<std::int16_t> samples;  // interleaved, frames * channels

    std::uint64_t Frames() const { return channels == 0 ? 0 : samples.size() / channels; }

    // Sample of `channel` at 30 kHz tick `n`, resampled by linear interpolation between the
    // two neighbouring frames; the recording repeats from its start when it ends.
    std::int16_t At(std::uint32_t channel, std::uint64_t n) const;
};

// Parses a RIFF/WAVE image. On failure returns nothing and sets `error` to a reason.
std::optional<WavData> ParseWav(const std::vector<std::uint8_t>& bytes, std::string* error);
std::optional<WavData> LoadWav(const std::string& path, std::string* error);

// A canonical 44-byte-header image of `data` (for tests and tools).
std::vector<std::uint8_t> EncodeWav(const WavData& data);

}  // namespace vq::sim
