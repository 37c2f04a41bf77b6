// The settings' setters and the scaling, time base, trigger and frequency-mode state behind them.
#include "view/scope_model.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "display/frequency_analysis.h"
#include "link/link.h"

namespace vq::view {

namespace {

using vq::capture::kMaxMsPerDiv;
using vq::capture::kRangeCount;
using vq::capture::Mode;
using vq::capture::Range;
using vq::capture::SingleShot;
using vq::capture::Slope;
using vq::capture::ToCode;
using vq::capture::TriggerMode;
using vq::capture::TriggerSource;
using vq::platform::MessageButtons;
using vq::platform::MessageIcon;

constexpr const char* kRangeNames[kRangeCount] = {"Full", "uV", "mV", "V"};

const char* RangeName(Range r) {
    return kRangeNames[ToCode(r)];  // only for the ranges the program offers
}

constexpr std::int32_t kUnitsPerKilo = 1000;  // channel units per mV (or V) of the slider
constexpr std::int32_t kMagPerStep = 10000;   // "Mag/DIV" per step of the scale slider
constexpr std::uint32_t kMagTop = 214748;     // the largest "Mag/DIV" step over all divisions
constexpr int kMaxFrequency = 15000;
constexpr std::uint32_t kTimeSamplesPerPoint = 100;
constexpr std::uint32_t kFreqSamplesPerPoint = 60000;
constexpr int kMaxMsSlider = 1000;
constexpr std::uint32_t kInitialScale = 100;
constexpr std::int32_t kDefaultTriggerLevel = 50;
constexpr std::int32_t kFrontEndScalingChannel = 1;
constexpr std::int32_t kAnalogInputScalingChannel = 129;

// The slider keeps its value in an int; limits beyond it are the int's limits.
int ToInt(std::uint32_t v) {
    return static_cast<int>(std::min<std::uint32_t>(v, INT_MAX));
}

std::int32_t Saturate(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

ChannelScale ToChannelScale(const vq::link::ScalingRecord& record) {
    ChannelScale scale;
    scale.digMax = record.digMax;  // sign-extended from 16 bits
    scale.anaMax = record.anaMax;
    // The peer does not always terminate the unit.
    scale.unit.assign(record.unit, strnlen(record.unit, sizeof(record.unit)));
    return scale;
}

}  // namespace

void SliderValue::SetRange(int lo, int hi) {
    min = lo;
    max = std::max(lo, hi);
    pos = std::clamp(pos, min, max);
}

void SliderValue::SetPos(int p) {
    pos = std::clamp(p, min, max);
}

std::int32_t RawPerDiv(std::int32_t invert, std::int32_t uVPerDiv, std::int32_t digMax,
                       std::int32_t anaMax) {
    // |invert x uVPerDiv x digMax| < 2^63 for a 16-bit digMax and +-1 inversion; the saturation
    // guards other values.
    const std::int64_t product = Saturate(std::int64_t{invert} * uVPerDiv) * std::int64_t{digMax};
    const std::int64_t divisor = anaMax == 0 ? 1 : anaMax;
    const std::int32_t raw = Saturate(product / divisor);
    if (raw != 0) {
        return raw;
    }
    return invert < 0 ? -1 : 1;
}

std::int32_t CursorReadoutValue(std::uint32_t vDivs, std::int32_t uVPerDiv, std::int32_t baseline,
                                std::int32_t y, std::uint32_t height) {
    if (height == 0) {
        return 0;
    }
    const std::uint32_t perScreen = vDivs * static_cast<std::uint32_t>(uVPerDiv);
    const std::int64_t rows = std::int64_t{baseline} - y;
    // A baseline from a settings file can make |rows| reach 2^32 and the product 2^64: form it
    // in 128 bits. For every value a screen row can take this is the 64-bit product exactly;
    // the low 32 bits of the quotient are kept.
    const __int128 value = static_cast<__int128>(perScreen) * rows / std::int64_t{height};
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value)));
}

std::int32_t ReadEditNumber(const QString& text) {
    const std::string s = text.toStdString();
    std::size_t i = 0;
    auto isBlank = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
    };
    while (i < s.size() && isBlank(s[i])) {
        ++i;
    }
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    // Saturates one past the largest magnitude, so that both limits stay reachable.
    constexpr std::int64_t kCap = std::int64_t{INT32_MAX} + 1;
    std::int64_t value = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        value = std::min(value * 10 + (s[i] - '0'), kCap);
    }
    if (negative) {
        value = -value;
    }
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
}

CScopeModel::CScopeModel(COscilloscopeDisp& disp, vq::capture::IDisplaySink& sink)
    : m_engine(disp, sink), m_disp(disp) {}

CScopeModel::~CScopeModel() = default;

std::int32_t CScopeModel::TimeBaseShown() const {
    return Saturate(m_timeBaseShown);
}

std::int32_t CScopeModel::MinFreq() const {
    return Saturate(m_minFreqShown);
}

std::int32_t CScopeModel::ScaleShown(std::uint32_t t) const {
    return t > 1 ? 0 : Saturate(m_scaleShown[t]);
}

// --- Mode ---

void CScopeModel::SetMode(Mode mode) {
    if (mode == m_mode) {
        Show(Field::Mode);
        return;
    }
    m_mode = mode;
    Show(Field::Mode);
    SetupModeControls();
    FillRangeCombo(1);
    FillRangeCombo(0);
    m_disp.ResetPoints();
    m_disp.RedrawAll(m_disp.GetDC());
    // The new zero lines take effect at the next redraw.
    UpdateTraceLayout();
}

void CScopeModel::SetupModeControls() {
    const std::uint32_t vDivs = std::max<std::uint32_t>(m_disp.m_vDivs, 1);
    if (m_mode != Mode::Frequency) {
        // Provisional scale values: FillRangeCombo follows with the trace's final range.
        const std::uint32_t top = static_cast<std::uint32_t>(m_scaling[0].anaMax) / vDivs;
        for (std::uint32_t t = 2; t-- > 0;) {
            m_rangeOffered[t].clear();
            for (std::uint32_t r = 0; r < kRangeCount; ++r) {
                m_rangeOffered[t].push_back(r);
            }
            m_rangeSelected[t] = 0;
            Show(Field::Ranges, t);
            m_range[t] = Range::Full;
            m_scaleFactor[t] = 1;
            m_scaleSlider[t].SetRange(1, ToInt(top));
            m_scaleSlider[t].SetPos(static_cast<int>(kInitialScale));
            Show(Field::ScaleSlider, t);
            m_scaleShown[t] = kInitialScale;
            Show(Field::Scale, t);
            m_scaleUnitLabel[t] = "uV/DIV";
            Show(Field::ScaleUnit, t);
            if (m_channel[t] != 0) {
                SetPositionShown(t, true);
            }
        }
        const std::uint32_t ms = kTimeSamplesPerPoint * m_disp.m_width /
                                 std::max<std::uint32_t>(m_disp.m_hDivs, 1) /
                                 vq::capture::kSamplesPerMs;
        m_timeBaseSlider.SetRange(1, kMaxMsSlider);
        m_timeBaseSlider.SetPos(ToInt(ms));
        Show(Field::TimeBaseSlider);
        Show(Field::ModeControls);
        m_timeBaseShown = ms;
        Show(Field::TimeBase);
        // The sweep of the ms/DIV shown (100 samples a column where the width gives whole ms).
        m_engine.SetTimeBase(ms);
        return;
    }
    const std::uint32_t top = kMagTop / vDivs;
    for (std::uint32_t t = 2; t-- > 0;) {
        m_scaleSlider[t].SetRange(1, ToInt(top));
        m_scaleSlider[t].SetPos(ToInt(top / 2));
        Show(Field::ScaleSlider, t);
        m_scaleShown[t] = static_cast<std::uint32_t>(m_scaleSlider[t].pos) * kMagPerStep;
        Show(Field::Scale, t);
        m_scaleUnitLabel[t] = "Mag/DIV";
        Show(Field::ScaleUnit, t);
        SetPositionShown(t, false);
    }
    m_timeBaseSlider.SetRange(0, kMaxFrequency);
    m_timeBaseSlider.SetPos(kMaxFrequency);
    Show(Field::TimeBaseSlider);
    Show(Field::ModeControls);
    m_timeBaseShown = static_cast<std::uint32_t>(m_timeBaseSlider.pos);
    Show(Field::TimeBase);
    m_minFreqShown = 0;
    Show(Field::MinFreq);
    // One spectrum every 2 s; m_step stays as it is.
    m_samplesPerPoint = kFreqSamplesPerPoint;
    m_samplesLeft = kFreqSamplesPerPoint;
}

// --- Ranges and scales ---

void CScopeModel::FillRangeCombo(std::uint32_t t) {
    if (t > 1) {
        return;
    }
    if (m_mode == Mode::Frequency) {
        m_rangeOffered[t] = {ToCode(Range::Full)};
        m_rangeSelected[t] = 0;
        Show(Field::Ranges, t);
        m_range[t] = Range::Full;
        ApplyVerticalRange(t);
        return;
    }
    const std::uint32_t c = m_channel[t];
    static constexpr Range kFrontEndRanges[] = {Range::Full, Range::Uv, Range::Mv};
    static constexpr Range kAnalogRanges[] = {Range::Full, Range::Mv, Range::V};
    const Range* entries = kFrontEndRanges;
    m_unitText[t] = m_scaling[0].unit;
    if (IsAnalogInputChannel(c)) {
        entries = kAnalogRanges;
        m_unitText[t] = m_scaling[1].unit;
    }
    m_rangeOffered[t].clear();
    int selected = 0;
    for (int i = 0; i < 3; ++i) {
        m_rangeOffered[t].push_back(ToCode(entries[i]));
        if (entries[i] == m_range[t]) {
            selected = i;
        }
    }
    m_rangeSelected[t] = selected;
    Show(Field::Ranges, t);
    m_range[t] = static_cast<Range>(m_rangeOffered[t][static_cast<std::size_t>(selected)]);
    ApplyVerticalRange(t);
}

void CScopeModel::ApplyVerticalRange(std::uint32_t t) {
    if (m_mode == Mode::Frequency) {
        const std::uint32_t v = static_cast<std::uint32_t>(m_scaleSlider[t].pos) * kMagPerStep;
        m_scaleShown[t] = v;
        Show(Field::Scale, t);
        m_scaleUnitLabel[t] = "Mag/DIV";
        Show(Field::ScaleUnit, t);
        // "INV" is not applied to a spectrum here.
        m_disp.m_rawPerDiv[t] = std::max<std::int32_t>(static_cast<std::int32_t>(v), 1);
        return;
    }
    const std::uint32_t c = m_channel[t];
    const ChannelScale& scale = IsAnalogInputChannel(c) ? m_scaling[1] : m_scaling[0];
    auto limit = static_cast<std::uint32_t>(scale.anaMax);
    m_scaleFactor[t] = 1;
    switch (m_range[t]) {
        case Range::Uv:
            limit = 1000;
            break;
        case Range::Mv:
            if (IsFrontEndChannel(c)) {
                limit = 9;
                m_scaleFactor[t] = kUnitsPerKilo;
            } else if (IsAnalogInputChannel(c)) {
                limit = 1000;
            }
            break;
        case Range::V:
            limit = 5;
            m_scaleFactor[t] = kUnitsPerKilo;
            break;
        default:  // "Full", and any unknown range, span the channel's analog maximum
            break;
    }
    auto pos = static_cast<std::uint32_t>(m_uVPerDiv[t] / m_scaleFactor[t]);
    pos = std::max<std::uint32_t>(pos, 1);
    pos = std::min(pos, limit);
    m_uVPerDiv[t] = Saturate(std::int64_t{pos} * m_scaleFactor[t]);
    m_scaleSlider[t].SetRange(1, ToInt(limit));
    m_scaleSlider[t].SetPos(ToInt(pos));
    Show(Field::ScaleSlider, t);
    m_scaleShown[t] = pos;
    Show(Field::Scale, t);
    const std::string unit = m_range[t] != Range::Full && ToCode(m_range[t]) < kRangeCount
                                 ? std::string(RangeName(m_range[t]))
                                 : m_unitText[t];
    m_scaleUnitLabel[t] = unit + "/DIV";
    Show(Field::ScaleUnit, t);
    m_disp.m_rawPerDiv[t] = RawPerDiv(m_invert[t], m_uVPerDiv[t], scale.digMax, scale.anaMax);
}

void CScopeModel::UpdateRawPerDiv(std::uint32_t t) {
    if (m_mode == Mode::Frequency) {
        const std::int64_t v = std::int64_t{m_scaleSlider[t].pos} * kMagPerStep;
        m_disp.m_rawPerDiv[t] = std::max<std::int32_t>(Saturate(v), 1);
    } else {
        const std::uint32_t c = m_channel[t];
        if (IsFrontEndChannel(c)) {
            m_disp.m_rawPerDiv[t] =
                RawPerDiv(m_invert[t], m_uVPerDiv[t], m_scaling[0].digMax, m_scaling[0].anaMax);
        } else if (IsAnalogInputChannel(c)) {
            m_disp.m_rawPerDiv[t] =
                RawPerDiv(m_invert[t], m_uVPerDiv[t], m_scaling[1].digMax, m_scaling[1].anaMax);
        } else {
            m_disp.m_rawPerDiv[t] = RawPerDiv(m_invert[t], m_uVPerDiv[t], 1, 1);
        }
    }
    m_disp.RedrawAll(m_disp.GetDC());
}

Notices CScopeModel::SetScaleStep(std::uint32_t t, int pos) {
    if (t > 1) {
        return {};
    }
    m_scaleSlider[t].SetPos(pos);
    Show(Field::ScaleSlider, t);
    std::int64_t v = pos;
    if (m_mode == Mode::Frequency) {
        v *= kMagPerStep;
    } else {
        m_uVPerDiv[t] = Saturate(v * m_scaleFactor[t]);
    }
    m_scaleShown[t] = static_cast<std::uint32_t>(v);
    Show(Field::Scale, t);
    UpdateRawPerDiv(t);
    return {};
}

Notices CScopeModel::SetScale(std::uint32_t t, std::int32_t typed) {
    if (t > 1) {
        return {};
    }
    std::int32_t v = typed;
    m_scaleShown[t] = typed;
    if (m_mode == Mode::Frequency) {
        // The field keeps the typed value; the scale becomes the slider's position x 10000.
        v = static_cast<std::int32_t>(static_cast<std::uint32_t>(v) / kMagPerStep);
    } else {
        // A scale of 0 (or an empty field) would divide by zero later: it counts as 1.
        if (v < 1) {
            v = 1;
            m_scaleShown[t] = 1;
        }
        // Used as typed, also beyond the slider's limit; a product beyond 32 bits saturates.
        m_uVPerDiv[t] = Saturate(std::int64_t{v} * m_scaleFactor[t]);
    }
    Show(Field::Scale, t);
    m_scaleSlider[t].SetPos(v);
    Show(Field::ScaleSlider, t);
    UpdateRawPerDiv(t);
    return {};
}

void CScopeModel::SelectRange(std::uint32_t t, int index) {
    if (t > 1 || index < 0 || static_cast<std::size_t>(index) >= m_rangeOffered[t].size()) {
        return;
    }
    m_rangeSelected[t] = index;
    const auto range = static_cast<Range>(m_rangeOffered[t][static_cast<std::size_t>(index)]);
    if (range != m_range[t]) {
        m_range[t] = range;
        ApplyVerticalRange(t);
        m_disp.RedrawAll(m_disp.GetDC());
    }
}

void CScopeModel::ApplyFileRange(std::uint32_t t, std::uint32_t range, std::int32_t invert) {
    if (t > 1) {
        return;
    }
    // From the last entry down to the first, each match is selected: the lowest one stays
    // selected, and without a match the selection is left as it was.
    for (std::size_t i = m_rangeOffered[t].size(); i-- > 0;) {
        if (m_rangeOffered[t][i] == range) {
            m_rangeSelected[t] = static_cast<int>(i);
        }
    }
    Show(Field::RangeSelection, t);
    m_range[t] = static_cast<Range>(range);
    m_invert[t] = invert;
    Show(Field::Invert, t);
}

void CScopeModel::ApplyFileScale(std::uint32_t t, std::uint32_t fileScale, std::int32_t baseline) {
    if (t > 1) {
        return;
    }
    // The scale slider starts at 1: a 0 would make the scales divide by zero.
    const std::uint32_t scale = std::max<std::uint32_t>(fileScale, 1);
    if (m_mode == Mode::Time) {
        // Kept inside the signed range: a huge file value must not wrap to 0 or below.
        const std::int64_t uV = std::int64_t{scale} * m_scaleFactor[t];
        m_uVPerDiv[t] = static_cast<std::int32_t>(std::clamp<std::int64_t>(uV, 1, INT32_MAX));
        m_scaleShown[t] = scale;
    } else {
        m_scaleShown[t] =
            static_cast<std::uint32_t>(scale * static_cast<std::uint32_t>(kMagPerStep));
    }
    Show(Field::Scale, t);
    m_scaleSlider[t].SetPos(ToInt(scale));
    Show(Field::ScaleSlider, t);
    UpdateRawPerDiv(t);

    m_disp.m_baseline[t] = baseline;
    m_positionSlider[t].SetPos(baseline);
    Show(Field::Position, t);
}

void CScopeModel::SetInvert(std::uint32_t t, bool on) {
    if (t > 1) {
        return;
    }
    m_invert[t] = on ? -1 : 1;
    Show(Field::Invert, t);
    m_disp.m_rawPerDiv[t] =
        static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(m_disp.m_rawPerDiv[t]));
    m_disp.RedrawAll(m_disp.GetDC());
}

void CScopeModel::SetPosition(std::uint32_t t, int pos) {
    if (t > 1) {
        return;
    }
    m_positionSlider[t].SetPos(pos);
    Show(Field::Position, t);
    if (m_mode != Mode::Frequency) {
        m_disp.m_baseline[t] = m_positionSlider[t].pos;
    }
    m_disp.RedrawAll(m_disp.GetDC());
}

void CScopeModel::UpdateTraceLayout() {
    // With no trace switched on there is nothing to lay out; the zero lines are placed as for
    // one trace so that nothing divides by zero.
    const std::uint32_t traces = std::max<std::uint32_t>(m_disp.m_traceCount, 1);
    for (std::uint32_t t = 2; t-- > 0;) {
        if (m_mode != Mode::Frequency) {
            m_disp.m_traceHeight[t] = static_cast<std::int32_t>(m_disp.m_height);
            m_disp.m_baseline[t] = m_positionSlider[t].pos;
        } else {
            const std::uint32_t height = 2 * m_disp.m_height / traces;
            m_disp.m_traceHeight[t] = static_cast<std::int32_t>(height);
            m_disp.m_baseline[t] = static_cast<std::int32_t>((t + 1) * height / 2);
        }
    }
}

void CScopeModel::RoundDisplayToDivisions(COscilloscopeDisp& disp) {
    if (disp.m_hDivs != 0) {
        disp.m_width = disp.m_width / disp.m_hDivs * disp.m_hDivs;
    }
    if (disp.m_vDivs != 0) {
        disp.m_height = disp.m_height / disp.m_vDivs * disp.m_vDivs;
    }
}

// --- Time base ---

void CScopeModel::RebuildSpectra(Notices& out) {
    for (const std::uint32_t t : m_disp.m_activeTraces) {
        Notices n = BuildSpectrumPoints(t);
        out.insert(out.end(), n.begin(), n.end());
    }
    m_disp.RedrawAll(m_disp.GetDC());
}

void CScopeModel::ApplyTimeBase(Notices& out) {
    if (m_mode == Mode::Frequency) {
        // MAX FREQ is the slider's position.
        RebuildSpectra(out);
        return;
    }
    m_engine.SetTimeBase(static_cast<std::uint32_t>(m_timeBaseShown));
    FitTriggerDelay(out);
    if (m_disp.m_paused) {
        m_engine.ShowCurrentSweep();
    }
}

Notices CScopeModel::SetTimeBaseStep(int pos) {
    Notices out;
    m_timeBaseSlider.SetPos(pos);
    Show(Field::TimeBaseSlider);
    m_timeBaseShown = static_cast<std::uint32_t>(pos);
    Show(Field::TimeBase);
    ApplyTimeBase(out);
    return out;
}

Notices CScopeModel::SetTimeBase(std::int32_t typed) {
    Notices out;
    m_timeBaseShown = typed;
    if (m_mode == Mode::Frequency) {
        // MAX FREQ is the slider's position, which keeps it within 0 ... 15000.
        Show(Field::TimeBase);
        m_timeBaseSlider.SetPos(typed);
        Show(Field::TimeBaseSlider);
        ApplyTimeBase(out);
        return out;
    }
    auto v = static_cast<std::uint32_t>(typed);
    // 0 ms/DIV (or an empty field) has no decimation, and beyond kMaxMsPerDiv the sweep
    // arithmetic overflows: the nearest valid value is used and shown.
    v = std::clamp<std::uint32_t>(v, 1, kMaxMsPerDiv);
    m_timeBaseShown = v;
    Show(Field::TimeBase);
    m_timeBaseSlider.SetPos(ToInt(v));
    Show(Field::TimeBaseSlider);
    ApplyTimeBase(out);
    return out;
}

Notices CScopeModel::SetMinFreq(std::int32_t typed) {
    Notices out;
    m_minFreqShown = typed;
    Show(Field::MinFreq);
    if (m_mode == Mode::Frequency) {
        RebuildSpectra(out);
    }
    return out;
}

Notices CScopeModel::ApplyFileTimeBase(std::uint32_t fileTimeBase, std::int32_t minFreq) {
    Notices out;
    // The time-mode slider starts at 1 ms/DIV; a 0 there would divide by zero below.
    const std::uint32_t timeBase = (m_mode == Mode::Time && fileTimeBase == 0) ? 1 : fileTimeBase;
    m_timeBaseShown = timeBase;
    Show(Field::TimeBase);
    m_minFreqShown = static_cast<std::uint32_t>(minFreq);
    Show(Field::MinFreq);
    // The slider follows the field: it is what the spectrum uses as MAX FREQ and what the next
    // save writes, so a load followed by a save gives the same file back.
    m_timeBaseSlider.SetPos(ToInt(timeBase));
    Show(Field::TimeBaseSlider);
    if (m_mode == Mode::Time) {
        // The same decimation as a typed time base: a value whose sweep would not fit in 32 bits
        // is decimated as the largest that fits.
        m_engine.SetTimeBase(timeBase);
        FitTriggerDelay(out);
    }
    return out;
}

Notices CScopeModel::FollowDisplaySize(std::uint32_t oldHeight) {
    Notices out;
    const std::uint32_t height = m_disp.m_height;
    oldHeight = std::max<std::uint32_t>(oldHeight, 1);
    // The zero lines keep their place relative to the height.
    for (std::uint32_t t = 2; t-- > 0;) {
        const std::int64_t pos = std::int64_t{m_positionSlider[t].pos} * height / oldHeight;
        m_positionSlider[t].SetRange(1, ToInt(height));
        m_positionSlider[t].SetPos(static_cast<int>(std::clamp<std::int64_t>(pos, 1, height)));
        Show(Field::Position, t);
    }
    UpdateTraceLayout();

    // The sweep starts again at the left edge with the decimation of the new width; the
    // histories stay.
    m_disp.ResetPoints();
    if (m_mode == Mode::Time) {
        m_triggered = false;
        m_delayCountdown = 0;
        m_engine.SetTimeBase(static_cast<std::uint32_t>(std::max(TimeBaseShown(), 1)));
        m_samplesLeft = m_samplesPerPoint;
        FitTriggerDelay(out);
        if (m_disp.m_paused) {
            m_engine.ShowCurrentSweep();
            return out;
        }
        m_disp.RedrawAll(m_disp.GetDC());
        return out;
    }
    RebuildSpectra(out);
    return out;
}

// --- Trigger and channel delay ---

void CScopeModel::FitTriggerDelay(Notices& out) {
    if (!m_engine.FitTriggerDelayToSweep()) {
        return;
    }
    out.push_back({"Trigger Delay was changed to max possible!", vq::platform::kAppName,
                   MessageIcon::None, MessageButtons::Ok, nullptr});
    Show(Field::TriggerDelay);
}

void CScopeModel::SetTriggerMode(TriggerMode mode) {
    m_engine.SetTriggerMode(mode);
    Show(Field::TriggerMode);
}

void CScopeModel::SetTriggerSource(TriggerSource source) {
    m_engine.SetTriggerSource(source);
    Show(Field::TriggerSource);
}

void CScopeModel::SetTriggerSlope(Slope slope) {
    m_engine.SetTriggerSlope(slope);
    Show(Field::TriggerSlope);
}

void CScopeModel::SetSingleShot(SingleShot singleShot) {
    m_singleShot = singleShot;
    Show(Field::SingleShot);
}

void CScopeModel::SetTriggerLevel(std::int32_t level) {
    m_triggerLevel = level;
    Show(Field::TriggerLevel);
}

Notices CScopeModel::SetTriggerDelay(std::int32_t delayMs) {
    Notices out;
    m_triggerDelayMs = delayMs;
    Show(Field::TriggerDelay);
    FitTriggerDelay(out);
    return out;
}

void CScopeModel::SetChannelDelay(std::int32_t delayMs) {
    m_engine.SetChannelDelay(delayMs);
    Show(Field::ChannelDelay);
}

void CScopeModel::ApplyFileChannelDelay(std::int32_t delayMs) {
    m_channelDelayMs = delayMs;
    m_channelDelaySamples = vq::capture::DelayMsToSamples(m_channelDelayMs);
    Show(Field::ChannelDelay);
}

void CScopeModel::ApplyTriggerSettings(std::uint32_t mode, std::uint32_t source,
                                       std::uint32_t slope, std::int32_t level,
                                       std::int32_t delayMs, std::uint8_t singleShot) {
    m_triggered = false;
    m_triggerMode = vq::capture::TriggerModeFromCode(mode);
    Show(Field::TriggerMode);
    // Any other value is kept as it is (on) and leaves both radio buttons alone.
    m_singleShot = singleShot != 0 ? SingleShot::On : SingleShot::Off;
    if (singleShot <= 1) {
        Show(Field::SingleShot);
    }
    m_triggerSource = vq::capture::TriggerSourceFromCode(source);
    Show(Field::TriggerSource);
    m_triggerSlope = vq::capture::SlopeFromCode(slope);
    Show(Field::TriggerSlope);
    m_triggerDelayMs = delayMs;
    Show(Field::TriggerDelay);
    m_triggerLevel = level;
    Show(Field::TriggerLevel);
}

void CScopeModel::ResetTrigger() {
    m_triggerLevel = kDefaultTriggerLevel;
    m_triggerDelayMs = 0;
    m_triggerMode = TriggerMode::Off;
    m_triggerSource = TriggerSource::Ch1;
    m_triggerSlope = Slope::Rise;
    m_triggered = false;
    m_singleShot = SingleShot::Off;
    for (const Field f : {Field::TriggerMode, Field::TriggerSource, Field::TriggerSlope,
                          Field::SingleShot, Field::TriggerLevel, Field::TriggerDelay}) {
        Show(f);
    }
}

void CScopeModel::ResetChannelDelay() {
    m_channelDelayMs = 0;
    m_channelDelaySamples = 0;
    Show(Field::ChannelDelay);
}

void CScopeModel::InitScaling() {
    vq::link::ScalingRecord record{};
    if (vq::link::LinkGetChannelScaling(kFrontEndScalingChannel, &record) == vq::link::kLinkOk) {
        m_scaling[0] = ToChannelScale(record);
    }
    if (vq::link::LinkGetChannelScaling(kAnalogInputScalingChannel, &record) == vq::link::kLinkOk) {
        m_scaling[1] = ToChannelScale(record);
    }
    for (std::uint32_t t = 2; t-- > 0;) {
        m_positionSlider[t].SetRange(1, static_cast<int>(m_disp.m_height));
        m_positionSlider[t].SetPos(static_cast<int>(m_disp.m_height / 2));
        Show(Field::Position, t);
    }
    SetupModeControls();
}

// --- Channel lists ---

void CScopeModel::SetChannelList(const std::vector<std::uint32_t>& channels,
                                 const std::vector<std::string>& labels) {
    m_channelCount = 0;
    m_channelLabel.clear();
    for (std::size_t i = 0; i < channels.size() && i < kMaxChannels && i < labels.size(); ++i) {
        m_channelList[m_channelCount++] = channels[i];
        m_channelLabel.push_back(labels[i]);
    }
    // A list given its first entry selects it.
    for (int& selected : m_channelSelected) {
        selected = m_channelCount > 0 ? 0 : -1;
    }
    Show(Field::Channels);
}

std::uint32_t CScopeModel::SelectedChannel(std::uint32_t t) const {
    const int index = t > 1 ? -1 : m_channelSelected[t];
    return index < 0 || static_cast<std::uint32_t>(index) >= m_channelCount ? 0
                                                                            : m_channelList[index];
}

std::string CScopeModel::SelectedLabel(std::uint32_t t) const {
    const int index = t > 1 ? -1 : m_channelSelected[t];
    return index < 0 || static_cast<std::size_t>(index) >= m_channelLabel.size()
               ? std::string()
               : m_channelLabel[static_cast<std::size_t>(index)];
}

bool CScopeModel::SelectChannel(std::uint32_t t, std::uint32_t channel) {
    if (t > 1) {
        return false;
    }
    for (std::uint32_t i = 0; i < m_channelCount; ++i) {
        if (m_channelList[i] == channel) {
            SelectChannelEntry(t, static_cast<int>(i));
            return true;
        }
    }
    return false;
}

void CScopeModel::SelectChannelEntry(std::uint32_t t, int index) {
    if (t > 1) {
        return;
    }
    m_channelSelected[t] =
        index >= 0 && static_cast<std::uint32_t>(index) < m_channelCount ? index : -1;
    Show(Field::ChannelSelection, t);
}

void CScopeModel::SetTraceOn(std::uint32_t t, bool on) {
    if (t > 1) {
        return;
    }
    m_traceOn[t] = on;
    Show(Field::TraceOn, t);
}

void CScopeModel::SetChannelListEnabled(std::uint32_t t, bool on) {
    if (t > 1) {
        return;
    }
    m_channelListEnabled[t] = on;
    Show(Field::ChannelListEnabled, t);
}

void CScopeModel::SetPositionShown(std::uint32_t t, bool shown) {
    if (t > 1) {
        return;
    }
    m_positionShown[t] = shown;
    Show(Field::PositionShown, t);
}

// --- Frequency mode ---

Notices CScopeModel::ComputeSpectrum(std::uint32_t t) {
    if (t > 1) {
        return {};
    }
    // The caller makes sure the history holds more than 65536 samples; with fewer the old
    // spectrum (if any) stays.
    vq::display::ComputeSpectrumValues(m_history[t], &m_spectrum[t]);
    vq::display::ComputeSpectrumPowers(m_history[t], &m_spectrumPower[t]);
    return BuildSpectrumPoints(t);
}

Notices CScopeModel::BuildSpectrumPoints(std::uint32_t t) {
    if (t > 1) {
        return {};
    }
    // MIN FREQ is taken as unsigned; MAX FREQ is the slider's position (0 ... 15000).
    const auto minF = static_cast<std::uint32_t>(MinFreq());
    const auto maxF = static_cast<std::uint32_t>(std::max(m_timeBaseSlider.pos, 0));
    // Before the trace's first spectrum there are no bins: the trace has no points then.
    const bool minAboveMax = vq::display::BuildSpectrumPointsCore(
        m_spectrum[t], minF, maxF, m_disp.m_width, m_disp.m_hDivs, &m_disp.m_points[t]);
    if (minAboveMax) {
        // The trace has no points until a valid range is entered.
        return {{"The minimum frequency is larger than the maximum frequency!", "Warning",
                 MessageIcon::Warning, MessageButtons::Ok, nullptr}};
    }
    if (!m_disp.m_points[t].empty()) {
        m_disp.m_point = m_disp.m_points[t].back();
    }
    return {};
}

// --- What the display shows ---

std::string CScopeModel::CursorReadoutText(int x, int y) const {
    if (m_mode != Mode::Frequency) {
        // The first sample at column x, exactly where the width does not divide the sweep.
        const vq::capture::SweepGeometry g = m_engine.Geometry();
        const std::uint64_t sample =
            std::uint64_t{static_cast<std::uint32_t>(x)} * g.Samples() / g.Columns();
        const auto time = static_cast<std::uint32_t>(sample / vq::capture::kSamplesPerMs);
        std::int32_t value[2] = {0, 0};
        for (std::uint32_t t = 0; t < 2; ++t) {
            if (m_channel[t] != 0) {
                value[t] = CursorReadoutValue(m_disp.m_vDivs, m_uVPerDiv[t], m_disp.m_baseline[t],
                                              y, m_disp.m_height);
            }
        }
        return QString::asprintf("Channel 1: %i %s, Channel 2: %i %s;  Time: %i ms", value[0],
                                 m_unitText[0].c_str(), value[1], m_unitText[1].c_str(),
                                 static_cast<int>(time))
            .toStdString();
    }
    const std::int32_t minF = MinFreq();
    const std::int32_t maxF = m_timeBaseSlider.pos;
    const std::uint32_t width = std::max<std::uint32_t>(m_disp.m_width, 1);
    const std::uint32_t range = static_cast<std::uint32_t>(maxF) - static_cast<std::uint32_t>(minF);
    const std::uint32_t f =
        range * static_cast<std::uint32_t>(x) / width + static_cast<std::uint32_t>(minF);
    return QString::asprintf("Frequency: %i Hz", static_cast<int>(f)).toStdString();
}

vq::display::PlotLabelInput CScopeModel::PlotLabelValues() const {
    vq::display::PlotLabelInput in;
    in.frequencyMode = m_mode == Mode::Frequency;
    for (std::uint32_t t = 0; t < 2; ++t) {
        vq::display::PlotLabelTrace& trace = in.traces[t];
        trace.on = std::find(m_disp.m_activeTraces.begin(), m_disp.m_activeTraces.end(), t) !=
                   m_disp.m_activeTraces.end();
        trace.name = t == 0 ? "CH1" : "CH2";
        if (m_channel[t] != 0) {
            for (std::uint32_t i = 0; i < m_channelCount; ++i) {
                if (m_channelList[i] == m_channel[t]) {
                    trace.channel = m_channelLabel[i];
                    break;
                }
            }
        }
        if (in.frequencyMode) {
            trace.perDiv = m_disp.m_rawPerDiv[t];
            trace.unit = "Mag/DIV";
        } else {
            const std::int32_t factor = m_scaleFactor[t] == 0 ? 1 : m_scaleFactor[t];
            trace.perDiv = std::int64_t{m_uVPerDiv[t]} / factor;
            trace.unit = m_scaleUnitLabel[t];
        }
    }
    in.msPerDiv = m_timeBaseSlider.pos;
    in.maxFreq = m_timeBaseSlider.pos;
    in.minFreq = MinFreq();
    const std::uint32_t source = m_triggerSource == TriggerSource::Ch2 ? 1 : 0;
    in.triggerOn = m_triggerMode != TriggerMode::Off;
    in.triggerTrace = source;
    in.triggerLevel = m_triggerLevel;
    in.triggerUnit = m_unitText[source];
    in.uVPerDiv = m_uVPerDiv[source];
    in.baseline = m_disp.m_baseline[source];
    in.traceHeight = m_disp.m_traceHeight[source];
    in.vDivs = m_disp.m_vDivs;
    in.height = m_disp.m_height;
    return in;
}

}  // namespace vq::view
