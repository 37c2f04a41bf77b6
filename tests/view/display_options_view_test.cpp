// View > Labels and the colour themes on a running view: the labels follow the controls, the
// picture stays the same, and the choices persist.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>

#include "display/plot_overlay.h"
#include "res/resource.h"
#include "view/frame_fixture.h"

namespace {

using namespace vq::res;
using vq::display::ColorTheme;

// Drives the label and theme commands of the main frame and reads their effect back through the
// view's options, its display and the stored profile. The profile outlives a frame, so the fixture
// empties the Display group around the base SetUp and TearDown, and no test inherits the choices
// of another. Tests run InitialUpdate() before they trigger commands, and read label texts through
// Labels(), which refreshes them first.
class DisplayOptionsViewTest : public vq::test::FrameFixture {
  protected:
    void SetUp() override {
        ClearOptions();
        FrameFixture::SetUp();
    }
    void TearDown() override {
        FrameFixture::TearDown();
        // Clearing comes after the base TearDown, so that anything stored while the frame goes
        // down is removed as well.
        ClearOptions();
    }
    static void ClearOptions() {
        QSettings profile = vq::test::AppProfile();
        profile.remove("Display");
        profile.sync();
    }
    // Call this only while the labels are on, because PlotOverlay() is null when they are off.
    // Without the update, a check could see texts from before the last control change.
    const vq::display::PlotLabels& Labels() {
        View().Options().UpdatePlotLabels();
        return View().Options().PlotOverlay()->Labels();
    }
};

TEST_F(DisplayOptionsViewTest, OffByDefault) {
    InitialUpdate();
    EXPECT_FALSE(View().Options().PlotLabelsShown());
    EXPECT_EQ(View().Options().Theme(), ColorTheme::Host);
    EXPECT_FALSE(frame->Command(ID_VIEW_PLOT_LABELS)->isChecked());
    EXPECT_TRUE(frame->Command(ID_VIEW_THEME_HOST)->isChecked());
    EXPECT_FALSE(frame->Command(ID_VIEW_THEME_COLOR_BLIND)->isChecked());
}

TEST_F(DisplayOptionsViewTest, LabelsShowTheValuesOfTheControls) {
    InitialUpdate();
    COscilloscopeView& v = View();
    const QImage before = v.Disp().Snapshot();
    frame->Command(ID_VIEW_PLOT_LABELS)->trigger();
    ASSERT_TRUE(v.Options().PlotLabelsShown());
    EXPECT_TRUE(frame->Command(ID_VIEW_PLOT_LABELS)->isChecked());
    // Switching the labels on may not change a single pixel of the display's own snapshot.
    EXPECT_EQ(v.Disp().Snapshot(), before);

    const std::string channel0 = v.Form().m_comboChannel[0]->currentText().toStdString();
    ASSERT_EQ(Labels().traces.size(), 1u);
    EXPECT_EQ(Labels().traces[0].text, "CH1 " + channel0 + "  100 uV/DIV");
    // The time base as its edit shows it (201 on the form's display, 603 pixels wide).
    EXPECT_EQ(Labels().bottom,
              v.Form().GetDlgItemText(IDC_EDIT_TIMEBASE).toStdString() + " ms/DIV");
    EXPECT_FALSE(Labels().hasTrigger);

    v.Form().m_editScale[0]->setText("250");
    // Setting the text runs no handler, so the signal sent on leaving the box is emitted by hand
    // to apply 250.
    emit v.Form().m_editScale[0]->KillFocus();
    v.Form().m_sliderTimeBase->setValue(5);
    emit v.Form().m_sliderTimeBase->Scroll(8, 0);
    v.Model().SetTriggerMode(vq::capture::TriggerMode::Auto);
    EXPECT_EQ(Labels().traces[0].text, "CH1 " + channel0 + "  250 uV/DIV");
    EXPECT_EQ(Labels().bottom, "5 ms/DIV");
    ASSERT_TRUE(Labels().hasTrigger);
    EXPECT_EQ(Labels().trigger, "T 50 uV");
    // 50 uV at 250 uV/DIV: a fifth of a division above the zero line.
    const std::int64_t q = v.Disp().m_height / v.Disp().m_vDivs;
    // q is the whole number of rows per division, and rows count downwards, so higher means minus.
    // With q = 60 the label sits 60 / 5 = 12 rows above the baseline.
    EXPECT_EQ(Labels().triggerRow, v.Disp().m_baseline[0] - q / 5);

    // Trace 2 switched on shows its own line; the frequency mode shows the range.
    v.Form().m_checkChannel[1]->setChecked(true);
    // setChecked() does not emit clicked(), so the test does. The change then finishes in the
    // event loop, which has to run before the traces are counted.
    emit v.Form().m_checkChannel[1]->clicked(true);
    vq::test::FinishChannelChange(v);
    ASSERT_EQ(Labels().traces.size(), 2u);
    EXPECT_EQ(Labels().traces[1].trace, 1u);
    v.Model().SetMode(vq::capture::Mode::Frequency);
    EXPECT_EQ(Labels().bottom, "0 - 15000 Hz");
    EXPECT_FALSE(Labels().hasTrigger);
    EXPECT_NE(Labels().traces[0].text.find("Mag/DIV"), std::string::npos);

    frame->Command(ID_VIEW_PLOT_LABELS)->trigger();
    EXPECT_FALSE(v.Options().PlotLabelsShown());
    EXPECT_EQ(v.Options().PlotOverlay(), nullptr);
}

TEST_F(DisplayOptionsViewTest, ChoicesPersistInTheProfile) {
    InitialUpdate();
    frame->Command(ID_VIEW_PLOT_LABELS)->trigger();
    frame->Command(ID_VIEW_THEME_COLOR_BLIND)->trigger();
    EXPECT_EQ(View().Options().Theme(), ColorTheme::ColorBlindSafe);
    EXPECT_EQ(View().Disp().TraceColor(0), 0xFFE69F00u);
    // The first frame has to go, so that the second can get the choices only from the profile.
    DestroyFrame();

    frame = new CMainFrame();
    ASSERT_TRUE(frame->Created());
    InitialUpdate();
    EXPECT_TRUE(View().Options().PlotLabelsShown());
    EXPECT_EQ(View().Options().Theme(), ColorTheme::ColorBlindSafe);
    EXPECT_TRUE(frame->Command(ID_VIEW_PLOT_LABELS)->isChecked());
    EXPECT_TRUE(frame->Command(ID_VIEW_THEME_COLOR_BLIND)->isChecked());
    EXPECT_FALSE(frame->Command(ID_VIEW_THEME_HOST)->isChecked());

    frame->Command(ID_VIEW_THEME_HOST)->trigger();
    EXPECT_EQ(View().Disp().TraceColor(0), 0xFFFF3399u);
    // The choice is stored while the frame still lives, with the host theme as 0.
    EXPECT_EQ(vq::test::AppProfile().value("Display/Theme").toInt(), 0);
}

}  // namespace
