// Display options: on-plot labels and colour themes. All are off by default and leave the
// picture as it is; they live in the profile's Display section.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QTimer>

#include <algorithm>
#include <memory>

#include "display/plot_overlay.h"
#include "profile/sections.h"
#include "res/resource.h"
#include "view/acquisition_watch.h"
#include "view/oscilloscope_view.h"

using namespace vq::res;
using vq::display::ColorTheme;

namespace {

// The labels follow the controls this often; they are compared first, so an unchanged label
// costs no paint.
constexpr int kLabelRefreshMs = 100;

using vq::profile::CProfile;
using vq::profile::ProfileName;

}  // namespace

void COscilloscopeView::SetPlotLabelsShown(bool on) {
    if (on == PlotLabelsShown()) {
        return;
    }
    if (!on) {
        m_plotLabelTimer->stop();
        delete m_plotOverlay;
        m_plotOverlay = nullptr;
        return;
    }
    m_plotOverlay = new vq::display::CPlotOverlay(&m_disp);
    m_plotOverlay->show();
    if (m_plotLabelTimer == nullptr) {
        m_plotLabelTimer = new QTimer(this);
        m_plotLabelTimer->setInterval(kLabelRefreshMs);
        connect(m_plotLabelTimer, &QTimer::timeout, this, [this] { UpdatePlotLabels(); });
    }
    m_plotLabelTimer->start();
    UpdatePlotLabels();
}

vq::display::PlotLabelInput COscilloscopeView::PlotLabelValues() const {
    vq::display::PlotLabelInput in;
    in.frequencyMode = m_model.m_mode == vq::capture::Mode::Frequency;
    for (std::uint32_t t = 0; t < 2; ++t) {
        vq::display::PlotLabelTrace& trace = in.traces[t];
        trace.on = std::find(m_disp.m_activeTraces.begin(), m_disp.m_activeTraces.end(), t) !=
                   m_disp.m_activeTraces.end();
        trace.name = t == 0 ? "CH1" : "CH2";
        if (m_model.m_channel[t] != 0 && m_form.m_comboChannel[t] != nullptr) {
            const int item = m_form.m_comboChannel[t]->findData(QVariant(m_model.m_channel[t]));
            if (item >= 0) {
                trace.channel = m_form.m_comboChannel[t]->itemText(item).toStdString();
            }
        }
        if (in.frequencyMode) {
            trace.perDiv = m_disp.m_rawPerDiv[t];
            trace.unit = "Mag/DIV";
        } else {
            const std::int32_t factor =
                m_model.m_scaleFactor[t] == 0 ? 1 : m_model.m_scaleFactor[t];
            trace.perDiv = std::int64_t{m_model.m_uVPerDiv[t]} / factor;
            trace.unit = m_form.m_labelScaleUnit[t] != nullptr
                             ? m_form.m_labelScaleUnit[t]->text().toStdString()
                             : std::string();
        }
    }
    if (m_form.m_sliderTimeBase != nullptr) {
        in.msPerDiv = m_form.m_sliderTimeBase->GetPos();
        in.maxFreq = m_form.m_sliderTimeBase->GetPos();
    }
    if (m_form.m_editMinFreq != nullptr) {
        in.minFreq = vq::view::ReadEditNumber(m_form.m_editMinFreq->text());
    }
    const std::uint32_t source = m_model.m_triggerSource == vq::capture::TriggerSource::Ch2 ? 1 : 0;
    in.triggerOn = m_model.m_triggerMode != vq::capture::TriggerMode::Off;
    in.triggerTrace = source;
    in.triggerLevel = m_model.m_triggerLevel;
    in.triggerUnit = m_model.m_unitText[source];
    in.uVPerDiv = m_model.m_uVPerDiv[source];
    in.baseline = m_disp.m_baseline[source];
    in.traceHeight = m_disp.m_traceHeight[source];
    in.vDivs = m_disp.m_vDivs;
    in.height = m_disp.m_height;
    return in;
}

void COscilloscopeView::UpdatePlotLabels() {
    if (m_plotOverlay == nullptr) {
        return;
    }
    vq::display::PlotLabels labels = vq::display::ComputePlotLabels(PlotLabelValues());
    labels.triggerRow /= m_disp.DeviceScale();  // picture pixels to the overlay's
    m_plotOverlay->SetLabels(labels, m_disp.TraceColor(0), m_disp.TraceColor(1));
}

void COscilloscopeView::SetColorTheme(ColorTheme theme) {
    if (theme == m_colorTheme) {
        return;
    }
    m_colorTheme = theme;
    m_disp.SetTraceColors(vq::display::ThemeTraceColors(theme));
    m_disp.RedrawAll(m_disp.GetDC());
    UpdatePlotLabels();
}

void COscilloscopeView::LoadDisplayOptions() {
    const CProfile profile(ProfileName::Oscilloscope);
    SetColorTheme(vq::display::ColorThemeFromCode(profile.Get(vq::profile::kColorTheme)));
    SetPlotLabelsShown(profile.Get(vq::profile::kPlotLabels));
    SetFitDisplay(vq::view::FitSettingFromProfile());
}

bool COscilloscopeView::OnDisplayOptionCmd(int id) {
    switch (id) {
        case ID_VIEW_PLOT_LABELS: {
            SetPlotLabelsShown(!PlotLabelsShown());
            CProfile(ProfileName::Oscilloscope).Set(vq::profile::kPlotLabels, PlotLabelsShown());
            return true;
        }
        case ID_VIEW_THEME_HOST:
        case ID_VIEW_THEME_COLOR_BLIND: {
            SetColorTheme(id == ID_VIEW_THEME_HOST ? ColorTheme::Host : ColorTheme::ColorBlindSafe);
            CProfile(ProfileName::Oscilloscope)
                .Set(vq::profile::kColorTheme, static_cast<int>(m_colorTheme));
            return true;
        }
        case ID_VIEW_FIT_DISPLAY:
            SetFitDisplay(!m_fitDisplay);
            vq::view::StoreFitSetting(m_fitDisplay);
            return true;
        case ID_VIEW_STAY_OPEN:
            vq::view::StoreStayOpenSetting(!vq::view::StayOpenSetting());
            return true;
        default:
            return false;
    }
}
