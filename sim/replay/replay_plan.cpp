/*
 * Turns a recording's channels and the user's settings into the lanes that the replay plays.
 * PlanReplay orders the channels, splits them by kind, finds one scale for all electrodes and one
 * for each analog input, and derives gain and bias from it; the start time is converted last. A
 * scale has to pass ScalingRecord before a lane is built on it, so the scales of a returned plan
 * can be published. ScaleResidual later runs ScalingRecord again on those scales and so reports
 * the same pairs. Nothing is kept between calls.
 */
#include "sim/replay/replay_plan.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace vq::sim::replay {

namespace {

bool ParseNumber(const std::string& text, std::uint32_t* value) {
    // Nine digits stay below 2^32, so stoul cannot throw and the cast loses nothing. Signs and
    // blanks are refused, leading zeros are not.
    if (text.empty() || text.size() > 9 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    *value = static_cast<std::uint32_t>(std::stoul(text));
    return true;
}

// Largest physical value, in uV, that a channel can carry.
double PeakUv(const RecordingChannel& c) {
    // Both ends count, since the offset or the extra negative step can make either the larger:
    // -32768..32767 at 0.195 uV peaks at 6389.76 uV, from the low end.
    return std::max(std::fabs(c.rawMin * c.uvPerBit + c.offsetUv),
                    std::fabs(c.rawMax * c.uvPerBit + c.offsetUv));
}

bool FitsInt16(const RecordingChannel& c) {
    return c.rawMin >= std::numeric_limits<std::int16_t>::min() &&
           c.rawMax <= std::numeric_limits<std::int16_t>::max();
}

// The scale that carries every channel of `channels`: the finest one, coarsened when a
// channel's range (24-bit data, or an offset that the symmetric scaling record cannot carry)
// would not fit into 16 bits at that scale.
double CommonScale(const std::vector<const RecordingChannel*>& channels) {
    double finest = std::numeric_limits<double>::infinity();
    double needed = 0.0;
    for (const RecordingChannel* c : channels) {
        finest = std::min(finest, c->uvPerBit);
        // A plain 16-bit channel is left out on purpose: its 32768 steps over 32767 would come out
        // just above its own scale, and its samples would no longer pass through unchanged. A
        // 24-bit channel at 0.03125 uV/bit peaks at 262144 uV and needs about 8.0002 uV/bit.
        if (!FitsInt16(*c) || c->offsetUv != 0.0) {
            needed = std::max(needed, PeakUv(*c) / std::numeric_limits<std::int16_t>::max());
        }
    }
    return std::max(finest, needed);
}

Lane LaneFor(std::uint32_t index, const RecordingChannel& c, double uvPerBit) {
    Lane lane;
    lane.fileChannel = index;
    // Exact comparison works because CommonScale hands back a channel's own value, untouched,
    // unless it had to coarsen.
    lane.passThrough = c.uvPerBit == uvPerBit && c.offsetUv == 0.0 && FitsInt16(c);
    // Gain and bias are in units of the record: a channel at 0.39 uV/bit in a 0.195 record has
    // gain 2, and an offset of 39 uV becomes a bias of 200.
    lane.gain = c.uvPerBit / uvPerBit;
    lane.bias = c.offsetUv / uvPerBit;
    return lane;
}

}  // namespace

std::optional<std::vector<std::uint32_t>> ParseChannelList(const std::string& text,
                                                           std::uint32_t count,
                                                           std::string* error) {
    std::vector<std::uint32_t> out;
    std::size_t pos = 0;
    // The `<=` gives an empty text or a trailing comma one more, empty item, which is then
    // refused. "9-16,3" is taken as "9-16" at 0 and "3" at 5; pos is then 7, past the size of 6,
    // and the loop ends.
    while (pos <= text.size()) {
        const std::size_t comma = std::min(text.find(',', pos), text.size());
        const std::string item = text.substr(pos, comma - pos);
        const std::size_t dash = item.find('-');
        std::uint32_t first = 0;
        std::uint32_t last = 0;
        // A single number is a range of one. In "1-2-3" the part after the first dash is "2-3",
        // which is no number, and "-3" has an empty first part.
        const bool ok = dash == std::string::npos
                            ? ParseNumber(item, &first) && ParseNumber(item, &last)
                            : ParseNumber(item.substr(0, dash), &first) &&
                                  ParseNumber(item.substr(dash + 1), &last);
        if (!ok || first == 0 || last < first) {
            *error = "--replay-channels: \"" + item + "\" is not a channel number or range";
            return std::nullopt;
        }
        if (last > count) {
            *error = "--replay-channels: channel " + std::to_string(last) +
                     " is outside the recording (it has " + std::to_string(count) + ")";
            return std::nullopt;
        }
        // Tested before the loop adds anything. Repeated channels are kept and counted, so "3,3"
        // plays channel 3 on two lanes.
        if (out.size() + (last - first + 1) > kReplayLanes) {
            *error = "--replay-channels: more channels than the simulator has";
            return std::nullopt;
        }
        for (std::uint32_t c = first; c <= last; ++c) {
            out.push_back(c - 1);
        }
        pos = comma + 1;
    }
    return out;
}

bool ScalingRecord(double uvPerBit, bool analog, std::int32_t* digMax, std::int32_t* anaMax,
                   const char** unit) {
    double perBit = uvPerBit;
    *unit = "uV";
    // From about 30.5 uV/bit on, the full scale reaches 1000 mV, so anaMax keeps at least four
    // digits after the change of unit.
    if (analog && kFrontEndDigMax * perBit >= 1e6) {
        perBit /= 1e3;
        *unit = "mV";
    }
    const double full = kFrontEndDigMax * perBit;
    // Below 0.5 anaMax would round to 0, and above the int32 limit it could not be stored. Zero
    // and negative scales end here too.
    if (!std::isfinite(full) || full < 0.5 || full > std::numeric_limits<std::int32_t>::max()) {
        return false;
    }
    // A rounded anaMax over the front end's digMax can be off by half a unit of the record
    // (0.05 uV/bit published as 1638/32764 reads 0.0122 % low); another digMax often carries
    // the scale exactly (32760/1638). digMax stays in the upper half of the 16-bit range, so
    // that anaMax keeps meaning about the full scale (the "Full" range's limit).
    constexpr std::int32_t kMostDig = 32767;
    constexpr std::int32_t kLeastDig = 16384;
    std::int32_t bestDig = kFrontEndDigMax;
    auto bestAna = static_cast<std::int32_t>(std::lround(full));
    double bestError = std::fabs(bestAna / static_cast<double>(bestDig) - perBit);
    // The front end's own digMax is the pair to beat. Only a strictly smaller error replaces the
    // best one, so on a tie the pair found earlier stays, and an exact pair ends the search. 0.195
    // uV/bit begins as 6389/32764 and ends at 6357/32600.
    for (std::int32_t d = kMostDig; d >= kLeastDig && bestError > 0; --d) {
        const double a = std::round(d * perBit);
        if (a < 1 || a > std::numeric_limits<std::int32_t>::max()) {
            continue;
        }
        const double error = std::fabs(a / d - perBit);
        if (error < bestError) {
            bestError = error;
            bestDig = d;
            bestAna = static_cast<std::int32_t>(a);
        }
    }
    *digMax = bestDig;
    *anaMax = bestAna;
    return true;
}

namespace {

// One scale's residual, or nothing when its record carries it exactly.
std::string OneResidual(const char* which, double uvPerBit, bool analog) {
    std::int32_t digMax = 0;
    std::int32_t anaMax = 0;
    const char* unit = nullptr;
    // A scale of 0 marks electrodes or an analog input that the recording does not fill, so there
    // is nothing to report.
    if (uvPerBit <= 0 || !ScalingRecord(uvPerBit, analog, &digMax, &anaMax, &unit)) {
        return {};
    }
    const double published = (std::string(unit) == "mV" ? 1e3 : 1.0) * anaMax / digMax;
    const double relative = published / uvPerBit - 1.0;
    // The tolerance absorbs the rounding of the double arithmetic, such as the division by 1e3 and
    // back for mV, so that an exact pair is not reported.
    if (std::fabs(relative) < 1e-12) {
        return {};
    }
    char text[200];
    std::snprintf(text, sizeof text, "%s at %.9g uV/bit published as %d/%d %s (%+.3g %%)", which,
                  uvPerBit, static_cast<int>(anaMax), static_cast<int>(digMax), unit,
                  relative * 100.0);
    return text;
}

}  // namespace

std::string ScaleResidual(const ReplayPlan& plan) {
    std::string out = OneResidual("electrode channels", plan.frontEndUvPerBit, false);
    for (std::size_t i = 0; i < plan.analogUvPerBit.size(); ++i) {
        const std::string which = "ainp" + std::to_string(i + 1);
        const std::string one = OneResidual(which.c_str(), plan.analogUvPerBit[i], true);
        if (!one.empty()) {
            out += (out.empty() ? "" : "; ") + one;
        }
    }
    return out;
}

std::optional<ReplayPlan> PlanReplay(const CRecording& recording, const ReplaySettings& settings,
                                     std::string* error) {
    const std::vector<RecordingChannel>& channels = recording.Channels();
    const auto count = static_cast<std::uint32_t>(channels.size());
    std::vector<std::uint32_t> order;
    if (settings.channels.empty()) {
        for (std::uint32_t i = 0; i < count; ++i) {
            order.push_back(i);
        }
    } else {
        auto list = ParseChannelList(settings.channels, count, error);
        if (!list) {
            return std::nullopt;
        }
        order = std::move(*list);
    }
    std::vector<std::uint32_t> frontEnd;
    std::vector<std::uint32_t> analog;
    for (std::uint32_t i : order) {
        const bool electrode = channels[i].kind == ChannelKind::Electrode;
        std::vector<std::uint32_t>& to = electrode ? frontEnd : analog;
        // Each kind has its own limit, so surplus electrodes take no room from analog inputs. Too
        // many channels are an error only when the user listed them.
        if (to.size() >= (electrode ? kFrontEndCount : kAnalogInCount)) {
            if (!settings.channels.empty()) {
                *error = std::string("--replay-channels: more ") +
                         (electrode ? "electrode channels than 128" : "analog channels than 16");
                return std::nullopt;
            }
            continue;  // without a list, the first ones play
        }
        to.push_back(i);
    }
    if (frontEnd.empty() && analog.empty()) {
        *error = "no channel to replay";
        return std::nullopt;
    }

    ReplayPlan plan;
    plan.once = settings.once;
    std::vector<const RecordingChannel*> electrodes;
    electrodes.reserve(frontEnd.size());
    for (std::uint32_t i : frontEnd) {
        electrodes.push_back(&channels[i]);
    }
    const char* unit = nullptr;
    std::int32_t digMax = 0;
    std::int32_t anaMax = 0;
    if (!frontEnd.empty()) {
        plan.frontEndUvPerBit = CommonScale(electrodes);
        // Only the verdict matters here; the pair itself is worked out again from the stored scale
        // when a channel is described.
        if (!ScalingRecord(plan.frontEndUvPerBit, false, &digMax, &anaMax, &unit)) {
            *error = "the electrode scale of " + std::to_string(plan.frontEndUvPerBit) +
                     " uV per bit does not fit a scaling record";
            return std::nullopt;
        }
        for (std::size_t k = 0; k < frontEnd.size(); ++k) {
            plan.lanes[k] = LaneFor(frontEnd[k], channels[frontEnd[k]], plan.frontEndUvPerBit);
        }
    }
    for (std::size_t k = 0; k < analog.size(); ++k) {
        const RecordingChannel& c = channels[analog[k]];
        // An input with an offset is coarsened on its own: 16-bit data at 1 uV/bit with 100 uV
        // offset peaks at 32867 uV and gets about 1.00305 uV/bit.
        const double scale = CommonScale({&c});
        if (!ScalingRecord(scale, true, &digMax, &anaMax, &unit)) {
            *error = "channel " + c.name + ": its scale does not fit a scaling record";
            return std::nullopt;
        }
        plan.analogUvPerBit[k] = scale;
        plan.lanes[kFrontEndCount + k] = LaneFor(analog[k], c, scale);
    }

    const double start = settings.startSeconds * recording.SampleRate();
    // Tested as a double, since converting NaN, a negative or an oversized value to an integer is
    // not defined.
    if (!std::isfinite(start) || start < 0 || start >= static_cast<double>(recording.Frames())) {
        *error = "--replay-start " + std::to_string(settings.startSeconds) +
                 " s lies outside the recording (" +
                 std::to_string(static_cast<double>(recording.Frames()) / recording.SampleRate()) +
                 " s)";
        return std::nullopt;
    }
    plan.startFrame = static_cast<std::uint64_t>(std::llround(start));
    // Rounding can reach the end: a start of 999.6 in 1000 frames becomes 1000 and is set back to
    // 999. The replay relies on at least one frame being left.
    if (plan.startFrame >= recording.Frames()) {
        plan.startFrame = recording.Frames() - 1;
    }
    return plan;
}

}  // namespace vq::sim::replay
