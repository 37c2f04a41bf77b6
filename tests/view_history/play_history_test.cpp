// Play, Scroll and Pause on the toolbar, browsing the history, and the delay between the traces.
#include <gtest/gtest.h>

#include <QPushButton>

#include <climits>
#include <vector>

#include "history_fixture.h"

using namespace vq::res;
namespace capture = vq::capture;
using namespace vq::test;
namespace platform = vq::platform;

namespace {

using Pair = std::pair<std::int32_t, std::int32_t>;

Pair At(const std::deque<DisplayPoint>& points, std::size_t i) {
    return {points.at(i).min, points.at(i).max};
}

class PlayHistoryTest : public HistoryFixture {
  protected:
    bool ButtonsShown() const {
        return !view->Form().m_buttonLeft->isHidden() && !view->Form().m_buttonRight->isHidden();
    }
    bool ButtonsHidden() const {
        return view->Form().m_buttonLeft->isHidden() && view->Form().m_buttonRight->isHidden();
    }
    int PressedCount() const {
        return int{Pressed(ID_CMD_PLAY)} + int{Pressed(ID_CMD_SCROLL)} + int{Pressed(ID_CMD_PAUSE)};
    }
};

struct Step {
    int command;
    int pressed;  // the one button pressed afterwards
    const char* status;
    bool paused, scrolling;
};

// After every command exactly one of the three buttons is pressed, and a click on the pressed
// one leaves it pressed.
TEST_F(PlayHistoryTest, ToolbarStatesFollowTheCommands) {
    const Step steps[] = {
        {ID_CMD_SCROLL, ID_CMD_SCROLL, "Scroll", false, true},
        {ID_CMD_SCROLL, ID_CMD_SCROLL, "Scroll", false, true},  // releases it: pressed again
        {ID_CMD_PLAY, ID_CMD_PLAY, "Play", false, false},
        {ID_CMD_PLAY, ID_CMD_PLAY, "Play", false, false},
        {ID_CMD_SCROLL, ID_CMD_SCROLL, "Scroll", false, true},
        {ID_CMD_PAUSE, ID_CMD_PAUSE, "Pause", true, true},  // Pause keeps the scroll flag
        {ID_CMD_PAUSE, ID_CMD_PAUSE, "Pause", true, true},
        {ID_CMD_PLAY, ID_CMD_PLAY, "Play", false, false},
        {ID_CMD_PAUSE, ID_CMD_PAUSE, "Pause", true, false},
        {ID_CMD_SCROLL, ID_CMD_SCROLL, "Scroll", false, true},
    };
    ASSERT_TRUE(Pressed(ID_CMD_PLAY));
    ASSERT_EQ(StatusWord(), "Play");
    ASSERT_TRUE(ButtonsHidden());
    int n = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(::testing::Message() << "step " << n++);
        Click(s.command);
        EXPECT_EQ(PressedCount(), 1);
        EXPECT_TRUE(Pressed(s.pressed));
        EXPECT_EQ(StatusWord(), s.status);
        EXPECT_EQ(view->Disp().m_paused, s.paused);
        EXPECT_EQ(view->Disp().m_scrolling, s.scrolling);
        EXPECT_EQ(ButtonsShown(), s.paused);
        EXPECT_EQ(ButtonsHidden(), !s.paused);
    }
}

TEST_F(PlayHistoryTest, LeavingPauseClearsHistoriesAndDisplay) {
    for (const int leaveWith : {ID_CMD_PLAY, ID_CMD_SCROLL}) {
        FillHistories(
            5000, [](int k) { return k; }, [](int k) { return -k; });
        view->Disp().m_x = 37;
        Click(ID_CMD_PAUSE);
        ASSERT_TRUE(view->Disp().m_paused);
        Click(leaveWith);
        EXPECT_TRUE(view->Model().m_history[0].empty());
        EXPECT_TRUE(view->Model().m_history[1].empty());
        EXPECT_EQ(view->Disp().m_x, 0u);
        for (const auto& points : view->Disp().m_points) {
            ASSERT_EQ(points.size(), 1u);
            EXPECT_EQ(At(points, 0), Pair(0, 0));
        }
    }
}

// Play while playing, and switching between Play and Scroll, keep the capture as it is.
TEST_F(PlayHistoryTest, RunningCommandsKeepHistoriesAndColumn) {
    FillHistories(
        300, [](int k) { return k; }, [](int) { return 0; });
    view->Disp().m_x = 120;
    for (const int command : {ID_CMD_PLAY, ID_CMD_SCROLL, ID_CMD_PLAY}) {
        Click(command);
        EXPECT_EQ(view->Model().m_history[0].size(), 300u);
        EXPECT_EQ(view->Model().m_history[1].size(), 300u);
        EXPECT_EQ(view->Disp().m_x, 120u);
        EXPECT_EQ(PressedCount(), 1);
    }
}

// Pause marks where the sweep on the screen began; a second Pause finds it again.
TEST_F(PlayHistoryTest, PauseRecordsTheStartOfTheLiveSweep) {
    UseSpan40000();
    FillHistories(
        100000, [](int k) { return k; }, [](int) { return 0; });
    view->Disp().m_x = 200;
    Click(ID_CMD_PAUSE);
    EXPECT_EQ(view->Model().m_viewStart, 100000 - 20000);
    view->Model().m_viewStart = 5;
    Click(ID_CMD_PAUSE);
    EXPECT_TRUE(Pressed(ID_CMD_PAUSE));
    EXPECT_EQ(view->Model().m_viewStart, 80000);

    // NORMAL without a trigger: the screen still shows the last completed sweep.
    view->Model().m_triggerMode = capture::TriggerMode::Normal;
    view->Model().m_triggered = false;
    view->Model().m_viewStart = 1234;
    Click(ID_CMD_PAUSE);
    EXPECT_EQ(view->Model().m_viewStart, 1234);
    view->Model().m_triggered = true;
    Click(ID_CMD_PAUSE);
    EXPECT_EQ(view->Model().m_viewStart, 80000);
}

class BrowseTest : public PlayHistoryTest {
  protected:
    void SetUp() override {
        PlayHistoryTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        UseSpan40000();
        // A rising ramp: each point is {first sample - 1's value, last sample's value}.
        // Both within the 16-bit range of A/D samples, as the histories store them.
        FillHistories(
            100000, [](int k) { return k / 10; }, [](int k) { return -k / 10; });
        Click(ID_CMD_PAUSE);
        view->Model().m_viewStart = 50000;
        ASSERT_EQ(view->Disp().m_activeTraces.size(), 1u);
        messages.clear();
    }

    void ExpectEndOfData() {
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].text, "You reached the end of the data.");
        EXPECT_EQ(messages[0].caption, "Information");
        EXPECT_EQ(messages[0].icon, platform::MessageIcon::Information);
        EXPECT_EQ(messages[0].buttons, platform::MessageButtons::Ok);
        messages.clear();
    }

    const std::deque<DisplayPoint>& Trace0() const { return view->Disp().m_points[0]; }
};

TEST_F(BrowseTest, RightShowsTheNextSweepThenStopsAtTheEnd) {
    view->OnPlayCommand(vq::res::IDC_BUTTON_RIGHT);
    EXPECT_EQ(view->Model().m_viewStart, 90000);
    EXPECT_TRUE(messages.empty());
    ASSERT_EQ(Trace0().size(), 400u);
    // Point i holds samples 90000 + 100 i ... 90000 + 100 i + 99; point 99 ends at 99999.
    EXPECT_EQ(At(Trace0(), 0), Pair(8999, 9009));  // from the sample before the sweep
    EXPECT_EQ(At(Trace0(), 99), Pair(9989, 9999));
    // Point 100 would need sample 100098: beyond the last one, empty from there on.
    for (std::size_t i = 100; i < 400; ++i) {
        ASSERT_EQ(At(Trace0(), i), Pair(0, 0)) << i;
    }
    EXPECT_EQ(view->Disp().m_point.min, 0);
    EXPECT_EQ(view->Disp().m_point.max, 0);

    view->OnPlayCommand(vq::res::IDC_BUTTON_RIGHT);
    ExpectEndOfData();
    EXPECT_EQ(view->Model().m_viewStart, 90000);
}

TEST_F(BrowseTest, LeftGoesBelowZeroOnceThenStops) {
    view->OnPlayCommand(vq::res::IDC_BUTTON_LEFT);
    EXPECT_EQ(view->Model().m_viewStart, 10000);
    EXPECT_TRUE(messages.empty());
    ASSERT_EQ(Trace0().size(), 400u);
    EXPECT_EQ(At(Trace0(), 0), Pair(999, 1009));
    EXPECT_EQ(At(Trace0(), 399), Pair(4989, 4999));
    EXPECT_EQ(view->Disp().m_point.max, 4999);

    view->OnPlayCommand(vq::res::IDC_BUTTON_LEFT);
    EXPECT_EQ(view->Model().m_viewStart, -30000);
    ASSERT_EQ(Trace0().size(), 400u);
    // Points before 300 begin before index 0 and are empty; 300 begins at index 0.
    for (std::size_t i = 0; i < 300; ++i) {
        ASSERT_EQ(At(Trace0(), i), Pair(0, 0)) << i;
    }
    EXPECT_EQ(At(Trace0(), 300), Pair(0, 9));
    EXPECT_EQ(At(Trace0(), 301), Pair(9, 19));
    EXPECT_EQ(At(Trace0(), 399), Pair(989, 999));
    EXPECT_TRUE(messages.empty());

    view->OnPlayCommand(vq::res::IDC_BUTTON_LEFT);
    ExpectEndOfData();
    EXPECT_EQ(view->Model().m_viewStart, -30000);
}

// Only the traces that are switched on are rebuilt; a delayed trace is shown that much earlier.
TEST_F(BrowseTest, BrowsingShiftsTheDelayedTrace) {
    view->Model().m_channel[1] = 2;  // the other trace shows a channel too
    view->Disp().m_activeTraces = {0, 1};
    view->Model().m_channelDelayMs = 5;  // trace 0 is drawn 150 samples late
    view->Model().m_channelDelaySamples = 150;
    view->Model().m_engine.ShowHistoryRange(50000, 89999);
    EXPECT_EQ(At(view->Disp().m_points[0], 0), Pair(4984, 4994));  // from sample 49850 on
    EXPECT_EQ(At(view->Disp().m_points[0], 1), Pair(4994, 5004));
    EXPECT_EQ(At(view->Disp().m_points[1], 0), Pair(-5009, -4999));  // from sample 50000 on
}

class ChannelDelayTest : public PlayHistoryTest {
  protected:
    void SetUp() override {
        PlayHistoryTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        UseSpan40000();
        // Sample k holds k / 2 (and -k / 2): within the 16-bit range of A/D samples.
        FillHistories(
            50000, [](int k) { return k / 2; }, [](int k) { return -k / 2; });
        view->Disp().m_x = 200;  // 20000 samples into the sweep
        ASSERT_NE(view->Model().m_channel[0], 0u);
        view->Model().m_channel[1] = 2;
    }

    void Type(const char* text) {
        view->Form().m_editChannelDelay->setText(text);
        emit view->Form().m_editChannelDelay->KillFocus();
    }
};

TEST_F(ChannelDelayTest, ChangingTheSignMovesTheDelayToTheOtherTrace) {
    Type("5");
    EXPECT_EQ(view->Model().m_channelDelayMs, 5);
    EXPECT_EQ(view->Model().m_channelDelaySamples, 150u);
    // Trace 0 now starts 150 samples earlier: 50000 - 20000 - 150.
    // Each first point starts from the sample before its sweep.
    EXPECT_EQ(At(view->Disp().m_points[0], 0), Pair(29848 / 2, 29948 / 2));
    view->Disp().m_points[1] = {{77, 77}};

    Type("-5");
    EXPECT_EQ(view->Model().m_channelDelayMs, -5);
    EXPECT_EQ(view->Model().m_channelDelaySamples, 150u);
    // Trace 0 without delay, trace 1 150 samples late.
    const auto& t0 = view->Disp().m_points[0];
    const auto& t1 = view->Disp().m_points[1];
    ASSERT_EQ(t0.size(), 400u);
    ASSERT_EQ(t1.size(), 400u);
    EXPECT_EQ(At(t0, 0), Pair(29998 / 2, 30098 / 2));
    EXPECT_EQ(At(t1, 0), Pair(-29948 / 2, -29848 / 2));
    // The columns right of the current one have no samples yet.
    EXPECT_EQ(At(t0, 199), Pair(49898 / 2, 49998 / 2));
    EXPECT_EQ(At(t0, 200), Pair(0, 0));
    EXPECT_EQ(At(t1, 399), Pair(0, 0));
}

TEST_F(ChannelDelayTest, SameValueOrNoOtherChannelRebuildsNothing) {
    view->Disp().m_points[0] = {{5, 5}};
    view->Disp().m_points[1] = {{6, 6}};
    Type("0");  // unchanged
    EXPECT_EQ(view->Disp().m_points[0].size(), 1u);
    Type(" +0x12");  // read as strtol reads it: 0
    EXPECT_EQ(view->Model().m_channelDelayMs, 0);
    EXPECT_EQ(view->Disp().m_points[0].size(), 1u);

    view->Model().m_channel[1] = 0;  // a positive delay needs a channel on trace 1
    Type("7abc");
    EXPECT_EQ(view->Model().m_channelDelayMs, 7);
    EXPECT_EQ(view->Model().m_channelDelaySamples, 210u);
    EXPECT_EQ(view->Disp().m_points[0].size(), 1u);
    EXPECT_EQ(view->Disp().m_points[1].size(), 1u);
}

TEST_F(ChannelDelayTest, HugeDelaysNeverReadOutsideTheHistory) {
    for (const char* text : {"99999999999", "-99999999999", "-2147483648", "71582789", "-1"}) {
        Type(text);
        EXPECT_EQ(view->Disp().m_points[0].size(), 400u);
    }
    EXPECT_EQ(view->Model().m_channelDelayMs, -1);
    Type("2147483647");
    EXPECT_EQ(view->Model().m_channelDelayMs, INT_MAX);
}

// m_step 2: each point fills two columns.
TEST_F(PlayHistoryTest, RebuildWithStepTwoDuplicatesEachPoint) {
    view->Disp().m_width = 400;
    view->Disp().m_step = 2;
    view->Model().m_samplesPerPoint = 1;
    view->Disp().m_sweepSamples = 200;
    FillHistories(
        1000, [](int k) { return 3 * k; }, [](int) { return 0; });
    view->Model().m_engine.RebuildTrace(0, 100, 300);
    const auto& p = view->Disp().m_points[0];
    ASSERT_EQ(p.size(), 400u);
    for (std::size_t i = 0; i < 400; i += 2) {
        ASSERT_EQ(At(p, i), At(p, i + 1)) << i;
    }
    EXPECT_EQ(At(p, 0), Pair(297, 300));  // from the sample before the range
    EXPECT_EQ(At(p, 2), Pair(300, 303));
    EXPECT_EQ(view->Disp().m_point.max, At(p, 399).second);
}

// A view without a frame has no toolbar: the commands still switch the display state.
TEST(StandaloneView, CommandsWorkWithoutAToolbar) {
    CPublisherFixture pub;
    ASSERT_TRUE(pub.Open());
    pub.AddChannels(2);
    pub.StartThread();
    {
        COscilloscopeView view;
        view.OnInitialUpdate();
        vq::test::FinishChannelChange(view);
        ASSERT_EQ(view.ToolBar(), nullptr);
        view.Model().m_history[0].assign(10, 1);
        view.Model().m_history[1].assign(10, 0);
        view.OnCmdMsg(vq::res::ID_CMD_PAUSE);
        EXPECT_TRUE(view.Disp().m_paused);
        EXPECT_FALSE(view.Form().m_buttonLeft->isHidden());
        view.OnCmdMsg(vq::res::ID_CMD_SCROLL);
        EXPECT_FALSE(view.Disp().m_paused);
        EXPECT_TRUE(view.Disp().m_scrolling);
        EXPECT_TRUE(view.Model().m_history[0].empty());
        EXPECT_TRUE(view.Form().m_buttonLeft->isHidden());
        view.OnCmdMsg(vq::res::ID_CMD_PLAY);
        EXPECT_FALSE(view.Disp().m_scrolling);
    }
    pub.Close();
}

}  // namespace
