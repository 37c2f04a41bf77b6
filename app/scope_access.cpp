/*
 * Turns the live oscilloscope view into a plain ScopeState for measuring: axes for the cursors
 * and, per trace, a label, a scale and spans of history samples. ReadScope settles one sample
 * range for what is on screen and one for what is measured, then places both for each trace. Where
 * a display filter is active, filtered spans take their place and the raw ones are kept beside
 * them. The state points into the view's model, so it must not outlive it; CopyHistory returns
 * values of its own instead.
 */
#include "app/scope_access.h"

#include <algorithm>

#include "dsp/filtered_range.h"
#include "link/link.h"
#include "view/oscilloscope_view.h"

namespace vq::app {

namespace {

measure::PhysicalScale ToScale(const vq::view::ChannelScale& s) {
    return measure::PhysicalScale{s.digMax, s.anaMax, s.unit};
}

// Channel 0 and a failed lookup fall back to the number, so channel 5 becomes "chan5". The 17th
// byte is zeroed after the call, so a label that fills all 16 characters still ends.
std::string ChannelLabel(std::uint32_t channel) {
    char label[17] = {};
    if (channel != 0 && vq::link::LinkGetChannelLabel(static_cast<std::int32_t>(channel), label,
                                                      nullptr, nullptr) == vq::link::kLinkOk) {
        label[16] = '\0';
        return label;
    }
    return "chan" + std::to_string(channel);
}

// The span as the display filter draws it: each part filtered from a warm-up before it, as
// browsing draws it, and limited to the 16 bits the display draws.
measure::CTraceSpan FilteredSpan(const vq::capture::CHistory& history,
                                 const measure::CTraceSpan& raw, const vq::dsp::FilterSettings& f,
                                 std::shared_ptr<const std::vector<std::int32_t>>& keep) {
    auto out = std::make_shared<std::vector<std::int32_t>>();
    out->reserve(static_cast<std::size_t>(raw.AvailableCount()));
    const auto warmUp = static_cast<std::int64_t>(vq::dsp::WarmUpSamples(f));
    std::vector<std::int32_t> stretch;
    std::vector<std::int32_t> filtered;
    for (const measure::SpanPart& p : raw.Parts()) {
        // Parts lie within the history.
        const std::int64_t from = std::max<std::int64_t>(p.first - warmUp, 0);
        stretch.clear();
        history.ForEach(static_cast<std::size_t>(from),
                        static_cast<std::size_t>(p.first + p.length),
                        [&stretch](std::int32_t s) { stretch.push_back(s); });
        // The third argument is the lead-in really available, which shrinks near the start of the
        // history: with a warm-up of 100 and a part at 30, from is 0 and the lead-in 30.
        vq::dsp::FilterStretch(f, stretch, static_cast<std::size_t>(p.first - from), filtered);
        for (const std::int32_t v : filtered) {
            out->push_back(std::clamp(v, -32768, 32767));
        }
    }
    // The packed span gets a bare pointer, so the caller must hold keep for as long as it uses the
    // span.
    keep = out;
    return raw.Packed(out.get());
}

}  // namespace

ScopeState ReadScope(const COscilloscopeView& view, bool samples) {
    const COscilloscopeDisp& d = view.Disp();
    ScopeState s;
    s.frequencyMode = view.Model().m_mode == vq::capture::Mode::Frequency;
    s.paused = d.m_paused;
    measure::CursorGeometry& g = s.geometry;
    g.frequencyMode = s.frequencyMode;
    g.time =
        measure::TimeAxis{d.m_width, view.Model().m_samplesPerPoint, d.m_step, d.m_sweepSamples};
    for (std::uint32_t t = 0; t < 2; ++t) {
        g.level[t] = measure::LevelAxis{d.m_height, d.m_vDivs, d.m_baseline[t], d.m_rawPerDiv[t]};
    }
    // At least 1, because the width is divided by it below to cut it to whole divisions: a width
    // of 1003 over 10 divisions gives 1000.
    const std::uint32_t hDivs = std::max<std::uint32_t>(d.m_hDivs, 1);
    const auto minF = static_cast<std::uint32_t>(view.Model().MinFreq());
    const auto maxF = static_cast<std::uint32_t>(view.Model().MaxFreq());
    g.frequency = measure::FrequencyAxis{minF, maxF, d.m_width / hDivs * hDivs};

    const auto length = static_cast<std::int64_t>(view.Model().m_history[0].size());
    const std::int64_t span = measure::SpanLength(g.time);
    const std::int64_t drawn = view.Model().m_engine.SamplesIntoSweep();
    // Paused (or browsing): the sweep starting at m_viewStart. Scrolling: the newest span.
    // Playing: the sweep being drawn, which began `drawn` samples ago.
    std::int64_t first = length - drawn;
    // With 10000 samples kept, a span of 3000 and 500 drawn, playing shows the sweep from 9500 but
    // measures the full span from 7000; scrolling uses 7000 for both.
    std::int64_t measuredFirst = length - span;
    if (d.m_paused) {
        first = measuredFirst = view.Model().m_viewStart;
    } else if (d.m_scrolling) {
        first = length - span;
    }
    s.sweepStart = first;
    s.historyLength = length;
    // A sweep shows what capture noted of each point: paused in the middle, the new sweep's start
    // beside the previous sweep's rest. Without notes (nothing drawn since the points were reset)
    // the sweep from `first` stands in.
    const bool sweep = !s.frequencyMode && !d.m_scrolling;
    for (std::uint32_t t = 0; t < 2; ++t) {
        ScopeTrace& tr = s.traces[t];
        const std::uint32_t c = view.Model().m_channel[t];
        tr.on = c != 0;
        tr.channel = c;
        tr.label = tr.on ? ChannelLabel(c) : std::string();
        tr.scale = measure::ScaleForChannel(c, ToScale(view.Model().m_scaling[0]),
                                            ToScale(view.Model().m_scaling[1]));
        tr.unit = measure::DisplayUnitFor(tr.scale.unit,
                                          static_cast<std::uint32_t>(view.Model().m_range[t]));
        const std::int64_t lag = view.Model().m_engine.IsDelayedTrace(t)
                                     ? static_cast<std::int64_t>(view.Model().m_channelDelaySamples)
                                     : 0;
        std::vector<measure::SpanPart> parts;
        if (sweep) {
            for (const auto& p : view.Model().m_engine.ShownParts(t)) {
                parts.push_back({p.offset, p.samples, p.first});
            }
        }
        const auto& history = view.Model().m_history[t];
        tr.screen = parts.empty() ? measure::CTraceSpan(&history, first - lag, span)
                                  : measure::CTraceSpan(&history, span, std::move(parts));
        // Paused on a sweep, the measured samples are exactly the drawn ones, parts included.
        tr.measured = d.m_paused && sweep
                          ? tr.screen
                          : measure::CTraceSpan(&history, measuredFirst - lag, span);
        tr.rawScreen = tr.screen;
        tr.rawMeasured = tr.measured;
        const vq::dsp::FilterSettings filter = view.Neural().DisplayFilter(t);
        if (tr.on && view.Neural().NeuralTap().IsFiltered(t)) {
            tr.filter = vq::dsp::FilterDescription(filter);
            // Without samples the filter is still described, but no history is read or filtered.
            if (samples && !s.frequencyMode) {
                tr.screen = FilteredSpan(history, tr.rawScreen, filter, tr.filtered[0]);
                // Equal parts and length mean the same samples, so the filtered span is shared and
                // the filter runs once.
                tr.measured = tr.rawMeasured.Parts() == tr.rawScreen.Parts() &&
                                      tr.rawMeasured.Length() == tr.rawScreen.Length()
                                  ? tr.screen
                                  : FilteredSpan(history, tr.rawMeasured, filter, tr.filtered[1]);
            }
        }
        tr.spectrum = &view.Model().m_spectrum[t];
        tr.spectrumPower = &view.Model().m_spectrumPower[t];
    }
    return s;
}

std::vector<std::int32_t> CopyHistory(const COscilloscopeView& view, std::uint32_t t,
                                      std::int64_t samples) {
    const auto& h = view.Model().m_history[t > 1 ? 1 : t];
    const auto size = static_cast<std::int64_t>(h.size());
    // Asking for 300 of 1000 samples copies from 700 on; asking for 5000 copies all 1000.
    const std::int64_t n = samples <= 0 ? size : std::min(samples, size);
    std::vector<std::int32_t> out;
    out.reserve(static_cast<std::size_t>(n));
    measure::CTraceSpan(&h, size - n, n).ForEach([&out](std::int32_t s) { out.push_back(s); });
    return out;
}

}  // namespace vq::app
