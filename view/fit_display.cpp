// View > "Fit display to window": the display takes all the room left of the control panel and
// follows the window's size. Off (the default), the form keeps its fixed size.
#include <QEvent>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <memory>

#include "profile/sections.h"
#include "res/resource.h"
#include "view/display_options.h"
#include "view/oscilloscope_view.h"

using namespace vq::res;

namespace vq::view {

// Lays the form out again whenever the widget holding it changes size.
class CFitWatcher final : public QObject {
  public:
    CFitWatcher(COscilloscopeView* view, QWidget* area) : QObject(view), m_view(view) {
        area->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize) {
            if (auto* area = qobject_cast<QWidget*>(watched)) {
                m_view->Options().FitDisplayTo(area->size());
            }
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    COscilloscopeView* m_view;
};

}  // namespace vq::view

namespace {}  // namespace

bool vq::view::FitSettingFromProfile() {
    return vq::profile::CProfile(vq::profile::ProfileName::Oscilloscope)
        .Get(vq::profile::kFitToWindow);
}

void vq::view::StoreFitSetting(bool on) {
    vq::profile::CProfile(vq::profile::ProfileName::Oscilloscope)
        .Set(vq::profile::kFitToWindow, on);
}

void vq::view::CDisplayOptions::SetFitDisplay(bool on) {
    if (on == m_fitDisplay) {
        return;
    }
    if (on) {
        // Where every control of the form sits at the form's own size.
        m_formGeometry.clear();
        for (QWidget* w : m_view.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            m_formGeometry.emplace_back(w, w->geometry());
        }
        m_formDisplayRect = m_view.Disp().geometry();
        m_fitDisplay = true;
        if (QWidget* area = m_view.parentWidget()) {
            m_fitWatcher = new vq::view::CFitWatcher(&m_view, area);
            FitDisplayTo(area->size());
        }
        return;
    }
    m_fitDisplay = false;
    delete m_fitWatcher;
    m_fitWatcher = nullptr;
    for (const auto& [w, rect] : m_formGeometry) {
        if (w != nullptr) {
            w->setGeometry(rect);
        }
    }
    m_formGeometry.clear();
    m_view.setFixedSize(vq::view::CScopeForm::FormSize());
    ApplyDisplaySize(m_formDisplayRect.size());
}

void vq::view::CDisplayOptions::FitDisplayTo(const QSize& area) {
    if (!m_fitDisplay) {
        return;
    }
    const QSize form = vq::view::CScopeForm::FormSize();
    const QSize size = area.expandedTo(form);
    const int dx = size.width() - form.width();
    const int dy = size.height() - form.height();
    m_view.setFixedSize(size);
    const QRect display = m_formDisplayRect;
    for (const auto& [w, rect] : m_formGeometry) {
        if (w == nullptr || w == &m_view.Disp()) {
            continue;
        }
        const int id = vq::view::CScopeForm::ControlId(w);
        QRect r = rect;
        if (r.left() >= display.right()) {
            r.translate(dx, 0);  // the control panel keeps its place at the right
        } else if (id == IDC_SLIDER_POSITION1 || id == IDC_SLIDER_POSITION2) {
            r.setHeight(r.height() + dy);
        } else if (r.top() >= display.bottom()) {
            // "Left" and "Right" stay under the display's left and right ends.
            r.translate(r.center().x() > display.center().x() ? dx : 0, dy);
        }
        w->setGeometry(r);
    }
    ApplyDisplaySize(display.size() + QSize(dx, dy));
}

int vq::view::WholeDeviceScale(double ratio) {
    const double whole = std::round(ratio);
    return whole >= 1 && whole <= 8 && std::abs(ratio - whole) < 1e-6 ? static_cast<int>(whole) : 1;
}

void vq::view::CDisplayOptions::ApplyDisplaySize(const QSize& size) {
    // A fitted display is drawn at device pixels on a screen with a whole scale factor.
    const int scale =
        m_fitDisplay ? vq::view::WholeDeviceScale(m_view.Disp().devicePixelRatioF()) : 1;
    const int w = std::max(size.width(), 1) * scale;
    const int h = std::max(size.height(), 1) * scale;
    const auto hDivs = std::max<std::uint32_t>(m_view.Disp().m_hDivs, 1);
    const auto vDivs = std::max<std::uint32_t>(m_view.Disp().m_vDivs, 1);
    // Whole divisions, and never below one pixel per division.
    const auto width = std::max(static_cast<std::uint32_t>(w) / hDivs, 1u) * hDivs;
    const auto height = std::max(static_cast<std::uint32_t>(h) / vDivs, 1u) * vDivs;
    m_view.Disp().setGeometry(QRect(m_formDisplayRect.topLeft(), QSize(w / scale, h / scale)));
    m_view.Disp().SetDeviceScale(scale);
    if (width == m_view.Disp().m_width && height == m_view.Disp().m_height) {
        return;
    }
    const std::uint32_t oldHeight = std::max<std::uint32_t>(m_view.Disp().m_height, 1);
    m_view.Disp().m_width = width;
    m_view.Disp().m_height = height;

    m_view.Tell(m_view.Model().FollowDisplaySize(oldHeight));
}
