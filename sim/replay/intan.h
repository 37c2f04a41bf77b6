#pragma once
// Intan RHD files.
#include <memory>
#include <string>

#include "sim/replay/recording.h"

namespace vq::sim::replay {

std::unique_ptr<CRecording> OpenIntan(const std::string& path, std::string* error);

}  // namespace vq::sim::replay
