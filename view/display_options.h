#pragma once
// The View menu's display options, all off by default: labels on the plot, the trace colours,
// and fitting the display to the window. Each is kept in the profile when the user changes it;
// while off, the picture and the form are as they always were.
#include <QPointer>
#include <QRect>
#include <QSize>

#include <utility>
#include <vector>

#include "display/color_theme.h"

class COscilloscopeView;
class QTimer;
class QWidget;

namespace vq::display {
class CPlotOverlay;
}

namespace vq::view {

class CFitWatcher;

class CDisplayOptions {
  public:
    explicit CDisplayOptions(COscilloscopeView& view) : m_view(view) {}
    CDisplayOptions(const CDisplayOptions&) = delete;
    CDisplayOptions& operator=(const CDisplayOptions&) = delete;

    // View > Labels: channel, scale and time base on the plot, as an overlay over the picture.
    void SetPlotLabelsShown(bool on);
    bool PlotLabelsShown() const { return m_plotOverlay != nullptr; }
    const vq::display::CPlotOverlay* PlotOverlay() const { return m_plotOverlay; }
    void UpdatePlotLabels();  // the overlay follows the settings
    // The trace colours: the host's colour table, or a colour-blind-safe pair.
    void SetColorTheme(vq::display::ColorTheme theme);
    vq::display::ColorTheme Theme() const { return m_colorTheme; }
    // Reads the options from the profile (section Display) and applies them; each change made
    // with the commands below is written back.
    void Load();
    bool OnCommand(int id);
    // View > "Fit display to window" (fit_display.cpp): the form fills the area it is shown
    // in, the display takes the room left of the control panel; off, the form's own size.
    void SetFitDisplay(bool on);
    bool FitDisplay() const { return m_fitDisplay; }
    void FitDisplayTo(const QSize& area);
    // The display's picture becomes `size` (cut down to whole divisions); the decimation, the
    // zero lines, the trigger delay limit and the spectrum columns follow, the sweep restarts.
    void ApplyDisplaySize(const QSize& size);

  private:
    COscilloscopeView& m_view;
    vq::display::ColorTheme m_colorTheme = vq::display::ColorTheme::Host;
    vq::display::CPlotOverlay* m_plotOverlay = nullptr;  // owned by the display window
    QTimer* m_plotLabelTimer = nullptr;                  // a child of the view
    bool m_fitDisplay = false;
    std::vector<std::pair<QPointer<QWidget>, QRect>> m_formGeometry;
    QRect m_formDisplayRect;
    CFitWatcher* m_fitWatcher = nullptr;  // a child of the view
};

}  // namespace vq::view
