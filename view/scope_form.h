#pragma once
// Form 101: its controls, created in tab order as children of the form widget, each carrying its
// dialog ID, and the dialog-control conveniences (text set this way runs no handler). The form
// only shows the scope model and takes input; what a control's input does is the model's setter,
// reached through the view's message map.
#include <QRect>
#include <QSize>
#include <QString>

#include <cstdint>
#include <utility>

#include "view/scope_model.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QWidget;
class CNumEdit;
class CSliderCtrl;

namespace vq::view {

class CScopeForm {
  public:
    // The form's size in pixels (662 x 362 dialog units converted).
    static QSize FormSize();
    static QRect DialogUnitsToPixels(const QRect& dialogUnits);
    static int ControlId(const QWidget* control);  // -1 when the widget has no ID

    // Creates the controls on `form` (its size and font too) and binds the members below.
    void Create(QWidget& form);

    // Shows each change of the model's settings in its control from now on.
    void Follow(const CScopeModel& model);
    void Show(const CScopeModel& model, CScopeModel::Field field, std::uint32_t t);
    // Runs `take` (which hands the control's input to the model) with `control` as the one
    // being read: a field the user left keeps the text typed while the model's value is the
    // number it reads as.
    template <typename Take>
    void TakeFrom(QWidget* control, Take&& take) {
        QWidget* const outer = std::exchange(m_taking, control);
        std::forward<Take>(take)();
        m_taking = outer;
    }

    // The control with that dialog ID, or null.
    QWidget* Control(int id) const;
    void SetDlgItemText(int id, const QString& text);
    QString GetDlgItemText(int id) const;
    void CheckRadioButton(int firstId, int lastId, int checkId);
    bool IsDlgButtonChecked(int id) const;

    // The controls the view works with (owned by the form widget as its children).
    QComboBox* m_comboChannel[2] = {nullptr, nullptr};
    QComboBox* m_comboRange[2] = {nullptr, nullptr};
    CSliderCtrl* m_sliderPosition[2] = {nullptr, nullptr};
    CSliderCtrl* m_sliderScale[2] = {nullptr, nullptr};
    CSliderCtrl* m_sliderTimeBase = nullptr;
    CNumEdit* m_editScale[2] = {nullptr, nullptr};
    CNumEdit* m_editTimeBase = nullptr;
    CNumEdit* m_editMinFreq = nullptr;
    CNumEdit* m_editTriggerLevel = nullptr;
    CNumEdit* m_editTriggerDelay = nullptr;
    CNumEdit* m_editChannelDelay = nullptr;
    QCheckBox* m_checkChannel[2] = {nullptr, nullptr};
    QCheckBox* m_checkInvert[2] = {nullptr, nullptr};
    QRadioButton* m_radioTime = nullptr;
    QPushButton* m_buttonLeft = nullptr;
    QPushButton* m_buttonRight = nullptr;
    QRadioButton* m_radioTriggerOff = nullptr;
    QRadioButton* m_radioSourceCh1 = nullptr;
    QRadioButton* m_radioSlopeRise = nullptr;
    QRadioButton* m_radioSingleShotOff = nullptr;
    QLabel* m_labelPosition[2] = {nullptr, nullptr};
    QLabel* m_labelScaleUnit[2] = {nullptr, nullptr};
    QLabel* m_labelTimeBase = nullptr;
    QLabel* m_labelTimeBaseUnit = nullptr;
    QLabel* m_labelMinFreq = nullptr;

  private:
    // DoDataExchange: the members above from the controls' IDs.
    void Bind();
    static QWidget* AddControl(int id, QWidget* control, const QRect& dialogUnits);
    void ShowNumber(CNumEdit* edit, std::int64_t value) const;

    QWidget* m_form = nullptr;
    QWidget* m_taking = nullptr;
};

}  // namespace vq::view
