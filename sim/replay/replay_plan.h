#pragma once
// Which recording channel plays on which simulator channel, and in which scaling.
//
// Electrode channels go to the front-end channels 1..128, every other kind to the analog inputs
// 129..144, each in the order of the recording (or of the --replay-channels list). The
// oscilloscope reads channel 1's scaling for every front-end channel, so all front-end records
// carry one scale: the recording's own when its electrode channels share one (raw samples pass
// through unchanged), else the finest of them. Each analog input keeps its channel's scale.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/channel_map.h"
#include "sim/replay/recording.h"

namespace vq::sim::replay {

inline constexpr std::uint32_t kFrontEndCount = kLastFrontEnd - kFirstFrontEnd + 1;
inline constexpr std::uint32_t kReplayLanes = kLastAnalogIn;  // channels 1..144

struct ReplaySettings {
    std::string channels;  // --replay-channels, empty for all
    double startSeconds = 0.0;
    bool once = false;
};

// How one simulator channel gets its samples from the recording.
struct Lane {
    std::uint32_t fileChannel = 0;  // index into the recording's channels
    bool passThrough = true;        // raw value unchanged
    double gain = 1.0;              // else round(raw * gain + bias), clamped to 16 bits
    double bias = 0.0;
};

struct ReplayPlan {
    // Index channel - 1; lanes[i] is set when channel i + 1 plays the recording.
    std::array<std::optional<Lane>, kReplayLanes> lanes;
    double frontEndUvPerBit = 0.0;  // the front-end records' scale (0: no electrode channel)
    std::array<double, kAnalogInCount> analogUvPerBit{};  // 0 for inputs that keep their signal
    std::uint64_t startFrame = 0;
    bool once = false;
};

// Parses "9-16,3" (1-based, in that order) against `count` channels into 0-based indices.
std::optional<std::vector<std::uint32_t>> ParseChannelList(const std::string& text,
                                                           std::uint32_t count, std::string* error);

std::optional<ReplayPlan> PlanReplay(const CRecording& recording, const ReplaySettings& settings,
                                     std::string* error);

// The scaling record of a channel that plays at `uvPerBit` (front-end: uV; analog: mV, or uV
// when mV would leave too few digits): the pair anaMax / digMax (digMax at most the front end's
// 32764) that carries the scale exactly when one does, else the closest, the larger digMax on a
// tie. False when the scale does not fit a record.
bool ScalingRecord(double uvPerBit, bool analog, std::int32_t* digMax, std::int32_t* anaMax,
                   const char** unit);

// What the plan's records do not carry exactly, for the start line: for each scale whose pair is
// only the closest, "<which> at <file's> uV/bit published as <anaMax>/<digMax> <unit>
// (<relative error>)", joined with "; ". Empty when every record is exact.
std::string ScaleResidual(const ReplayPlan& plan);

}  // namespace vq::sim::replay
