#pragma once
// The View menu's display options as settings of `get` and `set`.
#include <vector>

#include "remote/scope_settings.h"

namespace vq::remote {

// Appends display.labels, display.colours and display.fit.
void AppendDisplaySettings(std::vector<Setting>& list);

}  // namespace vq::remote
