#pragma once
// What every header fuzzer checks of an accepted header: the counts and scales that the
// replay will use to address and scale samples are sane.
#include <cmath>
#include <cstdlib>
#include <vector>

#include "sim/replay/recording.h"

namespace vq::fuzz {

inline void CheckChannels(const std::vector<sim::replay::RecordingChannel>& channels) {
    for (const auto& c : channels) {
        if (!std::isfinite(c.uvPerBit) || !(c.uvPerBit > 0) || !std::isfinite(c.offsetUv)) {
            std::abort();
        }
    }
}

}  // namespace vq::fuzz
