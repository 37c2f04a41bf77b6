// Display options: on-plot labels and colour themes. All are off by default and leave the
// picture as it is; they live in the profile's Display section.
#include <QTimer>

#include <algorithm>
#include <memory>

#include "display/plot_overlay.h"
#include "profile/sections.h"
#include "res/resource.h"
#include "view/acquisition_watch.h"
#include "view/display_options.h"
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

// The overlay's existence is the on/off state, so there is no separate flag to keep in step. A
// call that asks for the current state returns at once, which keeps a second overlay from being
// created over the first.
void vq::view::CDisplayOptions::SetPlotLabelsShown(bool on) {
    if (on == PlotLabelsShown()) {
        return;
    }
    if (!on) {
        // The timer is only stopped, not deleted, and the next switch-on restarts it. It cannot be
        // null here, because the call that created the overlay also made sure of the timer.
        m_plotLabelTimer->stop();
        delete m_plotOverlay;
        // PlotLabelsShown() and UpdatePlotLabels() both test this pointer, so it must not outlive
        // the overlay.
        m_plotOverlay = nullptr;
        return;
    }
    m_plotOverlay = new vq::display::CPlotOverlay(&m_view.Disp());
    m_plotOverlay->show();
    // Created and connected at the first switch-on only; connecting again each time would run
    // several updates per tick.
    if (m_plotLabelTimer == nullptr) {
        m_plotLabelTimer = new QTimer(&m_view);
        m_plotLabelTimer->setInterval(kLabelRefreshMs);
        QObject::connect(m_plotLabelTimer, &QTimer::timeout, &m_view,
                         [this] { UpdatePlotLabels(); });
    }
    m_plotLabelTimer->start();
    // Fills the new overlay now instead of leaving it without labels until the first tick.
    UpdatePlotLabels();
}

void vq::view::CDisplayOptions::UpdatePlotLabels() {
    // SetColorTheme() calls this whether or not the labels are on.
    if (m_plotOverlay == nullptr) {
        return;
    }
    vq::display::PlotLabels labels =
        vq::display::ComputePlotLabels(m_view.Model().PlotLabelValues());
    m_view.Neural().AddToPlotLabels(labels);
    // With a device scale of 2, picture row 300 becomes overlay row 150.
    labels.triggerRow /= m_view.Disp().DeviceScale();  // picture pixels to the overlay's
    m_plotOverlay->SetLabels(labels, m_view.Disp().TraceColor(0), m_view.Disp().TraceColor(1));
}

void vq::view::CDisplayOptions::SetColorTheme(ColorTheme theme) {
    if (theme == m_colorTheme) {
        return;
    }
    m_colorTheme = theme;
    m_view.Disp().SetTraceColors(vq::display::ThemeTraceColors(theme));
    m_view.Disp().RedrawAll(m_view.Disp().GetDC());
    UpdatePlotLabels();
}

void vq::view::CDisplayOptions::Load() {
    const CProfile profile(ProfileName::Oscilloscope);
    SetColorTheme(vq::display::ColorThemeFromCode(profile.Get(vq::profile::kColorTheme)));
    SetPlotLabelsShown(profile.Get(vq::profile::kPlotLabels));
    SetFitDisplay(vq::view::FitSettingFromProfile());
}

bool vq::view::CDisplayOptions::OnCommand(int id) {
    switch (id) {
        case ID_VIEW_PLOT_LABELS: {
            SetPlotLabelsShown(!PlotLabelsShown());
            // Read after the toggle, so the new state is what gets stored.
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
            // Flips the stored value only; no member here mirrors it.
            vq::view::StoreStayOpenSetting(!vq::view::StayOpenSetting());
            return true;
        default:
            return false;
    }
}
