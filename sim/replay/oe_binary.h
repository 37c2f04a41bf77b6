#pragma once
// Open Ephys binary recordings: `structure.oebin` (JSON) describes the streams, each
// `continuous/<folder>/continuous.dat` holds interleaved little-endian int16 frames.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/replay/recording.h"

namespace vq::sim::replay {

struct OebinStream {
    std::string folder;  // below continuous/, without the trailing slash
    double rate = 0.0;
    std::vector<RecordingChannel> channels;
};

// Parses the text of a structure.oebin and picks the stream named `stream` (its folder name
// or, when empty, the first continuous stream).
std::optional<OebinStream> ParseOebin(const std::vector<std::uint8_t>& text,
                                      const std::string& stream, std::string* error);

// `path` is the recording folder, its structure.oebin or a stream's continuous.dat.
std::unique_ptr<CRecording> OpenOeBinary(const std::string& path, const std::string& stream,
                                         std::string* error);

}  // namespace vq::sim::replay
