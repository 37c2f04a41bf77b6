#pragma once
// The simulated instrument's channels and sample groups, as the acquisition application would
// publish them after start-up.
//
//   1..128    front-end channels "chan1".."chan128": neural signals in uV
//             (scaling: digital max 32764 = analog max 8191 uV, so 1 raw unit = 0.25 uV)
//   129..144  analog inputs "ainp1".."ainp16": test signals or a replayed recording in mV
//             (scaling: digital max 32764 = analog max 5000 mV)
//   145..160  analog outputs "aout1".."aout16": present, neither displayable nor sampled
//
// Deliberate gaps, so that clients have to filter:
//   channel 7  has no usable scaling record (capability bit 0x100 clear), yet it is sampled;
//   channel 13 cannot be re-sampled (sampling bit 0x10 clear), it stays in group 3.
//
// Initial sampling (group: rate, initial filter):
//   group 5 (30 kS/s, filter 0): 1, 2, 3, 4, 129
//   group 4 (10 kS/s, filter 1): 5..12
//   group 3 (2 kS/s,  filter 3): 13..16, 130, 131
//   group 2 (1 kS/s,  filter 4): 17..32, 132
//   group 1 (500 S/s, filter 5): 33..64, 133..136
//   group 0 (not sampled):       65..128, 137..160
// Groups 6 to 8 have records but no channels and are not offered for requests.
//
// A many-channel rig (--fast-channels N) starts with channels 1..N in group 5 instead; every
// other channel keeps its group above, so the slower groups still carry what is left of them.
#include <array>
#include <cstdint>

#include "link/link_layout.h"

namespace vq::sim {

inline constexpr std::uint32_t kTicksPerSecond = 30000;  // time stamps are 30 kHz ticks

inline constexpr std::uint32_t kFirstFrontEnd = 1;
inline constexpr std::uint32_t kLastFrontEnd = 128;
inline constexpr std::uint32_t kFirstAnalogIn = 129;
inline constexpr std::uint32_t kLastAnalogIn = 144;
inline constexpr std::uint32_t kAnalogInCount = kLastAnalogIn - kFirstAnalogIn + 1;
inline constexpr std::uint32_t kFirstAnalogOut = 145;
inline constexpr std::uint32_t kLastAnalogOut = 160;

inline constexpr std::uint32_t kNoScalingChannel = 7;
inline constexpr std::uint32_t kFixedSamplingChannel = 13;

// Scaling records.
inline constexpr std::int16_t kFrontEndDigMax = 32764;
inline constexpr std::int32_t kFrontEndAnaMax = 8191;  // uV
inline constexpr std::int16_t kAnalogDigMax = 32764;
inline constexpr std::int32_t kAnalogAnaMax = 5000;  // mV

// Groups a request may name: 0 (not sampled) to 5.
inline constexpr std::uint32_t kLastSampledGroup = 5;
inline constexpr std::uint32_t kFastGroup = 5;
// Sample filters a request may name.
inline constexpr std::uint32_t kFilterCount = 13;

// Flags of the channel record besides the two the clients test.
inline constexpr std::uint32_t kCapExists = 0x1;

// Ticks between two samples of group g (index 0 unused; 6..8 unused).
inline constexpr std::array<std::uint32_t, 9> kGroupPeriod = {0, 60, 30, 15, 3, 1, 0, 0, 0};
inline constexpr std::array<const char*, 9> kGroupLabel = {
    "", "500 S/s", "1 kS/s", "2 kS/s", "10 kS/s", "30 kS/s", "unused", "unused", "unused"};
inline constexpr std::array<std::uint32_t, 9> kGroupDefaultFilter = {0, 5, 4, 3, 1, 0, 0, 0, 0};

struct ChannelDefinition {
    bool exists = false;
    std::uint32_t caps = 0;
    std::uint32_t samplingFlags = 0;
    char label[link::kChanLabelSize] = {};
    std::int16_t digMax = 0;
    std::int32_t anaMax = 0;
    const char* unit = "";
    std::uint32_t group = 0;
    std::uint32_t filter = 0;
};

// Most front-end channels a rig streams at 30 kS/s.
inline constexpr std::uint32_t kMaxFastChannels = kLastFrontEnd - kFirstFrontEnd + 1;

// Start-up definition of channel 1..160 (an empty definition outside that range); with
// `fastChannels` (0..kMaxFastChannels) front-end channels 1..fastChannels start in group 5.
ChannelDefinition DefineChannel(std::uint32_t channel, std::uint32_t fastChannels = 0);

}  // namespace vq::sim
