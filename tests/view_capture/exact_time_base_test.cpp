// The time base as typed, at every width: a sweep spans ten divisions of it to the sample, and
// the trigger instant, the cursor readout and the history browsed follow the same mapping.
#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "app/scope_access.h"
#include "capture/capture_events.h"
#include "capture/sweep_points.h"
#include "measure/cursor_model.h"
#include "view_capture/capture_fixture.h"

namespace {

using vq::res::ID_CMD_PAUSE;

class SweepRecorder : public vq::capture::ICaptureListener {
  public:
    void OnSweepEnded(std::int32_t first, std::uint32_t samples) override {
        sweeps.push_back({first, samples});
    }
    std::vector<vq::capture::CCaptureEngine::Span> sweeps;
};

struct TimeBaseCase {
    std::uint32_t ms;
    int width;  // asked of the display; cut down to whole divisions
};

std::string Name(const testing::TestParamInfo<TimeBaseCase>& info) {
    return std::to_string(info.param.ms) + "msAt" + std::to_string(info.param.width);
}

// The widths: the form's own, a window of 1600 x 1000 fitted (1210), scale factor 2 on the form
// (1200).
std::vector<TimeBaseCase> Cases() {
    std::vector<TimeBaseCase> cases;
    for (const int width : {600, 1210, 1200}) {
        for (const std::uint32_t ms : {1u, 2u, 3u, 5u, 7u, 15u, 25u, 33u, 201u, 250u, 1000u}) {
            cases.push_back({ms, width});
        }
    }
    return cases;
}

// A 1 kHz square of +-800 A/D units: something to see in every column.
std::pair<std::int16_t, std::int16_t> Square(std::size_t i) {
    return {static_cast<std::int16_t>((i / 15) % 2 != 0 ? 800 : -800), std::int16_t{0}};
}

class ExactTimeBase : public vq::test::CaptureFixture,
                      public testing::WithParamInterface<TimeBaseCase> {
  protected:
    void SetUp() override {
        CaptureFixture::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        const TimeBaseCase& c = GetParam();
        if (c.width != 600) {
            view->Options().ApplyDisplaySize(QSize(c.width, 500));
        }
        Type(view->Form().m_editTimeBase, std::to_string(c.ms));
        emit view->Form().m_editTimeBase->KillFocus();
        ASSERT_EQ(view->Disp().m_width, static_cast<std::uint32_t>(c.width));
        view->Disp().ResetPoints();
        view->Model().m_samplesLeft = view->Model().m_samplesPerPoint;
        view->Model().m_engine.AddListener(&recorder);
    }
    void TearDown() override {
        view->Model().m_engine.RemoveListener(&recorder);
        CaptureFixture::TearDown();
    }

    static void Type(QLineEdit* edit, const std::string& text) {
        edit->setText(QString::fromStdString(text));
    }
    std::uint32_t N() const { return GetParam().ms * 300; }
    std::uint32_t W() const { return view->Disp().m_width; }
    bool Divides() const { return N() % W() == 0 || W() % N() == 0; }

    void ExpectSweepsOfTenDivisions();
    void ExpectPreTriggerPartEndsOnItsGridLine();
    void ExpectReadoutAndCursorsOnTheGrid();
    void ExpectBrowsedSweepIsTheLiveOne();
    void ExpectPixelsOfTheEvenDecimationWhereItDivides();

    SweepRecorder recorder;
};

// Each case starts a window, so the checks of one setting share a test.
TEST_P(ExactTimeBase, SweepsReadoutAndBrowsing) {
    ExpectSweepsOfTenDivisions();
    ExpectReadoutAndCursorsOnTheGrid();
    ExpectBrowsedSweepIsTheLiveOne();
}

TEST_P(ExactTimeBase, PreTriggerAndPixels) {
    ExpectPreTriggerPartEndsOnItsGridLine();
    ExpectPixelsOfTheEvenDecimationWhereItDivides();
}

void ExactTimeBase::ExpectSweepsOfTenDivisions() {
    const auto start = static_cast<std::int32_t>(view->Model().m_history[0].size());
    FeedN(2 * N(), Square);
    ASSERT_EQ(recorder.sweeps.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(recorder.sweeps[i].samples, N());
        EXPECT_EQ(recorder.sweeps[i].first, start + static_cast<std::int32_t>(i * N()));
    }
    EXPECT_EQ(view->Disp().m_x, 0u);
    EXPECT_EQ(view->Model().m_engine.SweepSamples(), N());
}

// Three divisions before the trigger: the trigger instant is on the third grid line, and the
// sweep it starts holds the typed ten divisions from its first sample on.
void ExactTimeBase::ExpectPreTriggerPartEndsOnItsGridLine() {
    const std::uint32_t n = 3 * N() / 10;
    Type(view->Form().m_editTriggerDelay, "-" + std::to_string(3 * GetParam().ms));
    emit view->Form().m_editTriggerDelay->KillFocus();
    ASSERT_TRUE(messages.empty());
    FeedConstant(N(), -800);
    view->Model().SetTriggerMode(vq::capture::TriggerMode::Auto);
    Feed(800);
    ASSERT_TRUE(view->Model().m_triggered);
    const auto pos = static_cast<std::int32_t>(view->Model().m_history[0].size());
    EXPECT_EQ(view->Disp().m_x, 3 * W() / 10);
    EXPECT_EQ(view->Model().m_viewStart, pos - static_cast<std::int32_t>(n));
    recorder.sweeps.clear();
    FeedConstant(N() - n, 800);
    ASSERT_EQ(recorder.sweeps.size(), 1u);
    EXPECT_EQ(recorder.sweeps[0].first, pos - static_cast<std::int32_t>(n));
    EXPECT_EQ(recorder.sweeps[0].samples, N());
}

// The mouse readout and the cursors read the time where the grid says it is.
void ExactTimeBase::ExpectReadoutAndCursorsOnTheGrid() {
    for (const std::uint32_t divs : {0u, 3u, 7u, 10u}) {
        MoveMouse(static_cast<int>(divs * W() / 10), 0);
        const std::string text = Frame().StatusText().toStdString();
        EXPECT_NE(text.find("Time: " + std::to_string(divs * GetParam().ms) + " ms"),
                  std::string::npos)
            << text;
    }
    const vq::measure::TimeAxis axis = vq::app::ReadScope(*view).geometry.time;
    EXPECT_EQ(vq::measure::SpanLength(axis), N());
    EXPECT_EQ(vq::measure::SampleAtColumn(axis, 3 * W() / 10), 3 * N() / 10);
    EXPECT_EQ(vq::measure::ColumnOfSample(axis, 3 * N() / 10), 3 * W() / 10);
    EXPECT_EQ(vq::measure::ColumnOfSample(axis, N() - 1),
              view->Model().m_engine.Geometry().LastColumn());
}

// What capture drew is what the history shows of the same sweep after Pause.
void ExactTimeBase::ExpectBrowsedSweepIsTheLiveOne() {
    FeedN(2 * N() - 1, Square);
    const std::deque<vq::capture::DisplayPoint> live = view->Disp().m_points[0];
    Frame().Command(ID_CMD_PAUSE)->trigger();
    ASSERT_TRUE(view->Disp().m_paused);
    EXPECT_EQ(view->Model().m_viewStart,
              static_cast<std::int32_t>(view->Model().m_history[0].size() - N() + 1));
    view->OnPlayCommand(vq::res::IDC_BUTTON_LEFT);
    view->OnPlayCommand(vq::res::IDC_BUTTON_RIGHT);
    const vq::capture::SweepGeometry g = view->Model().m_engine.Geometry();
    const std::deque<vq::capture::DisplayPoint>& shown = view->Disp().m_points[0];
    ASSERT_EQ(shown.size(), W());
    for (std::uint32_t k = 0; k + 1 < g.Points(); ++k) {  // the last one is still open live
        const std::uint32_t c = g.Column(k);
        ASSERT_EQ(shown[c].min, live[c].min) << "column " << c;
        ASSERT_EQ(shown[c].max, live[c].max) << "column " << c;
    }
}

// Where the sweep's samples divide the width (or the width the samples), every pixel is the one
// the even decimation draws.
void ExactTimeBase::ExpectPixelsOfTheEvenDecimationWhereItDivides() {
    if (!Divides()) {
        return;
    }
    const std::uint32_t exact = view->Disp().m_sweepSamples;
    auto run = [&](std::uint32_t sweepSamples) {
        view->Model().SetTriggerMode(vq::capture::TriggerMode::Off);
        view->Model().m_engine.ClearHistories();
        view->Disp().m_sweepSamples = sweepSamples;
        view->Disp().ResetPoints();
        view->Model().m_lastSample[0] = view->Model().m_lastSample[1] = 0;
        view->Model().m_samplesLeft = view->Model().m_samplesPerPoint;
        view->Disp().RedrawAll(view->Disp().GetDC());
        view->Model().SetTriggerMode(vq::capture::TriggerMode::Auto);
        FeedN(3 * N() / 2, Square);
        return view->Disp().Snapshot();
    };
    const QImage even = run(0);
    const QImage exactImage = run(exact);
    EXPECT_TRUE(exactImage == even);
}
INSTANTIATE_TEST_SUITE_P(Table, ExactTimeBase, testing::ValuesIn(Cases()), Name);

}  // namespace

namespace {

// At each sweep's end: the points capture drew, next to those the history gives for the
// sweep's reported start (what the exports and measurements use).
class SweepCompare : public vq::capture::ICaptureListener {
  public:
    explicit SweepCompare(COscilloscopeView& view) : m_view(view) {}
    void OnSweepEnded(std::int32_t first, std::uint32_t /*samples*/) override {
        const vq::capture::SweepGeometry g = m_view.Model().m_engine.Geometry();
        std::deque<vq::capture::DisplayPoint> rebuilt;
        vq::capture::BuildSweepPoints(m_view.Model().m_history[0], first, g, rebuilt);
        const std::deque<vq::capture::DisplayPoint>& live = m_view.Disp().m_points[0];
        for (std::uint32_t k = 0; k + 1 < g.Points(); ++k) {  // the last one is being closed
            const std::uint32_t c = g.Column(k);
            if (c < live.size() && c < rebuilt.size() &&
                (live[c].min != rebuilt[c].min || live[c].max != rebuilt[c].max)) {
                ++mismatches;
            }
        }
        ++sweeps;
    }
    int sweeps = 0;
    int mismatches = 0;

  private:
    COscilloscopeView& m_view;
};

class AutoSweep : public vq::test::CaptureFixture, public testing::WithParamInterface<int> {};

// AUTO restarts the sweep at each trigger: the drawn sweep starts where its reported start (the
// exports' and the measurements') says, point for point.
TEST_P(AutoSweep, DrawnWhereTheExportsSayItIs) {
    view->Form().m_editTimeBase->setText(QString::number(GetParam()));
    emit view->Form().m_editTimeBase->KillFocus();
    view->Disp().ResetPoints();
    view->Model().m_samplesLeft = view->Model().m_samplesPerPoint;
    FeedConstant(Sweep(), 0);
    SweepCompare compare(*view);
    view->Model().m_engine.AddListener(&compare);
    view->Model().SetTriggerMode(vq::capture::TriggerMode::Auto);
    // A 7 Hz square of +-800 (the trigger's 50 uV lies between) with a slow ramp on top: every
    // column differs, and triggers come at every phase of a point.
    FeedN(4 * Sweep(), [](std::size_t i) {
        const int square = (i / 2143) % 2 != 0 ? 800 : -800;
        return std::make_pair(static_cast<std::int16_t>(square + static_cast<int>(i % 97)),
                              std::int16_t{0});
    });
    view->Model().m_engine.RemoveListener(&compare);
    EXPECT_GE(compare.sweeps, 2);
    EXPECT_EQ(compare.mismatches, 0);
}

INSTANTIATE_TEST_SUITE_P(TimeBases, AutoSweep, testing::Values(20, 200, 201));

}  // namespace
