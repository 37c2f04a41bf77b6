// Capture, triggering and history browsing of the two traces.
#include "capture/capture_engine.h"

#include <algorithm>
#include <climits>

#include "capture/sweep_points.h"
#include "capture/trigger.h"
#include "capture/wrap_math.h"

namespace vq::capture {

using namespace math;

namespace {

// Compared for equality in CompletePoint, so a sweep from column 0 has to land on it, as steps of
// 1 and 2 do.
constexpr std::uint32_t kMarkerColumn = 20;
// The history must be longer than this: 65536 samples are not enough, 65537 are.
constexpr std::size_t kSpectrumMinHistory = 65536;

// Guards the uses of the source as an index into the per-trace arrays.
bool IsTraceIndex(TriggerSource source) {
    return source == TriggerSource::Ch1 || source == TriggerSource::Ch2;
}

}  // namespace

CCaptureEngine::CCaptureEngine(CSweepState& sweep, IDisplaySink& sink)
    : m_sweep(sweep), m_sink(sink) {}

// The floor of 1 keeps the divisions by the step defined while the sweep state holds 0.
std::uint32_t CCaptureEngine::Step() const {
    return std::max<std::uint32_t>(m_sweep.m_step, 1);
}

SweepGeometry CCaptureEngine::Geometry() const {
    return m_sweep.Geometry(m_samplesPerPoint);
}

std::uint32_t CCaptureEngine::SweepSamples() const {
    return Geometry().Samples();
}

std::uint32_t CCaptureEngine::SamplesIntoSweep() const {
    const SweepGeometry g = Geometry();
    const std::uint32_t k = std::min(g.PointAtColumn(m_sweep.m_x), g.Points() - 1);
    // The point being filled holds what its count has taken so far.
    const std::uint32_t pending =
        m_mode == Mode::Frequency ? 0
                                  : g.PointSamples(k) - std::min(m_samplesLeft, g.PointSamples(k));
    return g.FirstSample(k) + pending;
}

// A positive delay holds back trace 0, a negative one trace 1, and only if the other trace has a
// channel to compare with. At most one trace is delayed at a time.
bool CCaptureEngine::IsDelayedTrace(std::uint32_t t) const {
    return (m_channelDelayMs > 0 && t == 0 && m_channel[1] != 0) ||
           (m_channelDelayMs < 0 && t == 1 && m_channel[0] != 0);
}

void CCaptureEngine::OnGroupData(const vq::link::PacketHeader* packet) {
    if (m_sweep.m_paused || m_sweep.m_traceCount == 0 || packet->type != kCaptureGroup) {
        return;
    }
    const bool timeMode = m_mode != Mode::Frequency;
    bool counted = false;  // m_samplesLeft moves at most once per packet
    m_inPacket = true;
    for (std::uint32_t t = 2; t-- > 0;) {
        if (!CaptureTrace(t, packet, timeMode)) {
            continue;
        }
        if (!counted && m_samplesLeft != 0) {
            counted = true;
            --m_samplesLeft;
        }
    }
    m_inPacket = false;
    if (m_leftAfterPacketSet) {
        // A trigger restarted the sweep: its point needs this many samples after this packet.
        m_samplesLeft = m_samplesLeftAfterPacket;
        m_leftAfterPacketSet = false;
    }
    if (m_samplesLeft != 0) {
        return;  // the current display point is not finished
    }
    m_samplesLeft = m_samplesPerPoint;
    const SweepGeometry g = Geometry();
    CompletePoint(timeMode, g);
    if (timeMode) {
        // Points of an exact time base differ by a sample: the next one's own count.
        const std::uint32_t even = g.EvenSamples();
        m_samplesLeft = even != 0 ? even : g.PointSamples(m_sweep.CurrentPoint(g));
    }
}

bool CCaptureEngine::CaptureTrace(std::uint32_t t, const vq::link::PacketHeader* packet,
                                  bool timeMode) {
    CHistory& history = m_history[t];
    if (m_channel[t] == 0) {
        // Zeros keep both histories the same length, so positions compare across traces.
        history.push_back(0);
        m_lastSample[t] = 0;
        return false;  // not counted: only a trace with a channel moves the point on
    }
    const bool isSource = t == SourceTrace(m_triggerSource);
    // Counted down before the trigger test, so the firing packet uses up none of the delay it
    // starts. With a countdown of 3 the source trace holds back the next two packets and draws the
    // third.
    if (isSource && m_delayCountdown > 0) {
        --m_delayCountdown;
    }
    // A packet written before the group list changed may be shorter than listIndex needs: it
    // then holds no sample of this channel, which the trace records as 0 (as a trace without a
    // channel does) instead of reading past the payload.
    std::int16_t raw = 0;
    if (!vq::link::GroupPacketSample(packet, m_sampling[t].listIndex, &raw)) {
        raw = 0;
    }
    // The history takes the raw value before the tap can change it; the trigger test and the
    // drawing of an undelayed trace use the tap's result.
    history.push_back(raw);
    std::int32_t s = raw;
    if (m_tap[t] != nullptr) {
        s = m_tap[t]->OnSample(t, s);
    }
    std::int32_t pos = Length(history);
    if (IsDelayedTrace(t)) {
        // Until the history holds the delay, the delayed trace shows 0 at position -1.
        pos = -1;
        s = 0;
        if (history.size() >= m_channelDelaySamples) {
            pos = Sub(Length(history), static_cast<std::int32_t>(m_channelDelaySamples));
            // A delay of 0 samples (a wrapped absurd ms value) points one past the end.
            if (pos >= 0 && pos < Length(history)) {
                s = history[static_cast<std::size_t>(pos)];
            }
        }
    }
    // The edge test needs the previous value in m_lastSample[t], so it has to run before that is
    // overwritten below.
    if (m_triggerMode != TriggerMode::Off && isSource && !m_triggered) {
        TestTrigger(t, pos, s);
    }
    m_lastSample[t] = s;
    // In frequency mode the packet still counts, which paces the spectrum, but no display point is
    // touched.
    if (!timeMode) {
        return true;
    }
    if (m_triggerMode == TriggerMode::Normal && (!m_triggered || m_delayCountdown != 0)) {
        return false;  // held back: not drawn and not counted
    }
    std::deque<DisplayPoint>& points = m_sweep.m_points[t];
    if (points.size() <= m_sweep.m_x) {
        // Only a broken invariant gets here; pad as the display's AppendPoint does.
        points.resize(std::size_t{m_sweep.m_x} + 1, DisplayPoint{s, s});
    }
    DisplayPoint& point = points[m_sweep.m_x];
    // At step 1 a column collects the range of its samples: 5, -3 and 8 on a point of {5, 5} give
    // min -3 and max 8. At other steps the last sample simply replaces max, and min stays as it
    // was.
    if (m_sweep.m_step == 1) {
        point.min = std::min(point.min, s);
        point.max = std::max(point.max, s);
    } else {
        point.max = s;
    }
    return true;
}

void CCaptureEngine::TestTrigger(std::uint32_t t, std::int32_t pos, std::int32_t s) {
    if (m_triggerTest != nullptr) {
        if (!m_triggerTest->Fires(t, s)) {
            return;
        }
    } else {
        const std::int32_t g = m_invert[t];
        const std::int32_t level = RawTriggerLevel(t);
        if (!TriggerEdgeFires(m_triggerSlope, level, Mul(g, m_lastSample[t]), Mul(g, s))) {
            return;
        }
    }
    m_triggered = true;
    m_sweep.SetColumn(0);
    if (m_triggerDelayMs > 0) {
        m_delayCountdown = DelayMsToSamples(m_triggerDelayMs);
    }
    if (m_mode == Mode::Time && !(m_triggerMode == TriggerMode::Normal && m_delayCountdown != 0)) {
        // The sweep starts with the trigger sample: the first point takes its own count from
        // here, from the sample before (AUTO would otherwise finish the point it was in).
        const SweepGeometry g = Geometry();
        for (std::uint32_t k = 0; k < 2; ++k) {
            if (!m_sweep.m_points[k].empty()) {
                m_sweep.m_points[k][0] = DisplayPoint{m_lastSample[k], m_lastSample[k]};
            }
        }
        SetSamplesLeft(g.PointSamples(0) - 1, true);
    }
    if (m_triggerDelayMs < 0) {
        RebuildPreTrigger(pos);
    }
    for (ICaptureListener* listener : m_listeners) {
        listener->OnTriggered(t, pos);
    }
}

// Keeps the last conversion, because the test runs for each sample while the trigger is armed.
// Whatever TriggerLevelToRaw depends on must also be in the comparison below, or a stale level
// would be used after a setting changes.
std::int32_t CCaptureEngine::RawTriggerLevel(std::uint32_t t) {
    RawLevel& c = m_rawLevel;
    const std::int32_t g = m_invert[t];
    const std::int32_t rawPerDiv = m_sweep.m_rawPerDiv[t];
    if (!c.valid || c.invert != g || c.level != m_triggerLevel || c.rawPerDiv != rawPerDiv ||
        c.uVPerDiv != m_uVPerDiv[t]) {
        c = {true,           g,
             m_triggerLevel, rawPerDiv,
             m_uVPerDiv[t],  TriggerLevelToRaw(g, m_triggerLevel, rawPerDiv, m_uVPerDiv[t])};
    }
    return c.raw;
}

void CCaptureEngine::CompletePoint(bool timeMode, const SweepGeometry& g) {
    if (!timeMode) {
        for (std::uint32_t t = 2; t-- > 0;) {
            if (m_channel[t] != 0 && m_history[t].size() > kSpectrumMinHistory) {
                m_sink.ComputeSpectrum(t);
            }
        }
        m_sink.RedrawAll();
        return;
    }
    if (m_triggerMode == TriggerMode::Normal && !m_triggered) {
        return;  // the last completed sweep stays on the screen
    }
    const bool lastPoint = m_sweep.m_x >= g.LastColumn();
    if (m_triggerMode != TriggerMode::Off) {
        if (lastPoint) {
            // A listener that pauses here (the single shot) keeps the sweep just ended.
            m_endingSweep = true;
            EndSweep(g.Samples());
            m_endingSweep = false;
        } else if (IsTraceIndex(m_triggerSource) && m_sweep.m_x >= kMarkerColumn &&
                   m_sweep.m_x - kMarkerColumn < g.MaxStep() &&
                   m_sweep.m_x == g.Column(g.PointAtColumn(kMarkerColumn))) {
            // The point whose line covers column 20.
            m_sink.DrawTriggerMarker(
                SourceTrace(m_triggerSource),
                TriggerMarkerLevel(m_triggerLevel, m_uVPerDiv[SourceTrace(m_triggerSource)]));
        }
    } else if (lastPoint && !m_listeners.empty()) {
        const std::int32_t first = Sub(Length(m_history[0]), g.Samples());
        for (ICaptureListener* listener : m_listeners) {
            listener->OnSweepEnded(first, g.Samples());
        }
    }
    if (m_sweep.m_scrolling) {
        if (!m_sweep.m_shownFirst[0].empty()) {
            m_sweep.ForgetShown();  // a scroll shows the newest span, whatever was noted
        }
    } else {
        NoteShownPoint(g, m_sweep.CurrentPoint(g));
    }
    m_sink.AppendPoint(m_lastSample);
}

void CCaptureEngine::PrepareShown(const SweepGeometry& g) {
    if (!(m_sweep.m_shownGeometry == g) || m_sweep.m_shownFirst[0].size() != g.Points()) {
        m_sweep.m_shownGeometry = g;
        for (std::vector<std::int64_t>& notes : m_sweep.m_shownFirst) {
            notes.assign(g.Points(), CSweepState::kNotShown);
        }
    }
}

void CCaptureEngine::NoteShownPoint(const SweepGeometry& g, std::uint32_t k) {
    if (m_sweep.m_shownFirst[0].size() != g.Points() || !(m_sweep.m_shownGeometry == g))
        [[unlikely]] {
        PrepareShown(g);
    }
    if (k >= g.Points()) {
        return;
    }
    // The point holds the newest samples (both histories take one a packet); a delayed trace's
    // are the delay older.
    const std::int64_t first =
        static_cast<std::int64_t>(m_history[0].Appended()) - g.PointSamples(k);
    m_sweep.m_shownFirst[0][k] = first;
    m_sweep.m_shownFirst[1][k] = first;
    if (m_channelDelayMs != 0) [[unlikely]] {
        for (std::uint32_t t = 0; t < 2; ++t) {
            if (IsDelayedTrace(t)) {
                m_sweep.m_shownFirst[t][k] =
                    first - static_cast<std::int64_t>(m_channelDelaySamples);
            }
        }
    }
}

void CCaptureEngine::NoteShownSweep(std::uint32_t t, std::int64_t first, const SweepGeometry& g) {
    PrepareShown(g);
    const CHistory& h = m_history[t];
    const std::int64_t number0 =
        static_cast<std::int64_t>(h.Appended()) - static_cast<std::int64_t>(h.size());
    for (std::uint32_t k = 0; k < g.Points(); ++k) {
        m_sweep.m_shownFirst[t][k] = number0 + first + g.FirstSample(k);
    }
}

std::vector<CCaptureEngine::ShownPart> CCaptureEngine::ShownParts(std::uint32_t t) const {
    std::vector<ShownPart> parts;
    const SweepGeometry g = Geometry();
    if (t > 1 || !(m_sweep.m_shownGeometry == g)) {
        return parts;
    }
    const std::vector<std::int64_t>& notes = m_sweep.m_shownFirst[t];
    const CHistory& h = m_history[t];
    const std::int64_t number0 =
        static_cast<std::int64_t>(h.Appended()) - static_cast<std::int64_t>(h.size());
    for (std::uint32_t k = 0; k < g.Points() && k < notes.size(); ++k) {
        if (notes[k] == CSweepState::kNotShown) {
            continue;
        }
        const std::int64_t first = notes[k] - number0;
        const std::uint32_t offset = g.FirstSample(k);
        if (!parts.empty() && parts.back().offset + parts.back().samples == offset &&
            parts.back().first + parts.back().samples == first) {
            parts.back().samples += g.PointSamples(k);  // the same sweep goes on
            continue;
        }
        parts.push_back({offset, g.PointSamples(k), first});
    }
    return parts;
}

void CCaptureEngine::EndSweep(std::uint32_t samples) {
    // The sweep's last point: note where it began and arm the trigger again.
    m_viewStart = Sub(Length(m_history[0]), samples);
    m_triggered = false;
    for (ICaptureListener* listener : m_listeners) {
        listener->OnSweepEnded(m_viewStart, samples);
    }
    if (m_singleShot != SingleShot::Off) {
        for (ICaptureListener* listener : m_listeners) {
            listener->OnSingleShotDone();
        }
    }
}

void CCaptureEngine::RebuildPreTrigger(std::int32_t pos) {
    const std::uint32_t n = DelayMsToSamples(m_triggerDelayMs);
    m_viewStart = Sub(pos, static_cast<std::int32_t>(n));
    if (m_viewStart < 0) {
        return;  // not enough history yet: the sweep simply restarts at column 0
    }
    const SweepGeometry g = Geometry();
    const std::int32_t end = Add(m_viewStart, static_cast<std::int32_t>(g.Samples()));
    // The point that holds the sample after the trigger: the sweep goes on from its column
    // (FitTriggerDelayToSweep keeps the trigger inside the sweep; should a setting slip past
    // it, the last point is taken rather than a column beyond the display).
    const std::uint32_t k = g.PointOfSample(n);
    const std::uint32_t c = g.Column(k);
    // The samples of that point before the trigger are already in the history.
    const std::uint32_t before = n < g.Samples() ? n - g.FirstSample(k) : 0;
    const bool sourceDelayed =
        IsTraceIndex(m_triggerSource) && IsDelayedTrace(SourceTrace(m_triggerSource));
    // Only the points up to the trigger's are drawn again: the older sweep stays beyond them.
    PrepareShown(g);
    const std::vector<std::int64_t> olderShown[2] = {m_sweep.m_shownFirst[0],
                                                     m_sweep.m_shownFirst[1]};
    for (std::uint32_t t = 2; t-- > 0;) {
        const CHistory& history = m_history[t];
        const bool isSource = t == SourceTrace(m_triggerSource);
        // Converts a position in the source's history into the matching one of trace t's.
        std::int32_t off = 0;
        if (IsDelayedTrace(t) && !isSource) {
            if (history.size() >= std::uint64_t{m_channelDelaySamples} + n) {
                off = static_cast<std::int32_t>(m_channelDelaySamples);
            }
        } else if (sourceDelayed && !isSource) {
            off = Sub(0, static_cast<std::int32_t>(m_channelDelaySamples));
        }
        RebuildTrace(t, Sub(m_viewStart, off), Sub(end, off));
        const std::int32_t at = std::min(Sub(pos, off), Length(history));
        // at - 1 outside the history (at = 0, or a negative position) reads as 0.
        const std::int32_t v = at >= 1 ? history[static_cast<std::size_t>(at - 1)] : 0;
        DisplayPoint point{v, v};
        if (before != 0 && at >= 1 && m_sweep.m_step == 1) {
            // The envelope from the last sample of the point before, as capture builds it.
            const std::int64_t from = std::max<std::int64_t>(std::int64_t{at} - 1 - before, 0);
            history.ForEach(static_cast<std::size_t>(from), static_cast<std::size_t>(at),
                            [&point](std::int32_t s) {
                                point.min = std::min(point.min, s);
                                point.max = std::max(point.max, s);
                            });
        }
        std::deque<DisplayPoint>& points = m_sweep.m_points[t];
        if (points.size() < std::size_t{c} + 1) {
            points.resize(std::size_t{c} + 1, DisplayPoint{v, v});
        }
        points[c] = point;
        m_lastSample[t] = v;
        std::copy(olderShown[t].begin() + std::min<std::size_t>(std::size_t{k} + 1, g.Points()),
                  olderShown[t].end(),
                  m_sweep.m_shownFirst[t].begin() +
                      std::min<std::size_t>(std::size_t{k} + 1, g.Points()));
    }
    m_sink.RedrawUpTo(static_cast<std::int32_t>(c));
    if (IsTraceIndex(m_triggerSource)) {
        m_sink.DrawTriggerMarker(
            SourceTrace(m_triggerSource),
            TriggerMarkerLevel(m_triggerLevel, m_uVPerDiv[SourceTrace(m_triggerSource)]));
    }
    m_sweep.SetColumn(c);
    if (n < g.Samples()) {
        SetSamplesLeft(g.FirstSample(std::uint64_t{k} + 1) - n, false);
    }
}

void CCaptureEngine::SetSamplesLeft(std::uint32_t afterPacket, bool counting) {
    if (m_inPacket) {
        m_samplesLeftAfterPacket = afterPacket;
        m_leftAfterPacketSet = true;
    } else {
        m_samplesLeft = afterPacket + (counting ? 1 : 0);
    }
}

bool CCaptureEngine::FitTriggerDelayToSweep() {
    const std::int32_t fitted = FitTriggerDelayToSamples(m_triggerDelayMs, SweepSamples());
    if (fitted == m_triggerDelayMs) {
        return false;
    }
    m_triggerDelayMs = fitted;
    return true;
}

void CCaptureEngine::SetTriggerMode(TriggerMode mode) {
    m_triggerMode = mode;
    m_triggered = false;
    if (mode == TriggerMode::Normal) {
        m_sweep.SetColumn(0);
    }
}

void CCaptureEngine::SetTriggerSource(TriggerSource source) {
    m_triggerSource = source;
    m_triggered = false;
}

void CCaptureEngine::SetTriggerSlope(Slope slope) {
    m_triggerSlope = slope;
    m_triggered = false;
}

void CCaptureEngine::SetTimeBase(std::uint32_t msPerDiv) {
    const TimeBaseDecimation d = DecimationForTimeBase(msPerDiv, m_sweep.m_hDivs, m_sweep.m_width);
    m_samplesPerPoint = d.samplesPerPoint;
    m_sweep.m_sweepSamples = SweepSamplesForTimeBase(msPerDiv, m_sweep.m_hDivs);
    // A step of 1 means a column's envelope; fewer samples than columns always draw lines.
    m_sweep.m_step =
        m_sweep.m_sweepSamples < m_sweep.m_width ? std::max<std::uint32_t>(d.step, 2) : d.step;
}

void CCaptureEngine::ClearHistories() {
    m_history[1].clear();
    m_history[0].clear();
    m_sweep.ForgetShown();
}

void CCaptureEngine::NotePauseStart() {
    if (m_endingSweep) {
        return;  // the sweep on the screen is the one that just ended, noted by EndSweep
    }
    if (m_triggerMode != TriggerMode::Normal || m_triggered) {
        m_viewStart = Sub(Length(m_history[0]), SamplesIntoSweep());
    }
}

// Moves on by one whole sweep if that start lies inside the history. With 50000 samples, a span of
// 20000 and a start of 20000, it shows 40000 to 59999; the next call returns false and leaves the
// view alone.
bool CCaptureEngine::BrowseRight() {
    const auto span = static_cast<std::int32_t>(SweepSamples());
    const std::int32_t next = Add(m_viewStart, span);
    if (next >= Length(m_history[0])) {
        return false;
    }
    m_viewStart = next;
    ShowHistoryRange(next, Sub(Add(next, span), 1));
    return true;
}

bool CCaptureEngine::BrowseLeft() {
    if (m_viewStart <= 0) {
        return false;
    }
    const std::uint32_t span = SweepSamples();
    // A start of 5000 with a span of 20000 becomes -15000, and the check above then stops further
    // steps to the left.
    m_viewStart = Sub(m_viewStart, span);
    // May go below 0: the part before the start of the history is shown empty.
    ShowHistoryRange(m_viewStart, Sub(Add(m_viewStart, static_cast<std::int32_t>(span)), 1));
    return true;
}

void CCaptureEngine::ShowCurrentSweep() {
    const std::uint32_t span = SweepSamples();
    // Added as unsigned numbers, so an extreme start wraps instead of overflowing a signed value.
    const auto last =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(m_viewStart) + span - 1u);
    ShowHistoryRange(m_viewStart, last);
}

void CCaptureEngine::ShowHistoryRange(std::int32_t first, std::int32_t last) {
    for (const std::uint32_t t : m_sweep.m_activeTraces) {
        // Only two histories exist, so other trace numbers in the active list are passed over.
        if (t > 1) {
            continue;
        }
        // The same shift as in live capture, so the traces keep their alignment while browsing.
        if (IsDelayedTrace(t)) {
            RebuildTrace(t, Sub(first, m_channelDelaySamples), Sub(last, m_channelDelaySamples));
        } else {
            RebuildTrace(t, first, last);
        }
    }
    m_sink.RedrawAll();
}

void CCaptureEngine::RebuildTrace(std::uint32_t t, std::int32_t first, std::int32_t last) {
    if (t > 1) {
        return;
    }
    static_cast<void>(last);  // a sweep's range: first ... first + SweepSamples() - 1
    const SweepGeometry g = Geometry();
    m_sweep.m_point = BuildSweepPoints(m_history[t], first, g, m_sweep.m_points[t]);
    NoteShownSweep(t, first, g);
}

void CCaptureEngine::ApplyChannelDelay(std::uint32_t t, std::int32_t delayMs) {
    if (t > 1) {
        return;
    }
    // Based on the newest samples and the current column, also while paused.
    const std::int32_t start =
        Sub(Sub(Length(m_history[t]), SamplesIntoSweep()), DelayMsToSamples(delayMs));
    const auto span = static_cast<std::int32_t>(SweepSamples());
    RebuildTrace(t, start, Sub(Add(start, span), 1));
}

void CCaptureEngine::SetChannelDelay(std::int32_t delayMs) {
    const std::int32_t old = m_channelDelayMs;
    m_channelDelayMs = delayMs;
    m_channelDelaySamples = DelayMsToSamples(m_channelDelayMs);
    if (m_channelDelayMs == old) {
        return;
    }
    // The trace delayed so far is put back first, because a change of sign moves the delay to the
    // other trace: from 10 to -10, trace 0 is restored and then trace 1 shifted.
    if (old > 0 && m_channel[1] != 0) {
        ApplyChannelDelay(0, 0);
    } else if (old < 0 && m_channel[0] != 0) {
        ApplyChannelDelay(1, 0);
    }
    if (m_channelDelayMs > 0 && m_channel[1] != 0) {
        ApplyChannelDelay(0, m_channelDelayMs);
    } else if (m_channelDelayMs < 0 && m_channel[0] != 0) {
        ApplyChannelDelay(1, m_channelDelayMs);
    }
    m_sink.RedrawAll();
}

// Both ends are inclusive and cut to the history: -5 to 2000 of 1000 samples copies 0 to 999. A
// range with nothing in it leaves out empty, never with its old contents.
void CCaptureEngine::CopySamples(std::uint32_t t, std::int32_t first, std::int32_t last,
                                 std::vector<std::int32_t>& out) const {
    out.clear();
    if (t > 1 || last < first || last < 0) {
        return;
    }
    const CHistory& history = m_history[t];
    const auto from = static_cast<std::size_t>(std::max(first, 0));
    const std::size_t to = std::min(static_cast<std::size_t>(last) + 1, history.size());
    if (from >= to) {
        return;
    }
    out.reserve(to - from);
    history.ForEach(from, to, [&out](std::int32_t s) { out.push_back(s); });
}

// Only the pointer is kept, so the tap must live until it is replaced or cleared with null.
void CCaptureEngine::SetSampleTap(std::uint32_t t, ISampleTap* tap) {
    if (t < 2) {
        m_tap[t] = tap;
    }
}

// Null and repeated listeners are ignored. The notification loops walk m_listeners itself, so a
// listener must not add or remove any from inside a callback.
void CCaptureEngine::AddListener(ICaptureListener* listener) {
    if (listener != nullptr &&
        std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end()) {
        m_listeners.push_back(listener);
    }
}

void CCaptureEngine::RemoveListener(ICaptureListener* listener) {
    m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), listener),
                      m_listeners.end());
}

}  // namespace vq::capture
