#include "sim/replay/intan.h"

namespace vq::sim::replay {

std::unique_ptr<CRecording> OpenIntan(const std::string&, std::string* error) {
    *error = "this format cannot be replayed yet";
    return nullptr;
}

}  // namespace vq::sim::replay
