// The neural views in the oscilloscope view: display filters per trace, their menu and their
// settings (the profile, never the configuration file).
#include <QMenu>
#include <QMenuBar>
#include <QTimer>

#include <algorithm>
#include <array>
#include <climits>
#include <deque>
#include <memory>
#include <vector>

#include "capture/sweep_points.h"
#include "capture/time_base.h"
#include "capture/trigger.h"
#include "display/display_dc.h"
#include "dsp/filtered_range.h"
#include "link/link_layout.h"
#include "profile/sections.h"

#include "audio/sample_ring.h"
#include "view/frame_interface.h"
#include "view/neural_menu.h"
#include "view/neural_views.h"
#include "view/oscilloscope_view.h"
#include "view/spike_overlay_window.h"
#include "view/tool_window_place.h"

namespace {

using vq::dsp::FilterKind;
using vq::dsp::FilterSettings;

// These values are exact in binary, which the == that ticks the current entry in AddSpikeMenus
// relies on.
constexpr std::array<double, 8> kFactorChoices = {-3.0, -3.5, -4.0, -4.5, -5.0, -6.0, -7.0, -8.0};
// 0 is the entry shown as Infinite; the upper limit in SetPersistenceDepth lets it through
// unchanged.
constexpr std::array<std::uint32_t, 5> kPersistenceChoices = {4, 16, 64, 256, 0};
constexpr std::array<std::uint32_t, 6> kSweepChoices = {4, 16, 64, 128, 256, 1024};

// SaveSettings writes the enum's number, so these cases must stay in step with the enumerators'
// values, or a stored filter comes back as another one. A number not listed here loads as no
// filter.
FilterKind KindFromSetting(int v) {
    switch (v) {
        case 1:
            return FilterKind::SpikeBand;
        case 2:
            return FilterKind::FieldPotential;
        case 3:
            return FilterKind::MainsNotch;
        default:
            return FilterKind::None;
    }
}

// One entry of a trace's filter menu. AddNeuralMenus stores the kind in the action and compares it
// with the current filter to set the tick.
struct KindEntry {
    FilterKind kind;
    const char* text;
};
constexpr std::array<KindEntry, 4> kKinds = {{
    {FilterKind::None, "&None"},
    {FilterKind::SpikeBand, "&Spike band (300-6000 Hz)"},
    {FilterKind::FieldPotential, "&Field potential (below 300 Hz)"},
    {FilterKind::MainsNotch, "&Mains notch"},
}};

}  // namespace

// The acquisition object gets references to the engine, the display, its scroll flag and the
// neural tap, so it sees their later changes without being told. Its callbacks are set in
// LoadSettings.
vq::view::CNeuralViews::CNeuralViews(CScopeModel& model, COscilloscopeDisp& disp, QWidget& owner)
    : m_model(model),
      m_disp(disp),
      m_owner(owner),
      m_acquisition(model.m_engine, disp, disp.m_scrolling, m_neural) {}

std::int32_t vq::view::CAudioTap::OnSample(std::uint32_t /*trace*/, std::int32_t raw) {
    // The live sample, whatever the display delays; with a display filter on the trace, the
    // filtered one (the neural tap runs in front of this one), so one hears the band drawn.
    if (m_ring != nullptr) {
        m_ring->Push(static_cast<std::int16_t>(raw));
    }
    // The sample goes back unchanged, so listening to a trace does not alter what is drawn.
    return raw;
}

// A null ring switches the audio off. Any trace number other than 1 counts as trace 0. Both
// members must be set before UpdateSampleTaps, which works out the tap chain from them.
void vq::view::CNeuralViews::SetAudioTap(vq::audio::CSampleRing* ring, std::uint32_t trace) {
    m_audioTrace = trace == 1 ? 1 : 0;
    m_audioRing = ring;
    m_audioTap.SetRing(ring);
    UpdateSampleTaps();
}

// Rebuilds the tap chain of both traces; it must run after any change to the filters, the spike
// watch or the audio ring. A trace that needs the neural tap gets that one, with the audio tap
// behind it; otherwise the engine calls the audio tap directly or none. With audio on trace 1 and
// a filter on trace 0 only, trace 0 gets the neural tap with nothing behind it and trace 1 the
// audio tap alone.
void vq::view::CNeuralViews::UpdateSampleTaps() {
    for (std::uint32_t t = 0; t < 2; ++t) {
        vq::capture::ISampleTap* audio =
            m_audioRing != nullptr && t == m_audioTrace ? &m_audioTap : nullptr;
        m_neural.SetNext(t, audio);
        m_model.m_engine.SetSampleTap(t, m_neural.NeedsTap(t) ? &m_neural : audio);
    }
}

void vq::view::CNeuralViews::Restart() {
    m_neural.Restart();
    m_acquisition.Reset();
}

void vq::view::CNeuralViews::AppendPoint(const std::int32_t last[2]) {
    // The averaged points must replace the live ones before the display draws them, while the
    // persistence picture must come after the drawing, because it fills only pixels the live
    // traces left free.
    if (m_acquisition.Mode() == AcquisitionMode::Average) {
        UseAveragePoints();
    }
    // The column is noted before the call, so that the persistence picture is drawn at this
    // point's column even if m_x moves on.
    const std::uint32_t x = m_disp.m_x;
    m_disp.AppendPoint(m_disp.GetDC(), last);
    if (m_acquisition.Mode() == AcquisitionMode::Persistence) {
        DrawPersistenceColumns(x);
    }
}

void vq::view::CNeuralViews::DrawTriggerMarker(std::uint32_t trace, std::int32_t level) {
    if (m_spikeTrigger && trace < 2) {
        // The spike trigger fires at its threshold, not at the level: the marker shows that
        // (in hundredths of a division), and nothing until a noise level gives one.
        const vq::dsp::CSpikeDetector& d = m_neural.Detector();
        const std::int32_t rawPerDiv = m_disp.m_rawPerDiv[trace];
        if (!d.IsValid() || rawPerDiv == 0) {
            return;
        }
        // With a threshold of -250 raw units and 100 raw units per division the marker stands at
        // -250 hundredths, two and a half divisions below the baseline.
        const double hundredths = d.Threshold() * 100.0 / rawPerDiv;
        // The clamp comes before the cast, since converting a double outside the 32-bit range is
        // undefined.
        level = static_cast<std::int32_t>(std::clamp(std::round(hundredths), -1e9, 1e9));
    }
    m_disp.DrawTriggerMarker(m_disp.GetDC(), trace, level);
}

// Returns the first reason why the spike trigger cannot fire, checked from the general to the
// particular: trigger mode, channel, display filter, noise level. With none of these left it gives
// the threshold in use, and with the spike trigger off an empty text.
QString vq::view::CNeuralViews::SpikeTriggerStatus() const {
    if (!m_spikeTrigger) {
        return {};
    }
    const std::uint32_t t = m_model.m_triggerSource == vq::capture::TriggerSource::Ch2 ? 1 : 0;
    const QString name = t == 0 ? QStringLiteral("CH1") : QStringLiteral("CH2");
    if (m_model.m_triggerMode == vq::capture::TriggerMode::Off) {
        return QStringLiteral("Spike trigger: the trigger is OFF; it fires in AUTO and NORMAL");
    }
    if (m_model.m_channel[t] == 0) {
        return QStringLiteral("Spike trigger: no channel on %1, the trigger source").arg(name);
    }
    if (!m_neural.IsFiltered(t)) {
        return QStringLiteral(
                   "Spike trigger: %1 has no display filter; choose one under View > "
                   "Display filter to find spikes in their band")
            .arg(name);
    }
    const vq::dsp::CSpikeDetector& d = m_neural.Detector();
    if (!d.IsValid()) {
        // The detector is reported as still learning until a tenth of its noise window is filled.
        // Counts are shown in milliseconds at 30 samples each: 1200 of 3000 samples read as 40 of
        // 100 ms. The min keeps the first number from passing the second.
        const std::size_t needed = d.Noise().Window() / 10;
        const std::size_t have = std::min(d.Noise().Count(), needed);
        return QStringLiteral("Spike trigger: finding the noise level of %1 (%2 of %3 ms)")
            .arg(name)
            .arg(have / 30)
            .arg(needed / 30);
    }
    return QStringLiteral("Spike trigger: on %1 at %2 sigma of its noise")
        .arg(name)
        .arg(m_spikeFactor, 0, 'f', 1);
}

void vq::view::CNeuralViews::AddToPlotLabels(vq::display::PlotLabels& labels) const {
    for (vq::display::PlotLabelLine& line : labels.traces) {
        if (line.trace < 2 && m_neural.IsFiltered(line.trace)) {
            line.text += ", " + vq::dsp::FilterDescription(m_neural.Filter(line.trace));
        }
    }
    // The trace number indexes two-element arrays below, so a label for any other trace is left as
    // it is.
    if (!m_spikeTrigger || !labels.hasTrigger || labels.triggerTrace > 1) {
        return;
    }
    const std::uint32_t t = labels.triggerTrace;
    const vq::dsp::CSpikeDetector& d = m_neural.Detector();
    const std::int64_t divisor = std::int64_t{m_disp.m_vDivs} * m_disp.m_rawPerDiv[t];
    if (!d.IsValid() || divisor == 0) {
        // Without a noise level there is no threshold to place, so only the text changes and
        // triggerRow keeps its value.
        labels.trigger = "T spike: no noise level yet";
        return;
    }
    labels.trigger = "T spike " + QString::number(m_spikeFactor, 'f', 1).toStdString() + " sigma";
    // Rows count downwards, so a negative threshold lands below the baseline. With a baseline at
    // 200, a trace height of 400, 8 divisions of 100 raw units and a threshold of -200, the row is
    // 200 + 200 * 400 / 800 = 300.
    const double row = m_disp.m_baseline[t] -
                       d.Threshold() * m_disp.m_traceHeight[t] / static_cast<double>(divisor);
    labels.triggerRow = static_cast<std::int64_t>(
        std::clamp(std::round(row), 0.0, static_cast<double>(m_disp.m_height)));
}

void vq::view::CNeuralViews::ShowSpikeTriggerStatus() {
    const QString status = SpikeTriggerStatus();
    // The timer calls this four times a second; sending only changed texts leaves other messages
    // in the status bar alone in between.
    if (status == m_spikeStatus) {
        return;
    }
    m_spikeStatus = status;
    // The cast gives null when the top-level window is not a CViewFrame, and the text is then
    // shown nowhere.
    if (vq::view::CViewFrame* frame = dynamic_cast<vq::view::CViewFrame*>(m_owner.window())) {
        frame->SetStatusText(status);
    }
}

void vq::view::CNeuralViews::RedrawUpTo(std::int32_t lastColumn) {
    m_disp.RedrawUpTo(m_disp.GetDC(), lastColumn);
}

void vq::view::CNeuralViews::RedrawAll() {
    m_disp.RedrawAll(m_disp.GetDC());
}

void vq::view::CNeuralViews::ComputeSpectrum(std::uint32_t t) {
    if (m_spectrum) {
        m_spectrum(t);
    }
}

FilterSettings vq::view::CNeuralViews::DisplayFilter(std::uint32_t t) const {
    return m_neural.Filter(t);
}

void vq::view::CNeuralViews::SetDisplayFilter(std::uint32_t t, vq::dsp::FilterKind kind) {
    t &= 1;
    // Starting from the trace's present settings keeps the fields not set here. Mains frequency
    // and order come from the members, which both traces share.
    FilterSettings s = m_neural.Filter(t);
    s.kind = kind;
    s.mainsHz = m_mainsHz;
    s.order = m_filterOrder;
    ApplyDisplayFilter(t, s);
    SaveSettings();
}

void vq::view::CNeuralViews::SetMainsFrequency(int hz) {
    // Anything from 55 up becomes 60 and anything below becomes 50, so 58 gives 60 and 0 gives 50.
    m_mainsHz = hz >= 55 ? 60 : 50;
    for (std::uint32_t t = 0; t < 2; ++t) {
        FilterSettings s = m_neural.Filter(t);
        // A trace with another kind of filter is not restarted for this; it takes the new
        // frequency when SetDisplayFilter next sets its kind.
        if (s.kind == FilterKind::MainsNotch && s.mainsHz != m_mainsHz) {
            s.mainsHz = m_mainsHz;
            ApplyDisplayFilter(t, s);
        }
    }
    SaveSettings();
}

void vq::view::CNeuralViews::ApplyDisplayFilter(std::uint32_t t, const FilterSettings& s) {
    // Filter returns a reference into the tap, so the old settings must be copied before SetFilter
    // replaces them.
    const FilterSettings old = m_neural.Filter(t);
    m_neural.SetFilter(t, s);
    // This and the next call ask the tap whether the trace is filtered, so they must follow
    // SetFilter.
    UpdateSampleTaps();
    UpdateFilterListener();
    // Choosing the filter already in use keeps the sweep on the screen and the trigger state.
    if (old.kind == s.kind && old.mainsHz == s.mainsHz && old.order == s.order) {
        return;
    }
    // What is on the screen was drawn with the other filter: the sweep starts again from the
    // left edge with a freshly primed filter, and the trigger is armed again.
    m_model.m_triggered = false;
    // A paused picture and the frequency mode keep their points. In a running sweep the count of
    // samples left is refilled, so that the first new point gets its full share of samples.
    if (m_model.m_mode == vq::capture::Mode::Time && !m_disp.m_paused) {
        m_disp.ResetPoints();
        m_model.m_samplesLeft = m_model.m_samplesPerPoint;
        if (m_disp.isVisible()) {
            m_disp.RedrawAll(m_disp.GetDC());
        }
    }
}

void vq::view::CNeuralViews::UpdateSpikeWatch() {
    const bool watch = m_spikeTrigger || m_spikeOverlay;
    // The tap receives a pointer to the trigger source, not its value, and so follows later
    // changes by itself. Passing the same pointer again restarts nothing: switching the overlay on
    // while the trigger is on keeps the noise level already found.
    m_neural.WatchSpikes(watch ? &m_model.m_triggerSource : nullptr);
    m_neural.Detector().SetFactor(m_spikeFactor);
    // Whether a trace needs the tap depends on the watch, so this must come after WatchSpikes.
    UpdateSampleTaps();
    // The overlay alone watches spikes but must not decide when a sweep starts, so the test is
    // installed for the trigger only.
    m_model.m_engine.SetTriggerTest(m_spikeTrigger ? &m_neural : nullptr);
    // Rather than wait silently, the status bar says why the trigger cannot fire yet.
    if (m_spikeTrigger && m_spikeStatusTimer == nullptr) {
        // Created at the first use and then kept; the owner, as its parent, deletes it.
        m_spikeStatusTimer = new QTimer(&m_owner);
        m_spikeStatusTimer->setInterval(250);
        QObject::connect(m_spikeStatusTimer, &QTimer::timeout, &m_owner,
                         [this] { ShowSpikeTriggerStatus(); });
    }
    if (m_spikeStatusTimer != nullptr) {
        if (m_spikeTrigger) {
            m_spikeStatusTimer->start();
            // Shows the state at once instead of after the first 250 ms.
            ShowSpikeTriggerStatus();
        } else if (m_spikeStatusTimer->isActive()) {
            m_spikeStatusTimer->stop();
            // Forgetting the last text makes ShowSpikeTriggerStatus send it again when the trigger
            // is next switched on, even if it is the same.
            m_spikeStatus.clear();
        }
    }
}

void vq::view::CNeuralViews::SetSpikeTrigger(bool on) {
    if (on != m_spikeTrigger) {
        // UpdateSpikeWatch reads this flag, so it must be set before the call.
        m_spikeTrigger = on;
        m_model.m_triggered = false;  // armed again under the new test
        UpdateSpikeWatch();
    }
    SaveSettings();
}

void vq::view::CNeuralViews::SetSpikeFactor(double k) {
    m_spikeFactor =
        std::clamp(k, vq::dsp::CSpikeDetector::kMinFactor, vq::dsp::CSpikeDetector::kMaxFactor);
    m_neural.Detector().SetFactor(m_spikeFactor);
    SaveSettings();
}

void vq::view::CNeuralViews::SetSpikeOverlay(bool on) {
    m_spikeOverlay = on;
    UpdateSpikeWatch();
    // The window is created when the overlay is first switched on; afterwards it is only hidden
    // and shown.
    if (on && m_overlayWindow == nullptr) {
        m_overlayWindow = new vq::view::CSpikeOverlayWindow(
            m_neural,
            [this]() {
                // Worked out anew at each call, so the scale follows the trigger source and its
                // range.
                const std::int32_t t =
                    m_model.m_triggerSource == vq::capture::TriggerSource::Ch2 ? 1 : 0;
                const std::int32_t raw = m_disp.m_rawPerDiv[t];
                // Microvolts per raw unit: 500 uV per division over 250 raw units per division
                // gives 2. A division of 0 raw units falls back to 1 instead of dividing by zero.
                return raw != 0 ? std::abs(static_cast<double>(m_model.m_uVPerDiv[t]) / raw) : 1.0;
            },
            &m_owner);
        // Beside the main window rather than over its menu and controls, and on the screen.
        vq::view::PlaceToolWindow(m_overlayWindow, &m_owner);
    }
    if (m_overlayWindow != nullptr) {
        m_overlayWindow->setVisible(on);
    }
    SaveSettings();
}

// The display's value-to-row mapping (its DrawSegment), for marking the persistence images.
static std::int32_t DisplayRow(const COscilloscopeDisp& disp, std::uint32_t t, std::int32_t v) {
    const std::int64_t denominator =
        static_cast<std::int64_t>(disp.m_vDivs) * static_cast<std::int64_t>(disp.m_rawPerDiv[t]);
    const auto height = static_cast<std::int64_t>(disp.m_height);
    // Besides the division by zero this keeps out a height of 0, for which the clamp below would
    // have its upper limit under its lower one.
    if (denominator == 0 || height <= 0) {
        return 0;
    }
    constexpr std::int64_t kFar = std::int64_t{1} << 40;
    // With a height of 400, 8 divisions of 100 raw units and v = 200, the offset is 400 * 200 /
    // 800 = 100 rows, so a baseline at 200 gives row 100. The wide limit keeps the subtraction
    // below from overflowing; the last clamp brings the result onto the picture.
    const std::int64_t offset = std::clamp<std::int64_t>(height * v / denominator, -kFar, kFar);
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(disp.m_baseline[t] - offset, 0, height - 1));
}

void vq::view::CNeuralViews::SetPersistenceDepth(std::uint32_t sweeps) {
    m_persistenceDepth = std::min(sweeps, vq::dsp::CPersistenceImage::kMaxDepth);
    for (vq::dsp::CPersistenceImage& image : m_persistence) {
        // The images are set to the display's size at this moment; AddSweepToPersistence sets them
        // again should the display's size change.
        image.Configure(m_disp.m_width, m_disp.m_height, m_persistenceDepth);
    }
    SaveSettings();
}

// Runs at each sweep end in Persistence mode, through m_onPersistenceSweep, and marks the
// display's finished points in the image of their trace.
void vq::view::CNeuralViews::AddSweepToPersistence() {
    const vq::capture::SweepGeometry g = m_model.m_engine.Geometry();
    const bool envelope = g.Points() == g.Columns();  // every column a point
    for (std::uint32_t t = 0; t < 2; ++t) {
        vq::dsp::CPersistenceImage& image = m_persistence[t];
        if (image.Width() != m_disp.m_width || image.Height() != m_disp.m_height) {
            image.Configure(m_disp.m_width, m_disp.m_height, m_persistenceDepth);
        }
        // Called before the test for active traces, so the image of a trace that is not shown also
        // counts the sweep, only without marks in it.
        image.BeginSweep();
        if (std::find(m_disp.m_activeTraces.begin(), m_disp.m_activeTraces.end(), t) ==
            m_disp.m_activeTraces.end()) {
            continue;
        }
        // The points as DrawTrace draws them: a stroke in each point's column, or a line from
        // the column after the previous point's to its own (the steps may differ by a column).
        const std::deque<vq::capture::DisplayPoint>& points = m_disp.m_points[t];
        for (std::uint32_t k = 0; k < g.Points(); ++k) {
            const std::uint32_t c = g.Column(k);
            // Stops at the first point whose column has no stored value or lies beyond the
            // picture.
            if (c >= points.size() || c >= m_disp.m_width) {
                break;
            }
            const auto x = static_cast<std::int32_t>(c);
            // Without an envelope, min is the value at which the line starts and max the one at
            // which it ends, so y0 and y1 must not be sorted for MarkLine.
            const std::int32_t y0 = DisplayRow(m_disp, t, points[c].min);
            const std::int32_t y1 = DisplayRow(m_disp, t, points[c].max);
            if (envelope) {
                image.MarkSpan(x, y0, y1);
            } else {
                // With points at columns 0, 4 and 8, the second point's line runs from column 1 to
                // column 4. The first point has no predecessor and stays in its own column.
                const auto from = static_cast<std::int32_t>(k == 0 ? c : g.Column(k - 1) + 1);
                image.MarkLine(from, y0, x, y1);
            }
        }
    }
}

void vq::view::CNeuralViews::DrawPersistenceColumns(std::uint32_t x) {
    if (m_disp.m_pColorTable == nullptr || m_disp.m_scrolling) {
        return;
    }
    CDisplayDC* dc = m_disp.GetDC();
    // The columns the point at x drew: from the one after the previous point's.
    const vq::capture::SweepGeometry g = m_model.m_engine.Geometry();
    const std::uint32_t k = g.PointAtColumn(x);
    // With points at columns 4 and 8, reaching column 8 fills columns 5 to 8. For the first point,
    // or a column past the last point, only column x itself is drawn.
    const std::uint32_t first = k == 0 || k >= g.Points() ? x : g.Column(k - 1) + 1;
    for (const std::uint32_t t : m_disp.m_activeTraces) {
        // An image of another width belongs to an earlier display size and is skipped until the
        // next sweep end sets it up again.
        if (t > 1 || m_persistence[t].Width() != m_disp.m_width) {
            continue;
        }
        const std::uint32_t colour = m_disp.TraceColorRef(t);  // as drawn, theme included
        for (std::uint32_t c = first; c <= x && c < m_disp.m_width; ++c) {
            for (std::uint32_t y = 0; y < m_disp.m_height; ++y) {
                const std::uint32_t level = m_persistence[t].At(c, y);
                if (level == 0) {
                    continue;
                }
                // Only where the live sweep left background or grid: the live trace stays on top.
                const QRgb there = dc->Pixel(static_cast<int>(c), static_cast<int>(y));
                // Both trace colours are tested, so that one trace's persistence does not cover
                // the other trace's live line.
                if (there == m_disp.TraceColor(0) || there == m_disp.TraceColor(1)) {
                    continue;
                }
                // The trace colour dimmed by the level (0x00BBGGRR channels scaled alike).
                auto dim = [&](unsigned shift) {
                    // Level 65535 keeps the full colour. A channel of 200 at level 32768 becomes
                    // 200 * 32768 / 65535 = 100. The largest product, 255 * 65535, fits in 32
                    // bits.
                    return (((colour >> shift) & 0xFFu) * level / 65535u) << shift;
                };
                dc->FillSolidRect(static_cast<int>(c), static_cast<int>(y), 1, 1,
                                  dim(0) | dim(8) | dim(16));
            }
        }
    }
}

// Rebuilds trace t's display points for the positions first to last from the raw history, run
// through the trace's filter. Returns the filtered sample at position `at`, or 0 if the stretch
// does not hold it; callers that need no sample pass -1.
std::int32_t vq::view::CNeuralViews::RebuildFiltered(std::uint32_t t, std::int64_t first,
                                                     std::int64_t last, std::int64_t at) {
    const FilterSettings filter = m_neural.Filter(t);
    // Positions in 64 bits: a sweep may start before the history (negative) or far away.
    const std::int64_t from = std::max<std::int64_t>(
        0, first - static_cast<std::int64_t>(vq::dsp::WarmUpSamples(filter)));
    // The wanted sample may lie behind the sweep's end, so the copy reaches as far as the later of
    // the two. With first = 1000 and 300 warm-up samples the copy starts at 700, and the sweep
    // lies 300 samples into it.
    const std::int64_t to = std::max(last, at);
    // The engine takes 32-bit positions. Where one would not fit, or the whole range lies before
    // the history, the trace keeps the points it has.
    if (t > 1 || to < 0 || first < INT32_MIN || from > INT32_MAX || to - from > INT32_MAX ||
        last - from > INT32_MAX) {
        return 0;
    }
    std::vector<std::int32_t> raw;
    std::vector<std::int32_t> filtered;
    m_model.m_engine.CopySamples(t, static_cast<std::int32_t>(from),
                                 static_cast<std::int32_t>(std::min<std::int64_t>(to, INT32_MAX)),
                                 raw);
    // A warm-up of 0 keeps the settling samples in the result, so that its indexes still count
    // from `from`.
    vq::dsp::FilterStretch(filter, raw, 0, filtered);
    // The capacity is at least 1 even when the history gave no samples.
    vq::capture::CHistory stretch(std::max<std::size_t>(filtered.size(), 1));
    for (const std::int32_t v : filtered) {
        // Filtered values can exceed 16 bits, which is what the history stores, so they are
        // limited rather than wrapped.
        stretch.push_back(static_cast<std::int16_t>(std::clamp(v, -32768, 32767)));
    }
    // The stretch starts at position `from`: the sweep's range relative to it, empty where the
    // history holds nothing, as the raw rebuild does.
    m_disp.m_point = vq::capture::BuildSweepPoints(stretch, static_cast<std::int32_t>(first - from),
                                                   m_model.m_engine.Geometry(), m_disp.m_points[t]);
    const std::int64_t k = at - from;
    return k >= 0 && static_cast<std::size_t>(k) < stretch.size()
               ? stretch[static_cast<std::size_t>(k)]
               : 0;
}

// Redraws the sweep on the screen as its filters would have drawn it. Traces without a filter keep
// their points, and without any rebuilt trace nothing is repainted.
void vq::view::CNeuralViews::RefilterShownSweep() {
    const vq::capture::CCaptureEngine::Span span = m_model.m_engine.VisibleSpan();
    bool rebuilt = false;
    for (const std::uint32_t t : m_disp.m_activeTraces) {
        if (t > 1 || !m_neural.IsFiltered(t) || span.samples == 0) {
            continue;
        }
        std::int64_t first = span.first;
        // The span is given without the channel delay, so a delayed trace reads its samples that
        // much earlier.
        if (m_model.m_engine.IsDelayedTrace(t)) {
            first -= m_model.m_channelDelaySamples;
        }
        RebuildFiltered(t, first, first + span.samples - 1, -1);
        rebuilt = true;
    }
    if (rebuilt && m_disp.isVisible()) {
        m_disp.RedrawAll(m_disp.GetDC());
    }
}

// Replaces the pre-trigger part of each filtered trace with filtered points, then sets the current
// column and the last sample so that the live drawing continues from the filtered value.
void vq::view::CNeuralViews::RefilterPreTrigger(std::int32_t pos) {
    if (m_model.m_triggerDelayMs >= 0 || m_model.m_viewStart < 0 ||
        m_model.m_mode != vq::capture::Mode::Time) {
        return;  // no pre-trigger part was rebuilt
    }
    const std::int64_t n = vq::capture::DelayMsToSamples(m_model.m_triggerDelayMs);
    const std::int64_t end = std::int64_t{m_model.m_viewStart} + m_model.m_engine.SweepSamples();
    const std::uint32_t c = m_disp.m_x;
    const bool sourceDelayed =
        m_model.m_engine.IsDelayedTrace(static_cast<std::uint32_t>(m_model.m_triggerSource));
    bool rebuilt = false;
    // Counts 1, then 0. RebuildFiltered sets the display's m_point each time, so with both traces
    // filtered trace 0's value remains.
    for (std::uint32_t t = 2; t-- > 0;) {
        if (!m_neural.IsFiltered(t)) {
            continue;
        }
        // The engine's conversion of a source position into trace t's.
        const bool isSource =
            static_cast<std::int32_t>(t) == static_cast<std::int32_t>(m_model.m_triggerSource);
        // The offset leads from the trigger source's position to this trace's. With a delay of 300
        // and pos = 5000, a delayed trace that is not the source is read at 4700; if the source is
        // the delayed one, the other trace is read at 5300. The source itself needs no offset.
        std::int64_t off = 0;
        if (m_model.m_engine.IsDelayedTrace(t) && !isSource) {
            if (m_model.m_history[t].size() >=
                std::uint64_t{m_model.m_channelDelaySamples} + static_cast<std::uint64_t>(n)) {
                off = m_model.m_channelDelaySamples;
            }
        } else if (sourceDelayed && !isSource) {
            off = -static_cast<std::int64_t>(m_model.m_channelDelaySamples);
        }
        // Limited to what the trace's history holds; k - 1 is then the newest sample that may be
        // used.
        const std::int64_t k = std::min<std::int64_t>(
            pos - off, static_cast<std::int64_t>(m_model.m_history[t].size()));
        const std::int32_t v = RebuildFiltered(t, m_model.m_viewStart - off, end - off, k - 1);
        std::deque<vq::capture::DisplayPoint>& points = m_disp.m_points[t];
        // The rebuilt points may end before the current column; the gap is filled with the same
        // flat value.
        if (points.size() < std::size_t{c} + 1) {
            points.resize(std::size_t{c} + 1, vq::capture::DisplayPoint{v, v});
        }
        points[c] = vq::capture::DisplayPoint{v, v};
        m_model.m_lastSample[t] = v;
        rebuilt = true;
    }
    if (rebuilt && m_disp.isVisible()) {
        CDisplayDC* dc = m_disp.GetDC();
        // The marker is drawn after the traces, so that repainting them does not cover it.
        m_disp.RedrawUpTo(dc, static_cast<std::int32_t>(c));
        DrawTriggerMarker(
            static_cast<std::uint32_t>(m_model.m_triggerSource),
            vq::capture::TriggerMarkerLevel(
                m_model.m_triggerLevel,
                m_model.m_uVPerDiv[static_cast<std::size_t>(m_model.m_triggerSource)]));
    }
}

void vq::view::CNeuralViews::UpdateFilterListener() {
    const bool listen = m_neural.IsFiltered(0) || m_neural.IsFiltered(1);
    // The flag keeps the listener from being added twice when a second trace gets a filter, and
    // from being removed while one trace still has one.
    if (listen && !m_preTriggerListening) {
        m_model.m_engine.AddListener(&m_preTriggerListener);
    } else if (!listen && m_preTriggerListening) {
        m_model.m_engine.RemoveListener(&m_preTriggerListener);
    }
    m_preTriggerListening = listen;
}

void vq::view::CNeuralViews::SetAcquisitionMode(vq::view::AcquisitionMode mode) {
    // The images are set up before the listener is added, so the first sweep end finds them at the
    // right size and depth.
    if (mode == vq::view::AcquisitionMode::Persistence) {
        for (vq::dsp::CPersistenceImage& image : m_persistence) {
            image.Configure(m_disp.m_width, m_disp.m_height, m_persistenceDepth);
        }
    }
    // Read before SetMode changes it. Going from Average to Persistence leaves the listener in
    // place, as it was and remains needed.
    const bool listening = m_acquisition.Mode() != vq::view::AcquisitionMode::Normal;
    m_acquisition.SetMode(mode);
    const bool listen = mode != vq::view::AcquisitionMode::Normal;
    // The capture tells no one about sweep ends while nobody listens: Normal costs nothing.
    if (listen && !listening) {
        m_model.m_engine.AddListener(&m_acquisition);
    } else if (!listen && listening) {
        m_model.m_engine.RemoveListener(&m_acquisition);
        if (vq::view::CViewFrame* frame = dynamic_cast<vq::view::CViewFrame*>(m_owner.window())) {
            // Takes the average's count off the status bar.
            frame->SetStatusText(QString());
        }
    }
    SaveSettings();
}

void vq::view::CNeuralViews::SetAveraging(std::uint32_t sweeps, vq::dsp::AverageMode mode) {
    m_acquisition.SetAveraging(sweeps, mode);
    SaveSettings();
}

void vq::view::CNeuralViews::UseAveragePoints() {
    const std::uint32_t x = m_disp.m_x;
    for (const std::uint32_t t : m_disp.m_activeTraces) {
        if (t > 1 || x >= m_disp.m_points[t].size()) {
            continue;
        }
        // Without an average for this trace the pointer is null and the live sweep's point stays.
        if (const vq::capture::DisplayPoint* p = m_acquisition.AveragePoint(t, x)) {
            m_disp.m_points[t][x] = *p;
        }
    }
}

void vq::view::CNeuralViews::ShowAverageCount() {
    vq::view::CViewFrame* frame = dynamic_cast<vq::view::CViewFrame*>(m_owner.window());
    // Reset also calls this when the mode changes. SetMode stores the new mode first, so on
    // leaving Average no count is written.
    if (frame == nullptr || m_acquisition.Mode() != vq::view::AcquisitionMode::Average) {
        return;
    }
    frame->SetStatusText(
        QString::asprintf("avg %u/%u", m_acquisition.Count(), m_acquisition.Capacity()));
}

void vq::view::CNeuralViews::LoadSettings() {
    // Set before SetAveraging below, whose Reset already calls m_onChanged.
    m_acquisition.m_onChanged = [this]() { ShowAverageCount(); };
    m_acquisition.m_onPersistenceSweep = [this]() { AddSweepToPersistence(); };
    vq::profile::NeuralSettings defaults;
    defaults.sweeps = vq::view::CNeuralAcquisition::kDefaultSweeps;
    defaults.spikeFactor = vq::dsp::CSpikeDetector::kDefaultFactor;
    vq::profile::CProfile profile(vq::profile::ProfileName::Oscilloscope);
    const vq::profile::NeuralSettings stored = vq::profile::LoadNeuralSettings(profile, defaults);
    m_acquisition.SetAveraging(stored.sweeps, stored.exponential ? vq::dsp::AverageMode::Exponential
                                                                 : vq::dsp::AverageMode::LastN);
    const int acquisition = stored.acquisition;
    m_persistenceDepth = std::min(stored.persistenceSweeps, vq::dsp::CPersistenceImage::kMaxDepth);
    m_mainsHz = stored.mainsHz >= 55 ? 60 : 50;
    m_filterOrder = std::clamp(stored.filterOrder, vq::dsp::kMinOrder, vq::dsp::kMaxOrder);
    for (std::uint32_t t = 0; t < 2; ++t) {
        const FilterSettings s{KindFromSetting(stored.filter[t]), m_filterOrder, m_mainsHz,
                               vq::dsp::kMaxHarmonics};
        // Nothing is set up for a trace left without a filter: its path stays untouched.
        if (s.kind != FilterKind::None) {
            // Called directly rather than through SetDisplayFilter, which would save the settings
            // before the rest of them is applied.
            ApplyDisplayFilter(t, s);
        }
    }
    const bool spikeTrigger = stored.spikeTrigger;
    const bool spikeOverlay = stored.spikeOverlay;
    m_spikeFactor = std::clamp(stored.spikeFactor, vq::dsp::CSpikeDetector::kMinFactor,
                               vq::dsp::CSpikeDetector::kMaxFactor);
    // The setters called from here on each save the complete settings from the members, so one not
    // yet applied is written as off in between. All stored values were read beforehand, and each
    // later setter writes its own back. The spike factor must be in place before them for the same
    // reason.
    if (acquisition == 1) {
        SetAcquisitionMode(vq::view::AcquisitionMode::Average);
    } else if (acquisition == 2) {
        SetAcquisitionMode(vq::view::AcquisitionMode::Persistence);
    }
    if (spikeTrigger) {
        SetSpikeTrigger(true);
    }
    if (spikeOverlay) {
        SetSpikeOverlay(true);
    }
}

// Writes the complete set each time, whichever setting changed, so each member must hold its
// proper value before this is called.
void vq::view::CNeuralViews::SaveSettings() const {
    vq::profile::NeuralSettings n;
    for (std::uint32_t t = 0; t < 2; ++t) {
        n.filter[t] = static_cast<int>(m_neural.Filter(t).kind);
    }
    n.mainsHz = m_mainsHz;
    // Stored as the enum's number, 0 to 2; LoadSettings tests for 1 and 2, so the order of the
    // enumerators must not change.
    n.acquisition = static_cast<int>(m_acquisition.Mode());
    n.sweeps = m_acquisition.Sweeps();
    n.exponential = m_acquisition.AveragingMode() == vq::dsp::AverageMode::Exponential;
    n.persistenceSweeps = m_persistenceDepth;
    n.spikeTrigger = m_spikeTrigger;
    n.spikeFactor = m_spikeFactor;
    n.spikeOverlay = m_spikeOverlay;
    vq::profile::CProfile profile(vq::profile::ProfileName::Oscilloscope);
    vq::profile::SaveNeuralSettings(profile, n);
}

namespace vq::view {

namespace {

void AddAcquisitionMenu(QMenu* viewMenu, COscilloscopeView* view) {
    using vq::view::AcquisitionMode;
    QMenu* menu = viewMenu->addMenu("&Acquisition");
    menu->setObjectName("acquisitionMenu");
    const std::array<std::pair<AcquisitionMode, const char*>, 3> entries = {{
        {AcquisitionMode::Normal, "&Normal"},
        {AcquisitionMode::Average, "&Average"},
        {AcquisitionMode::Persistence, "&Persistence"},
    }};
    for (const auto& [mode, text] : entries) {
        QAction* a = menu->addAction(text);
        a->setCheckable(true);
        // The property carries the entry's value, by which the aboutToShow handler below decides
        // on the tick.
        a->setProperty("vqAcquisition", static_cast<int>(mode));
        // Bound to triggered, which setChecked does not emit, so refreshing the ticks does not
        // call the setters. With the view as context the connection ends when the view is
        // destroyed.
        QObject::connect(a, &QAction::triggered, view,
                         [view, mode = mode]() { view->Neural().SetAcquisitionMode(mode); });
    }
    QMenu* sweeps = menu->addMenu("&Sweeps averaged");
    for (const std::uint32_t n : kSweepChoices) {
        QAction* a = sweeps->addAction(QString::number(n));
        a->setCheckable(true);
        a->setProperty("vqSweeps", n);
        QObject::connect(a, &QAction::triggered, view, [view, n]() {
            // SetAveraging takes both values, so the kind of average in use is passed along
            // unchanged.
            view->Neural().SetAveraging(n, view->Neural().Acquisition().AveragingMode());
        });
    }
    QMenu* persistence = menu->addMenu("Persistence &depth");
    for (const std::uint32_t n : kPersistenceChoices) {
        QAction* a =
            persistence->addAction(n == 0 ? QString("&Infinite") : QString("%1 sweeps").arg(n));
        a->setCheckable(true);
        a->setProperty("vqDepth", n);
        QObject::connect(a, &QAction::triggered, view,
                         [view, n]() { view->Neural().SetPersistenceDepth(n); });
    }
    // Ticks are refreshed whenever the menu opens, since settings also change without a click
    // here, as when they are loaded.
    QObject::connect(persistence, &QMenu::aboutToShow, view, [persistence, view]() {
        for (QAction* a : persistence->actions()) {
            a->setChecked(a->property("vqDepth").toUInt() == view->Neural().PersistenceDepth());
        }
    });
    QAction* exponential = menu->addAction("&Exponential average");
    exponential->setCheckable(true);
    exponential->setProperty("vqExponential", true);
    QObject::connect(exponential, &QAction::triggered, view, [view](bool on) {
        view->Neural().SetAveraging(
            view->Neural().Acquisition().Sweeps(),
            on ? vq::dsp::AverageMode::Exponential : vq::dsp::AverageMode::LastN);
    });
    QObject::connect(menu, &QMenu::aboutToShow, view, [menu, sweeps, view]() {
        for (QAction* a : menu->actions()) {
            // The menu also holds the entries of its submenus, which have neither property and are
            // passed over.
            if (a->property("vqAcquisition").isValid()) {
                a->setChecked(a->property("vqAcquisition").toInt() ==
                              static_cast<int>(view->Neural().Acquisition().Mode()));
            } else if (a->property("vqExponential").isValid()) {
                a->setChecked(view->Neural().Acquisition().AveragingMode() ==
                              vq::dsp::AverageMode::Exponential);
            }
        }
        for (QAction* a : sweeps->actions()) {
            a->setChecked(a->property("vqSweeps").toUInt() ==
                          view->Neural().Acquisition().Sweeps());
        }
    });
}

void AddSpikeMenus(QMenu* viewMenu, COscilloscopeView* view) {
    QAction* trigger = viewMenu->addAction("Spike &trigger");
    trigger->setObjectName("spikeTriggerAction");
    trigger->setCheckable(true);
    trigger->setStatusTip("AUTO and NORMAL trigger on crossings of k x sigma of the noise");
    QObject::connect(trigger, &QAction::triggered, view,
                     [view](bool on) { view->Neural().SetSpikeTrigger(on); });
    QMenu* threshold = viewMenu->addMenu("Spike t&hreshold");
    for (const double k : kFactorChoices) {
        QAction* a = threshold->addAction(QString::asprintf("%.1f sigma", k));
        a->setCheckable(true);
        a->setProperty("vqFactor", k);
        QObject::connect(a, &QAction::triggered, view,
                         [view, k]() { view->Neural().SetSpikeFactor(k); });
    }
    QAction* overlay = viewMenu->addAction("Spike &overlay");
    overlay->setObjectName("spikeOverlayAction");
    overlay->setCheckable(true);
    QObject::connect(overlay, &QAction::triggered, view,
                     [view](bool on) { view->Neural().SetSpikeOverlay(on); });
    // The submenu's ticks are refreshed here as well, because opening the View menu always
    // precedes opening the submenu.
    QObject::connect(viewMenu, &QMenu::aboutToShow, view, [trigger, overlay, threshold, view]() {
        trigger->setChecked(view->Neural().SpikeTrigger());
        overlay->setChecked(view->Neural().SpikeOverlay());
        for (QAction* a : threshold->actions()) {
            a->setChecked(a->property("vqFactor").toDouble() == view->Neural().SpikeFactor());
        }
    });
}

}  // namespace

void AddNeuralMenus(QMenuBar* bar, COscilloscopeView* view) {
    if (bar == nullptr || view == nullptr) {
        return;
    }
    QMenu* viewMenu = nullptr;
    for (QAction* a : bar->actions()) {
        // The menu is found by its exact title, access key mark included. If the frame names it
        // otherwise, none of these entries are added and no message appears.
        if (a->menu() != nullptr && a->text() == "&View") {
            viewMenu = a->menu();
        }
    }
    if (viewMenu == nullptr) {
        return;
    }
    viewMenu->addSeparator();
    QMenu* filters = viewMenu->addMenu("Display &filter");
    filters->setObjectName("displayFilterMenu");
    for (std::uint32_t t = 0; t < 2; ++t) {
        QMenu* trace = filters->addMenu(t == 0 ? "Channel &1" : "Channel &2");
        for (const KindEntry& k : kKinds) {
            QAction* a = trace->addAction(k.text);
            a->setCheckable(true);
            a->setProperty("vqFilterTrace", t);
            a->setProperty("vqFilterKind", static_cast<int>(k.kind));
            QObject::connect(a, &QAction::triggered, view, [view, t, kind = k.kind]() {
                view->Neural().SetDisplayFilter(t, kind);
            });
        }
        QObject::connect(trace, &QMenu::aboutToShow, view, [trace, view, t]() {
            for (QAction* a : trace->actions()) {
                // The filter is asked for at each opening, so the tick shows the kind now in use
                // on this trace.
                a->setChecked(a->property("vqFilterKind").toInt() ==
                              static_cast<int>(view->Neural().DisplayFilter(t).kind));
            }
        });
    }
    filters->addSeparator();
    for (const int hz : {50, 60}) {
        QAction* a = filters->addAction(hz == 50 ? "Mains &50 Hz" : "Mains &60 Hz");
        a->setCheckable(true);
        a->setProperty("vqMainsHz", hz);
        QObject::connect(a, &QAction::triggered, view,
                         [view, hz]() { view->Neural().SetMainsFrequency(hz); });
    }
    QObject::connect(filters, &QMenu::aboutToShow, view, [filters, view]() {
        for (QAction* a : filters->actions()) {
            // The channel submenus sit in the same menu without this property and must not be
            // given a tick.
            if (a->property("vqMainsHz").isValid()) {
                a->setChecked(a->property("vqMainsHz").toInt() == view->Neural().MainsFrequency());
            }
        }
    });
    AddAcquisitionMenu(viewMenu, view);
    AddSpikeMenus(viewMenu, view);
}

}  // namespace vq::view
