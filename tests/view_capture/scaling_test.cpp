// Scales, ranges, time base, mode switch, readout and the spectrum points of the view.
#include <QComboBox>
#include <QLabel>

#include <climits>
#include <string>

#include "capture_fixture.h"
#include "display/frequency_analysis.h"

namespace vq::test {
namespace {

using capture::DecimationForTimeBase;
using capture::kMaxMsPerDiv;
using capture::TimeBaseDecimation;
using view::CursorReadoutValue;
using view::RawPerDiv;

using res::IDC_SLIDER_POSITION1;
using res::IDC_SLIDER_SCALE1;
using res::IDC_SLIDER_TIMEBASE;

// Drives the view as a user would and checks what the model, the display data and the controls
// hold afterwards. The helpers change a control and then emit the signal a user's action would
// cause, and the tests read the results back through view->Model(), view->Disp() and view->Form().
// Unless a test changes them, trace 0 shows a uV channel with 4 raw units per uV at 100 uV/DIV and
// 200 ms/DIV, on a plot of 600 by 500 pixels; many expected numbers rest on these starting values.
// The pure arithmetic is also tested alone, without the view.
class ScalingTest : public CaptureFixture {
  protected:
    // Looks the entry up by its range code, not its position, because the two differ between
    // channel classes: for channel 129 the list is Full, mV, V, so code 3 sits at index 2. The
    // ASSERT leaves only this helper; the calling test goes on with the old range. t must be 0 or
    // 1.
    void SelectRange(std::uint32_t t, std::uint32_t range) {
        QComboBox* combo = view->Form().m_comboRange[t];
        const int index = combo->findData(range);
        ASSERT_GE(index, 0) << "range " << range;
        // Setting the index from code does not make Qt emit activated, which is kept for a choice
        // by the user, so the signal is emitted by hand below.
        combo->setCurrentIndex(index);
        if (t == 0) {
            emit view->Form().m_comboRange[0]->activated(
                view->Form().m_comboRange[0]->currentIndex());
        } else {
            emit view->Form().m_comboRange[1]->activated(
                view->Form().m_comboRange[1]->currentIndex());
        }
    }

    // Replacing the text alone is not the end of an edit; KillFocus stands for the user leaving
    // the field, which is when the typed value is taken in.
    void TypeScale(std::uint32_t t, const char* text) {
        view->Form().m_editScale[t]->setText(QString::fromLatin1(text));
        if (t == 0) {
            emit view->Form().m_editScale[0]->KillFocus();
        } else {
            emit view->Form().m_editScale[1]->KillFocus();
        }
    }

    void TypeTimeBase(const char* text) {
        view->Form().m_editTimeBase->setText(QString::fromLatin1(text));
        emit view->Form().m_editTimeBase->KillFocus();
    }

    // Gives each entry as "text=code" in list order, so one comparison covers the texts, the range
    // codes stored with them and their order.
    std::vector<std::string> RangeEntries(std::uint32_t t) {
        std::vector<std::string> entries;
        QComboBox* combo = view->Form().m_comboRange[t];
        for (int i = 0; i < combo->count(); ++i) {
            entries.push_back(combo->itemText(i).toStdString() + "=" +
                              std::to_string(combo->itemData(i).toUInt()));
        }
        return entries;
    }
};

// --- Ranges ---

struct RangeCase {
    const char* name;
    std::uint32_t channel;
    // Range codes as in the combo's item data: 0 Full, 1 uV, 2 mV, 3 V.
    std::uint32_t fromRange;
    const char* typed;
    std::uint32_t toRange;
    // Counted in the channel's base unit, which is uV for channel 1 but mV for channel 129: 2
    // V/DIV there is 2000.
    std::int32_t uVPerDiv;
    // The channel's analog maximum in the unit of the new range, rounded up: 8191 uV gives 9 in
    // mV, and 5000 mV gives 5 in V.
    int sliderMax;
    const char* edit;
    const char* label;
    // uVPerDiv * digMax / anaMax with the fraction dropped: 2000 * 32767 / 5000 = 13106.8 gives
    // 13106.
    std::int32_t rawPerDiv;
};
// GoogleTest finds this by argument lookup, so it has to stay in the namespace of RangeCase.
// Without it a failure would print the struct as raw bytes.
void PrintTo(const RangeCase& c, std::ostream* os) {
    *os << c.name;
}

// WithParamInterface adds only the parameter; TestWithParam would bring in a second
// ::testing::Test base beside the fixture's own.
class RangeSwitchTest : public ScalingTest, public ::testing::WithParamInterface<RangeCase> {};

// The scale is typed in the first range and must keep its physical size in the second as far as
// that range allows. 500 uV is less than the smallest mV step, so it rises to 1 mV; 5 mV is more
// than the uV range holds, so it falls to 1000 uV; 250 uV fits Full and stays.
TEST_P(RangeSwitchTest, ClampsTheScaleIntoTheNewRange) {
    const RangeCase& c = GetParam();
    // The channel comes first, because it decides which ranges the combo offers to SelectRange.
    PutChannel(0, c.channel, 0);
    SelectRange(0, c.fromRange);
    TypeScale(0, c.typed);
    SelectRange(0, c.toRange);
    EXPECT_EQ(capture::ToCode(view->Model().m_range[0]), c.toRange);
    EXPECT_EQ(view->Model().m_uVPerDiv[0], c.uVPerDiv);
    EXPECT_EQ(view->Form().m_sliderScale[0]->GetRangeMin(), 1);
    EXPECT_EQ(view->Form().m_sliderScale[0]->GetRangeMax(), c.sliderMax);
    EXPECT_EQ(view->Form().m_editScale[0]->text().toStdString(), c.edit);
    EXPECT_EQ(view->Form().m_labelScaleUnit[0]->text().toStdString(), c.label);
    EXPECT_EQ(view->Disp().m_rawPerDiv[0], c.rawPerDiv);
}

// Channel 1: digMax 32764 / anaMax 8191 (4 raw per uV); channel 129: 32767 / 5000 mV.
INSTANTIATE_TEST_SUITE_P(
    Ranges, RangeSwitchTest,
    ::testing::Values(
        RangeCase{"Uv500ToMv", 1, 1, "500", 2, 1000, 9, "1", "mV/DIV", 4000},
        RangeCase{"Mv5ToUv", 1, 2, "5", 1, 1000, 1000, "1000", "uV/DIV", 4000},
        RangeCase{"FullToUvLowers", 1, 0, "5000", 1, 1000, 1000, "1000", "uV/DIV", 4000},
        RangeCase{"UvToFull", 1, 1, "250", 0, 250, 8191, "250", "uV/DIV", 1000},
        RangeCase{"AnalogMvToV", 129, 2, "2000", 3, 2000, 5, "2", "V/DIV", 13106},
        RangeCase{"AnalogVToFull", 129, 3, "4", 0, 4000, 5000, "4000", "mV/DIV", 26213}),
    [](const auto& info) { return std::string(info.param.name); });

// Channels of the uV class offer Full, uV and mV, while channel 129 offers Full, mV and V. Only
// Full and mV are common to both, which the second half uses: mV survives a change of class and uV
// does not.
TEST_F(ScalingTest, RangeEntriesFollowTheChannelClass) {
    EXPECT_EQ(RangeEntries(0), (std::vector<std::string>{"Full=0", "uV=1", "mV=2"}));
    PutChannel(1, 129, 1);
    EXPECT_EQ(RangeEntries(1), (std::vector<std::string>{"Full=0", "mV=2", "V=3"}));
    EXPECT_EQ(view->Model().m_unitText[1], "mV");
    // A channel change keeps the range when the new class offers it, else falls back to Full.
    SelectRange(1, 2);
    PutChannel(1, 3, 1);
    EXPECT_EQ(view->Model().m_range[1], capture::Range::Mv);
    // uV is valid for channel 3 but missing from the list of channel 129, so the next channel
    // change has to give it up.
    SelectRange(1, 1);
    PutChannel(1, 129, 1);
    EXPECT_EQ(view->Model().m_range[1], capture::Range::Full);
    EXPECT_EQ(view->Form().m_comboRange[1]->currentText(), "Full");
}

// A field the user left keeps the text typed while it reads as the model's number; what the
// model changes (a clamp, a script's value, another control) is shown in the field.
TEST_F(ScalingTest, FieldsShowTheModelAndKeepTheTypedSpelling) {
    TypeScale(0, "0250");
    EXPECT_EQ(view->Form().m_editScale[0]->text(), "0250");
    EXPECT_EQ(view->Model().ScaleShown(0), 250);
    EXPECT_EQ(view->Model().m_uVPerDiv[0], 250);
    // 0 is clamped to 1 by the model, so the text no longer reads as the model's number and is
    // replaced, unlike "0250".
    TypeScale(0, "0");
    EXPECT_EQ(view->Form().m_editScale[0]->text(), "1");
    // Here the value comes through the model and not from the field, so the old text "1" has to
    // give way to 300.
    view->Tell(view->Model().SetScale(0, 300));
    EXPECT_EQ(view->Form().m_editScale[0]->text(), "300");
    EXPECT_EQ(view->Form().m_sliderScale[0]->GetPos(), view->Model().m_scaleSlider[0].pos);

    TypeTimeBase(" 7");
    EXPECT_EQ(view->Form().m_editTimeBase->text(), " 7");
    EXPECT_EQ(view->Model().TimeBaseShown(), 7);
    // The drag changes the time base from another control, so the typed " 7" is overwritten even
    // though the user had left it there.
    emit view->Form().m_sliderTimeBase->Scroll(CSliderCtrl::kThumbTrack, 9);
    EXPECT_EQ(view->Form().m_editTimeBase->text(), "9");
    EXPECT_EQ(view->Model().m_timeBaseSlider.pos, 9);
    EXPECT_TRUE(messages.empty());
}

// SliderValue has to clamp just as the real control does, or the position kept in the model and
// the thumb on the screen would drift apart.
TEST(SliderValueTest, KeepsThePositionInsideTheRangeAsTheSliderDoes) {
    struct Case {
        int lo, hi, pos;
        int min, max, kept;
    };
    // A maximum below the minimum is raised to it: 5..2 becomes 5..5, and position 3 ends at 5.
    // The last row spans all of int, where a clamp that computed max - min would overflow.
    const Case cases[] = {
        {1, 1000, 500, 1, 1000, 500},
        {1, 1000, 0, 1, 1000, 1},
        {1, 1000, 5000, 1, 1000, 1000},
        {5, 2, 3, 5, 5, 5},
        {INT_MIN, INT_MAX, -7, INT_MIN, INT_MAX, -7},
    };
    for (const Case& c : cases) {
        view::SliderValue v;
        v.SetRange(c.lo, c.hi);
        v.SetPos(c.pos);
        EXPECT_EQ(v.min, c.min) << c.lo << ".." << c.hi;
        EXPECT_EQ(v.max, c.max) << c.lo << ".." << c.hi;
        EXPECT_EQ(v.pos, c.kept) << c.lo << ".." << c.hi << " at " << c.pos;
        // The range narrowed afterwards takes the position along.
        v.SetRange(c.min, c.min);
        EXPECT_EQ(v.pos, c.min);
    }
}

// The sign lives in m_invert and is multiplied into the raw scale, while the uV/DIV value stays
// positive. It therefore survives a new scale: 200 uV/DIV * 4 gives -800 while inverted and 800
// once the box is cleared.
TEST_F(ScalingTest, InvertFlipsTheRawScale) {
    view->Form().m_checkInvert[0]->setChecked(true);
    emit view->Form().m_checkInvert[0]->clicked();
    EXPECT_EQ(view->Model().m_invert[0], -1);
    EXPECT_EQ(view->Disp().m_rawPerDiv[0], -400);
    TypeScale(0, "200");
    EXPECT_EQ(view->Disp().m_rawPerDiv[0], -800);
    view->Form().m_checkInvert[0]->setChecked(false);
    emit view->Form().m_checkInvert[0]->clicked();
    EXPECT_EQ(view->Model().m_invert[0], 1);
    EXPECT_EQ(view->Disp().m_rawPerDiv[0], 800);
}

// While the thumb is tracked, the position passed with the signal counts: 300 uV/DIV * 4 = 1200
// raw.
TEST_F(ScalingTest, ScaleSliderFollowsTheThumbAndEndsOnTheControl) {
    emit view->Form().m_sliderScale[0]->Scroll(CSliderCtrl::kThumbTrack, 300);
    EXPECT_EQ(view->Model().m_uVPerDiv[0], 300);
    EXPECT_EQ(view->Form().m_editScale[0]->text(), "300");
    EXPECT_EQ(view->Disp().m_rawPerDiv[0], 1200);
    // At the end of a drag the control's own position counts. The two numbers differ on purpose,
    // so that taking 999 from the signal would show.
    view->Form().m_sliderScale[0]->SetPos(50);
    emit view->Form().m_sliderScale[0]->Scroll(CSliderCtrl::kEndTrack, 999);
    EXPECT_EQ(view->Model().m_uVPerDiv[0], 50);
    // A line step must not use its argument either; the scale stays at 50, not 7.
    emit view->Form().m_sliderScale[0]->Scroll(1 /* TB_LINEDOWN */, 7);
    EXPECT_EQ(view->Model().m_uVPerDiv[0], 50);
}

// Same rules as for the scale slider: a tracked thumb uses the passed position, the end of a drag
// reads the control (321, not 5), and other codes do not bring their argument in. The position is
// the pixel row of the zero line.
TEST_F(ScalingTest, PositionSliderMovesTheZeroLine) {
    emit view->Form().m_sliderPosition[0]->Scroll(CSliderCtrl::kThumbTrack, 100);
    EXPECT_EQ(view->Disp().m_baseline[0], 100);
    view->Form().m_sliderPosition[0]->SetPos(321);
    emit view->Form().m_sliderPosition[0]->Scroll(CSliderCtrl::kEndTrack, 5);
    EXPECT_EQ(view->Disp().m_baseline[0], 321);
    emit view->Form().m_sliderPosition[0]->Scroll(2, 7);
    EXPECT_EQ(view->Disp().m_baseline[0], 321);
}

// --- Typed values that would divide by zero or overflow ---

TEST_F(ScalingTest, TypedZeroScaleCountsAsOne) {
    // An empty field reads as 0, so both spellings must end at the smallest scale, 1 uV/DIV, which
    // is 4 raw units.
    for (const char* typed : {"0", ""}) {
        TypeScale(0, typed);
        EXPECT_EQ(view->Model().m_uVPerDiv[0], 1) << typed;
        EXPECT_EQ(view->Form().m_editScale[0]->text(), "1") << typed;
        EXPECT_EQ(view->Disp().m_rawPerDiv[0], 4) << typed;
    }
}

// The slider's range limits only the thumb, not a typed value: at 20000 the thumb rests at its
// end, 8191, while the model keeps 20000.
TEST_F(ScalingTest, TypedScaleIsUsedBeyondTheSliderAndSaturatesPast32Bits) {
    TypeScale(0, "20000");  // above the Full limit of 8191: used as typed
    EXPECT_EQ(view->Model().m_uVPerDiv[0], 20000);
    EXPECT_EQ(view->Form().m_sliderScale[0]->GetPos(), 8191);
    SelectRange(0, 2);  // mV: x 1000
    TypeScale(0, "2147483647");
    // 2147483647 mV is 1000 times too large for a 32-bit uV count, so it stops at INT32_MAX
    // instead of wrapping; the raw scale, 4 times larger again, stops there too.
    EXPECT_EQ(view->Model().m_uVPerDiv[0], INT32_MAX);
    EXPECT_EQ(view->Disp().m_rawPerDiv[0], INT32_MAX);
}

// The result is used as a divisor, so a quotient that truncates to 0 becomes 1 with the sign of
// the invert factor: 1 * 1 / 1000 gives 1, or -1 when inverted.
TEST(RawPerDivArithmetic, SaturatesAndNeverGivesZero) {
    EXPECT_EQ(RawPerDiv(1, 100, 32764, 8191), 400);
    EXPECT_EQ(RawPerDiv(-1, 100, 32764, 8191), -400);
    EXPECT_EQ(RawPerDiv(1, 1, 1, 1000), 1);  // 0 would be divided by
    EXPECT_EQ(RawPerDiv(-1, 1, 1, 1000), -1);
    EXPECT_EQ(RawPerDiv(1, 100, 32764, 0), 3276400);  // anaMax 0 counts as 1
    EXPECT_EQ(RawPerDiv(1, INT32_MAX, 32767, 1), INT32_MAX);
    EXPECT_EQ(RawPerDiv(-1, INT32_MAX, 32767, 1), INT32_MIN);
    // Negating INT32_MIN gives 2147483648, one more than an int32_t holds, so the product must be
    // formed in a wider type before it is clamped.
    EXPECT_EQ(RawPerDiv(-1, INT32_MIN, 1, 1), INT32_MAX);
}

// --- Time base ---

struct TimeBaseCase {
    std::uint32_t ms;
    // How many samples are merged into one point, at least 1.
    std::uint32_t samplesPerPoint;
    // Pixels between neighbouring points. It exceeds 1 when a sweep has fewer samples than the
    // plot has pixels.
    std::uint32_t step;
};
void PrintTo(const TimeBaseCase& c, std::ostream* os) {
    *os << c.ms << " ms/DIV";
}

class TimeBaseTest : public ScalingTest, public ::testing::WithParamInterface<TimeBaseCase> {};

// A sweep is 10 divisions at 30 samples per ms, so 600 pixels get ms * 300 / 600 samples each. 200
// ms/DIV gives 100, and 3 ms/DIV gives 1.5, cut to 1. 1 ms/DIV has only 300 samples for 600
// pixels, so each point takes one sample and the points stand 2 pixels apart.
TEST_P(TimeBaseTest, DecimationOnSixHundredPixels) {
    const TimeBaseCase& c = GetParam();
    const TimeBaseDecimation d = DecimationForTimeBase(c.ms, 10, 600);
    EXPECT_EQ(d.samplesPerPoint, c.samplesPerPoint);
    EXPECT_EQ(d.step, c.step);
    // The same through the edit and through the slider of the view.
    TypeTimeBase(std::to_string(c.ms).c_str());
    EXPECT_EQ(view->Model().m_samplesPerPoint, c.samplesPerPoint);
    EXPECT_EQ(view->Disp().m_step, c.step);
    EXPECT_EQ(view->Form().m_sliderTimeBase->GetPos(), static_cast<int>(c.ms));
    // Moves to 200 ms/DIV first, so that for the other rows the drag back to c.ms really has to
    // restore the values and cannot pass on what the edit left behind.
    emit view->Form().m_sliderTimeBase->Scroll(CSliderCtrl::kThumbTrack, 200);
    EXPECT_EQ(view->Model().m_samplesPerPoint, 100u);
    emit view->Form().m_sliderTimeBase->Scroll(CSliderCtrl::kThumbTrack, static_cast<int>(c.ms));
    EXPECT_EQ(view->Model().m_samplesPerPoint, c.samplesPerPoint);
    EXPECT_EQ(view->Disp().m_step, c.step);
    EXPECT_EQ(view->Form().m_editTimeBase->text().toStdString(), std::to_string(c.ms));
}

INSTANTIATE_TEST_SUITE_P(Table, TimeBaseTest,
                         ::testing::Values(TimeBaseCase{1, 1, 2}, TimeBaseCase{2, 1, 1},
                                           TimeBaseCase{3, 1, 1}, TimeBaseCase{200, 100, 1},
                                           TimeBaseCase{1000, 500, 1}),
                         [](const auto& info) { return "ms" + std::to_string(info.param.ms); });

// Zero and empty input become 1 ms/DIV, with 1 sample per point and step 2. Large values pass the
// slider's end at 1000 and are limited only by kMaxMsPerDiv, and then the field shows the limit.
TEST_F(ScalingTest, TypedZeroOrHugeTimeBaseUsesTheNearestValidValue) {
    for (const char* typed : {"0", ""}) {
        TypeTimeBase(typed);
        EXPECT_EQ(view->Model().m_samplesPerPoint, 1u) << typed;
        EXPECT_EQ(view->Disp().m_step, 2u) << typed;
        EXPECT_EQ(view->Form().m_editTimeBase->text(), "1") << typed;
    }
    TypeTimeBase("5000");  // above the slider, used as typed
    EXPECT_EQ(view->Model().m_samplesPerPoint, 2500u);
    EXPECT_EQ(view->Form().m_sliderTimeBase->GetPos(), 1000);
    TypeTimeBase("4000000000");
    EXPECT_EQ(view->Form().m_editTimeBase->text(), QString::number(kMaxMsPerDiv));
    EXPECT_EQ(view->Model().m_samplesPerPoint, kMaxMsPerDiv * 300u / 600u);
    // The sweep's arithmetic stays within 32 signed bits.
    EXPECT_LE(std::uint64_t{view->Model().m_samplesPerPoint} * view->Disp().m_width,
              std::uint64_t{INT32_MAX});
    // With no divisions and no width there is nothing to divide by; the step must still be 1.
    EXPECT_EQ(DecimationForTimeBase(5, 0, 0).step, 1u);
}

// The pre-trigger has to stay shorter than one sweep. The delay is valid when typed, and only the
// later, shorter time base makes it too long, so the change of time base must correct it and tell
// the user.
TEST_F(ScalingTest, TimeBaseChangeClampsThePreTrigger) {
    view->Form().m_editTriggerDelay->setText("-1000");
    emit view->Form().m_editTriggerDelay->KillFocus();  // fits at 200 ms/DIV (2000 ms per sweep)
    ASSERT_TRUE(messages.empty());
    TypeTimeBase("50");  // 500 ms per sweep
    // 50 ms/DIV gives 25 samples per point; 25 * 600 / 30 = 500 ms per sweep, and the limit lies 1
    // ms inside it, at -499.
    EXPECT_EQ(view->Model().m_triggerDelayMs, 1 - 25 * 600 / 30);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "Trigger Delay was changed to max possible!");
}

// --- Mode switch and layout ---

TEST_F(ScalingTest, ModeSwitchRewritesTheControls) {
    view->Model().SetMode(vq::capture::Mode::Frequency);
    EXPECT_EQ(view->Model().m_mode, capture::Mode::Frequency);
    EXPECT_EQ(view->Form().m_labelTimeBase->text(), "MAX FREQ");
    EXPECT_EQ(view->Form().m_labelTimeBaseUnit->text(), "MAX FREQ");
    EXPECT_EQ(view->Form().m_labelMinFreq->text(), "MIN FREQ");
    EXPECT_FALSE(view->Form().m_editMinFreq->isHidden());
    EXPECT_EQ(view->Form().m_editMinFreq->text(), "0");
    EXPECT_EQ(view->Form().m_sliderTimeBase->GetPos(), 15000);
    EXPECT_EQ(view->Form().m_editTimeBase->text(), "15000");
    // One slider step is 10000 Mag/DIV here, so the thumb stays within small numbers: the start
    // value 107370000 is position 10737, half of 21474.
    EXPECT_EQ(view->Form().m_sliderScale[0]->GetRangeMax(), 21474);
    EXPECT_EQ(view->Form().m_editScale[0]->text(), "107370000");
    EXPECT_EQ(view->Form().m_labelScaleUnit[0]->text(), "Mag/DIV");
    // Magnitudes have no calibration, so the raw scale equals the number shown; the channel's
    // factor of 4 applies only in time mode.
    EXPECT_EQ(view->Disp().m_rawPerDiv[0], 107370000);
    EXPECT_TRUE(view->Form().m_sliderPosition[0]->isHidden());
    EXPECT_EQ(RangeEntries(0), (std::vector<std::string>{"Full=0"}));
    EXPECT_EQ(view->Model().m_samplesPerPoint, 60000u);
    EXPECT_EQ(view->Model().m_samplesLeft, 60000u);

    TypeTimeBase("1");  // 1 ms/DIV set earlier must not survive the switch back
    view->Model().SetMode(vq::capture::Mode::Time);
    EXPECT_EQ(view->Model().m_samplesPerPoint, 100u);
    EXPECT_EQ(view->Disp().m_step, 1u);
    EXPECT_EQ(view->Form().m_labelTimeBase->text(), "ms/DIV");
    EXPECT_EQ(view->Form().m_editTimeBase->text(), "200");
    EXPECT_TRUE(view->Form().m_editMinFreq->isHidden());
    EXPECT_FALSE(view->Form().m_sliderPosition[0]->isHidden());
    EXPECT_EQ(view->Form().m_labelScaleUnit[0]->text(), "uV/DIV");
    EXPECT_EQ(view->Disp().m_rawPerDiv[0], 400);
    EXPECT_EQ(view->Disp().m_baseline[0], 253);
}

// The slider works in steps of 10000, so a typed value is cut down to a whole step: 123456 gives
// position 12 and a scale of 120000. The field still shows 123456, so here the text and the scale
// in use may differ.
TEST_F(ScalingTest, MagPerDivFromSliderAndEdit) {
    view->Model().SetMode(vq::capture::Mode::Frequency);
    view->Form().m_sliderScale[0]->SetPos(3);  // the thumb being dragged
    emit view->Form().m_sliderScale[0]->Scroll(CSliderCtrl::kThumbTrack, 3);
    EXPECT_EQ(view->Form().m_editScale[0]->text(), "30000");
    EXPECT_EQ(view->Disp().m_rawPerDiv[0], 30000);
    TypeScale(0, "123456");
    EXPECT_EQ(view->Form().m_sliderScale[0]->GetPos(), 12);
    EXPECT_EQ(view->Disp().m_rawPerDiv[0], 120000);
    EXPECT_EQ(view->Form().m_editScale[0]->text(), "123456");  // the typed text stays
}

struct LayoutCase {
    const char* name;
    std::vector<std::uint32_t> traces;
    // Twice the plot height divided by the number of active traces: 1000 for one trace, 500 each
    // for two.
    std::int32_t height[2];
    // Trace t has its zero line at (t + 1) * height / 2: with two traces at 250 and 500, with one
    // at 500, the bottom edge. The entry of an unused trace is computed as well.
    std::int32_t baseline[2];
};
void PrintTo(const LayoutCase& c, std::ostream* os) {
    *os << c.name;
}

class FrequencyLayoutTest : public ScalingTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(FrequencyLayoutTest, ZeroLinesShareTheHeight) {
    const LayoutCase& c = GetParam();
    // The fixture starts with a channel on trace 0; without this the "None" row would still count
    // one trace.
    RemoveChannel(0);
    for (const std::uint32_t t : c.traces) {
        PutChannel(t, t + 1, t);
    }
    view->Model().SetMode(vq::capture::Mode::Frequency);
    for (std::uint32_t t = 0; t < 2; ++t) {
        EXPECT_EQ(view->Disp().m_traceHeight[t], c.height[t]) << t;
        EXPECT_EQ(view->Disp().m_baseline[t], c.baseline[t]) << t;
    }
}

// 500 pixels high. With no trace on, the layout is that of one trace.
INSTANTIATE_TEST_SUITE_P(Traces, FrequencyLayoutTest,
                         ::testing::Values(LayoutCase{"Two", {0, 1}, {500, 500}, {250, 500}},
                                           LayoutCase{"One", {0}, {1000, 1000}, {500, 1000}},
                                           LayoutCase{"None", {}, {1000, 1000}, {500, 1000}}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Cursor readout ---

TEST_F(ScalingTest, ReadoutInTimeMode) {
    MoveMouse(30, 253);  // trace 0's zero line
    EXPECT_EQ(Frame().StatusText(), "Channel 1: 0 uV, Channel 2: 0 uV;  Time: 100 ms");
    MoveMouse(600, 203);  // one division up; trace 1 has no channel
    EXPECT_EQ(Frame().StatusText(), "Channel 1: 100 uV, Channel 2: 0 uV;  Time: 2000 ms");
    PutChannel(1, 129, 1);
    // The base unit of channel 129 is mV, so 2 here means 2 mV/DIV and the readout ends in mV.
    view->Model().m_uVPerDiv[1] = 2;
    MoveMouse(3, 303);  // one division below both zero lines
    EXPECT_EQ(Frame().StatusText(), "Channel 1: -100 uV, Channel 2: -2 mV;  Time: 10 ms");
}

// The axis runs from MIN FREQ to MAX FREQ: the middle pixel reads 15000 / 2 = 7500 Hz, and with a
// minimum of 1000 it reads 1000 + 14000 / 2 = 8000 Hz.
TEST_F(ScalingTest, ReadoutInFrequencyMode) {
    view->Model().SetMode(vq::capture::Mode::Frequency);
    MoveMouse(300, 10);
    EXPECT_EQ(Frame().StatusText(), "Frequency: 7500 Hz");
    view->Form().m_editMinFreq->setText("1000");
    emit view->Form().m_editMinFreq->KillFocus();
    MoveMouse(300, 10);
    EXPECT_EQ(Frame().StatusText(), "Frequency: 8000 Hz");
}

// The readout reads the mode it was made in: after a switch it does not stay in the status
// bar, while anything else said there does.
TEST_F(ScalingTest, AReadoutOfTheOtherModeGoesWithTheSwitch) {
    MoveMouse(30, 253);
    ASSERT_EQ(Frame().StatusText(), "Channel 1: 0 uV, Channel 2: 0 uV;  Time: 100 ms");
    view->Model().SetMode(vq::capture::Mode::Frequency);
    EXPECT_EQ(Frame().StatusText(), "");
    MoveMouse(300, 10);
    ASSERT_EQ(Frame().StatusText(), "Frequency: 7500 Hz");
    view->Model().SetMode(vq::capture::Mode::Frequency);  // the same mode again: it stays
    EXPECT_EQ(Frame().StatusText(), "Frequency: 7500 Hz");
    view->Model().SetMode(vq::capture::Mode::Time);
    EXPECT_EQ(Frame().StatusText(), "");

    MoveMouse(30, 253);
    // Replaces the readout with a message of another origin, which the next switch must leave
    // alone.
    Frame().SetStatusText("Exported 10 rows to /tmp/x.csv");
    view->Model().SetMode(vq::capture::Mode::Frequency);
    EXPECT_EQ(Frame().StatusText(), "Exported 10 rows to /tmp/x.csv");
}

// The value is divisions * scale * (baseline - y) / height: 10 * 100 * 50 / 500 = 100. Results too
// large for 32 bits keep their low 32 bits and are not clamped, unlike RawPerDiv. A height of 0
// gives 0 instead of a division by zero.
TEST(CursorReadoutArithmetic, WideProductAndLow32Bits) {
    EXPECT_EQ(CursorReadoutValue(10, 100, 253, 203, 500), 100);
    EXPECT_EQ(CursorReadoutValue(10, 100, 253, 254, 500), -2);  // truncates toward zero
    EXPECT_EQ(CursorReadoutValue(10, INT32_MAX, 500, 0, 500),
              static_cast<std::int32_t>(static_cast<std::uint32_t>(10u * INT32_MAX)));
    EXPECT_EQ(CursorReadoutValue(10, 100, 253, 0, 0), 0);
    // A baseline from a settings file far off the screen: the product passes 64 bits.
    const __int128 wide =
        static_cast<__int128>(4294967286u) * (std::int64_t{INT32_MIN} - 100) / 390;
    EXPECT_EQ(
        CursorReadoutValue(10, INT32_MAX, INT32_MIN, 100, 390),
        static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(wide))));
}

// --- Spectrum points ---

TEST_F(ScalingTest, SpectrumPointsNeedASpectrumAndAValidRange) {
    view->Model().SetMode(vq::capture::Mode::Frequency);
    view->Model().BuildSpectrumPoints(0);  // no spectrum yet: no points, no message
    EXPECT_TRUE(view->Disp().m_points[0].empty());
    EXPECT_TRUE(messages.empty());

    view->Model().m_spectrum[0].assign(display::kSpectrumBins, 0);
    // Each bin holds its own index, so the min and max of a point tell which bins it covers.
    for (std::uint32_t k = 0; k < display::kSpectrumBins; ++k) {
        view->Model().m_spectrum[0][k] = static_cast<std::int32_t>(k);
    }
    emit view->Form().m_editMinFreq->KillFocus();  // rebuilds the active traces
    ASSERT_EQ(view->Disp().m_points[0].size(), 600u);
    // All bins are spread over 600 points, so the first must begin at bin 0 and the last must end
    // at bin 32767; a rounding gap at either edge would show here.
    EXPECT_EQ(view->Disp().m_points[0][0].min, 0);
    EXPECT_EQ(view->Disp().m_points[0][599].max, 32767);

    // 20000 is above the maximum of 15000. The old points have to go, or the plot would show a
    // spectrum for a range that does not exist.
    view->Form().m_editMinFreq->setText("20000");
    emit view->Form().m_editMinFreq->KillFocus();
    EXPECT_TRUE(view->Disp().m_points[0].empty());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "The minimum frequency is larger than the maximum frequency!");
    EXPECT_EQ(messages[0].caption, "Warning");
    EXPECT_EQ(messages[0].icon, platform::MessageIcon::Warning);

    view->Form().m_editMinFreq->setText("0");
    emit view->Form().m_editMinFreq->KillFocus();
    view->Form().m_sliderTimeBase->SetPos(7500);  // MAX FREQ, the thumb being dragged
    emit view->Form().m_sliderTimeBase->Scroll(CSliderCtrl::kThumbTrack, 7500);
    ASSERT_EQ(view->Disp().m_points[0].size(), 600u);
    // Half the frequency range takes half the bins: 7500 * 32768 / 15000 = 16384, so the last bin
    // drawn is 16383.
    EXPECT_EQ(view->Disp().m_points[0][599].max, 7500 * 32768 / 15000 - 1);
}

}  // namespace
}  // namespace vq::test
