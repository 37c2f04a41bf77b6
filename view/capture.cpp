// Trace capture and triggering: the packet handler of group 5 and the trigger controls.
#include <algorithm>
#include <climits>

#include "audio/sample_ring.h"
#include "link/packets.h"
#include "platform/message_box.h"
#include "res/resource.h"
#include "view/oscilloscope_view.h"
#include "view/sweep_math.h"

using namespace vq::view::math;

namespace {

constexpr std::int32_t kTriggerOff = 0;
constexpr std::int32_t kTriggerNormal = 2;
constexpr std::int32_t kSlopeRise = 0;
constexpr std::int32_t kSlopeFall = 1;
constexpr std::uint32_t kMarkerColumn = 20;
constexpr std::int32_t kMarkerScale = 100;  // the marker's level is in hundredths of a division
constexpr std::size_t kSpectrumMinHistory = 65536;

void AppendToHistory(std::deque<std::int32_t>& history, std::int32_t s) {
    if (history.size() >= COscilloscopeView::kHistoryCapacity) {
        history.pop_front();
    }
    history.push_back(s);
}

}  // namespace

std::int32_t TriggerLevelToRaw(std::int32_t invert, std::int32_t level, std::int32_t rawPerDiv,
                               std::int32_t uVPerDiv) {
    return Div(Mul(Mul(invert, level), rawPerDiv), uVPerDiv);
}

bool TriggerEdgeFires(std::int32_t slope, std::int32_t level, std::int32_t before,
                      std::int32_t now) {
    if (slope == kSlopeRise) {
        return before < level && now >= level;
    }
    if (slope == kSlopeFall) {
        return before > level && now <= level;
    }
    return false;
}

std::int32_t TriggerMarkerLevel(std::int32_t level, std::int32_t uVPerDiv) {
    return Div(Mul(level, kMarkerScale), uVPerDiv);
}

std::int32_t FitTriggerDelay(std::int32_t delayMs, std::uint32_t samplesPerPoint,
                             std::uint32_t width, std::uint32_t step) {
    // Hold-offs never change; a zero delay must not be "clamped" on a display without width.
    if (delayMs >= 0) {
        return delayMs;
    }
    const auto spp = static_cast<std::int32_t>(samplesPerPoint);
    const auto w = static_cast<std::int32_t>(width);
    const auto st = static_cast<std::int32_t>(step);
    const auto perMs = static_cast<std::int32_t>(COscilloscopeView::kSamplesPerMs);
    const std::int32_t before = Mul(Mul(Sub(0, delayMs), perMs), st);
    const std::int32_t sweep = Mul(spp, w);
    if (before < sweep) {
        return delayMs;
    }
    return Sub(1, Div(sweep, Mul(st, perMs)));
}

void COscilloscopeView::OnGroupData(const vq::link::PacketHeader* packet) {
    if (m_disp.m_paused || m_disp.m_traceCount == 0 || packet->type != kCaptureGroup) {
        return;
    }
    const bool timeMode = m_mode != 1;
    bool counted = false;  // m_samplesLeft moves at most once per packet
    for (std::uint32_t t = 2; t-- > 0;) {
        std::deque<std::int32_t>& history = m_history[t];
        if (m_channel[t] == 0) {
            // Zeros keep both histories the same length, so positions compare across traces.
            AppendToHistory(history, 0);
            m_lastSample[t] = 0;
            continue;
        }
        const bool isSource = static_cast<std::int32_t>(t) == m_triggerSource;
        if (isSource && m_delayCountdown > 0) {
            --m_delayCountdown;
        }
        // A packet written before the group list changed may be shorter than listIndex needs:
        // it then holds no sample of this channel, which the trace records as 0 (as a trace
        // without a channel does) instead of reading past the payload.
        std::int16_t raw = 0;
        if (!vq::link::GroupPacketSample(packet, m_sampling[t].listIndex, &raw)) {
            raw = 0;
        }
        std::int32_t s = raw;
        AppendToHistory(history, s);
        std::int32_t pos = Length(history);
        if (IsDelayedTrace(*this, t)) {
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
        if (m_triggerMode != kTriggerOff && isSource && !m_triggered) {
            const std::int32_t g = m_invert[t];
            const std::int32_t level =
                TriggerLevelToRaw(g, m_triggerLevel, m_disp.m_rawPerDiv[t], m_uVPerDiv[t]);
            if (TriggerEdgeFires(m_triggerSlope, level, Mul(g, m_lastSample[t]), Mul(g, s))) {
                m_triggered = true;
                m_disp.m_x = 0;
                if (m_triggerDelayMs < 0) {
                    RebuildPreTrigger(pos);
                } else if (m_triggerDelayMs > 0) {
                    m_delayCountdown = DelayMsToSamples(m_triggerDelayMs);
                }
            }
        }
        m_lastSample[t] = s;
        if (timeMode) {
            if (m_triggerMode == kTriggerNormal && (!m_triggered || m_delayCountdown != 0)) {
                continue;  // held back: not drawn and not counted
            }
            std::deque<DisplayPoint>& points = m_disp.m_points[t];
            if (points.size() <= m_disp.m_x) {
                // Only a broken invariant gets here; pad as AppendPoint does.
                points.resize(std::size_t{m_disp.m_x} + 1, DisplayPoint{s, s});
            }
            DisplayPoint& point = points[m_disp.m_x];
            if (m_disp.m_step == 1) {
                point.min = std::min(point.min, s);
                point.max = std::max(point.max, s);
            } else {
                point.max = s;
            }
        }
        if (!counted && m_samplesLeft != 0) {
            counted = true;
            --m_samplesLeft;
        }
    }
    if (m_audioRing != nullptr && m_channel[m_audioTrace] != 0) {
        // The live sample, whatever the display delays. A trace's display filter, once there
        // is one, belongs in front of this push, so that one hears the band that is drawn.
        m_audioRing->Push(static_cast<std::int16_t>(m_history[m_audioTrace].back()));
    }
    if (m_samplesLeft != 0) {
        return;  // the current display point is not finished
    }
    m_samplesLeft = m_samplesPerPoint;
    if (timeMode) {
        if (m_triggerMode == kTriggerNormal && !m_triggered) {
            return;  // the last completed sweep stays on the screen
        }
        CDisplayDC* dc = m_disp.GetDC();
        if (m_triggerMode != kTriggerOff) {
            const auto x = static_cast<std::int32_t>(m_disp.m_x);
            if (x >= static_cast<std::int32_t>(m_disp.m_width - m_disp.m_step)) {
                // The sweep's last point: note where it began and arm the trigger again.
                m_viewStart =
                    Sub(Length(m_history[0]), static_cast<std::int32_t>(SweepSamples(*this)));
                m_triggered = false;
                if (m_singleShot) {
                    if (m_pToolBar != nullptr) {
                        m_pToolBar->CheckButton(vq::res::ID_CMD_PAUSE, true);
                    }
                    OnCmdPause();
                }
            } else if (m_disp.m_x == kMarkerColumn &&
                       (m_triggerSource == 0 || m_triggerSource == 1)) {
                m_disp.DrawTriggerMarker(
                    dc, static_cast<std::uint32_t>(m_triggerSource),
                    TriggerMarkerLevel(m_triggerLevel, m_uVPerDiv[m_triggerSource]));
            }
        }
        m_disp.AppendPoint(dc, m_lastSample);
        return;
    }
    CDisplayDC* dc = m_disp.GetDC();
    for (std::uint32_t t = 2; t-- > 0;) {
        if (m_channel[t] != 0 && m_history[t].size() > kSpectrumMinHistory) {
            ComputeSpectrum(t);
        }
    }
    m_disp.RedrawAll(dc);
}

void COscilloscopeView::SetAudioTap(vq::audio::CSampleRing* ring, std::uint32_t trace) {
    m_audioTrace = trace == 1 ? 1 : 0;
    m_audioRing = ring;
}

void COscilloscopeView::RebuildPreTrigger(std::int32_t pos) {
    const std::uint32_t n = DelayMsToSamples(m_triggerDelayMs);
    m_viewStart = Sub(pos, static_cast<std::int32_t>(n));
    if (m_viewStart < 0) {
        return;  // not enough history yet: the sweep simply restarts at column 0
    }
    const std::uint32_t step = Step(m_disp);
    const std::int32_t end = Add(m_viewStart, static_cast<std::int32_t>(SweepSamples(*this)));
    std::uint32_t c = n * step / std::max<std::uint32_t>(m_samplesPerPoint, 1);
    // ValidateTriggerDelay keeps the trigger instant inside the sweep; should a setting slip
    // past it, the sweep goes on from its last column rather than far beyond the display.
    const std::uint32_t columns = std::max<std::uint32_t>(m_disp.m_width, 1);
    if (c >= columns) {
        c = columns - 1;
    }
    const bool sourceDelayed = (m_triggerSource == 0 || m_triggerSource == 1) &&
                               IsDelayedTrace(*this, static_cast<std::uint32_t>(m_triggerSource));
    for (std::uint32_t t = 2; t-- > 0;) {
        const std::deque<std::int32_t>& history = m_history[t];
        const bool isSource = static_cast<std::int32_t>(t) == m_triggerSource;
        // Converts a position in the source's history into the matching one of trace t's.
        std::int32_t off = 0;
        if (IsDelayedTrace(*this, t) && !isSource) {
            if (history.size() >= std::uint64_t{m_channelDelaySamples} + n) {
                off = static_cast<std::int32_t>(m_channelDelaySamples);
            }
        } else if (sourceDelayed && !isSource) {
            off = Sub(0, static_cast<std::int32_t>(m_channelDelaySamples));
        }
        RebuildTrace(t, Sub(m_viewStart, off), Sub(end, off));
        const std::int32_t k = std::min(Sub(pos, off), Length(history));
        // k - 1 outside the history (k = 0, or a negative position) reads as 0.
        const std::int32_t v = k >= 1 ? history[static_cast<std::size_t>(k - 1)] : 0;
        std::deque<DisplayPoint>& points = m_disp.m_points[t];
        if (points.size() < std::size_t{c} + 1) {
            points.resize(std::size_t{c} + 1, DisplayPoint{v, v});
        }
        points[c] = DisplayPoint{v, v};
        m_lastSample[t] = v;
    }
    CDisplayDC* dc = m_disp.GetDC();
    m_disp.RedrawUpTo(dc, static_cast<std::int32_t>(c));
    if (m_triggerSource == 0 || m_triggerSource == 1) {
        m_disp.DrawTriggerMarker(dc, static_cast<std::uint32_t>(m_triggerSource),
                                 TriggerMarkerLevel(m_triggerLevel, m_uVPerDiv[m_triggerSource]));
    }
    m_disp.m_x = c;
}

void COscilloscopeView::ValidateTriggerDelay() {
    const std::int32_t fitted =
        FitTriggerDelay(m_triggerDelayMs, m_samplesPerPoint, m_disp.m_width, Step(m_disp));
    if (fitted == m_triggerDelayMs) {
        return;
    }
    m_triggerDelayMs = fitted;
    vq::platform::MessageBox({"Trigger Delay was changed to max possible!", vq::platform::kAppName,
                              vq::platform::MessageIcon::None, vq::platform::MessageButtons::Ok,
                              static_cast<QWidget*>(this)});
    m_editTriggerDelay->setText(QString::asprintf("%i", m_triggerDelayMs));
}

// The radio buttons show the choice by themselves; a change of mode, source or slope arms the
// trigger again.
void COscilloscopeView::OnTriggerOff() {
    m_triggerMode = 0;
    m_triggered = false;
}

void COscilloscopeView::OnTriggerAuto() {
    m_triggerMode = 1;
    m_triggered = false;
}

void COscilloscopeView::OnTriggerNormal() {
    m_triggerMode = kTriggerNormal;
    m_triggered = false;
    m_disp.m_x = 0;
}

void COscilloscopeView::OnSourceCh1() {
    m_triggerSource = 0;
    m_triggered = false;
}

void COscilloscopeView::OnSourceCh2() {
    m_triggerSource = 1;
    m_triggered = false;
}

void COscilloscopeView::OnSlopeRise() {
    m_triggerSlope = kSlopeRise;
    m_triggered = false;
}

void COscilloscopeView::OnSlopeFall() {
    m_triggerSlope = kSlopeFall;
    m_triggered = false;
}

void COscilloscopeView::OnSingleShotOff() {
    m_singleShot = false;
}
void COscilloscopeView::OnSingleShotOn() {
    m_singleShot = true;
}

void COscilloscopeView::OnKillFocusTriggerLevel() {
    m_triggerLevel = ReadEditNumber(m_editTriggerLevel->text());
}

void COscilloscopeView::OnKillFocusTriggerDelay() {
    m_triggerDelayMs = ReadEditNumber(m_editTriggerDelay->text());
    ValidateTriggerDelay();
}
