/*
 * Builds the start-up record of one simulated channel from its number alone. The number range
 * decides label, scaling and flags, two special channels then lose one flag each, and the sample
 * group chosen last determines the filter. Nothing is stored between calls.
 */
#include "sim/channel_map.h"

#include <algorithm>
#include <cstdio>

#include "link/link_layout.h"

namespace vq::sim {

namespace {

// Tests run from the fastest group down and the first match wins, so fastChannels overrides the
// later ranges: channel 20 gets group 2 by default but group 5 when fastChannels is 24.
std::uint32_t InitialGroup(std::uint32_t channel, std::uint32_t fastChannels) {
    if (channel <= 4 || channel <= fastChannels || channel == kFirstAnalogIn) {
        return 5;
    }
    if (channel <= 12) {
        return 4;
    }
    if (channel <= 16 || channel == 130 || channel == 131) {
        return 3;
    }
    if (channel <= 32 || channel == 132) {
        return 2;
    }
    if (channel <= 64 || (channel >= 133 && channel <= 136)) {
        return 1;
    }
    return 0;
}

}  // namespace

ChannelDefinition DefineChannel(std::uint32_t channel, std::uint32_t fastChannels) {
    ChannelDefinition def;
    if (channel < 1 || channel > link::kChannelCount) {
        return def;
    }
    def.exists = true;
    def.caps = kCapExists;
    if (channel <= kLastFrontEnd) {
        std::snprintf(def.label, sizeof def.label, "chan%u", channel);
        def.caps |= link::kCapScaling;
        def.samplingFlags = link::kSamplingChangeable;
        def.digMax = kFrontEndDigMax;
        def.anaMax = kFrontEndAnaMax;
        def.unit = "uV";
    } else if (channel <= kLastAnalogIn) {
        std::snprintf(def.label, sizeof def.label, "ainp%u", channel - kFirstAnalogIn + 1);
        def.caps |= link::kCapScaling;
        def.samplingFlags = link::kSamplingChangeable;
        def.digMax = kAnalogDigMax;
        def.anaMax = kAnalogAnaMax;
        def.unit = "mV";
    } else {
        std::snprintf(def.label, sizeof def.label, "aout%u", channel - kFirstAnalogOut + 1);
    }
    // Only the flag is cleared; digMax, anaMax and unit keep their front-end values, so readers
    // must test the flag.
    if (channel == kNoScalingChannel) {
        def.caps &= ~link::kCapScaling;
    }
    if (channel == kFixedSamplingChannel) {
        def.samplingFlags &= ~link::kSamplingChangeable;
    }
    // The cap of 128 keeps a larger count from pulling analog channels into group 5.
    def.group = InitialGroup(channel, std::min(fastChannels, kMaxFastChannels));
    def.filter = kGroupDefaultFilter[def.group];
    return def;
}

}  // namespace vq::sim
