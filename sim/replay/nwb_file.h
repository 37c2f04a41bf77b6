#pragma once
// NWB 2 files (HDF5).
#include <memory>
#include <string>

#include "sim/replay/recording.h"

namespace vq::sim::replay {

std::unique_ptr<CRecording> OpenNwb(const std::string& path, std::string* error);

}  // namespace vq::sim::replay
