#include "display/plot_labels.h"

#include <algorithm>
#include <cctype>

namespace vq::display {

namespace {

std::string Number(std::int64_t v) {
    return std::to_string(v);
}

// A recording may name its channels as our traces are named ("CH1"): then the name is said once.
bool SameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

PlotLabels ComputePlotLabels(const PlotLabelInput& in) {
    PlotLabels out;
    for (std::uint32_t t = 0; t < 2; ++t) {
        const PlotLabelTrace& trace = in.traces[t];
        if (!trace.on) {
            continue;
        }
        std::string text = trace.name;
        if (!trace.channel.empty() && !SameName(trace.channel, trace.name)) {
            text += " " + trace.channel;
        }
        text += "  " + Number(trace.perDiv) + " " + trace.unit;
        out.traces.push_back({t, std::move(text)});
    }
    if (in.frequencyMode) {
        out.bottom = Number(in.minFreq) + " - " + Number(in.maxFreq) + " Hz";
        return out;
    }
    out.bottom = Number(in.msPerDiv) + " ms/DIV";
    if (in.triggerOn && in.triggerTrace < 2 && in.traces[in.triggerTrace].on) {
        out.hasTrigger = true;
        out.triggerTrace = in.triggerTrace;
        out.trigger = "T " + Number(in.triggerLevel) + " " + in.triggerUnit;
        // Where the marker dashes are: the level in hundredths of a division, then rows.
        const std::int64_t perDiv = in.uVPerDiv == 0 ? 1 : in.uVPerDiv;
        // Beyond 2^30 hundredths the row is off any screen; the bound keeps the product small.
        constexpr std::int64_t kFar = std::int64_t{1} << 30;
        const std::int64_t hundredths = std::clamp<std::int64_t>(
            std::clamp<std::int64_t>(in.triggerLevel, -kFar, kFar) * 100 / perDiv, -kFar, kFar);
        const std::int64_t height =
            std::clamp<std::int64_t>(in.traceHeight, -(kFar << 1), kFar << 1);
        const std::int64_t divisor = std::int64_t{std::max<std::uint32_t>(in.vDivs, 1)} * 100;
        const std::int64_t row = in.baseline - hundredths * height / divisor;
        out.triggerRow = std::clamp<std::int64_t>(row, 0, in.height);
    }
    return out;
}

}  // namespace vq::display
