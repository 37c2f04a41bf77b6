// Frequency mode of the view: a trace's spectrum from its history and its display columns.
#include <algorithm>

#include "display/frequency_analysis.h"
#include "platform/message_box.h"
#include "view/oscilloscope_view.h"

using namespace vq::view;

void COscilloscopeView::ComputeSpectrum(std::uint32_t t) {
    if (t > 1) {
        return;
    }
    // The caller makes sure the history holds more than 65536 samples; with fewer the old
    // spectrum (if any) stays.
    vq::display::ComputeSpectrumValues(m_model.m_history[t], &m_model.m_spectrum[t]);
    vq::display::ComputeSpectrumPowers(m_model.m_history[t], &m_model.m_spectrumPower[t]);
    BuildSpectrumPoints(t);
}

void COscilloscopeView::BuildSpectrumPoints(std::uint32_t t) {
    if (t > 1) {
        return;
    }
    // MIN FREQ is read as strtol reads it and taken as unsigned; MAX FREQ is the slider's
    // position (0 ... 15000).
    const auto minF = static_cast<std::uint32_t>(ReadEditNumber(m_form.m_editMinFreq->text()));
    const auto maxF = static_cast<std::uint32_t>(std::max(m_form.m_sliderTimeBase->GetPos(), 0));
    // Before the trace's first spectrum there are no bins: the trace has no points then.
    const bool minAboveMax = vq::display::BuildSpectrumPointsCore(
        m_model.m_spectrum[t], minF, maxF, m_disp.m_width, m_disp.m_hDivs, &m_disp.m_points[t]);
    if (minAboveMax) {
        // The trace has no points until a valid range is entered.
        vq::platform::MessageBox({"The minimum frequency is larger than the maximum frequency!",
                                  "Warning", vq::platform::MessageIcon::Warning,
                                  vq::platform::MessageButtons::Ok, static_cast<QWidget*>(this)});
        return;
    }
    if (!m_disp.m_points[t].empty()) {
        m_disp.m_point = m_disp.m_points[t].back();
    }
}
