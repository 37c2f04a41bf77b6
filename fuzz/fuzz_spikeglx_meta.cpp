// SpikeGLX .meta texts of any content: accepted ones describe exactly nSavedChans channels
// with positive finite scales.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz_replay_headers.h"
#include "sim/replay/spikeglx.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> text(data, data + size);
    std::string error;
    const auto m = vq::sim::replay::ParseSpikeGlxMeta(text, &error);
    if (m) {
        if (m->savedChannels == 0 || m->channels.size() != m->savedChannels || !(m->rate > 0)) {
            std::abort();
        }
        vq::fuzz::CheckChannels(m->channels);
    }
    return 0;
}
