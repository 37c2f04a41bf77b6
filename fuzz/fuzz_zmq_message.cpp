// The network stream's parser fed arbitrary frames: the input's first byte says how many frames
// (0 to 4) and the next bytes where they end. It must never crash or read past a frame, and a
// message it accepts must hold exactly what its header claims, every sample finite.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "bridge/zmq_format.h"

using namespace vq::bridge;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::size_t count = data[0] % 5;
    std::size_t pos = 1;
    // Frame lengths from two bytes each; the last frame takes what is left.
    std::vector<std::size_t> lengths;
    for (std::size_t i = 0; i + 1 < count && pos + 2 <= size; ++i) {
        lengths.push_back(static_cast<std::size_t>(data[pos] | (data[pos + 1] << 8)));
        pos += 2;
    }
    std::vector<Frame> frames;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t left = size - pos;
        const std::size_t n = i < lengths.size() ? std::min(lengths[i], left) : left;
        frames.push_back(Frame{data + pos, n});
        pos += n;
    }
    StreamMessage msg;
    const ParseOutcome o = ParseStreamMessage(frames.data(), frames.size(), &msg);
    if (o.ok && msg.type == MessageType::Data) {
        if (msg.data.samples.size() != msg.data.numSamples || msg.data.numSamples == 0 ||
            msg.data.numSamples > kMaxBlockSamples || msg.data.channelNum > kMaxChannelNum ||
            !(msg.data.sampleRate >= kMinSampleRate && msg.data.sampleRate <= kMaxSampleRate) ||
            frames[2].size != 4u * msg.data.numSamples) {
            std::abort();
        }
        for (const float s : msg.data.samples) {
            if (!std::isfinite(s)) {
                std::abort();
            }
        }
    }
    if (!o.ok && o.detail.empty()) {
        std::abort();
    }
    Heartbeat h;
    ParseHeartbeat(std::string_view(reinterpret_cast<const char*>(data), size), &h);
    return 0;
}
