#pragma once
// Open Ephys legacy recordings: a folder of `*.continuous` files, one channel each. A file is a
// 1024-byte text header (`header.sampleRate = 30000;` ...) and then records of an int64 time
// stamp, a uint16 sample count N, a uint16 recording number, N big-endian int16 samples and
// the 10-byte marker 0 1 2 ... 8 255.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "sim/replay/recording.h"

namespace vq::sim::replay {

inline constexpr std::size_t kLegacyHeaderBytes = 1024;

struct LegacyHeader {
    std::string channel;
    double sampleRate = 0.0;
    double bitVolts = 0.0;
    std::uint32_t blockLength = 1024;
};

// Parses the text header (`bytes` of kLegacyHeaderBytes or more, only those read).
std::optional<LegacyHeader> ParseLegacyHeader(const std::uint8_t* bytes, std::size_t size,
                                              std::string* error);

// Orders names as people number channels: CH2 before CH10.
bool NaturalLess(const std::string& a, const std::string& b);

// `folder` holds the .continuous files; every one of them is a channel.
std::unique_ptr<CRecording> OpenOeLegacy(const std::string& folder, std::string* error);

}  // namespace vq::sim::replay
