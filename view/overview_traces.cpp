#include "view/overview_traces.h"

#include "view/oscilloscope_view.h"

namespace vq::view {

COverviewTraces::COverviewTraces(COscilloscopeView& view) : m_view(&view) {}

std::uint32_t COverviewTraces::ChannelOnTrace(std::uint32_t t) const {
    return m_view != nullptr && t < 2 ? m_view->Model().m_channel[t] : 0;
}

bool COverviewTraces::Offered(std::uint32_t channel) const {
    if (m_view == nullptr) {
        return false;
    }
    const CScopeModel& model = m_view->Model();
    for (std::uint32_t i = 0; i < model.m_channelCount; ++i) {
        if (model.m_channelList[i] == channel) {
            return true;
        }
    }
    return false;
}

bool COverviewTraces::PutOnTrace(std::uint32_t t, std::uint32_t channel) {
    if (m_view == nullptr || t > 1) {
        return false;
    }
    CScopeModel& model = m_view->Model();
    // What a user does: pick the channel in the trace's list; a trace that is off has its
    // list greyed, so its box is ticked instead, which puts the list's choice on.
    if (!model.SelectChannel(t, channel)) {
        return false;
    }
    if (!model.m_traceOn[t]) {
        model.SetTraceOn(t, true);
        m_view->OnChannelCheck(t);
    } else {
        m_view->OnChannelChange(t);
    }
    return true;
}

bool COverviewTraces::ChangePending() const {
    return m_view != nullptr && m_view->ChannelChange().Pending();
}

std::array<QColor, 2> COverviewTraces::TraceColours() const {
    std::array<QColor, 2> colours = overview::OverviewMarks{}.traceColour;
    if (m_view == nullptr) {
        return colours;
    }
    for (std::uint32_t t = 0; t < 2; ++t) {
        // Black until there is a colour table: the overview's own colours meanwhile.
        const QRgb c = m_view->Disp().TraceColor(t);
        if (qRed(c) + qGreen(c) + qBlue(c) != 0) {
            colours[t] = QColor::fromRgb(c);
        }
    }
    return colours;
}

}  // namespace vq::view
