// Scaling, ranges, positions, time base, mode switch and the cursor readout.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>

#include <algorithm>
#include <climits>

#include "res/resource.h"
#include "view/oscilloscope_view.h"

using namespace vq::view;
using vq::capture::kMaxMsPerDiv;

using namespace vq::res;

namespace {

using vq::capture::kRangeCount;
using vq::capture::Mode;
using vq::capture::Range;
using vq::capture::ToCode;

// Indexed by ToCode, so the order must follow the codes of Range. SetupModeControls stores the
// same index as item data, and OnRangeChange casts that data back to a Range.
constexpr const char* kRangeNames[kRangeCount] = {"Full", "uV", "mV", "V"};

const char* RangeName(Range r) {
    return kRangeNames[ToCode(r)];  // only for the ranges the program offers
}

constexpr std::int32_t kUnitsPerKilo = 1000;  // channel units per mV (or V) of the slider
constexpr std::int32_t kMagPerStep = 10000;   // "Mag/DIV" per step of the scale slider
// With kMagPerStep this keeps a whole screen of magnitude within 32 signed bits: 214748 x 10000 =
// 2147480000, just below 2147483647. SetupModeControls divides it by the number of divisions to
// get the slider's top.
constexpr std::uint32_t kMagTop = 214748;     // the largest "Mag/DIV" step over all divisions
constexpr int kMaxFrequency = 15000;
constexpr std::uint32_t kTimeSamplesPerPoint = 100;
constexpr std::uint32_t kFreqSamplesPerPoint = 60000;
constexpr int kMaxMsSlider = 1000;
constexpr std::uint32_t kInitialScale = 100;

// The control keeps its value in an int; limits beyond it are the int's limits.
int ToInt(std::uint32_t v) {
    return static_cast<int>(std::min<std::uint32_t>(v, INT_MAX));
}

// The clamp is done in 64 bits, before narrowing, so a value that is too large stops at the limit
// instead of wrapping to the other sign: 3000000000 becomes 2147483647.
std::int32_t Saturate(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

// Signed values reach this through a cast, so a negative one prints as its 32-bit pattern: -1
// gives "4294967295".
QString Unsigned(std::uint32_t v) {
    return QString::asprintf("%u", v);
}

}  // namespace

// Converts a scale in channel units per division to raw sample units per division, as invert x
// uVPerDiv x digMax / anaMax, truncated toward zero. With 1, 500, 32767 and 5000 the product
// 16383500 gives 3276. The sign carries the inversion.
std::int32_t vq::view::RawPerDiv(std::int32_t invert, std::int32_t uVPerDiv, std::int32_t digMax,
                                 std::int32_t anaMax) {
    // |invert x uVPerDiv x digMax| < 2^63 for a 16-bit digMax and +-1 inversion; the saturation
    // guards other values.
    const std::int64_t product = Saturate(std::int64_t{invert} * uVPerDiv) * std::int64_t{digMax};
    const std::int64_t divisor = anaMax == 0 ? 1 : anaMax;
    const std::int32_t raw = Saturate(product / divisor);
    // The result is never 0. A fine scale can truncate to nothing (1 x 100 / 5000), and then the
    // smallest step is returned with the sign of the inversion.
    if (raw != 0) {
        return raw;
    }
    return invert < 0 ? -1 : 1;
}

// Turns a screen row into a value in the channel's units: rows above the zero line, times the
// units of a full screen, over the height. With 8 divisions of 500, baseline 200, y 150 and height
// 400 it is 4000 x 50 / 400 = 500. Rows count downward, so a y below the baseline gives a negative
// value.
std::int32_t vq::view::CursorReadoutValue(std::uint32_t vDivs, std::int32_t uVPerDiv,
                                          std::int32_t baseline, std::int32_t y,
                                          std::uint32_t height) {
    if (height == 0) {
        return 0;
    }
    // Multiplied as unsigned, so a product beyond 32 bits wraps in a defined way, which signed
    // arithmetic would not.
    const std::uint32_t perScreen = vDivs * static_cast<std::uint32_t>(uVPerDiv);
    const std::int64_t rows = std::int64_t{baseline} - y;
    // A baseline from a settings file can make |rows| reach 2^32 and the product 2^64: form it
    // in 128 bits. For every value a screen row can take this is the 64-bit product exactly;
    // the low 32 bits of the quotient are kept.
    const __int128 value = static_cast<__int128>(perScreen) * rows / std::int64_t{height};
    // Narrowing through the unsigned types keeps the low 32 bits and with them the sign of an
    // ordinary value: -500 becomes 2^64 - 500, then 2^32 - 500, then -500 again.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value)));
}

void COscilloscopeView::SetMode(Mode mode) {
    if (mode == m_model.m_mode) {
        return;
    }
    // The new mode is stored before anything else, because SetupModeControls, FillRangeCombo and
    // UpdateTraceLayout all branch on it. SetupModeControls must come before FillRangeCombo, which
    // ends in ApplyVerticalRange and there replaces the provisional scale values or, for a
    // spectrum, reads the slider just set.
    m_model.m_mode = mode;
    SetupModeControls();
    FillRangeCombo(1);
    FillRangeCombo(0);
    m_disp.ResetPoints();
    m_disp.RedrawAll(m_disp.GetDC());
    // The new zero lines take effect at the next redraw.
    UpdateTraceLayout();
}

// Gives the shared sliders, edits and labels the meaning they have in the current mode. The time
// branch returns early; everything after it is for frequency mode.
void COscilloscopeView::SetupModeControls() {
    // At least one division, since both branches divide by it.
    const std::uint32_t vDivs = std::max<std::uint32_t>(m_disp.m_vDivs, 1);
    if (m_model.m_mode != Mode::Frequency) {
        // Provisional scale values: FillRangeCombo follows with the trace's final range.
        const std::uint32_t top = static_cast<std::uint32_t>(m_model.m_scaling[0].anaMax) / vDivs;
        // Counts down over an unsigned index: the test sees 2, then 1, and the body runs with 1,
        // then 0. A plain t >= 0 test would never end.
        for (std::uint32_t t = 2; t-- > 0;) {
            QComboBox* combo = m_form.m_comboRange[t];
            combo->clear();
            for (std::uint32_t r = 0; r < kRangeCount; ++r) {
                combo->addItem(QString::fromLatin1(kRangeNames[r]), r);  // the control's codes
            }
            combo->setCurrentIndex(0);
            // The range chosen before the switch is given up, but m_uVPerDiv is not touched here.
            // The scale itself therefore survives the switch, and ApplyVerticalRange fits it to
            // the limit of "Full".
            m_model.m_range[t] = Range::Full;
            m_model.m_scaleFactor[t] = 1;
            m_form.m_sliderScale[t]->SetRange(1, ToInt(top), true);
            m_form.m_sliderScale[t]->SetPageSize(1);
            m_form.m_sliderScale[t]->SetPos(static_cast<int>(kInitialScale));
            m_form.m_editScale[t]->setText(Unsigned(kInitialScale));
            m_form.m_labelScaleUnit[t]->setText(QStringLiteral("uV/DIV"));
            // Channel 0 stands for a trace without a channel, whose position controls are not
            // brought back.
            if (m_model.m_channel[t] != 0) {
                m_form.m_labelPosition[t]->show();
                m_form.m_sliderPosition[t]->show();
            }
        }
        // The ms per division at which one column covers 100 samples. The divisions truncate from
        // left to right: 600 columns, 10 divisions and 30 samples per ms give 60000 / 10 / 30 =
        // 200.
        const std::uint32_t ms = kTimeSamplesPerPoint * m_disp.m_width /
                                 std::max<std::uint32_t>(m_disp.m_hDivs, 1) / kSamplesPerMs;
        m_form.m_labelMinFreq->hide();
        m_form.m_editMinFreq->hide();
        m_form.m_sliderTimeBase->SetRange(1, kMaxMsSlider, true);
        m_form.m_sliderTimeBase->SetPageSize(1);
        m_form.m_sliderTimeBase->SetPos(ToInt(ms));
        m_form.m_labelTimeBase->setText(QStringLiteral("ms/DIV"));
        m_form.m_labelTimeBaseUnit->setText(QStringLiteral("ms/DIV"));
        m_form.m_editTimeBase->setText(Unsigned(ms));
        // The sweep of the ms/DIV shown (100 samples a column where the width gives whole ms).
        m_model.m_engine.SetTimeBase(ms);
        return;
    }
    // The slider counts steps of 10000. With 8 divisions the top is 26843 and the start, half of
    // it, is 13421, shown as 134210000.
    const std::uint32_t top = kMagTop / vDivs;
    for (std::uint32_t t = 2; t-- > 0;) {
        m_form.m_sliderScale[t]->SetRange(1, ToInt(top), true);
        m_form.m_sliderScale[t]->SetPageSize(1);
        m_form.m_sliderScale[t]->SetPos(ToInt(top / 2));
        // Read back from the slider, so the text shows the position the control really took.
        m_form.m_editScale[t]->setText(
            Unsigned(static_cast<std::uint32_t>(m_form.m_sliderScale[t]->GetPos()) * kMagPerStep));
        m_form.m_labelScaleUnit[t]->setText(QStringLiteral("Mag/DIV"));
        m_form.m_labelPosition[t]->hide();
        m_form.m_sliderPosition[t]->hide();
    }
    m_form.m_labelMinFreq->show();
    m_form.m_editMinFreq->show();
    m_form.m_sliderTimeBase->SetRange(0, kMaxFrequency, true);
    m_form.m_sliderTimeBase->SetPageSize(1);
    // The slider starts at its upper end and MIN FREQ at 0, so the whole band is shown first.
    m_form.m_sliderTimeBase->SetPos(kMaxFrequency);
    m_form.m_labelTimeBase->setText(QStringLiteral("MAX FREQ"));
    m_form.m_labelTimeBaseUnit->setText(QStringLiteral("MAX FREQ"));
    m_form.m_labelMinFreq->setText(QStringLiteral("MIN FREQ"));
    m_form.m_editTimeBase->setText(
        Unsigned(static_cast<std::uint32_t>(m_form.m_sliderTimeBase->GetPos())));
    m_form.m_editMinFreq->setText(QStringLiteral("0"));
    // One spectrum every 2 s; m_step stays as it is.
    m_model.m_samplesPerPoint = kFreqSamplesPerPoint;
    m_model.m_samplesLeft = kFreqSamplesPerPoint;
}

// Rebuilds the trace's range list for the kind of its channel, keeps the current range if the list
// offers it, and ends in ApplyVerticalRange so that slider, unit and raw scale follow. Callers
// need no separate call for that.
void COscilloscopeView::FillRangeCombo(std::uint32_t t) {
    if (t > 1) {
        return;
    }
    QComboBox* combo = m_form.m_comboRange[t];
    if (m_model.m_mode == Mode::Frequency) {
        combo->clear();
        combo->addItem(QString::fromLatin1(RangeName(Range::Full)), ToCode(Range::Full));
        combo->setCurrentIndex(0);
        m_model.m_range[t] = Range::Full;
        ApplyVerticalRange(t);
        return;
    }
    const std::uint32_t c = m_model.m_channel[t];
    const Range* entries = nullptr;
    static constexpr Range kFrontEndRanges[] = {Range::Full, Range::Uv, Range::Mv};
    static constexpr Range kAnalogRanges[] = {Range::Full, Range::Mv, Range::V};
    // The front-end unit and list are the default for every channel that is not an analog input,
    // channel 0 included.
    m_model.m_unitText[t] = m_model.m_scaling[0].unit;
    entries = kFrontEndRanges;
    if (IsAnalogInputChannel(c)) {
        entries = kAnalogRanges;
        m_model.m_unitText[t] = m_model.m_scaling[1].unit;
    }
    combo->clear();
    // Entry 0 is "Full", the fallback when the new list lacks the old range: a trace in uV that
    // moves to an analog input ends in "Full".
    int selected = 0;
    for (int i = 0; i < 3; ++i) {
        combo->addItem(QString::fromLatin1(RangeName(entries[i])), ToCode(entries[i]));
        if (entries[i] == m_model.m_range[t]) {
            selected = i;
        }
    }
    combo->setCurrentIndex(selected);
    // Taken from the item's data, not its index, because the two differ: "V" is entry 2 of the
    // analog list but has code 3.
    m_model.m_range[t] = static_cast<Range>(combo->itemData(selected).toUInt());
    ApplyVerticalRange(t);
}

// Fits the stored scale to the trace's range. m_uVPerDiv holds channel units, while slider and
// edit show that value divided by m_scaleFactor. For a front-end channel in mV, 12500 gives step
// 12, the limit makes it 9, and 9000 is stored back. It does not redraw; the callers do.
void COscilloscopeView::ApplyVerticalRange(std::uint32_t t) {
    if (t > 1) {
        return;
    }
    if (m_model.m_mode == Mode::Frequency) {
        const std::uint32_t v =
            static_cast<std::uint32_t>(m_form.m_sliderScale[t]->GetPos()) * kMagPerStep;
        m_form.m_editScale[t]->setText(Unsigned(v));
        m_form.m_labelScaleUnit[t]->setText(QStringLiteral("Mag/DIV"));
        // "INV" is not applied to a spectrum here.
        m_disp.m_rawPerDiv[t] = std::max<std::int32_t>(static_cast<std::int32_t>(v), 1);
        return;
    }
    const std::uint32_t c = m_model.m_channel[t];
    const ChannelScale& scale =
        IsAnalogInputChannel(c) ? m_model.m_scaling[1] : m_model.m_scaling[0];
    auto limit = static_cast<std::uint32_t>(scale.anaMax);
    m_model.m_scaleFactor[t] = 1;
    switch (m_model.m_range[t]) {
        case Range::Uv:
            limit = 1000;
            break;
        case Range::Mv:
            // The stored unit depends on the channel: a front-end channel counts in uV, so a step
            // of 1 mV is 1000 units, while an analog input already counts in mV and keeps the
            // factor 1.
            if (IsFrontEndChannel(c)) {
                limit = 9;
                m_model.m_scaleFactor[t] = kUnitsPerKilo;
            } else if (IsAnalogInputChannel(c)) {
                limit = 1000;
            }
            break;
        case Range::V:
            limit = 5;
            m_model.m_scaleFactor[t] = kUnitsPerKilo;
            break;
        default:  // "Full", and any unknown range, span the channel's analog maximum
            break;
    }
    // The division truncates, so going to a coarser range loses the remainder: 1500 at factor 1000
    // becomes step 1 and is stored as 1000. A negative scale turns into a huge unsigned number and
    // ends at the limit.
    auto pos = static_cast<std::uint32_t>(m_model.m_uVPerDiv[t] / m_model.m_scaleFactor[t]);
    pos = std::max<std::uint32_t>(pos, 1);
    pos = std::min(pos, limit);
    m_model.m_uVPerDiv[t] = Saturate(std::int64_t{pos} * m_model.m_scaleFactor[t]);
    // The range is set before the position, because the control holds a position within its
    // current limits and the old ones could cut it.
    m_form.m_sliderScale[t]->SetRange(1, ToInt(limit), true);
    m_form.m_sliderScale[t]->SetPos(ToInt(pos));
    m_form.m_editScale[t]->setText(Unsigned(pos));
    // The code is checked before RangeName, which indexes its table unchecked. "Full" and an
    // unknown code show the channel's own unit.
    const std::string unit =
        m_model.m_range[t] != Range::Full && ToCode(m_model.m_range[t]) < kRangeCount
            ? std::string(RangeName(m_model.m_range[t]))
            : m_model.m_unitText[t];
    m_form.m_labelScaleUnit[t]->setText(QString::fromStdString(unit + "/DIV"));
    m_disp.m_rawPerDiv[t] =
        RawPerDiv(m_model.m_invert[t], m_model.m_uVPerDiv[t], scale.digMax, scale.anaMax);
}

// The common last step of OnScaleSlider and OnKillFocusScale: recomputes the raw scale and
// redraws. In frequency mode it reads the slider, so the position must be set before the call.
void COscilloscopeView::UpdateRawPerDiv(std::uint32_t t) {
    if (t > 1) {
        return;
    }
    if (m_model.m_mode == Mode::Frequency) {
        const std::int64_t v = std::int64_t{m_form.m_sliderScale[t]->GetPos()} * kMagPerStep;
        m_disp.m_rawPerDiv[t] = std::max<std::int32_t>(Saturate(v), 1);
    } else {
        const std::uint32_t c = m_model.m_channel[t];
        if (IsFrontEndChannel(c)) {
            m_disp.m_rawPerDiv[t] =
                RawPerDiv(m_model.m_invert[t], m_model.m_uVPerDiv[t], m_model.m_scaling[0].digMax,
                          m_model.m_scaling[0].anaMax);
        } else if (IsAnalogInputChannel(c)) {
            m_disp.m_rawPerDiv[t] =
                RawPerDiv(m_model.m_invert[t], m_model.m_uVPerDiv[t], m_model.m_scaling[1].digMax,
                          m_model.m_scaling[1].anaMax);
        } else {
            // A channel of neither kind has no scaling of its own; with 1 and 1 the raw scale is
            // simply m_uVPerDiv with the inversion's sign.
            m_disp.m_rawPerDiv[t] = RawPerDiv(m_model.m_invert[t], m_model.m_uVPerDiv[t], 1, 1);
        }
    }
    m_disp.RedrawAll(m_disp.GetDC());
}

// While the thumb is dragged the position comes with the message; at the end of the movement it is
// read from the control. Both then take the same path.
void COscilloscopeView::OnScaleSlider(std::uint32_t t, int code, int pos) {
    if (t > 1) {
        return;
    }
    std::int64_t v = 0;
    if (code == CSliderCtrl::kThumbTrack) {
        v = pos;
    } else if (code == CSliderCtrl::kEndTrack) {
        v = m_form.m_sliderScale[t]->GetPos();
    } else {
        return;  // the other track-bar codes end in the base's scroll handling
    }
    if (m_model.m_mode == Mode::Frequency) {
        v *= kMagPerStep;
    } else {
        // The model stores units, the edit shows steps: step 3 in a range with factor 1000 stores
        // 3000 and shows "3". In frequency mode m_uVPerDiv stays untouched, ready for the return
        // to time mode.
        m_model.m_uVPerDiv[t] = Saturate(v * m_model.m_scaleFactor[t]);
    }
    m_form.m_editScale[t]->setText(Unsigned(static_cast<std::uint32_t>(v)));
    UpdateRawPerDiv(t);
}

void COscilloscopeView::OnKillFocusScale(std::uint32_t t) {
    if (t > 1) {
        return;
    }
    std::int32_t v = ReadEditNumber(m_form.m_editScale[t]->text());
    if (m_model.m_mode == Mode::Frequency) {
        // The edit keeps the typed text; the scale becomes the slider's position x 10000.
        v = static_cast<std::int32_t>(static_cast<std::uint32_t>(v) / kMagPerStep);
    } else {
        // A scale of 0 (or an empty field) would divide by zero later: it counts as 1.
        if (v < 1) {
            v = 1;
            m_form.m_editScale[t]->setText(Unsigned(1));
        }
        // Used as typed, also beyond the slider's limit; a product beyond 32 bits saturates.
        m_model.m_uVPerDiv[t] = Saturate(std::int64_t{v} * m_model.m_scaleFactor[t]);
    }
    // Set before UpdateRawPerDiv, which takes the frequency scale from the slider. In time mode
    // the slider may stop at its end while the typed scale stays in the model.
    m_form.m_sliderScale[t]->SetPos(v);
    UpdateRawPerDiv(t);
}

void COscilloscopeView::OnRangeChange(std::uint32_t t) {
    if (t > 1 || m_form.m_comboRange[t]->currentIndex() < 0) {
        return;
    }
    const auto idx = static_cast<Range>(m_form.m_comboRange[t]->currentData().toUInt());
    // Choosing the same range again must do nothing: ApplyVerticalRange would cut a typed scale
    // that lies beyond the slider's limit.
    if (idx != m_model.m_range[t]) {
        m_model.m_range[t] = idx;
        ApplyVerticalRange(t);
        m_disp.RedrawAll(m_disp.GetDC());
    }
}

// The raw scale is negated in place, not derived from the box, so this must run exactly once per
// toggle. m_invert changes with it, because the next RawPerDiv takes the sign from there.
void COscilloscopeView::OnInvert(std::uint32_t t) {
    if (t > 1) {
        return;
    }
    m_model.m_invert[t] = m_form.m_checkInvert[t]->isChecked() ? -1 : 1;
    // Subtracting as unsigned avoids the signed overflow that negating the smallest 32-bit value
    // would cause.
    m_disp.m_rawPerDiv[t] =
        static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(m_disp.m_rawPerDiv[t]));
    m_disp.RedrawAll(m_disp.GetDC());
}

// Moves the trace's zero line, in time mode only. For spectra UpdateTraceLayout places the
// baselines, and a slider event just redraws.
void COscilloscopeView::OnPositionSlider(std::uint32_t t, int code, int pos) {
    if (t > 1) {
        return;
    }
    if (code == CSliderCtrl::kThumbTrack) {
        if (m_model.m_mode != Mode::Frequency) {
            m_disp.m_baseline[t] = pos;
        }
    } else if (code == CSliderCtrl::kEndTrack) {
        if (m_model.m_mode != Mode::Frequency) {
            m_disp.m_baseline[t] = m_form.m_sliderPosition[t]->GetPos();
        }
    } else {
        return;
    }
    m_disp.RedrawAll(m_disp.GetDC());
}

void COscilloscopeView::OnVScroll(int code, int pos, int id) {
    if (id == IDC_SLIDER_POSITION1) {
        OnPositionSlider(0, code, pos);
    } else if (id == IDC_SLIDER_POSITION2) {
        OnPositionSlider(1, code, pos);
    }
}

void COscilloscopeView::OnHScroll(int code, int pos, int id) {
    if (id == IDC_SLIDER_SCALE1) {
        OnScaleSlider(0, code, pos);
    } else if (id == IDC_SLIDER_SCALE2) {
        OnScaleSlider(1, code, pos);
    } else if (id == IDC_SLIDER_TIMEBASE) {
        OnTimeBaseSlider(code, pos);
    }
}

// Sets height and zero line of both traces without redrawing. In time mode the traces share the
// full height and take their zero lines from the position sliders.
void COscilloscopeView::UpdateTraceLayout() {
    // With no trace switched on there is nothing to lay out; the zero lines are placed as for
    // one trace so that nothing divides by zero.
    const std::uint32_t traces = std::max<std::uint32_t>(m_disp.m_traceCount, 1);
    for (std::uint32_t t = 2; t-- > 0;) {
        if (m_model.m_mode != Mode::Frequency) {
            m_disp.m_traceHeight[t] = static_cast<std::int32_t>(m_disp.m_height);
            m_disp.m_baseline[t] = m_form.m_sliderPosition[t]->GetPos();
        } else {
            // Spectra are stacked and stand on their baselines. With a height of 400 and two
            // traces this is 400, with baselines at 200 and 400; with one trace it is 800, and
            // trace 0 stands on the bottom edge at 400.
            const std::uint32_t height = 2 * m_disp.m_height / traces;
            m_disp.m_traceHeight[t] = static_cast<std::int32_t>(height);
            m_disp.m_baseline[t] = static_cast<std::int32_t>((t + 1) * height / 2);
        }
    }
}

// Common end of the time base slider and edit. In frequency mode the argument is not used, so the
// slider must already hold the new MAX FREQ.
void COscilloscopeView::ApplyTimeBase(std::uint32_t v) {
    if (m_model.m_mode == Mode::Frequency) {
        // MAX FREQ is read from the slider itself.
        for (const std::uint32_t t : m_disp.m_activeTraces) {
            BuildSpectrumPoints(t);
        }
        m_disp.RedrawAll(m_disp.GetDC());
        return;
    }
    m_model.m_engine.SetTimeBase(v);
    ValidateTriggerDelay();
    // While paused, the current sweep is shown again so that the new time base becomes visible at
    // once.
    if (m_disp.m_paused) {
        m_model.m_engine.ShowCurrentSweep();
    }
}

void COscilloscopeView::OnTimeBaseSlider(int code, int pos) {
    int v = 0;
    if (code == CSliderCtrl::kThumbTrack) {
        v = pos;
    } else if (code == CSliderCtrl::kEndTrack) {
        v = m_form.m_sliderTimeBase->GetPos();
    } else {
        return;
    }
    m_form.m_editTimeBase->setText(Unsigned(static_cast<std::uint32_t>(v)));
    ApplyTimeBase(static_cast<std::uint32_t>(v));
}

void COscilloscopeView::OnKillFocusTimeBase() {
    const std::int32_t typed = ReadEditNumber(m_form.m_editTimeBase->text());
    if (m_model.m_mode == Mode::Frequency) {
        // MAX FREQ is the slider's position, which the control keeps within 0 ... 15000.
        m_form.m_sliderTimeBase->SetPos(typed);
        ApplyTimeBase(static_cast<std::uint32_t>(typed));
        return;
    }
    // Seen as unsigned, a negative entry is a huge number, so it is corrected to kMaxMsPerDiv and
    // not to 1.
    auto v = static_cast<std::uint32_t>(typed);
    if (v == 0 || v > kMaxMsPerDiv) {
        // 0 ms/DIV (or an empty field) has no decimation, and beyond kMaxMsPerDiv the sweep
        // arithmetic overflows: the nearest valid value is used and shown.
        v = std::clamp<std::uint32_t>(v, 1, kMaxMsPerDiv);
        m_form.m_editTimeBase->setText(Unsigned(v));
    }
    // The slider ends at kMaxMsSlider, so a larger value leaves it at its end; the time base
    // therefore gets v itself, not the slider's position.
    m_form.m_sliderTimeBase->SetPos(ToInt(v));
    ApplyTimeBase(v);
}

// Nothing is stored in the model: the active spectra are rebuilt, and ShowCursorReadout reads the
// edit again by itself.
void COscilloscopeView::OnKillFocusMinFreq() {
    if (m_model.m_mode != Mode::Frequency) {
        return;
    }
    for (const std::uint32_t t : m_disp.m_activeTraces) {
        BuildSpectrumPoints(t);
    }
    m_disp.RedrawAll(m_disp.GetDC());
}

void COscilloscopeView::ShowCursorReadout(int x, int y) {
    QString text;
    if (m_model.m_mode != Mode::Frequency) {
        // The first sample at column x, exactly where the width does not divide the sweep.
        const vq::capture::SweepGeometry g = m_model.m_engine.Geometry();
        // Widened to 64 bits before the product, and multiplied before dividing to keep precision:
        // column 300 of 600 in a sweep of 60000 samples is sample 30000.
        const std::uint64_t sample =
            std::uint64_t{static_cast<std::uint32_t>(x)} * g.Samples() / g.Columns();
        const auto time = static_cast<std::uint32_t>(sample / kSamplesPerMs);
        // A trace without a channel keeps the value 0 in the text.
        std::int32_t value[2] = {0, 0};
        for (std::uint32_t t = 0; t < 2; ++t) {
            if (m_model.m_channel[t] != 0) {
                value[t] = CursorReadoutValue(m_disp.m_vDivs, m_model.m_uVPerDiv[t],
                                              m_disp.m_baseline[t], y, m_disp.m_height);
            }
        }
        const std::string unit0 = m_model.m_unitText[0];
        const std::string unit1 = m_model.m_unitText[1];
        text = QString::asprintf("Channel 1: %i %s, Channel 2: %i %s;  Time: %i ms", value[0],
                                 unit0.c_str(), value[1], unit1.c_str(), static_cast<int>(time));
    } else {
        const std::int32_t minF = ReadEditNumber(m_form.m_editMinFreq->text());
        const std::int32_t maxF = m_form.m_sliderTimeBase->GetPos();
        const std::uint32_t width = std::max<std::uint32_t>(m_disp.m_width, 1);
        const std::uint32_t range =
            static_cast<std::uint32_t>(maxF) - static_cast<std::uint32_t>(minF);
        // Linear between the two limits: from 1000 to 15000 Hz over 700 columns, column 350 gives
        // 14000 x 350 / 700 + 1000 = 8000 Hz.
        const std::uint32_t f =
            range * static_cast<std::uint32_t>(x) / width + static_cast<std::uint32_t>(minF);
        text = QString::asprintf("Frequency: %i Hz", static_cast<int>(f));
    }
    // The text goes to the frame's status line; a view standing alone has none and drops it.
    if (vq::view::CViewFrame* frame = GetParentFrame()) {
        frame->SetStatusText(text);
    }
}
