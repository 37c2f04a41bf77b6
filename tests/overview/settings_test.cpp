// The overview's settings as a profile or a script gives them: the reference's channel list
// as text, and values out of range.
#include <gtest/gtest.h>

#include <cmath>

#include "overview/overview_settings.h"

namespace vq::overview {
namespace {

// "5,3,4" comes back as "3-5": the set keeps no order, and neighbouring channels are written as
// one run. "1-8,12" keeps 12 apart because 9 to 11 are absent.
TEST(OverviewSettings, ReferenceChannelListsAreReadAndWrittenBack) {
    struct Case {
        const char* text;
        bool ok;
        const char* written;  // the list written back
    };
    for (const Case& c :
         {Case{"", true, ""}, Case{"all", true, ""}, Case{" ALL ", true, ""},
          Case{"1-8,12", true, "1-8,12"}, Case{" 3 , 5 ", true, "3,5"}, Case{"5,3,4", true, "3-5"},
          Case{"128", true, "128"}, Case{"1-128", true, ""}, Case{"0", false, ""},
          Case{"129", false, ""}, Case{"8-1", false, ""}, Case{"1-2-3", false, ""},
          Case{"a", false, ""}, Case{"1,,2", false, ""}, Case{"-3", false, ""},
          Case{"99999999999", false, ""}}) {
        SCOPED_TRACE(c.text);
        ChannelSet set;
        // Channel 7 is a marker. An accepted text has to replace the set, so "128" is written back
        // without a 7; a refused one must not touch it.
        set.set(7);
        ASSERT_EQ(ChannelSetFromText(QString::fromLatin1(c.text), &set), c.ok);
        if (c.ok) {
            EXPECT_EQ(ChannelSetText(set), QString::fromLatin1(c.written));
        } else {
            EXPECT_TRUE(set.test(7));  // left as it was
        }
    }
}

// Numbers such as columns (0 to 1) and groupSize (1000 to 32) move to a limit, while a layout or
// filter that names no choice, and an infinite analogScale, take the default.
TEST(OverviewSettings, ValuesOutOfRangeBecomeTheNearestValidOne) {
    Settings s;
    s.layout = 7;
    s.columns = 0;
    s.groupSize = 1000;
    // NaN compares false with every number, so a plain range check would not catch it.
    s.windowSeconds = std::nan("");
    s.electrodeScale = -5;
    s.analogScale = INFINITY;
    s.filter = -1;
    // The list is refused whole because 200 is past 128; it is not cut to "1-128".
    s.referenceChannels = "1-200";
    s.heat = 5;
    s.heatMax = 0;
    s.spikeFactor = -100;
    const Settings c = Clamped(s);
    const Settings d;
    EXPECT_EQ(c.layout, d.layout);
    EXPECT_EQ(c.columns, 1);
    EXPECT_EQ(c.groupSize, 32);
    EXPECT_EQ(c.windowSeconds, 1.0);
    EXPECT_GT(c.electrodeScale, 0.0);
    EXPECT_EQ(c.analogScale, d.analogScale);
    EXPECT_EQ(c.filter, d.filter);
    EXPECT_TRUE(c.referenceChannels.isEmpty());
    EXPECT_EQ(c.heat, 0);
    EXPECT_GT(c.heatMax, 0.0);
    EXPECT_EQ(c.spikeFactor, dsp::CSpikeDetector::kMinFactor);
    s.windowSeconds = 30;
    EXPECT_EQ(Clamped(s).windowSeconds, kMaxWindowSeconds);
}

}  // namespace
}  // namespace vq::overview
