// Intan RHD headers of any content: the parser never reads past the input, and an accepted
// header ends inside it with a block size that covers its channels.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "sim/replay/intan.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> bytes(data, data + size);
    std::string error;
    const auto h = vq::sim::replay::ParseRhdHeader(bytes.data(), bytes.size(), &error);
    if (h) {
        const std::uint64_t channels = h->amplifier.size() + h->adc.size();
        if (h->headerBytes > size || !(h->sampleRate > 0) ||
            h->BlockBytes() < 2ull * h->samplesPerBlock * channels) {
            std::abort();
        }
    }
    return 0;
}
