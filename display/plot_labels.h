#pragma once
// The texts and positions of the on-plot labels (View > Labels), computed from the view's
// values alone so that they can be checked without a window. The overlay draws them over the
// picture; the picture itself never changes for them.
#include <cstdint>
#include <string>
#include <vector>

namespace vq::display {

struct PlotLabelTrace {
    bool on = false;          // switched on
    std::string name;         // "CH1" / "CH2"
    std::string channel;      // the channel's label; empty: no channel
    std::int64_t perDiv = 0;  // the scale in the unit below per division
    std::string unit;         // what the scale's label reads, e.g. "uV/DIV", "mV/DIV", "Mag/DIV"
};

struct PlotLabelInput {
    bool frequencyMode = false;
    PlotLabelTrace traces[2];
    std::int64_t msPerDiv = 0;  // time mode: the time base as set
    std::int64_t minFreq = 0;   // frequency mode: the range shown, in Hz
    std::int64_t maxFreq = 0;
    // Time mode with the trigger on: its source trace, level (in the source's unit) and where
    // the source trace is drawn.
    bool triggerOn = false;
    std::uint32_t triggerTrace = 0;
    std::int64_t triggerLevel = 0;
    std::string triggerUnit;
    std::int64_t uVPerDiv = 1;     // the source's scale in its channel unit per division
    std::int64_t baseline = 0;     // the source's zero line (pixel row)
    std::int64_t traceHeight = 0;  // pixels that vDivs divisions of the source span
    std::uint32_t vDivs = 10;
    std::uint32_t height = 0;  // drawing height in pixels
};

struct PlotLabelLine {
    std::uint32_t trace = 0;  // its colour
    std::string text;

    bool operator==(const PlotLabelLine&) const = default;
};

struct PlotLabels {
    std::vector<PlotLabelLine> traces;  // top left, one line per trace switched on
    std::string bottom;                 // time per division or frequency range
    bool hasTrigger = false;
    std::uint32_t triggerTrace = 0;
    std::string trigger;          // the level with its unit
    std::int64_t triggerRow = 0;  // the marker's row, 0 ... height

    bool operator==(const PlotLabels&) const = default;
};

PlotLabels ComputePlotLabels(const PlotLabelInput& in);

}  // namespace vq::display
