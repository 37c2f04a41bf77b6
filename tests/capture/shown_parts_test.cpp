// What the screen shows of each trace, part by part, as capture draws sweeps over older ones:
// the display's column advance stands in for the window.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine_fixture.h"

namespace vq::capture::test {
namespace {

using Parts = std::vector<CCaptureEngine::ShownPart>;

// Moves to the next point's column as the display does after drawing one (a sweep wraps to 0).
class CColumnSink : public IDisplaySink {
  public:
    explicit CColumnSink(CSweepState& sweep) : m_sweep(sweep) {}
    void AppendPoint(const std::int32_t last[2]) override {
        const SweepGeometry g = m_sweep.Geometry();
        const std::uint32_t k = m_sweep.CurrentPoint(g);
        m_sweep.m_x = k + 1 < g.Points() ? g.Column(k + 1) : 0;
        for (std::uint32_t t = 0; t < 2; ++t) {
            if (m_sweep.m_points[t].size() <= m_sweep.m_x) {
                m_sweep.m_points[t].resize(std::size_t{m_sweep.m_x} + 1);
            }
            m_sweep.m_points[t][m_sweep.m_x] = DisplayPoint{last[t], last[t]};
        }
    }
    void DrawTriggerMarker(std::uint32_t, std::int32_t) override {}
    void RedrawUpTo(std::int32_t) override {}
    void RedrawAll() override {}
    void ComputeSpectrum(std::uint32_t) override {}

  private:
    CSweepState& m_sweep;
};

class ShownPartsTest : public EngineFixture {
  protected:
    void SetUp() override {
        EngineFixture::SetUp();
        sweep.m_rawPerDiv[0] = sweep.m_rawPerDiv[1] = 100;  // a trigger level of 50 A/D units
    }
    void TimeBase(std::uint32_t ms) {
        shown.SetTimeBase(ms);
        shown.m_samplesLeft = shown.Geometry().PointSamples(0);
    }
    void Feed(std::int16_t s0, std::int16_t s1 = 0) {
        const std::vector<std::uint32_t> p = Packet({s0, s1});
        shown.OnGroupData(reinterpret_cast<const vq::link::PacketHeader*>(p.data()));
    }
    void FeedN(std::size_t n, std::int16_t s0 = 0, std::int16_t s1 = 0) {
        for (std::size_t i = 0; i < n; ++i) {
            Feed(s0, s1);
        }
    }
    void Channels() {
        for (std::uint32_t t = 0; t < 2; ++t) {
            shown.m_channel[t] = engine.m_channel[t];
            shown.m_sampling[t] = engine.m_sampling[t];
        }
    }

    CColumnSink sink{sweep};
    CCaptureEngine shown{sweep, sink};
};

// Free running at 3 ms/DIV on 600 columns (900 samples, 1 and 2 a column by turns): half-way
// through the second sweep the screen shows its first 450 samples and the first sweep's last 450.
// A point still being filled is not drawn yet: its column shows the older sweep.
TEST_F(ShownPartsTest, AHalfDrawnSweepShowsTheOlderSweepsRest) {
    Channels();
    TimeBase(3);
    EXPECT_TRUE(shown.ShownParts(0).empty());
    FeedN(900 + 450);
    EXPECT_EQ(shown.ShownParts(0), (Parts{{0, 450, 900}, {450, 450, 450}}));
    Feed(0);  // point 300, of one sample
    const Parts expected = {{0, 451, 900}, {451, 449, 451}};
    EXPECT_EQ(shown.ShownParts(0), expected);
    Feed(0);  // the first of point 301's two
    EXPECT_EQ(shown.ShownParts(0), expected);
    EXPECT_EQ(shown.ShownParts(1), expected);  // no channel: zeros at the same positions

    // A whole sweep from the history (browsing) is one part.
    shown.ShowHistoryRange(100, 999);
    EXPECT_EQ(shown.ShownParts(0), (Parts{{0, 900, 100}}));

    // Forgotten with the points, the histories and the geometry they belong to.
    sweep.ForgetShown();
    EXPECT_TRUE(shown.ShownParts(0).empty());
    FeedN(10);
    EXPECT_EQ(shown.ShownParts(0).size(), 1u);
    TimeBase(5);
    EXPECT_TRUE(shown.ShownParts(0).empty());
    FeedN(10);
    shown.ClearHistories();
    EXPECT_TRUE(shown.ShownParts(0).empty());
    // A scroll shows the newest span, not notes.
    sweep.m_scrolling = true;
    FeedN(2000);
    EXPECT_TRUE(shown.ShownParts(0).empty());
}

// AUTO: the first sweep ends, the second runs free for 100 points, a trigger starts the third:
// three sweeps show side by side.
TEST_F(ShownPartsTest, AnAutoTriggerLeavesTheInterruptedSweepBeyondTheNewOne) {
    Channels();
    TimeBase(2);  // 600 samples, one a column
    shown.SetTriggerMode(TriggerMode::Auto);
    FeedN(600);  // sweep 1: positions 0 ... 599
    FeedN(100);  // sweep 2: points 0 ... 99 from 600
    Feed(80);    // the trigger at position 700 starts sweep 3
    EXPECT_EQ(sweep.m_x, 1u);
    FeedN(49);
    EXPECT_EQ(shown.ShownParts(0), (Parts{{0, 50, 700}, {50, 50, 650}, {100, 500, 100}}));
}

// NORMAL with a pre-trigger part: the part is drawn from the history up to the trigger's point,
// and the sweep before stays beyond it.
TEST_F(ShownPartsTest, APreTriggerPartIsShownFromTheHistory) {
    Channels();
    TimeBase(2);
    shown.SetTriggerMode(TriggerMode::Normal);
    FeedN(1000);
    EXPECT_TRUE(shown.ShownParts(0).empty());  // held back: nothing drawn
    Feed(80);                                  // trigger at 1000
    FeedN(599);                                // the sweep 1000 ... 1599 ends
    EXPECT_EQ(shown.ShownParts(0), (Parts{{0, 600, 1000}}));
    FeedN(400, 0);
    shown.m_triggerDelayMs = -5;  // 150 samples before the trigger
    Feed(80);                     // trigger at 2000
    FeedN(9);
    // Drawn from the history up to the trigger (at offset 149), then 9 points more.
    EXPECT_EQ(shown.ShownParts(0), (Parts{{0, 159, 1851}, {159, 441, 1159}}));
}

// A delayed trace draws its samples the delay earlier.
TEST_F(ShownPartsTest, TheDelayedTraceIsShownTheDelayEarlier) {
    PutChannel(1, 2, 1);
    Channels();
    TimeBase(2);
    shown.SetChannelDelay(1);  // trace 0 is drawn 30 samples late
    ASSERT_TRUE(shown.IsDelayedTrace(0));
    FeedN(600 + 300);
    EXPECT_EQ(shown.ShownParts(1), (Parts{{0, 300, 600}, {300, 300, 300}}));
    EXPECT_EQ(shown.ShownParts(0), (Parts{{0, 300, 570}, {300, 300, 270}}));
}

}  // namespace
}  // namespace vq::capture::test

namespace vq::capture::test {
namespace {

// Pauses at the end of a single shot, as the view does.
class CPauser : public ICaptureListener {
  public:
    CPauser(CCaptureEngine& e, CSweepState& s) : m_engine(e), m_sweep(s) {}
    void OnSweepEnded(std::int32_t first, std::uint32_t) override { ended = first; }
    void OnSingleShotDone() override {
        m_engine.NotePauseStart();
        m_sweep.m_paused = true;
    }
    std::int32_t ended = -1;

  private:
    CCaptureEngine& m_engine;
    CSweepState& m_sweep;
};

// A single shot pauses inside its last point, before the point is drawn: the sweep on the screen
// is the one that ended, in AUTO as in NORMAL, at every time base.
TEST_F(ShownPartsTest, ASingleShotPausesOnItsOwnStart) {
    Channels();
    for (const TriggerMode mode : {TriggerMode::Auto, TriggerMode::Normal}) {
        for (const std::uint32_t ms : {2u, 3u, 20u}) {
            shown.ClearHistories();
            sweep.m_paused = false;
            TimeBase(ms);
            CPauser pauser(shown, sweep);
            shown.AddListener(&pauser);
            shown.SetTriggerMode(mode);
            shown.m_singleShot = SingleShot::On;
            FeedN(37);
            Feed(80);
            FeedN(shown.SweepSamples() * 2);
            shown.RemoveListener(&pauser);
            EXPECT_EQ(pauser.ended, 37) << static_cast<int>(mode) << " " << ms;
            EXPECT_EQ(shown.m_viewStart, 37) << static_cast<int>(mode) << " " << ms;
        }
    }
}

}  // namespace
}  // namespace vq::capture::test
