// The capture engine driven with packets and settings: decimation, trigger, history browsing,
// spectrum scheduling and the hooks, with no window and no event loop.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "capture/trigger.h"
#include "engine_fixture.h"

namespace vq::capture::test {
namespace {

using Log = std::vector<std::string>;

constexpr TriggerMode kOff = TriggerMode::Off;
constexpr TriggerMode kAuto = TriggerMode::Auto;
constexpr TriggerMode kNormal = TriggerMode::Normal;

class EngineTest : public EngineFixture {
  protected:
    void SetUp() override {
        EngineFixture::SetUp();
        // Four samples per point from the next packet on; the trigger level of 50 uV at
        // 100 uV/DIV and 100 A/D units per division is 50 A/D units.
        engine.m_samplesPerPoint = 4;
        engine.m_samplesLeft = 4;
        sweep.m_rawPerDiv[0] = 100;
        sweep.m_rawPerDiv[1] = 100;
    }
};

TEST_F(EngineTest, PointsTakeTheEnvelopeAtStep1AndTheNewestSampleBeyond) {
    for (const std::int16_t s : {3, -2, 7, 1}) {
        Feed(s);
    }
    EXPECT_EQ(sweep.m_points[0][0].min, -2);
    EXPECT_EQ(sweep.m_points[0][0].max, 7);
    // Trace 1 has no channel: its history gets zeros and it does not count towards the point.
    EXPECT_EQ(engine.m_history[1].size(), 4u);
    EXPECT_EQ(engine.m_history[1].back(), 0);
    EXPECT_EQ(recorder.log, (Log{"append 1 0"}));
    EXPECT_EQ(engine.m_samplesLeft, 4u);

    sweep.m_step = 2;
    sweep.m_x = 1;
    for (const std::int16_t s : {-9, 9, 4}) {
        Feed(s);
    }
    EXPECT_EQ(sweep.m_points[0][1].min, 0);  // untouched
    EXPECT_EQ(sweep.m_points[0][1].max, 4);  // the newest sample
    EXPECT_EQ(engine.m_samplesLeft, 1u);
}

TEST_F(EngineTest, PacketsOutsideTheCaptureAreIgnoredAndShortPayloadsReadZero) {
    const std::vector<std::uint32_t> other = Packet({100, 100}, 4);
    engine.OnGroupData(reinterpret_cast<const vq::link::PacketHeader*>(other.data()));
    sweep.m_paused = true;
    Feed(1);
    sweep.m_paused = false;
    sweep.m_traceCount = 0;
    Feed(1);
    EXPECT_TRUE(engine.m_history[0].empty());
    EXPECT_TRUE(recorder.log.empty());

    sweep.m_traceCount = 1;
    engine.m_sampling[0].listIndex = 3;  // beyond the packet's two samples
    Feed(11, 22);
    EXPECT_EQ(engine.m_history[0].back(), 0);
    EXPECT_EQ(engine.m_lastSample[0], 0);
}

TEST_F(EngineTest, AutoTriggerFiresOnTheEdgeOfTheDisplayedSignal) {
    engine.SetTriggerMode(kAuto);
    sweep.m_x = 7;
    Feed(10);
    Feed(49);
    EXPECT_FALSE(engine.m_triggered);
    Feed(50);  // 49 < 50 <= 50
    EXPECT_TRUE(engine.m_triggered);
    EXPECT_EQ(sweep.m_x, 0u);  // the sweep starts again
    EXPECT_EQ(Logged("triggered"), (Log{"triggered 0 3"}));
    Feed(0);
    Feed(60);  // armed no more until the sweep ends
    EXPECT_EQ(Logged("triggered").size(), 1u);

    // Inverted, FALL: the displayed signal is -sample.
    engine.SetTriggerSlope(Slope::Fall);
    EXPECT_FALSE(engine.m_triggered);  // a new slope arms the trigger again
    engine.m_invert[0] = -1;
    sweep.m_rawPerDiv[0] = -100;
    Feed(-60);  // displayed: -60 before, 60 now; not falling
    EXPECT_FALSE(engine.m_triggered);
    Feed(10);  // displayed 60 > 50 >= -10
    EXPECT_TRUE(engine.m_triggered);
    EXPECT_EQ(Logged("triggered").size(), 2u);
}

TEST_F(EngineTest, NormalTriggerHoldsThePointsBackUntilItFires) {
    engine.SetTriggerMode(kNormal);
    FeedN(10, 20);
    EXPECT_EQ(engine.m_samplesLeft, 4u);  // nothing counted
    EXPECT_EQ(sweep.m_points[0][0].max, 0);
    EXPECT_EQ(engine.m_history[0].size(), 10u);  // the history still grows
    Feed(80);
    EXPECT_TRUE(engine.m_triggered);
    EXPECT_EQ(engine.m_samplesLeft, 3u);
    EXPECT_EQ(sweep.m_points[0][0].max, 80);

    // A hold-off of 1 ms: the next 30 samples of the source are not drawn.
    engine.m_triggered = false;
    engine.m_triggerDelayMs = 1;
    Feed(0);
    Feed(90);
    EXPECT_EQ(engine.m_delayCountdown, 30u);
    FeedN(29, 5);
    EXPECT_EQ(engine.m_delayCountdown, 1u);
    EXPECT_EQ(engine.m_samplesLeft, 3u);
}

TEST_F(EngineTest, SweepEndRearmsReportsAndEndsASingleShot) {
    engine.SetTriggerMode(kAuto);
    engine.m_singleShot = SingleShot::On;
    engine.m_samplesPerPoint = 100;
    FeedN(1000, 0);
    recorder.log.clear();
    engine.m_triggered = true;
    sweep.m_x = 599;  // the last column
    engine.m_samplesLeft = 1;
    Feed(0);
    EXPECT_FALSE(engine.m_triggered);
    EXPECT_EQ(engine.m_viewStart, 1001 - 60000);
    EXPECT_EQ(recorder.log, (Log{"sweepEnded -58999 60000", "singleShotDone", "append 0 0"}));

    // The marker goes at column 20, before the point.
    recorder.log.clear();
    engine.m_triggered = true;
    sweep.m_x = 20;
    engine.m_samplesLeft = 1;
    Feed(0);
    EXPECT_EQ(recorder.log, (Log{"marker 0 50", "append 0 0"}));

    // Without a trigger a sweep end is still reported, and changes nothing.
    engine.SetTriggerMode(kOff);
    recorder.log.clear();
    sweep.m_x = 599;
    engine.m_samplesLeft = 1;
    Feed(0);
    EXPECT_EQ(recorder.log, (Log{"sweepEnded -58997 60000", "append 0 0"}));
    EXPECT_EQ(engine.m_viewStart, 1001 - 60000);
}

TEST_F(EngineTest, PreTriggerRebuildsTheSweepFromTheHistory) {
    engine.m_samplesPerPoint = 100;
    engine.m_samplesLeft = 100;
    FeedN(1000, 7);
    recorder.log.clear();
    engine.SetTriggerMode(kAuto);
    engine.m_triggerDelayMs = -10;  // 300 samples before the trigger: 3 columns
    Feed(60);
    EXPECT_EQ(engine.m_viewStart, 1001 - 300);
    EXPECT_EQ(sweep.m_x, 3u);
    EXPECT_EQ(sweep.m_points[0].size(), 600u);
    EXPECT_EQ(sweep.m_points[0][0].max, 7);
    EXPECT_EQ(sweep.m_points[0][3].min, 60);
    EXPECT_EQ(sweep.m_points[0][3].max, 60);
    EXPECT_EQ(recorder.log, (Log{"redrawUpTo 3", "marker 0 50", "triggered 0 1001"}));

    // A delay longer than the sweep is cut to the longest that fits.
    engine.m_triggerDelayMs = -3000;
    EXPECT_TRUE(engine.FitTriggerDelayToSweep());
    EXPECT_EQ(engine.m_triggerDelayMs, -1999);
    EXPECT_FALSE(engine.FitTriggerDelayToSweep());
}

TEST_F(EngineTest, BrowsingGoesSweepBySweepAndStopsAtTheEnds) {
    engine.m_samplesPerPoint = 100;  // 60000 samples a sweep
    engine.m_samplesLeft = 100;
    FeedN(100000, 1);
    sweep.m_x = 0;
    engine.NotePauseStart();
    EXPECT_EQ(engine.m_viewStart, 100000);
    recorder.log.clear();
    EXPECT_FALSE(engine.BrowseRight());
    EXPECT_TRUE(recorder.log.empty());
    EXPECT_TRUE(engine.BrowseLeft());
    EXPECT_EQ(engine.m_viewStart, 40000);
    EXPECT_EQ(engine.VisibleSpan().first, 40000);
    EXPECT_EQ(engine.VisibleSpan().samples, 60000u);
    EXPECT_EQ(sweep.m_points[0][0].max, 1);
    EXPECT_TRUE(engine.BrowseLeft());
    EXPECT_EQ(engine.m_viewStart, -20000);  // the part before the history shows empty
    EXPECT_EQ(sweep.m_points[0][0].max, 0);
    EXPECT_FALSE(engine.BrowseLeft());
    EXPECT_TRUE(engine.BrowseRight());
    EXPECT_EQ(engine.m_viewStart, 40000);
    EXPECT_EQ(recorder.log, (Log{"redrawAll", "redrawAll", "redrawAll"}));

    // NORMAL without a trigger: Pause keeps the start of the last completed sweep.
    engine.SetTriggerMode(kNormal);
    engine.m_viewStart = 1234;
    engine.NotePauseStart();
    EXPECT_EQ(engine.m_viewStart, 1234);
}

TEST_F(EngineTest, SpectrumIsDueOncePerPointWithEnoughHistory) {
    engine.m_mode = Mode::Frequency;
    engine.m_samplesLeft = 1;
    Feed(0);
    EXPECT_EQ(recorder.log, (Log{"redrawAll"}));
    recorder.log.clear();
    engine.m_history[0].assign(65536, 0);
    engine.m_samplesLeft = 1;
    Feed(0);  // 65537 samples on trace 0; trace 1 has no channel
    EXPECT_EQ(recorder.log, (Log{"spectrum 0", "redrawAll"}));
}

// A tap that doubles what is drawn and tested; the history stays raw.
class CDoubler : public ISampleTap {
  public:
    std::int32_t OnSample(std::uint32_t trace, std::int32_t raw) override {
        seen.push_back(static_cast<std::int32_t>(trace) * 1000 + raw);
        return 2 * raw;
    }
    std::vector<std::int32_t> seen;
};

TEST_F(EngineTest, SampleTapChangesWhatIsDrawnAndTestedNotTheHistory) {
    CDoubler tap;
    engine.SetSampleTap(0, &tap);
    engine.SetTriggerMode(kAuto);
    Feed(10);
    Feed(30);  // 60 after the tap: over the level
    EXPECT_TRUE(engine.m_triggered);
    EXPECT_EQ(engine.m_history[0].back(), 30);
    EXPECT_EQ(sweep.m_points[0][0].max, 60);
    EXPECT_EQ(tap.seen, (std::vector<std::int32_t>{10, 30}));  // trace 1 has no channel

    engine.SetSampleTap(0, nullptr);
    Feed(40);
    EXPECT_EQ(engine.m_lastSample[0], 40);
    EXPECT_EQ(tap.seen.size(), 2u);

    std::vector<std::int32_t> out{99};
    engine.CopySamples(0, -5, 1, out);
    EXPECT_EQ(out, (std::vector<std::int32_t>{10, 30}));
    engine.CopySamples(0, 1, 100, out);
    EXPECT_EQ(out, (std::vector<std::int32_t>{30, 40}));
    engine.CopySamples(0, 2, 1, out);
    EXPECT_TRUE(out.empty());
    engine.CopySamples(2, 0, 1, out);
    EXPECT_TRUE(out.empty());

    engine.RemoveListener(&recorder);
    engine.m_triggered = false;
    Feed(0);
    Feed(90);
    EXPECT_TRUE(engine.m_triggered);
    EXPECT_EQ(Logged("triggered").size(), 1u);  // only the one before the removal
}

}  // namespace
}  // namespace vq::capture::test
