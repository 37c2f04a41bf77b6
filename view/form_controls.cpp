// The form's track bar.
#include "view/form_controls.h"

#include <QSignalBlocker>

CSliderCtrl::CSliderCtrl(Qt::Orientation orientation, QWidget* parent)
    : QSlider(orientation, parent) {
    setTickPosition(QSlider::NoTicks);
    setTracking(true);
    connect(this, &QSlider::sliderPressed, this, [this]() { m_endPending = false; });
    connect(this, &QSlider::sliderReleased, this, [this]() {
        if (!m_settingByCode) {
            emit Scroll(kEndTrack, value());
        }
    });
    // Keys, page clicks and the wheel: the action comes before the new value is set, so the
    // end of the move is reported once the value has changed.
    connect(this, &QAbstractSlider::actionTriggered, this, [this](int action) {
        if (m_settingByCode || action == QAbstractSlider::SliderNoAction) {
            return;
        }
        if (action == QAbstractSlider::SliderMove && isSliderDown()) {
            return;  // a drag: reported as the value changes
        }
        m_endPending = true;
    });
    connect(this, &QAbstractSlider::valueChanged, this, [this](int pos) {
        // A drag reports each new position once the slider holds it (sliderMoved would come
        // before the value changes, and handlers read the slider's position).
        if (isSliderDown() && !m_settingByCode) {
            emit Scroll(kThumbTrack, pos);
            return;
        }
        if (m_endPending && !m_settingByCode) {
            m_endPending = false;
            emit Scroll(kEndTrack, pos);
        }
    });
}

void CSliderCtrl::SetRange(int minimum, int maximum, bool redraw) {
    m_settingByCode = true;
    setRange(minimum, maximum);
    m_settingByCode = false;
    m_endPending = false;
    if (redraw) {
        update();
    }
}

void CSliderCtrl::SetPos(int pos) {
    m_settingByCode = true;
    setValue(pos);
    m_settingByCode = false;
    m_endPending = false;
}
