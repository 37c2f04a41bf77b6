// Open Ephys legacy headers of any content (1024 bytes are read, never more).
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "sim/replay/oe_legacy.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // An exact-size copy, so that the address sanitizer sees any read past the input.
    const std::vector<std::uint8_t> bytes(data, data + size);
    std::string error;
    const auto h = vq::sim::replay::ParseLegacyHeader(bytes.data(), bytes.size(), &error);
    if (h && (!(h->sampleRate > 0) || !(h->bitVolts > 0) || !std::isfinite(h->bitVolts) ||
              h->blockLength < 1 || h->blockLength > 65535)) {
        std::abort();
    }
    return 0;
}
