#include "view/overview_traces.h"

#include <QCheckBox>
#include <QComboBox>

#include "view/oscilloscope_view.h"

namespace vq::view {

COverviewTraces::COverviewTraces(COscilloscopeView& view) : m_view(&view) {}

std::uint32_t COverviewTraces::ChannelOnTrace(std::uint32_t t) const {
    return m_view != nullptr && t < 2 ? m_view->Model().m_channel[t] : 0;
}

bool COverviewTraces::Offered(std::uint32_t channel) const {
    return m_view != nullptr && m_view->Form().m_comboChannel[0]->findData(QVariant(channel)) >= 0;
}

bool COverviewTraces::PutOnTrace(std::uint32_t t, std::uint32_t channel) {
    if (m_view == nullptr || t > 1) {
        return false;
    }
    QComboBox* combo = m_view->Form().m_comboChannel[t];
    const int item = combo->findData(QVariant(channel));
    if (item < 0) {
        return false;
    }
    // What a user does: pick the channel in the trace's list; a trace that is off has its
    // list greyed, so its box is ticked instead, which puts the list's choice on.
    combo->setCurrentIndex(item);
    QCheckBox* box = m_view->Form().m_checkChannel[t];
    if (!box->isChecked()) {
        box->setChecked(true);
        m_view->OnChannelCheck(t);
    } else {
        m_view->OnChannelChange(t);
    }
    return true;
}

bool COverviewTraces::ChangePending() const {
    return m_view != nullptr && m_view->ChannelChangePending();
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
