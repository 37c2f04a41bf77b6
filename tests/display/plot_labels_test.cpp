#include "display/plot_labels.h"

#include <gtest/gtest.h>

namespace {

using vq::display::ComputePlotLabels;
using vq::display::PlotLabelInput;
using vq::display::PlotLabelLine;
using vq::display::PlotLabels;

// Two traces on a 600 x 500 display at 200 ms/DIV, trace 1 on an analog input in mV.
PlotLabelInput TwoTraces() {
    PlotLabelInput in;
    in.traces[0] = {true, "CH1", "elec1", 100, "uV/DIV"};
    in.traces[1] = {true, "CH2", "ainp1", 5, "mV/DIV"};
    in.msPerDiv = 200;
    in.vDivs = 10;
    in.height = 500;
    in.uVPerDiv = 100;
    in.baseline = 250;
    in.traceHeight = 500;
    in.triggerUnit = "uV";
    return in;
}

TEST(PlotLabels, TracesAtTopLeftInTraceOrderAndTimeBaseAtTheBottom) {
    PlotLabelInput in = TwoTraces();
    PlotLabels labels = ComputePlotLabels(in);
    ASSERT_EQ(labels.traces.size(), 2u);
    EXPECT_EQ(labels.traces[0], (PlotLabelLine{0, "CH1 elec1  100 uV/DIV"}));
    EXPECT_EQ(labels.traces[1], (PlotLabelLine{1, "CH2 ainp1  5 mV/DIV"}));
    EXPECT_EQ(labels.bottom, "200 ms/DIV");
    EXPECT_FALSE(labels.hasTrigger);

    // A trace switched off has no label; one without a channel shows its slot only.
    in.traces[0].on = false;
    in.traces[1].channel.clear();
    labels = ComputePlotLabels(in);
    ASSERT_EQ(labels.traces.size(), 1u);
    EXPECT_EQ(labels.traces[0], (PlotLabelLine{1, "CH2  5 mV/DIV"}));
}

TEST(PlotLabels, AChannelNamedAsItsTraceIsNamedOnce) {
    PlotLabelInput in = TwoTraces();
    struct Case {
        const char* channel;
        const char* label;
    };
    for (const Case& c : {Case{"CH1", "CH1  100 uV/DIV"}, Case{"ch1", "CH1  100 uV/DIV"},
                          // Another trace's name, or a longer one, still tells something.
                          Case{"CH2", "CH1 CH2  100 uV/DIV"}, Case{"CH10", "CH1 CH10  100 uV/DIV"},
                          Case{"CH", "CH1 CH  100 uV/DIV"}}) {
        in.traces[0].channel = c.channel;
        EXPECT_EQ(ComputePlotLabels(in).traces[0].text, c.label) << c.channel;
    }
}

TEST(PlotLabels, FrequencyModeShowsTheRangeAndNoTrigger) {
    PlotLabelInput in = TwoTraces();
    in.frequencyMode = true;
    in.traces[0].perDiv = 107370000;
    in.traces[0].unit = "Mag/DIV";
    in.minFreq = 300;
    in.maxFreq = 6000;
    in.triggerOn = true;
    const PlotLabels labels = ComputePlotLabels(in);
    EXPECT_EQ(labels.traces[0].text, "CH1 elec1  107370000 Mag/DIV");
    EXPECT_EQ(labels.bottom, "300 - 6000 Hz");
    EXPECT_FALSE(labels.hasTrigger);
}

// The level's mark sits on the row of the display's trigger marker:
// baseline - (level x 100 / uVPerDiv) x traceHeight / (vDivs x 100), clamped to 0 ... height.
struct TriggerCase {
    std::int64_t level;
    std::int64_t uVPerDiv;
    std::int64_t baseline;
    std::int64_t row;
    const char* text;
};

class PlotLabelsTrigger : public testing::TestWithParam<TriggerCase> {};

TEST_P(PlotLabelsTrigger, MarksTheLevelWithItsValue) {
    const TriggerCase& c = GetParam();
    PlotLabelInput in = TwoTraces();
    in.triggerOn = true;
    in.triggerLevel = c.level;
    in.uVPerDiv = c.uVPerDiv;
    in.baseline = c.baseline;
    const PlotLabels labels = ComputePlotLabels(in);
    ASSERT_TRUE(labels.hasTrigger);
    EXPECT_EQ(labels.triggerTrace, 0u);
    EXPECT_EQ(labels.triggerRow, c.row);
    EXPECT_EQ(labels.trigger, c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PlotLabelsTrigger,
    testing::Values(TriggerCase{50, 100, 250, 225, "T 50 uV"},      // half a division up
                    TriggerCase{-100, 100, 250, 300, "T -100 uV"},  // a division down
                    TriggerCase{50, 0, 250, 0, "T 50 uV"},          // a zero scale counts as 1
                    TriggerCase{100000, 1, 250, 0, "T 100000 uV"},  // above the top: row 0
                    TriggerCase{-2147483647 - 1, 1, 250, 500, "T -2147483648 uV"},
                    TriggerCase{2147483647, -1, 2147483647, 500, "T 2147483647 uV"}));

TEST(PlotLabels, TriggerNeedsItsSourceTraceSwitchedOn) {
    PlotLabelInput in = TwoTraces();
    in.triggerOn = true;
    in.triggerTrace = 1;
    in.traces[1].on = false;
    EXPECT_FALSE(ComputePlotLabels(in).hasTrigger);
    in.traces[1].on = true;
    const PlotLabels labels = ComputePlotLabels(in);
    EXPECT_TRUE(labels.hasTrigger);
    EXPECT_EQ(labels.triggerTrace, 1u);
}

}  // namespace
