/*
 * Reads a channel's label and sampling through the link layer into a plain snapshot, words that
 * snapshot for the dialogs, and queues a changed sampling. A failed read leaves the defaults in
 * place, which the text functions show as unavailable or unchangeable.
 */
#include "quorlin/channel_settings.h"

#include <cstring>

#include "link/link.h"

namespace vq::quorlin {

ChannelSettings ReadChannelSettings(int channel) {
    ChannelSettings s;
    s.channel = channel;
    if (channel == 0) {
        return s;
    }
    char label[kLabelChars + 1] = {};  // the record's 16 bytes need not be terminated
    if (link::LinkGetChannelLabel(channel, label, nullptr, nullptr) != link::kLinkOk) {
        return s;
    }
    s.exists = true;
    s.label.assign(label, strnlen(label, kLabelChars));
    std::uint32_t filter = 0;
    std::uint32_t group = 0;
    // Failure here keeps `exists` true: the title still shows the label, but CanChangeSampling
    // turns false.
    if (link::LinkGetChannelSampling(channel, &filter, &group) == link::kLinkOk) {
        s.samplingKnown = true;
        s.sampling = {filter, group};
    }
    return s;
}

std::string ChannelTitle(const ChannelSettings& s) {
    if (s.channel == 0) {
        return "No channel";
    }
    return "Channel " + std::to_string(s.channel) + ": " + (s.exists ? s.label : "not available");
}

std::string SamplingText(const ChannelSettings& s) {
    if (!CanChangeSampling(s)) {
        return s.channel == 0 ? std::string() : "Sampling cannot be changed";
    }
    return "Filter " + std::to_string(s.sampling.filter) + ", group " +
           std::to_string(s.sampling.group);
}

bool ApplySamplingChoice(const ChannelSettings& current, const SamplingChoice& choice) {
    // Compared with the snapshot passed in, not a fresh read. If that holds filter 2, group 5,
    // choosing the same pair sends nothing, and neither does group 6; false therefore need not
    // mean that the link failed.
    if (!CanChangeSampling(current) || choice.group > kHighestGroup ||
        choice.filter > kHighestFilter || choice == current.sampling) {
        return false;
    }
    return link::LinkSetChannelSampling(static_cast<std::uint32_t>(current.channel), choice.filter,
                                        choice.group) == link::kLinkOk;
}

}  // namespace vq::quorlin
