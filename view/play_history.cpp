// Play, pause, scroll and history browsing.
#include <QPushButton>

#include <algorithm>
#include <climits>
#include <string>

#include "platform/message_box.h"
#include "res/resource.h"
#include "view/oscilloscope_view.h"
#include "view/sweep_math.h"

using namespace vq::res;

using namespace vq::view::math;

namespace {

constexpr std::int32_t kTriggerNormal = 2;

// Samples drawn so far in the current sweep: m_samplesPerPoint x m_x / m_step, unsigned.
std::uint32_t SamplesBeforeColumn(const COscilloscopeView& view) {
    return view.m_samplesPerPoint * view.m_disp.m_x / Step(view.m_disp);
}

// The pressed state of a toolbar button. Standing alone (no frame, no toolbar) the button of
// the command being run counts as just pressed and Pause as pressed while the display is paused.
bool IsPressed(const COscilloscopeView& view, int id, int commandId) {
    if (view.m_pToolBar != nullptr) {
        return view.m_pToolBar->IsButtonChecked(id);
    }
    return id == commandId || (id == ID_CMD_PAUSE && view.m_disp.m_paused);
}

void Press(COscilloscopeView& view, int id, bool pressed) {
    if (view.m_pToolBar != nullptr) {
        view.m_pToolBar->CheckButton(id, pressed);
    }
}

// Play and Scroll: the same command with the wrap behaviour at the right edge as the difference.
void RunDisplay(COscilloscopeView& view, int commandId, int otherId, bool scrolling,
                const char* status) {
    if (IsPressed(view, commandId, commandId)) {
        const bool wasPaused = IsPressed(view, ID_CMD_PAUSE, commandId);
        view.m_disp.m_paused = false;
        view.m_disp.m_scrolling = scrolling;
        if (wasPaused) {
            // Leaving Pause: capture starts again from an empty history and a clear screen.
            view.ClearHistories();
            CDisplayDC* dc = view.m_disp.GetDC();
            view.m_disp.ResetPoints();
            view.m_disp.RedrawAll(dc);
        }
        Press(view, ID_CMD_PAUSE, false);
        Press(view, otherId, false);
        view.m_buttonLeft->hide();
        view.m_buttonRight->hide();
    } else {
        // The click released the button of the running state: it stays pressed.
        Press(view, commandId, true);
    }
    view.SetPlayIndicatorText(QString::fromLatin1(status));
}

void ShowEndOfData(COscilloscopeView& view) {
    vq::platform::MessageBox({"You reached the end of the data.", "Information",
                              vq::platform::MessageIcon::Information,
                              vq::platform::MessageButtons::Ok, static_cast<QWidget*>(&view)});
}

}  // namespace

std::uint32_t DelayMsToSamples(std::int32_t ms) {
    const std::uint32_t product = static_cast<std::uint32_t>(ms) * COscilloscopeView::kSamplesPerMs;
    return static_cast<std::int32_t>(product) < 0 ? 0u - product : product;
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

DisplayPoint BuildSweepPoints(const std::deque<std::int32_t>& history, std::int32_t first,
                              std::int32_t last, std::uint32_t count, std::uint32_t step,
                              std::deque<DisplayPoint>& points) {
    points.clear();
    DisplayPoint appended{};
    const auto n = static_cast<std::int32_t>(std::min<std::uint32_t>(count, INT32_MAX));
    const std::int32_t width = Sub(last, static_cast<std::uint32_t>(first));
    const std::int32_t length = Length(history);
    std::int32_t mn = 0;
    std::int32_t mx = 0;
    for (std::int32_t i = 0; i < n; ++i) {
        // Products first, then the truncating division: the point's share of the range.
        const std::int32_t a = Add(Mul(width, i) / n, first);
        std::int32_t b = Add(Mul(width, i + 1) / n, first);
        if (b == a) {
            b = Add(a, 1);
        }
        DisplayPoint point{};
        // A negative b (the range wrapped) counts as beyond the end of the history.
        if (a >= 0 && b >= 0 && b <= length) {
            // A reversed range (b < a, when last < first) holds no samples; a may then lie
            // beyond the end, so no iterator is formed from it.
            if (a < b) {
                const auto end = history.begin() + b;
                for (auto it = history.begin() + a; it != end; ++it) {
                    if (step == 1) {
                        mn = std::min(mn, *it);
                        mx = std::max(mx, *it);
                    } else {
                        mx = *it;
                    }
                }
            }
            point = {mn, mx};
            if (b > 0) {
                // The next point starts from the last sample of this one.
                mn = mx = history[static_cast<std::size_t>(b - 1)];
            }
        }
        points.insert(points.end(), step, point);
        appended = point;
    }
    return appended;
}

void COscilloscopeView::OnCmdPlay() {
    RunDisplay(*this, ID_CMD_PLAY, ID_CMD_SCROLL, false, "Play");
}

void COscilloscopeView::OnCmdScroll() {
    RunDisplay(*this, ID_CMD_SCROLL, ID_CMD_PLAY, true, "Scroll");
}

void COscilloscopeView::OnCmdPause() {
    // In NORMAL mode without a trigger the screen still shows the last completed sweep, whose
    // start the capture recorded when it ended.
    if (m_triggerMode != kTriggerNormal || m_triggered) {
        m_viewStart = Sub(Length(m_history[0]), SamplesBeforeColumn(*this));
    }
    if (IsPressed(*this, ID_CMD_PAUSE, ID_CMD_PAUSE)) {
        m_disp.m_paused = true;
        Press(*this, ID_CMD_PLAY, false);
        Press(*this, ID_CMD_SCROLL, false);
        m_buttonLeft->show();
        m_buttonRight->show();
    } else {
        // Pause is left only through Play or Scroll.
        Press(*this, ID_CMD_PAUSE, true);
    }
    SetPlayIndicatorText(QStringLiteral("Pause"));
}

void COscilloscopeView::OnRight() {
    const auto span = static_cast<std::int32_t>(SweepSamples(*this));
    const std::int32_t next = Add(m_viewStart, span);
    if (next < Length(m_history[0])) {
        m_viewStart = next;
        ShowHistoryRange(next, Sub(Add(next, span), 1));
    } else {
        ShowEndOfData(*this);
    }
}

void COscilloscopeView::OnLeft() {
    if (m_viewStart > 0) {
        const std::uint32_t span = SweepSamples(*this);
        m_viewStart = Sub(m_viewStart, span);
        // May go below 0: the part before the start of the history is shown empty.
        ShowHistoryRange(m_viewStart, Sub(Add(m_viewStart, static_cast<std::int32_t>(span)), 1));
    } else {
        ShowEndOfData(*this);
    }
}

void COscilloscopeView::ShowHistoryRange(std::int32_t first, std::int32_t last) {
    for (const std::uint32_t t : m_disp.m_activeTraces) {
        if (t > 1) {
            continue;
        }
        if (IsDelayedTrace(*this, t)) {
            RebuildTrace(t, Sub(first, m_channelDelaySamples), Sub(last, m_channelDelaySamples));
        } else {
            RebuildTrace(t, first, last);
        }
    }
    m_disp.RedrawAll(m_disp.GetDC());
}

void COscilloscopeView::RebuildTrace(std::uint32_t t, std::int32_t first, std::int32_t last) {
    if (t > 1) {
        return;
    }
    const std::uint32_t step = Step(m_disp);
    const std::uint32_t count = m_disp.m_width / step;
    const DisplayPoint lastPoint =
        BuildSweepPoints(m_history[t], first, last, count, step, m_disp.m_points[t]);
    if (count != 0) {
        m_disp.m_point = lastPoint;
    }
}

void COscilloscopeView::ApplyChannelDelay(std::uint32_t t, std::int32_t delayMs) {
    if (t > 1) {
        return;
    }
    // Based on the newest samples and the current column, also while paused.
    const std::int32_t start =
        Sub(Sub(Length(m_history[t]), SamplesBeforeColumn(*this)), DelayMsToSamples(delayMs));
    const auto span = static_cast<std::int32_t>(SweepSamples(*this));
    RebuildTrace(t, start, Sub(Add(start, span), 1));
}

void COscilloscopeView::OnKillFocusChannelDelay() {
    const std::int32_t old = m_channelDelayMs;
    m_channelDelayMs = ReadEditNumber(m_editChannelDelay->text());
    m_channelDelaySamples = DelayMsToSamples(m_channelDelayMs);
    if (m_channelDelayMs == old) {
        return;
    }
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
    m_disp.RedrawAll(m_disp.GetDC());
}
