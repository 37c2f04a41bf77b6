// View > "Fit display to window": a display of another size gets whole divisions, the
// decimation of its width, sweeps of that width and history browsing in that width.
#include <gtest/gtest.h>

#include <QAction>
#include <QPushButton>
#include <QScrollArea>

#include <vector>

#include "capture/capture_events.h"
#include "view_capture/capture_fixture.h"

namespace {

using vq::res::ID_CMD_PAUSE;
using vq::res::ID_VIEW_FIT_DISPLAY;

class FitDisplayTest : public vq::test::CaptureFixture {
  protected:
    void SetTimeBase(int ms) {
        view->Form().m_editTimeBase->setText(QString::number(ms));
        emit view->Form().m_editTimeBase->KillFocus();
    }
};

struct SizeCase {
    int width;
    int height;
    int ms;
    std::uint32_t usedWidth;  // cut down to whole divisions
    std::uint32_t usedHeight;
    std::uint32_t samplesPerPoint;
    std::uint32_t step;
};

class FitDisplaySizes : public FitDisplayTest, public testing::WithParamInterface<SizeCase> {};

TEST_P(FitDisplaySizes, WholeDivisionsAndTheDecimationOfTheWidth) {
    const SizeCase& c = GetParam();
    SetTimeBase(c.ms);
    view->Options().ApplyDisplaySize(QSize(c.width, c.height));
    EXPECT_EQ(view->Disp().m_width, c.usedWidth);
    EXPECT_EQ(view->Disp().m_height, c.usedHeight);
    EXPECT_EQ(view->Disp().m_width % 10, 0u);
    EXPECT_EQ(view->Model().m_samplesPerPoint, c.samplesPerPoint);
    EXPECT_EQ(view->Disp().m_step, c.step);
    EXPECT_EQ(view->Disp().GetDC()->Width(), c.width);
    EXPECT_EQ(view->Disp().m_x, 0u);
    // The zero line's slider spans the new height; the traces' layout follows it.
    EXPECT_EQ(view->Form().m_sliderPosition[0]->GetRangeMax(), static_cast<int>(c.usedHeight));
    EXPECT_EQ(view->Disp().m_traceHeight[0], static_cast<std::int32_t>(c.usedHeight));
    EXPECT_EQ(view->Disp().m_baseline[0], view->Form().m_sliderPosition[0]->GetPos());
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, FitDisplaySizes,
    testing::Values(SizeCase{610, 505, 200, 610, 500, 98, 1},  // just larger than the form's own
                    SizeCase{1000, 800, 1, 1000, 800, 1, 3},   // 30 samples a division
                    SizeCase{1205, 907, 1, 1200, 900, 1, 4},
                    SizeCase{1205, 907, 200, 1200, 900, 50, 1},
                    SizeCase{1920, 1080, 200, 1920, 1080, 31, 1},  // 31.25 cut down
                    SizeCase{3839, 2159, 1000, 3830, 2150, 78, 1},
                    SizeCase{57, 33, 200, 50, 30, 1200, 1},
                    SizeCase{5, 5, 2, 10, 10, 60, 1}));  // never below a pixel a division

// Records the sweeps the engine reports.
class SweepRecorder : public vq::capture::ICaptureListener {
  public:
    void OnSweepEnded(std::int32_t first, std::uint32_t samples) override {
        sweeps.push_back({first, samples});
    }
    std::vector<vq::capture::CCaptureEngine::Span> sweeps;
};

TEST_F(FitDisplayTest, AFullSweepCoversThePredictedTimeSpan) {
    SweepRecorder recorder;
    view->Model().m_engine.AddListener(&recorder);
    SetTimeBase(10);
    FeedConstant(1000, 5);  // half a sweep at the old size, then the resize restarts it
    view->Options().ApplyDisplaySize(QSize(1205, 907));
    // 10 ms/DIV on 1200 pixels: 2.5 samples a column (2 or 3), 3000 samples, 100 ms.
    ASSERT_EQ(view->Model().m_samplesPerPoint, 2u);
    const std::uint32_t span = 3000;
    FeedConstant(3 * span, 5);
    view->Model().m_engine.RemoveListener(&recorder);
    ASSERT_EQ(recorder.sweeps.size(), 3u);
    for (std::size_t i = 0; i < recorder.sweeps.size(); ++i) {
        EXPECT_EQ(recorder.sweeps[i].samples, span);
        if (i > 0) {
            EXPECT_EQ(recorder.sweeps[i].first - recorder.sweeps[i - 1].first,
                      static_cast<std::int32_t>(span));
        }
    }
    // The history is kept across the resize.
    EXPECT_EQ(view->Model().m_history[0].size(), 1000u + 3 * span);
}

TEST_F(FitDisplayTest, HistoryBrowsingAfterAResizeShowsTheRightSamples) {
    SetTimeBase(20);  // 600 samples a division
    // An increasing ramp: a column's largest value is its last sample.
    const std::size_t total = 60000;
    FeedN(total, [](std::size_t i) {
        return std::make_pair(static_cast<std::int16_t>(i / 4), std::int16_t{0});
    });
    frame->Command(ID_CMD_PAUSE)->trigger();
    ASSERT_TRUE(view->Disp().m_paused);
    view->Options().ApplyDisplaySize(QSize(1205, 907));
    // 20 ms/DIV on 1200 pixels: 5 samples a point, 6000 samples a sweep.
    ASSERT_EQ(view->Model().m_samplesPerPoint, 5u);
    ASSERT_EQ(view->Model().m_engine.SweepSamples(), 6000u);
    // The sweep on the screen started before the pause and runs past the newest sample; one
    // sweep back lies wholly in the history.
    view->OnPlayCommand(vq::res::IDC_BUTTON_LEFT);
    for (int browse = 0; browse < 2; ++browse) {
        const auto span = view->Model().m_engine.VisibleSpan();
        ASSERT_EQ(view->Disp().m_points[0].size(), 1200u);
        for (std::uint32_t c = 0; c < 1200; c += 199) {
            // Column c holds samples first + 5 c ... first + 5 c + 4.
            const std::int32_t end = span.first + static_cast<std::int32_t>(5 * (c + 1));
            std::vector<std::int32_t> sample;
            view->Model().m_engine.CopySamples(0, end - 1, end - 1, sample);
            ASSERT_EQ(sample.size(), 1u);
            EXPECT_EQ(view->Disp().m_points[0][c].max, sample[0])
                << "browse " << browse << " column " << c << " first " << span.first;
        }
        const std::int32_t before = span.first;
        view->OnPlayCommand(vq::res::IDC_BUTTON_LEFT);
        EXPECT_EQ(view->Model().m_engine.VisibleSpan().first, before - 6000);
    }
}

TEST_F(FitDisplayTest, TheDisplayFollowsTheWindowAndReturnsToTheFormsSize) {
    const QSize formDisplay = view->Disp().size();
    const std::uint32_t formWidth = view->Disp().m_width;
    const std::uint32_t formHeight = view->Disp().m_height;
    const QRect panel = view->Form().Control(vq::res::IDC_EDIT_TIMEBASE)->geometry();
    const QRect delay = view->Form().Control(vq::res::IDC_EDIT_TRIGGER_DELAY)->geometry();
    const QRect left = view->Form().m_buttonLeft->geometry();
    const QRect right = view->Form().m_buttonRight->geometry();
    auto* area = qobject_cast<QScrollArea*>(frame->centralWidget());
    ASSERT_NE(area, nullptr);
    frame->show();
    frame->resize(1600, 1100);
    frame->Command(ID_VIEW_FIT_DISPLAY)->trigger();
    ASSERT_TRUE(view->Options().FitDisplay());
    EXPECT_TRUE(frame->Command(ID_VIEW_FIT_DISPLAY)->isChecked());
    const QSize viewport = area->viewport()->size();
    EXPECT_EQ(view->size(), viewport.expandedTo(vq::view::CScopeForm::FormSize()));
    const int dx = view->width() - vq::view::CScopeForm::FormSize().width();
    EXPECT_GT(dx, 0);
    EXPECT_EQ(view->Disp().width(), formDisplay.width() + dx);
    const int dy = view->height() - vq::view::CScopeForm::FormSize().height();
    EXPECT_GT(dy, 0);
    EXPECT_EQ(view->Disp().height(), formDisplay.height() + dy);
    EXPECT_EQ(view->Form().Control(vq::res::IDC_EDIT_TIMEBASE)->geometry(),
              panel.translated(dx, 0));
    EXPECT_EQ(view->Form().Control(vq::res::IDC_EDIT_TRIGGER_DELAY)->geometry(),
              delay.translated(dx, 0));
    EXPECT_EQ(view->Form().m_buttonLeft->geometry(), left.translated(0, dy));
    EXPECT_EQ(view->Form().m_buttonRight->geometry(), right.translated(dx, dy));
    EXPECT_GT(view->Disp().m_width, formWidth);
    EXPECT_EQ(view->Disp().m_width % 10, 0u);

    frame->resize(1300, 900);
    QCoreApplication::processEvents();
    EXPECT_EQ(view->size(), area->viewport()->size().expandedTo(vq::view::CScopeForm::FormSize()));
    EXPECT_EQ(view->Disp().m_width, static_cast<std::uint32_t>(view->Disp().width()) / 10 * 10);

    frame->Command(ID_VIEW_FIT_DISPLAY)->trigger();
    EXPECT_FALSE(view->Options().FitDisplay());
    EXPECT_EQ(view->size(), vq::view::CScopeForm::FormSize());
    EXPECT_EQ(view->Disp().size(), formDisplay);
    EXPECT_EQ(view->Disp().m_width, formWidth);
    EXPECT_EQ(view->Disp().m_height, formHeight);
    EXPECT_EQ(view->Form().Control(vq::res::IDC_EDIT_TIMEBASE)->geometry(), panel);
    EXPECT_EQ(view->Form().m_buttonRight->geometry(), right);
    QSettings profile = vq::test::AppProfile();
    EXPECT_FALSE(profile.value("Display/FitToWindow").toBool());
    profile.remove("Display");
}

}  // namespace

namespace {

TEST(WholeDeviceScale, OnlyWholeRatiosDrawAtDevicePixels) {
    EXPECT_EQ(vq::view::WholeDeviceScale(1.0), 1);
    EXPECT_EQ(vq::view::WholeDeviceScale(2.0), 2);
    EXPECT_EQ(vq::view::WholeDeviceScale(3.0), 3);
    EXPECT_EQ(vq::view::WholeDeviceScale(1.5), 1);  // left to the window system's scaling
    EXPECT_EQ(vq::view::WholeDeviceScale(1.25), 1);
    EXPECT_EQ(vq::view::WholeDeviceScale(0.5), 1);
    EXPECT_EQ(vq::view::WholeDeviceScale(16.0), 1);  // no picture of that many pixels
}

}  // namespace
