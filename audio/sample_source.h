#pragma once
// Anything that produces mono float samples on demand (the stream feed, the resampler, test
// signals).
#include <cstddef>

namespace vq::audio {

class CSampleSource {
  public:
    virtual ~CSampleSource() = default;
    // Writes up to `n` samples to `out` and returns how many.
    virtual std::size_t Produce(float* out, std::size_t n) = 0;
};

}  // namespace vq::audio
