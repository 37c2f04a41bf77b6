// Capture and triggering of the view, driven with packets through the receive ring.
#include <climits>
#include <string>

#include "capture_fixture.h"
#include "display/frequency_analysis.h"

namespace vq::test {
namespace {

using res::ID_CMD_PAUSE;
using res::ID_CMD_PLAY;
using res::ID_CMD_SCROLL;

// With the publisher's channel 1 (digMax 32764, anaMax 8191) at 100 uV/DIV a division is 400
// raw units, so the default level of 50 uV is 200 raw; the display is 600 x 500 pixels with the
// zero line at row 253, i.e. row = 253 - raw / 8.
constexpr std::int16_t kLevelRaw = 200;
constexpr int kZeroRow = 253;
int RowOf(int raw) {
    return kZeroRow - raw / 8;
}

class CaptureTest : public CaptureFixture {
  protected:
    void SetUp() override {
        CaptureFixture::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        ASSERT_EQ(view->Disp().m_width, 600u);
        ASSERT_EQ(view->Disp().m_height, 500u);
        ASSERT_EQ(view->Disp().m_baseline[0], kZeroRow);
        ASSERT_EQ(view->Disp().m_rawPerDiv[0], 400);
    }

    void TypeTriggerDelay(const char* text) {
        view->Form().m_editTriggerDelay->setText(QString::fromLatin1(text));
        emit view->Form().m_editTriggerDelay->KillFocus();
    }

    // The packet (counted from 0) on which m_triggered first became true, or -1.
    int FirstTrigger(const std::vector<std::int16_t>& samples) {
        for (std::size_t i = 0; i < samples.size(); ++i) {
            Feed(samples[i]);
            if (view->Model().m_triggered) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }
};

// --- The edge test ---

struct EdgeCase {
    const char* name;
    bool invert;
    std::int32_t slope;  // 0 RISE, 1 FALL
    std::int16_t lead;   // the sample before the trigger is armed
    std::vector<std::int16_t> samples;
    int firesAt;  // index into samples, -1 for never
};
void PrintTo(const EdgeCase& c, std::ostream* os) {
    *os << c.name;
}

class TriggerEdgeTest : public CaptureTest, public ::testing::WithParamInterface<EdgeCase> {};

TEST_P(TriggerEdgeTest, FiresOnTheFirstSampleAcrossTheLevel) {
    const EdgeCase& c = GetParam();
    if (c.invert) {
        view->Form().m_checkInvert[0]->setChecked(true);
        emit view->Form().m_checkInvert[0]->clicked();
    }
    Feed(c.lead);  // trigger still OFF: only sets the previous sample
    if (c.slope == 1) {
        view->Model().SetTriggerSlope(vq::capture::Slope::Fall);
    }
    view->Model().SetTriggerMode(vq::capture::TriggerMode::Auto);
    EXPECT_EQ(FirstTrigger(c.samples), c.firesAt);
}

INSTANTIATE_TEST_SUITE_P(
    Edges, TriggerEdgeTest,
    ::testing::Values(
        EdgeCase{"RiseAtLevel", false, 0, 0, {199, kLevelRaw, 300}, 1},
        EdgeCase{"RiseStaysBelow", false, 0, 0, {100, 199, 150}, -1},
        EdgeCase{"RisePreviousAtLevel", false, 0, kLevelRaw, {kLevelRaw, 250, 400}, -1},
        EdgeCase{"RiseRearmsBelowLevel", false, 0, kLevelRaw, {400, 199, kLevelRaw}, 2},
        EdgeCase{"FallAtLevel", false, 1, 300, {201, kLevelRaw, 0}, 1},
        EdgeCase{"FallPreviousAtLevel", false, 1, kLevelRaw, {100, 0}, -1},
        // INV: the test works on the displayed signal, so RISE follows a falling raw edge.
        EdgeCase{"InvRiseOnRawFall", true, 0, 0, {-199, -kLevelRaw}, 1},
        EdgeCase{"InvRiseIgnoresRawRise", true, 0, 0, {kLevelRaw, 400, 800}, -1},
        EdgeCase{"InvFallOnRawRise", true, 1, -300, {-201, -kLevelRaw}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CaptureTest, SourceWithoutChannelNeverFiresAndNormalStandsStill) {
    view->Model().SetTriggerSource(vq::capture::TriggerSource::Ch2);  // trace 1 has no channel
    view->Model().SetTriggerMode(vq::capture::TriggerMode::Auto);
    FeedN(2000, [](std::size_t i) {
        return std::make_pair(static_cast<std::int16_t>(i % 2 ? 1000 : 0), std::int16_t{1000});
    });
    EXPECT_FALSE(view->Model().m_triggered);

    view->Model().SetTriggerMode(vq::capture::TriggerMode::Normal);
    const QImage before = view->Disp().Snapshot();
    const auto points = view->Disp().m_points[0].size();
    FeedN(3000, [](std::size_t i) {
        return std::make_pair(static_cast<std::int16_t>(i % 2 ? 1000 : 0), std::int16_t{1000});
    });
    EXPECT_FALSE(view->Model().m_triggered);
    EXPECT_EQ(view->Disp().m_x, 0u);
    EXPECT_EQ(view->Disp().m_points[0].size(), points);
    EXPECT_EQ(view->Disp().Snapshot(), before);
    EXPECT_EQ(view->Model().m_history[0].size(), 5000u);  // the histories still grow
    EXPECT_EQ(view->Model().m_history[1].size(), 5000u);
}

// --- Trigger delay ---

TEST_F(CaptureTest, NormalHoldOffStartsDrawing300SamplesAfterTheTrigger) {
    TypeTriggerDelay("10");
    ASSERT_TRUE(messages.empty());
    Feed(0);
    view->Model().m_samplesLeft = view->Model().m_samplesPerPoint;
    view->Model().SetTriggerMode(vq::capture::TriggerMode::Normal);
    Feed(400);  // the trigger
    ASSERT_TRUE(view->Model().m_triggered);
    ASSERT_EQ(view->Model().m_delayCountdown, 300u);
    // 300 held back, then 100 samples make the first point at column 0.
    FeedConstant(398, 400);
    EXPECT_EQ(view->Disp().m_x, 0u);
    Feed(400);
    EXPECT_EQ(view->Disp().m_x, 1u);
    EXPECT_EQ(view->Disp().m_points[0][0].max, 400);
    // Column 0 now shows a line from the zero line up to one division above it.
    EXPECT_EQ(Pixel(0, RowOf(200)), TraceColor(0));
    EXPECT_NE(Pixel(1, RowOf(200)), TraceColor(0));
}

TEST_F(CaptureTest, HoldOffHasNoVisibleEffectInAuto) {
    auto run = [&](const char* delay) {
        view->Model().SetTriggerMode(vq::capture::TriggerMode::Off);
        view->Disp().ResetPoints();
        view->Model().m_samplesLeft = view->Model().m_samplesPerPoint;
        TypeTriggerDelay(delay);
        Feed(0);
        view->Model().SetTriggerMode(vq::capture::TriggerMode::Auto);
        std::vector<std::uint32_t> columns;
        for (int i = 0; i < 1000; ++i) {
            Feed(i >= 150 ? 400 : 0);
            columns.push_back(view->Disp().m_x);
        }
        return std::make_pair(columns, view->Disp().m_points[0]);
    };
    const auto [plainColumns, plainPoints] = run("0");
    const auto [delayedColumns, delayedPoints] = run("10");
    EXPECT_EQ(delayedColumns, plainColumns);
    ASSERT_EQ(delayedPoints.size(), plainPoints.size());
    for (std::size_t c = 0; c < plainPoints.size(); ++c) {
        EXPECT_EQ(delayedPoints[c].min, plainPoints[c].min);
        EXPECT_EQ(delayedPoints[c].max, plainPoints[c].max);
    }
}

TEST_F(CaptureTest, PreTriggerPutsTheTriggerInstantAtColumnThree) {
    TypeTriggerDelay("-10");
    ASSERT_TRUE(messages.empty());
    view->Model().SetTriggerMode(vq::capture::TriggerMode::Auto);
    FeedConstant(1000, 0);
    Feed(kLevelRaw);  // history position 1001
    ASSERT_TRUE(view->Model().m_triggered);
    EXPECT_EQ(view->Disp().m_x, 3u);  // 300 samples at 100 per point
    EXPECT_EQ(view->Model().m_viewStart, 1001 - 300);
    EXPECT_EQ(view->Model().m_lastSample[0], kLevelRaw);
    EXPECT_EQ(view->Disp().m_points[0][3].min, kLevelRaw);
    EXPECT_EQ(view->Disp().m_points[0][3].max, kLevelRaw);
    // Points after the trigger instant have no samples yet.
    EXPECT_EQ(view->Disp().m_points[0][4].max, 0);
    // The marker: three 4 x 2 dashes at x 0, 8 and 16 on the level's row (50 uV = half a
    // division = 25 rows above the zero line).
    const int y = kZeroRow - 25;
    for (const int x : {0, 3, 8, 11, 16, 19}) {
        EXPECT_EQ(Pixel(x, y), TraceColor(0)) << x;
        EXPECT_EQ(Pixel(x, y + 1), TraceColor(0)) << x;
    }
    for (const int x : {5, 6, 13, 14}) {
        EXPECT_NE(Pixel(x, y), TraceColor(0)) << x;
    }
}

TEST_F(CaptureTest, PreTriggerWithoutEnoughHistoryRestartsAtColumnZero) {
    TypeTriggerDelay("-10");
    view->Model().SetTriggerMode(vq::capture::TriggerMode::Auto);
    FeedConstant(100, 0);
    Feed(kLevelRaw);
    ASSERT_TRUE(view->Model().m_triggered);
    EXPECT_EQ(view->Disp().m_x, 0u);
    EXPECT_EQ(view->Model().m_viewStart, 101 - 300);
}

struct DelayedPreTriggerCase {
    const char* name;
    std::int32_t channelDelayMs;  // +1: trace 0 drawn 30 samples late; -1: trace 1
    DisplayPoint trace0Point1;    // the rebuilt point at column 1 of trace 0
    std::int32_t viewStart;
};
void PrintTo(const DelayedPreTriggerCase& c, std::ostream* os) {
    *os << c.name;
}

class DelayedPreTriggerTest : public CaptureTest,
                              public ::testing::WithParamInterface<DelayedPreTriggerCase> {};

// Trace 1 is the trigger source (0, then 200 from packet 1000 on), trace 0 a ramp whose sample
// values equal their history index: the rebuilt points show which samples the rebuild took.
TEST_P(DelayedPreTriggerTest, OtherTraceIsShiftedByTheChannelDelay) {
    const DelayedPreTriggerCase& c = GetParam();
    PutChannel(1, 2, 1);
    view->Model().m_channelDelayMs = c.channelDelayMs;
    view->Model().m_channelDelaySamples = 30;
    TypeTriggerDelay("-10");
    view->Model().SetTriggerSource(vq::capture::TriggerSource::Ch2);
    view->Model().SetTriggerMode(vq::capture::TriggerMode::Auto);
    std::size_t i = 0;
    while (!view->Model().m_triggered && i < 2000) {
        Feed(static_cast<std::int16_t>(i), i >= 1000 ? kLevelRaw : 0);
        ++i;
    }
    ASSERT_TRUE(view->Model().m_triggered);
    EXPECT_EQ(view->Model().m_viewStart, c.viewStart);
    EXPECT_EQ(view->Disp().m_x, 3u);
    EXPECT_EQ(view->Disp().m_points[0][1].min, c.trace0Point1.min);
    EXPECT_EQ(view->Disp().m_points[0][1].max, c.trace0Point1.max);
}

INSTANTIATE_TEST_SUITE_P(
    ChannelDelay, DelayedPreTriggerTest,
    ::testing::Values(
        // Trace 0 delayed: its samples are taken 30 earlier than the source's.
        DelayedPreTriggerCase{"OtherTraceDelayed", 1, {770, 870}, 1001 - 300},
        // The source delayed: it fires 30 packets late and the other trace is taken 30 later.
        DelayedPreTriggerCase{"SourceDelayed", -1, {829, 929}, 1000 - 300}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CaptureTest, TooLongPreTriggerIsClampedOnceWithTheMessage) {
    // The sweep of the worked example: 40000 samples on 400 columns.
    view->Disp().m_width = 400;
    view->Disp().m_sweepSamples = 40000;
    TypeTriggerDelay("-2000");
    EXPECT_EQ(view->Model().m_triggerDelayMs, -1332);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "Trigger Delay was changed to max possible!");
    EXPECT_EQ(messages[0].caption, "Oscilloscope");
    EXPECT_EQ(messages[0].buttons, platform::MessageButtons::Ok);
    EXPECT_EQ(view->Form().m_editTriggerDelay->text(), "-1332");
    view->Tell(view->Model().SetTriggerDelay(view->Model().m_triggerDelayMs));
    TypeTriggerDelay("-1333");
    EXPECT_EQ(view->Model().m_triggerDelayMs, -1333);
    EXPECT_EQ(messages.size(), 1u);
    view->Disp().m_width = 600;
}

TEST_F(CaptureTest, EditsAreReadAsStrtolReadsThem) {
    view->Form().m_editTriggerLevel->setText("  -75uV");
    emit view->Form().m_editTriggerLevel->KillFocus();
    EXPECT_EQ(view->Model().m_triggerLevel, -75);
    view->Form().m_editTriggerLevel->setText("abc");
    emit view->Form().m_editTriggerLevel->KillFocus();
    EXPECT_EQ(view->Model().m_triggerLevel, 0);
    TypeTriggerDelay("+7ms");
    EXPECT_EQ(view->Model().m_triggerDelayMs, 7);
}

// --- Sweeps, single shot, scroll ---

TEST_F(CaptureTest, TraceIsDrawnInItsColourAtTheSampleRow) {
    FeedConstant(view->Model().m_samplesPerPoint * 700, 400,
                 0);  // more than one sweep, trigger OFF
    for (const int x : {10, 300, 590}) {
        EXPECT_EQ(Pixel(x, RowOf(400)), TraceColor(0)) << x;
        EXPECT_NE(Pixel(x, RowOf(400) - 1), TraceColor(0)) << x;
        EXPECT_NE(Pixel(x, RowOf(400) + 1), TraceColor(0)) << x;
    }
    // Trace 1 is switched off: its colour appears nowhere.
    const QImage picture = view->Disp().Snapshot();
    for (int x = 0; x < 600; x += 7) {
        for (int y = 0; y < 500; y += 3) {
            ASSERT_NE(picture.pixel(x, y), TraceColor(1));
        }
    }
}

struct MarkerCase {
    const char* name;
    bool autoTrigger;
    int pointsFed;
    bool marker;
};
void PrintTo(const MarkerCase& c, std::ostream* os) {
    *os << c.name;
}

class TriggerMarkerTest : public CaptureTest, public ::testing::WithParamInterface<MarkerCase> {};

TEST_P(TriggerMarkerTest, DrawnWhenTheSweepReachesColumnTwenty) {
    const MarkerCase& c = GetParam();
    if (c.autoTrigger) {
        view->Model().SetTriggerMode(vq::capture::TriggerMode::Auto);
    }
    FeedConstant(view->Model().m_samplesPerPoint * c.pointsFed, 0);
    const int y = kZeroRow - 25;
    for (const int x : {0, 8, 16}) {
        EXPECT_EQ(Pixel(x, y) == TraceColor(0), c.marker) << x;
    }
}

INSTANTIATE_TEST_SUITE_P(Marker, TriggerMarkerTest,
                         ::testing::Values(MarkerCase{"AutoBeforeColumn20", true, 20, false},
                                           MarkerCase{"AutoAtColumn20", true, 21, true},
                                           MarkerCase{"OffNever", false, 30, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CaptureTest, SingleShotAutoPausesAtTheEndOfTheFirstSweep) {
    view->Model().SetTriggerMode(vq::capture::TriggerMode::Auto);
    view->Model().SetSingleShot(vq::capture::SingleShot::On);
    const std::uint32_t sweep = Sweep();
    FeedConstant(sweep - 1, 0);
    EXPECT_FALSE(view->Disp().m_paused);
    Feed(0);
    EXPECT_TRUE(view->Disp().m_paused);
    EXPECT_TRUE(Frame().ToolBar()->IsButtonChecked(ID_CMD_PAUSE));
    EXPECT_FALSE(Frame().ToolBar()->IsButtonChecked(ID_CMD_PLAY));
    EXPECT_EQ(Frame().PlayPaneText(), "Pause");
    EXPECT_EQ(view->Disp().m_x, 0u);  // the last point was still drawn
    // Paused: nothing is captured.
    FeedConstant(500, 100);
    EXPECT_EQ(view->Model().m_history[0].size(), sweep);
}

TEST_F(CaptureTest, SingleShotNormalPausesAtTheEndOfTheTriggeredSweep) {
    view->Model().SetTriggerMode(vq::capture::TriggerMode::Normal);
    view->Model().SetSingleShot(vq::capture::SingleShot::On);
    const std::uint32_t sweep = Sweep();
    FeedConstant(sweep + 1000, 0);  // no trigger: nothing drawn, no pause
    EXPECT_FALSE(view->Disp().m_paused);
    EXPECT_EQ(view->Disp().m_x, 0u);
    Feed(400);  // the trigger, and the first sample of the sweep
    FeedConstant(sweep - 2, 0);
    EXPECT_FALSE(view->Disp().m_paused);
    Feed(0);
    EXPECT_TRUE(view->Disp().m_paused);
    EXPECT_EQ(view->Model().m_viewStart, static_cast<std::int32_t>(sweep + 1000));
}

TEST_F(CaptureTest, ScrollModeRearmsAtEveryPointOnceAtTheEdge) {
    Frame().ToolBar()->CheckButton(ID_CMD_SCROLL, true);
    view->OnCmdMsg(vq::res::ID_CMD_SCROLL);
    ASSERT_TRUE(view->Disp().m_scrolling);
    const std::uint32_t spp = view->Model().m_samplesPerPoint;
    FeedConstant(Sweep(), 0);
    ASSERT_EQ(view->Disp().m_x, 599u);  // stays at the last column from now on

    view->Model().SetTriggerMode(vq::capture::TriggerMode::Auto);
    FeedConstant(spp, 0);
    const auto length = [&] {
        return static_cast<std::int32_t>(view->Model().m_history[0].size());
    };
    EXPECT_EQ(view->Model().m_viewStart, length() - static_cast<std::int32_t>(Sweep()));
    FeedConstant(spp, 0);
    EXPECT_EQ(view->Model().m_viewStart, length() - static_cast<std::int32_t>(Sweep()));
    EXPECT_FALSE(view->Model().m_triggered);

    view->Model().SetSingleShot(vq::capture::SingleShot::On);
    FeedConstant(spp, 0);
    EXPECT_TRUE(view->Disp().m_paused);  // single shot pauses at the next point
}

// --- History ---

TEST_F(CaptureTest, HistoryIsCappedAtNineMillionSamples) {
    for (auto& history : view->Model().m_history) {
        history.assign(COscilloscopeView::kHistoryCapacity, 7);
        history[0] = 1;
        history[1] = 2;
    }
    Feed(5);
    for (std::uint32_t t = 0; t < 2; ++t) {
        const auto& history = view->Model().m_history[t];
        EXPECT_EQ(history.size(), COscilloscopeView::kHistoryCapacity) << t;
        EXPECT_EQ(history.front(), 2) << t;  // the oldest sample is gone
    }
    EXPECT_EQ(view->Model().m_history[0].back(), 5);
    EXPECT_EQ(view->Model().m_history[1].back(), 0);  // no channel on trace 1: zeros
}

TEST_F(CaptureTest, SampleBeyondTheShortPayloadReadsAsZero) {
    PutChannel(1, 2, 3);
    // A 2-sample packet (written before the group list grew), then a 6-sample one right after it
    // in the ring: sample 3 of the first must not come from the second.
    pub.PublishGroupPacket(5, {11, 22});
    pub.PublishGroupPacket(5, {1, 2, 3, 44, 5, 6});
    Deliver();
    const auto contents = [](const capture::CHistory& h) {
        return std::deque<std::int32_t>(h.begin(), h.end());
    };
    EXPECT_EQ(contents(view->Model().m_history[1]), (std::deque<std::int32_t>{0, 44}));
    EXPECT_EQ(contents(view->Model().m_history[0]), (std::deque<std::int32_t>{11, 1}));
    EXPECT_EQ(view->Model().m_lastSample[1], 44);
}

TEST_F(CaptureTest, OtherGroupsAndPausedCaptureAreIgnored) {
    pub.PublishGroupPacket(4, {100, 100});
    Deliver();
    EXPECT_TRUE(view->Model().m_history[0].empty());
    view->Disp().m_paused = true;
    Feed(100);
    EXPECT_TRUE(view->Model().m_history[0].empty());
}

TEST_F(CaptureTest, DelayedTraceShowsItsSampleFromFurtherBack) {
    PutChannel(1, 2, 1);
    view->Model().m_channelDelayMs = 1;  // trace 0 drawn 30 samples late
    view->Model().m_channelDelaySamples = 30;
    FeedN(10, [](std::size_t i) {
        return std::make_pair(static_cast<std::int16_t>(i + 1), static_cast<std::int16_t>(i + 1));
    });
    EXPECT_EQ(view->Model().m_lastSample[0], 0);  // shorter than the delay: 0
    EXPECT_EQ(view->Model().m_lastSample[1], 10);
    FeedN(30, [](std::size_t i) {
        return std::make_pair(static_cast<std::int16_t>(i + 11), static_cast<std::int16_t>(i + 11));
    });
    EXPECT_EQ(view->Model().m_history[0].back(), 40);  // the history gets the current sample
    EXPECT_EQ(view->Model().m_lastSample[0], 11);      // drawn: index 40 - 30 = 10
    EXPECT_EQ(view->Model().m_lastSample[1], 40);
}

// --- Frequency mode ---

struct SpectrumCadenceCase {
    const char* name;
    std::size_t prefill;  // history samples before frequency mode starts counting
    std::size_t packets;
    bool computed;
};
void PrintTo(const SpectrumCadenceCase& c, std::ostream* os) {
    *os << c.name;
}

class SpectrumCadenceTest : public CaptureTest,
                            public ::testing::WithParamInterface<SpectrumCadenceCase> {};

TEST_P(SpectrumCadenceTest, EverySixtyThousandSamplesBeyond65536) {
    const SpectrumCadenceCase& c = GetParam();
    view->Model().SetMode(vq::capture::Mode::Frequency);
    ASSERT_EQ(view->Model().m_samplesLeft, 60000u);
    for (auto& history : view->Model().m_history) {
        history.assign(c.prefill, 0);
    }
    FeedN(c.packets, [](std::size_t i) {
        return std::make_pair(static_cast<std::int16_t>(i % 16 < 8 ? 1000 : -1000),
                              std::int16_t{0});
    });
    EXPECT_EQ(view->Model().m_spectrum[0].size(), c.computed ? display::kSpectrumBins : 0u);
    EXPECT_EQ(view->Disp().m_points[0].size(), c.computed ? 600u : 1u);
    EXPECT_TRUE(view->Model().m_spectrum[1].empty());  // no channel on trace 1
}

INSTANTIATE_TEST_SUITE_P(
    Cadence, SpectrumCadenceTest,
    ::testing::Values(SpectrumCadenceCase{"BeforeSixtyThousand", 100000, 59999, false},
                      SpectrumCadenceCase{"HistoryOfExactly65536", 5536, 60000, false},
                      SpectrumCadenceCase{"HistoryOf65537", 5537, 60000, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CaptureTest, FrequencyModeTriggerFiresAtMostOnce) {
    view->Model().SetMode(vq::capture::Mode::Frequency);
    // In frequency mode m_rawPerDiv is "Mag/DIV": a level of 0 keeps the raw level at 0.
    view->Form().m_editTriggerLevel->setText("0");
    emit view->Form().m_editTriggerLevel->KillFocus();
    view->Model().SetTriggerMode(vq::capture::TriggerMode::Auto);
    Feed(-1);
    Feed(1);
    EXPECT_TRUE(view->Model().m_triggered);
    FeedConstant(100, 0);
    EXPECT_TRUE(view->Model().m_triggered);  // nothing re-arms it in frequency mode
}

}  // namespace
}  // namespace vq::test

namespace vq::test {
namespace {

// A consumer of the stream that is not the view: it records the first sample of every group
// packet it is handed.
class CSampleRecorder : public link::IPacketHandler {
  public:
    void OnGroupData(const link::PacketHeader* p) override {
        std::int16_t sample = 0;
        if (link::GroupPacketSample(p, 0, &sample)) {
            samples.push_back(sample);
        }
    }
    std::vector<std::int16_t> samples;
};

// A handler attached to the view's pump while it runs sees every packet from then on, in
// order; the view's capture and picture are the same as without it.
TEST_F(CaptureFixture, AHandlerAddedAtRunTimeSeesTheStreamAndTheViewIsUnchanged) {
    FeedConstant(1000, 10);
    const std::size_t historyBefore = view->Model().m_history[0].size();
    CSampleRecorder recorder;
    view->Pump().Reader().AddHandler(recorder);
    FeedN(9000, [](std::size_t i) {
        return std::make_pair(static_cast<std::int16_t>(i % 3000), std::int16_t{0});
    });
    view->Pump().Reader().RemoveHandler(recorder);
    FeedConstant(100, 7);

    ASSERT_EQ(recorder.samples.size(), 9000u) << "every packet once, none after removal";
    for (std::size_t i = 0; i < recorder.samples.size(); ++i) {
        ASSERT_EQ(recorder.samples[i], static_cast<std::int16_t>(i % 3000)) << "in order at " << i;
    }
    EXPECT_EQ(view->Model().m_history[0].size(), historyBefore + 9100u)
        << "the view captured every packet as before";
    EXPECT_EQ(view->Model().m_history[0].back(), 7);
    EXPECT_EQ(view->Pump().OverrunCount(), 0u);
}

}  // namespace
}  // namespace vq::test
