// What the NWB reading process reports, of any content (it runs HDF5 on hostile files, so
// its answers are outside input too): decoded or refused, and what is decoded is in bounds.
#include <cstdint>
#include <cstdlib>

#include "fuzz_replay_headers.h"
#include "sim/replay/nwb_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string error;
    const auto layout = vq::sim::replay::DecodeNwbLayout(data, size, &error);
    if (!layout) {
        if (error.empty()) {
            std::abort();
        }
        return 0;
    }
    if (!vq::sim::replay::RateInBounds(layout->rate) || layout->frames == 0 ||
        layout->channels.empty() ||
        layout->channels.size() > vq::sim::replay::kMaxRecordingChannels) {
        std::abort();
    }
    vq::fuzz::CheckChannels(layout->channels);
    // What is decoded encodes to the same bytes (nothing of the input was skipped).
    if (vq::sim::replay::EncodeNwbLayout(*layout) != std::vector<std::uint8_t>(data, data + size)) {
        std::abort();
    }
    return 0;
}
