#pragma once
// What the channel settings dialogs show and send, without a window: the channel's label and
// current sampling as the configuration area shows them, and the request for a new sampling.
#include <cstdint>
#include <string>

#include "link/link_layout.h"

namespace vq::quorlin {

// Sample groups a user may choose: 0 (not sampled) to 5 (30 kS/s).
inline constexpr std::uint32_t kHighestGroup = 5;
// Sample filters offered; the acquisition system refuses numbers it does not know.
inline constexpr std::uint32_t kHighestFilter = 255;
inline constexpr std::size_t kLabelChars = link::kChanLabelSize;

struct SamplingChoice {
    std::uint32_t filter = 0;
    std::uint32_t group = 0;
    bool operator==(const SamplingChoice&) const = default;
};

struct ChannelSettings {
    int channel = 0;
    bool exists = false;         // the channel's record could be read
    std::string label;           // at most 16 characters
    bool samplingKnown = false;  // false: the channel cannot be re-sampled
    SamplingChoice sampling;
};

// Reads label and sampling of a channel; channel 0 (a trace without a channel) reads nothing.
ChannelSettings ReadChannelSettings(int channel);

// The dialog's title line: "No channel", "Channel 12: elec12" or "Channel 200: not available".
std::string ChannelTitle(const ChannelSettings& settings);
// "Filter 2, group 5", or "Sampling cannot be changed".
std::string SamplingText(const ChannelSettings& settings);

// Whether the dialog's controls can change anything for this channel.
inline bool CanChangeSampling(const ChannelSettings& s) {
    return s.channel != 0 && s.exists && s.samplingKnown;
}

// Sends the user's choice to the acquisition system when it differs from the current sampling
// and is a valid one. True when a request was queued.
bool ApplySamplingChoice(const ChannelSettings& current, const SamplingChoice& choice);

}  // namespace vq::quorlin
