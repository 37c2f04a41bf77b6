#pragma once
// EDF, EDF+ and BDF through EDFlib.
#include <memory>
#include <string>

#include "sim/replay/recording.h"

namespace vq::sim::replay {

std::unique_ptr<CRecording> OpenEdf(const std::string& path, std::string* error);

}  // namespace vq::sim::replay
