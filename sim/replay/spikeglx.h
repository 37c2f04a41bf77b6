#pragma once
// SpikeGLX recordings: a `.bin` of interleaved little-endian int16 frames with its `.meta`
// (key=value lines) beside it. Probe (imec) streams: `imSampRate`, `imAiRangeMax`, `imMaxInt`
// and the gains of `~imroTbl` give each channel's scale; NI streams: `niSampRate`,
// `niAiRangeMax`, `niMaxInt` and the MN/MA gains. The sync channel and the NI auxiliary
// channels play on the analog inputs.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/replay/recording.h"

namespace vq::sim::replay {

struct SpikeGlxMeta {
    double rate = 0.0;
    std::uint32_t savedChannels = 0;
    std::uint64_t fileSizeBytes = 0;  // 0 when the .meta does not say
    std::vector<RecordingChannel> channels;
};

// Parses the text of a .meta file.
std::optional<SpikeGlxMeta> ParseSpikeGlxMeta(const std::vector<std::uint8_t>& text,
                                              std::string* error);

// `path` is the .bin or the .meta.
std::unique_ptr<CRecording> OpenSpikeGlx(const std::string& path, std::string* error);

}  // namespace vq::sim::replay
