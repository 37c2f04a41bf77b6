// structure.oebin texts of any content: the parser accepts or refuses, and what it accepts
// has a rate, channels with positive finite scales, and a folder that stays below continuous/.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz_replay_headers.h"
#include "sim/replay/oe_binary.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> text(data, data + size);
    std::string error;
    const auto s = vq::sim::replay::ParseOebin(text, "", &error);
    if (s) {
        if (!(s->rate > 0) || s->channels.empty() || s->folder.empty() ||
            s->folder.find("..") != std::string::npos) {
            std::abort();
        }
        vq::fuzz::CheckChannels(s->channels);
    } else if (error.empty()) {
        std::abort();
    }
    return 0;
}
