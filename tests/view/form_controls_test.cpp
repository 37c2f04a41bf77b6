// The track bar's scroll notifications: codes, positions, and what a handler reads.
#include <gtest/gtest.h>

#include <vector>

#include "view/form_controls.h"

namespace {

// valueSeen is the slider's own value, read inside the handler, to compare with the position the
// signal carries.
struct Notification {
    int code, pos, valueSeen;
};

TEST(SliderCtrlTest, ADragReportsThumbTrackOnceTheSliderHoldsThePosition) {
    CSliderCtrl sut(Qt::Horizontal);
    sut.SetRange(0, 15000, false);
    sut.SetPos(15000);
    std::vector<Notification> seen;
    QObject::connect(&sut, &CSliderCtrl::Scroll, [&](int code, int pos) {
        seen.push_back({code, pos, sut.value()});
    });
    sut.setSliderDown(true);
    // With the slider held down this counts as a drag and gives one kThumbTrack; the release then
    // gives kEndTrack at the same position.
    sut.setSliderPosition(12000);
    sut.setSliderDown(false);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].code, CSliderCtrl::kThumbTrack);
    EXPECT_EQ(seen[0].pos, 12000);
    EXPECT_EQ(seen[0].valueSeen, 12000) << "handlers read the slider's position";
    EXPECT_EQ(seen[1].code, CSliderCtrl::kEndTrack);
    EXPECT_EQ(seen[1].pos, 12000);
}

TEST(SliderCtrlTest, KeysEndWithOneEndTrackAndCodeSetsNothing) {
    CSliderCtrl sut(Qt::Horizontal);
    sut.SetRange(1, 1000, false);
    sut.SetPos(100);
    std::vector<Notification> seen;
    QObject::connect(&sut, &CSliderCtrl::Scroll, [&](int code, int pos) {
        seen.push_back({code, pos, sut.value()});
    });
    // A step without a drag goes from 100 to 101 and reports kEndTrack alone, with no kThumbTrack
    // before it.
    sut.triggerAction(QAbstractSlider::SliderSingleStepAdd);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].code, CSliderCtrl::kEndTrack);
    EXPECT_EQ(seen[0].pos, 101);
    // A position set by code must stay silent, so the count remains 1.
    sut.SetPos(500);
    EXPECT_EQ(seen.size(), 1u);
}

}  // namespace
