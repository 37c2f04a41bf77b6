#include "sim/replay/nwb_file.h"

namespace vq::sim::replay {

std::unique_ptr<CRecording> OpenNwb(const std::string&, std::string* error) {
    *error = "this format cannot be replayed yet";
    return nullptr;
}

}  // namespace vq::sim::replay
