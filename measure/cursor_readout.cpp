/*
 * Turns the cursor positions into physical readings, and those into labelled lines of text. Each
 * mode has a Compute step, which reads sample offsets or bins from the cursor model and looks up
 * both traces there, and a Format step, which takes that result. Names, units and the on flags are
 * not copied into the result, so both steps need the same traces. A reading that does not exist
 * stays an empty optional until it is printed as "--".
 */
#include "measure/cursor_readout.h"

#include <cmath>
#include <cstdio>

namespace vq::measure {

namespace {

std::optional<double> ValueAt(const ReadoutTrace& trace, std::int64_t offset) {
    if (!trace.on) {
        return std::nullopt;
    }
    const std::optional<std::int32_t> raw = trace.span.At(offset);
    if (!raw) {
        return std::nullopt;
    }
    return ToPhysical(*raw, trace.scale);
}

// A non-empty `power` decides alone: a bin past its end gives none and does not fall back to
// `spectrum`. An empty one counts as absent.
std::optional<double> PowerAt(const ReadoutTrace& trace, std::uint32_t bin) {
    if (!trace.on) {
        return std::nullopt;
    }
    if (trace.power != nullptr && !trace.power->empty()) {
        if (bin >= trace.power->size()) {
            return std::nullopt;
        }
        return (*trace.power)[bin];
    }
    if (trace.spectrum == nullptr || bin >= trace.spectrum->size()) {
        return std::nullopt;
    }
    return (*trace.spectrum)[bin];
}

std::string Value(const std::optional<double>& v, const ReadoutTrace& trace) {
    if (!v) {
        return "--";
    }
    return FormatValue(*v, trace.unit, StepSize(trace.scale));
}

std::string Power(const std::optional<double>& p) {
    // std::round takes halves away from zero, so 2.5 is passed on as 3.
    return p ? FormatNumber(std::round(*p), 0) : std::string("--");
}

}  // namespace

TimeReadout ComputeTimeReadout(const CCursorModel& cursors, const CursorGeometry& g,
                               const std::array<ReadoutTrace, 2>& traces) {
    TimeReadout r;
    const std::int64_t s1 = cursors.TimeSample(0, g.time);
    const std::int64_t s2 = cursors.TimeSample(1, g.time);
    r.t1 = SecondsOfSample(s1);
    r.t2 = SecondsOfSample(s2);
    // The difference is taken in whole samples before the conversion, so rounding in t1 and t2
    // does not enter it. It is negative when T2 lies left of T1.
    r.dt = SecondsOfSample(s2 - s1);
    // Equal samples would divide by zero. Otherwise the sign follows dt: at 30000 samples per
    // second, T2 300 samples after T1 gives 100 Hz, and 300 before it gives -100 Hz.
    if (s1 != s2) {
        r.inverseDt = static_cast<double>(kSampleRate) / static_cast<double>(s2 - s1);
    }
    for (std::uint32_t t = 0; t < 2; ++t) {
        r.atT1[t] = ValueAt(traces[t], s1);
        r.atT2[t] = ValueAt(traces[t], s2);
    }
    r.levelTrace = cursors.Trace();
    const PhysicalScale& scale = traces[r.levelTrace].scale;
    // Levels may lie between two A/D steps, and ToPhysical takes an integer, so the value of one
    // step is multiplied instead: with digMax 2 and anaMax 1, level 10.5 reads 5.25.
    r.v1 = ToPhysical(1, scale) * cursors.Level(0);
    r.v2 = ToPhysical(1, scale) * cursors.Level(1);
    r.dv = r.v2 - r.v1;
    return r;
}

FrequencyReadout ComputeFrequencyReadout(const CCursorModel& cursors, const CursorGeometry& g,
                                         const std::array<ReadoutTrace, 2>& traces) {
    FrequencyReadout r;
    const std::uint32_t k1 = cursors.FrequencyBin(0, g.frequency);
    const std::uint32_t k2 = cursors.FrequencyBin(1, g.frequency);
    r.f1 = FrequencyOfBin(k1);
    r.f2 = FrequencyOfBin(k2);
    r.df = r.f2 - r.f1;
    for (std::uint32_t t = 0; t < 2; ++t) {
        r.powerAtF1[t] = PowerAt(traces[t], k1);
        r.powerAtF2[t] = PowerAt(traces[t], k2);
    }
    return r;
}

std::vector<ReadoutLine> FormatTimeReadout(const TimeReadout& r,
                                           const std::array<ReadoutTrace, 2>& traces) {
    std::vector<ReadoutLine> lines = {
        {"T1", FormatSeconds(r.t1)},
        {"T2", FormatSeconds(r.t2)},
        {"dT", FormatSeconds(r.dt)},
        {"1/dT", r.inverseDt ? FormatHertz(*r.inverseDt) : std::string("--")},
    };
    // A trace that is on keeps both its lines even without a sample there, while one that is off
    // gets none.
    for (std::uint32_t t = 0; t < 2; ++t) {
        if (!traces[t].on) {
            continue;
        }
        lines.push_back({traces[t].name + " at T1", Value(r.atT1[t], traces[t])});
        lines.push_back({traces[t].name + " at T2", Value(r.atT2[t], traces[t])});
    }
    // The readout is a plain struct that a caller can fill freely, so the index is limited again
    // here.
    const ReadoutTrace& level = traces[r.levelTrace > 1 ? 1 : r.levelTrace];
    const double step = StepSize(level.scale);
    const std::string suffix = level.name.empty() ? std::string() : " (" + level.name + ")";
    lines.push_back({"V1" + suffix, FormatValue(r.v1, level.unit, step)});
    lines.push_back({"V2" + suffix, FormatValue(r.v2, level.unit, step)});
    lines.push_back({"dV", FormatValue(r.dv, level.unit, step)});
    return lines;
}

std::vector<ReadoutLine> FormatFrequencyReadout(const FrequencyReadout& r,
                                                const std::array<ReadoutTrace, 2>& traces) {
    std::vector<ReadoutLine> lines = {
        {"f1", FormatNumber(r.f1, 3) + " Hz"},
        {"f2", FormatNumber(r.f2, 3) + " Hz"},
        {"df", FormatNumber(r.df, 3) + " Hz"},
    };
    for (std::uint32_t t = 0; t < 2; ++t) {
        if (!traces[t].on) {
            continue;
        }
        lines.push_back({traces[t].name + " power at f1", Power(r.powerAtF1[t])});
        lines.push_back({traces[t].name + " power at f2", Power(r.powerAtF2[t])});
    }
    return lines;
}

}  // namespace vq::measure
