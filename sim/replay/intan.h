#pragma once
// Intan RHD recordings: a traditional `.rhd` (header, then data blocks), or the "one file per
// signal type" layout (`info.rhd` with `amplifier.dat`, `auxiliary.dat`, `analogin.dat`).
// The header follows the file format's published layout, versions 1.0 to 3.x. Amplifier
// channels play at 0.195 uV per bit on the front-end channels; auxiliary inputs (37.4 uV per
// bit) and board ADC inputs on the analog inputs.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/replay/recording.h"

namespace vq::sim::replay {

struct RhdChannel {
    std::string name;    // custom name
    int signalType = 0;  // 0 amplifier, 1 auxiliary, 2 supply, 3 board ADC, 4/5 digital
};

struct RhdHeader {
    int major = 0;
    int minor = 0;
    double sampleRate = 0.0;
    int boardMode = 0;
    std::uint32_t temperatureSensors = 0;
    std::vector<RhdChannel> amplifier, auxiliary, supply, adc;
    bool digitalIn = false;
    bool digitalOut = false;
    std::uint64_t headerBytes = 0;
    std::uint32_t samplesPerBlock = 60;

    // Bytes of one data block of a traditional file.
    std::uint64_t BlockBytes() const;
};

std::optional<RhdHeader> ParseRhdHeader(const std::uint8_t* bytes, std::size_t size,
                                        std::string* error);

// `path` is a .rhd file (an info.rhd with amplifier.dat beside it opens the split layout).
std::unique_ptr<CRecording> OpenIntan(const std::string& path, std::string* error);

}  // namespace vq::sim::replay
