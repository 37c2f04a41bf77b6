// The view's form, its start-up state, its destruction and the shutdown when the acquisition
// application goes away.
#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "res/resource.h"
#include "view/frame_fixture.h"

using namespace vq::res;
namespace capture = vq::capture;

namespace {

// Adds nothing to the frame fixture but a suite name. Each test decides for itself when
// InitialUpdate() runs, because some of them need the form as it is before that call.
class ViewTest : public vq::test::FrameFixture {};

TEST_F(ViewTest, StartUpState) {
    InitialUpdate();
    COscilloscopeView& v = View();
    vq::view::CFrameToolBar* bar = frame->GetToolBar();
    EXPECT_EQ(v.ToolBar(), bar);
    EXPECT_TRUE(bar->IsButtonChecked(ID_CMD_PLAY));
    EXPECT_FALSE(bar->IsButtonChecked(ID_CMD_PAUSE));
    EXPECT_EQ(frame->PlayPaneText(), "Play");
    // isHidden() reads the button's own hidden state. isVisible() would also be false while a
    // parent is not shown, and this test never calls show(), so it would prove nothing.
    EXPECT_TRUE(v.Form().m_buttonLeft->isHidden());
    EXPECT_TRUE(v.Form().m_buttonRight->isHidden());
    EXPECT_FALSE(v.Form().m_buttonLeft->icon().isNull());
    EXPECT_TRUE(v.Form().m_checkChannel[0]->isChecked());
    EXPECT_FALSE(v.Form().m_checkChannel[1]->isChecked());
    EXPECT_EQ(v.Disp().m_traceCount, 1u);
    // One button from each of the five radio groups. The next loop takes the six others, so
    // together they show that every group starts with exactly one button checked.
    for (int id : {IDC_RADIO_TRIGGER_OFF, IDC_RADIO_SOURCE_CH1, IDC_RADIO_SLOPE_RISE,
                   IDC_RADIO_SINGLESHOT_OFF, IDC_RADIO_TIME}) {
        EXPECT_TRUE(v.Form().IsDlgButtonChecked(id)) << id;
    }
    for (int id : {IDC_RADIO_TRIGGER_AUTO, IDC_RADIO_TRIGGER_NORMAL, IDC_RADIO_SOURCE_CH2,
                   IDC_RADIO_SLOPE_FALL, IDC_RADIO_SINGLESHOT_ON, IDC_RADIO_FREQ}) {
        EXPECT_FALSE(v.Form().IsDlgButtonChecked(id)) << id;
    }
    EXPECT_EQ(v.Form().GetDlgItemText(IDC_EDIT_TRIGGER_LEVEL), "50");
    EXPECT_EQ(v.Form().GetDlgItemText(IDC_EDIT_TRIGGER_DELAY), "0");
    EXPECT_EQ(v.Form().GetDlgItemText(IDC_EDIT_CHANNEL_DELAY), "0");
    // The edit texts above and these model values are held separately, so both sides are checked
    // for the same default.
    EXPECT_EQ(v.Model().m_triggerLevel, 50);
    EXPECT_EQ(v.Model().m_triggerMode, capture::TriggerMode::Off);
    EXPECT_FALSE(v.Model().m_triggered);
    EXPECT_EQ(v.Model().m_mode, capture::Mode::Time);
    // Scaling records of channels 1 and 129.
    EXPECT_EQ(v.Model().m_scaling[0].digMax, 32764);
    // 32764 / 8191 is exactly 4 raw units per uV, so the default trigger level of 50 uV is 200
    // raw.
    EXPECT_EQ(v.Model().m_scaling[0].anaMax, 8191);
    EXPECT_EQ(v.Model().m_scaling[0].unit, "uV");
    EXPECT_EQ(v.Model().m_scaling[1].anaMax, 5000);
    EXPECT_EQ(v.Model().m_scaling[1].unit, "mV");
}

TEST_F(ViewTest, DisplayTakesThePlaceholdersPlaceInWholeDivisions) {
    COscilloscopeView& v = View();
    // Must be read before InitialUpdate(): from then on the same id answers with the display, and
    // the comparison below would set the display against itself.
    const QRect placeholder = v.Form().Control(IDC_DISPLAY)->geometry();
    InitialUpdate();
    EXPECT_EQ(v.Form().Control(IDC_DISPLAY), &v.Disp());
    EXPECT_EQ(v.Disp().geometry(), placeholder);
    EXPECT_EQ(v.Disp().parentWidget(), &v);
    // 403 x 312 dialog units are 604 x 507 pixels, used as 600 x 500.
    EXPECT_EQ(placeholder.size(), QSize(604, 507));
    // Only the drawing size is cut to whole divisions. The widget keeps the placeholder's full 604
    // x 507, as the geometry check above shows.
    EXPECT_EQ(v.Disp().m_width, 600u);
    EXPECT_EQ(v.Disp().m_height, 500u);
    // The position sliders were set up with the full height.
    EXPECT_EQ(v.Form().m_sliderPosition[0]->GetRangeMax(), 507);
    // The middle of the range in whole numbers: 507 / 2 = 253.
    EXPECT_EQ(v.Form().m_sliderPosition[0]->GetPos(), 253);
}

// Needs no frame, as the rounding works on a bare display object. The sizes tell cutting from
// rounding to the nearest: 517 / 10 = 51 whole pixels per division gives 510, not 520, and 398
// gives 390, not 400.
TEST(RoundDisplayTest, CutsToWholeDivisions) {
    COscilloscopeDisp disp;
    disp.m_width = 517;
    disp.m_height = 398;
    disp.m_hDivs = 10;
    disp.m_vDivs = 10;
    vq::view::CScopeModel::RoundDisplayToDivisions(disp);
    EXPECT_EQ(disp.m_width, 510u);
    EXPECT_EQ(disp.m_height, 390u);
}

// Kinds, texts and positions of the form's controls, and the tab order.
TEST_F(ViewTest, FormControls) {
    // InitialUpdate() is left out on purpose: the IDC_DISPLAY row expects the plain QFrame
    // placeholder, which the real display replaces during that call.
    COscilloscopeView& v = View();
    struct Row {
        int id;
        const char* kind;
        const char* text;
        // Left, top, width and height in dialog units, not pixels. The display's 403 x 312 becomes
        // 604 x 507, that is 6/4 across and 13/8 down, with fractions dropped.
        QRect du;
    };
    const Row rows[] = {
        {IDC_CHECK_CHANNEL1, "QCheckBox", "Channel 1", {462, 24, 48, 10}},
        {IDC_BUTTON_SETTINGS1, "QPushButton", "Settings", {510, 22, 31, 12}},
        {IDC_COMBO_CHANNEL1, "QComboBox", "", {462, 40, 48, 12}},
        {IDC_CHECK_INVERT1, "QCheckBox", "INV", {522, 40, 24, 12}},
        {IDC_COMBO_RANGE1, "QComboBox", "", {504, 60, 36, 12}},
        {IDC_SLIDER_SCALE1, "CSliderCtrl", "", {462, 78, 84, 12}},
        {IDC_EDIT_SCALE1, "CNumEdit", "", {462, 96, 48, 12}},
        {IDC_LABEL_SCALE_UNIT1, "QLabel", "uV/DIV", {510, 96, 36, 12}},
        {IDC_CHECK_CHANNEL2, "QCheckBox", "Channel 2", {558, 24, 48, 10}},
        {IDC_BUTTON_SETTINGS2, "QPushButton", "Settings", {606, 22, 31, 12}},
        {IDC_COMBO_CHANNEL2, "QComboBox", "", {558, 40, 48, 12}},
        {IDC_CHECK_INVERT2, "QCheckBox", "INV", {618, 40, 24, 12}},
        {IDC_COMBO_RANGE2, "QComboBox", "", {600, 60, 36, 12}},
        {IDC_SLIDER_SCALE2, "CSliderCtrl", "", {558, 78, 84, 12}},
        {IDC_EDIT_SCALE2, "CNumEdit", "", {558, 96, 48, 12}},
        {IDC_LABEL_SCALE_UNIT2, "QLabel", "uV/DIV", {606, 96, 36, 12}},
        {IDC_EDIT_CHANNEL_DELAY, "CNumEdit", "", {558, 114, 48, 12}},
        {IDC_LABEL_CHANNEL_DELAY, "QLabel", "ms Delay", {606, 114, 36, 12}},
        {IDC_RADIO_TIME, "QRadioButton", "TIME", {510, 156, 38, 12}},
        {IDC_RADIO_FREQ, "QRadioButton", "FREQ", {558, 156, 38, 12}},
        {IDC_LABEL_TIMEBASE, "QLabel", "ms/DIV", {462, 174, 48, 12}},
        {IDC_SLIDER_TIMEBASE, "CSliderCtrl", "", {510, 174, 66, 12}},
        {IDC_EDIT_TIMEBASE, "CNumEdit", "", {462, 192, 48, 12}},
        {IDC_LABEL_TIMEBASE_UNIT, "QLabel", "uV", {510, 192, 48, 12}},
        {IDC_EDIT_MINFREQ, "CNumEdit", "", {462, 210, 48, 12}},
        {IDC_LABEL_MINFREQ, "QLabel", "uV", {510, 210, 48, 12}},
        {IDC_RADIO_TRIGGER_OFF, "QRadioButton", "OFF", {510, 246, 42, 12}},
        {IDC_RADIO_TRIGGER_AUTO, "QRadioButton", "AUTO", {558, 246, 42, 12}},
        {IDC_RADIO_TRIGGER_NORMAL, "QRadioButton", "NORMAL", {606, 246, 42, 12}},
        {IDC_RADIO_SOURCE_CH1, "QRadioButton", "CH1", {510, 264, 42, 12}},
        {IDC_RADIO_SOURCE_CH2, "QRadioButton", "CH2", {558, 264, 42, 12}},
        {IDC_RADIO_SLOPE_RISE, "QRadioButton", "RISE", {510, 282, 42, 12}},
        {IDC_RADIO_SLOPE_FALL, "QRadioButton", "FALL", {558, 282, 42, 12}},
        {IDC_RADIO_SINGLESHOT_OFF, "QRadioButton", "OFF", {510, 300, 42, 12}},
        {IDC_RADIO_SINGLESHOT_ON, "QRadioButton", "ON", {558, 300, 42, 12}},
        {IDC_EDIT_TRIGGER_LEVEL, "CNumEdit", "", {552, 318, 48, 12}},
        {IDC_LABEL_TRIGGER_LEVEL_UNIT, "QLabel", "uV", {606, 318, 36, 12}},
        {IDC_EDIT_TRIGGER_DELAY, "CNumEdit", "", {552, 336, 48, 12}},
        {IDC_LABEL_TRIGGER_DELAY_UNIT, "QLabel", "ms", {606, 336, 36, 12}},
        {IDC_LABEL_POSITION1, "QLabel", "CH1", {6, 0, 18, 8}},
        {IDC_LABEL_POSITION2, "QLabel", "CH2", {24, 0, 18, 8}},
        {IDC_SLIDER_POSITION1, "CSliderCtrl", "", {6, 13, 12, 322}},
        {IDC_SLIDER_POSITION2, "CSliderCtrl", "", {24, 13, 12, 322}},
        {IDC_DISPLAY, "QFrame", "", {41, 18, 403, 312}},
        {IDC_BUTTON_LEFT, "QPushButton", "", {41, 336, 30, 14}},
        {IDC_BUTTON_RIGHT, "QPushButton", "", {415, 336, 30, 14}},
    };
    for (const Row& r : rows) {
        QWidget* w = v.Form().Control(r.id);
        // Ends the test at the first missing control, since the checks below go through the
        // pointer.
        ASSERT_NE(w, nullptr) << r.id;
        // The meta-object names the widget's actual class, so a plain QSlider in place of a
        // CSliderCtrl fails here although it would look much the same.
        EXPECT_STREQ(w->metaObject()->className(), r.kind) << r.id;
        // ControlId() has to undo Control(); the tab order walk below relies on it to turn widgets
        // back into ids.
        EXPECT_EQ(vq::view::CScopeForm::ControlId(w), r.id);
        EXPECT_EQ(v.Form().GetDlgItemText(r.id), r.text) << r.id;
        EXPECT_EQ(w->geometry(), vq::view::CScopeForm::DialogUnitsToPixels(r.du)) << r.id;
    }
    EXPECT_EQ(vq::view::CScopeForm::FormSize(), QSize(993, 588));
    EXPECT_EQ(v.Form().Control(1011), nullptr);

    // The same order as the rows above, without the radio buttons, labels and display. A control
    // that takes tab focus must be entered here at its place in the chain.
    const std::vector<int> tabStops = {
        IDC_CHECK_CHANNEL1,   IDC_BUTTON_SETTINGS1, IDC_COMBO_CHANNEL1,     IDC_CHECK_INVERT1,
        IDC_COMBO_RANGE1,     IDC_SLIDER_SCALE1,    IDC_EDIT_SCALE1,        IDC_CHECK_CHANNEL2,
        IDC_BUTTON_SETTINGS2, IDC_COMBO_CHANNEL2,   IDC_CHECK_INVERT2,      IDC_COMBO_RANGE2,
        IDC_SLIDER_SCALE2,    IDC_EDIT_SCALE2,      IDC_EDIT_CHANNEL_DELAY, IDC_SLIDER_TIMEBASE,
        IDC_EDIT_TIMEBASE,    IDC_EDIT_MINFREQ,     IDC_EDIT_TRIGGER_LEVEL, IDC_EDIT_TRIGGER_DELAY,
        IDC_SLIDER_POSITION1, IDC_SLIDER_POSITION2, IDC_BUTTON_LEFT,        IDC_BUTTON_RIGHT};
    std::vector<int> chain;
    QWidget* w = v.Form().Control(IDC_CHECK_CHANNEL1);
    do {
        // The focus chain runs through every widget of the window, so only direct children of the
        // view that accept tab focus count. Visibility is not asked, so a hidden button still
        // belongs in the list.
        if (w->parentWidget() == &v && (w->focusPolicy() & Qt::TabFocus) != 0) {
            chain.push_back(vq::view::CScopeForm::ControlId(w));
        }
        // The chain is a ring, so the walk ends when it is back at the first control. The limit of
        // 100 turns a ring that keeps passing tab stops without reaching that control into a
        // failed comparison instead of an endless loop.
        w = w->nextInFocusChain();
    } while (w != v.Form().Control(IDC_CHECK_CHANNEL1) && chain.size() < 100);
    EXPECT_EQ(chain, tabStops);
    // Radio buttons and statics are no tab stops.
    EXPECT_FALSE(v.Form().Control(IDC_RADIO_TIME)->focusPolicy() & Qt::TabFocus);
    EXPECT_FALSE(v.Form().Control(IDC_LABEL_TIMEBASE)->focusPolicy() & Qt::TabFocus);
}

// Qt makes radio buttons with the same parent exclusive among themselves unless they are put in
// button groups. Without separate groups, clicking AUTO would also clear CH1 and TIME.
TEST_F(ViewTest, RadioGroupsAreIndependent) {
    InitialUpdate();
    COscilloscopeView& v = View();
    qobject_cast<QRadioButton*>(v.Form().Control(IDC_RADIO_TRIGGER_AUTO))->click();
    EXPECT_TRUE(v.Form().IsDlgButtonChecked(IDC_RADIO_TRIGGER_AUTO));
    EXPECT_FALSE(v.Form().IsDlgButtonChecked(IDC_RADIO_TRIGGER_OFF));
    EXPECT_TRUE(v.Form().IsDlgButtonChecked(IDC_RADIO_SOURCE_CH1));
    EXPECT_TRUE(v.Form().IsDlgButtonChecked(IDC_RADIO_TIME));
    // The arguments are the first and last id of the range and the button to check. This covers
    // the change made by code, after the one made by a click, and AUTO outside the range must
    // survive it.
    v.Form().CheckRadioButton(IDC_RADIO_SLOPE_RISE, IDC_RADIO_SLOPE_FALL, IDC_RADIO_SLOPE_FALL);
    EXPECT_TRUE(v.Form().IsDlgButtonChecked(IDC_RADIO_SLOPE_FALL));
    EXPECT_FALSE(v.Form().IsDlgButtonChecked(IDC_RADIO_SLOPE_RISE));
    EXPECT_TRUE(v.Form().IsDlgButtonChecked(IDC_RADIO_TRIGGER_AUTO));
}

TEST_F(ViewTest, DestroyingGivesEveryActiveEntryItsSamplingBack) {
    InitialUpdate();
    COscilloscopeView& v = View();
    // Both traces switched on, trace 0 first.
    v.Disp().m_activeTraces = {0, 1};
    v.Model().m_channel[0] = 3;
    v.Model().m_channel[1] = 4;
    v.Model().m_savedSampling[0] = {1, 2};
    v.Model().m_savedSampling[1] = {3, 4};
    // Stop first, then clear: a running publisher thread could still record a request after the
    // clearing and upset the count of two.
    pub.StopThread();
    pub.ClearRequests();
    // The view goes with its frame, so v must not be used after this line.
    DestroyFrame();
    // With the thread stopped, the publisher has to be stepped by hand to take up what the
    // destruction sent.
    pub.Step();
    const std::vector<vq::test::AppliedRequest> sent = pub.Requests();
    // An assertion rather than an expectation, because the lines below index both entries.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].channel, 3u);
    EXPECT_EQ(sent[0].filter, 1u);
    EXPECT_EQ(sent[0].group, 2u);
    EXPECT_EQ(sent[1].channel, 4u);
    EXPECT_EQ(sent[1].filter, 3u);
    EXPECT_EQ(sent[1].group, 4u);
}

TEST_F(ViewTest, NoActiveTraceSendsNothingOnDestruction) {
    InitialUpdate();
    // One trace is on after start-up, so the list is emptied by hand. The channel numbers are left
    // alone: the list alone decides what is given back.
    View().Disp().m_activeTraces.clear();
    pub.StopThread();
    pub.ClearRequests();
    DestroyFrame();
    // Still needed although nothing is expected: a request sent by mistake would otherwise stay
    // unrecorded and the test would pass.
    pub.Step();
    EXPECT_TRUE(pub.Requests().empty());
}

TEST_F(ViewTest, FrameClosesWhenTheAcquisitionApplicationGoes) {
    InitialUpdate();
    // Without this the frame would not be visible to begin with, and the wait below would succeed
    // at once without any shutdown.
    frame->show();
    // The acquisition application clears its alive word and stops signalling.
    vq::platform::StoreRelease(vq::platform::WordAt(vq::link::LinkAreaData(vq::link::kAreaConfig),
                                                    vq::link::kCfgAliveOffset),
                               0);
    // Runs the event loop while waiting, up to 5000 ms. The null test comes first because the
    // frame may already be deleted when the condition is tried again.
    QTRY_VERIFY_WITH_TIMEOUT(frame.isNull() || !frame->isVisible(), 5000);
    // The wait can end as soon as the frame is hidden, with its deletion still queued. This
    // carries out the queued deletions so that the guarded pointer becomes null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(frame.isNull());
    EXPECT_TRUE(vq::test::AppProfile().contains("Window/Show")) << "placement saved";
}

TEST_F(ViewTest, CommandsTheViewHandles) {
    InitialUpdate();
    COscilloscopeView& v = View();
    for (int id : {ID_CMD_PLAY, ID_CMD_PAUSE, ID_CMD_SCROLL, ID_FILE_OPEN, ID_FILE_SAVE}) {
        // OnCmdMsg() returns true for a command the view takes and false for one it leaves alone,
        // as in the second loop.
        EXPECT_TRUE(v.OnCmdMsg(id)) << id;
    }
    for (int id : {ID_APP_EXIT, ID_APP_ABOUT, ID_VIEW_TOOLBAR}) {
        EXPECT_FALSE(v.OnCmdMsg(id)) << id;
    }
}

}  // namespace
