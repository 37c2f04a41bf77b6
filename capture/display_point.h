#pragma once
#include <cstdint>

namespace vq::capture {

// One pixel column of one trace: drawn as a single line from the row of `min` to the row of `max`.
struct DisplayPoint {
    std::int32_t min = 0;
    std::int32_t max = 0;
};

}  // namespace vq::capture
