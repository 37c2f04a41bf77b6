// Form 101: the controls of the view in tab order, their dialog IDs, and the message map.
//
// Dialog units become pixels with the base units of an 8-point dialog font at 96 dpi (6 x 13
// pixels per character cell): x_px = x * 6 / 4 and y_px = y * 13 / 8, each edge of a rectangle
// mapped on its own and rounded to the nearest pixel, as the dialog manager maps rectangles.
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include <algorithm>
#include <climits>
#include <functional>
#include <iterator>

#include "res/resource.h"
#include "view/form_controls.h"
#include "view/num_edit.h"
#include "view/oscilloscope_view.h"
#include "view/scope_form.h"

using namespace vq::res;

namespace {

// Size of the whole form in dialog units. FormSize maps it to 993 x 588 pixels: (662 * 6 + 2) / 4
// and (362 * 13 + 4) / 8, with the remainders dropped.
constexpr int kFormWidthDu = 662;
constexpr int kFormHeightDu = 362;
constexpr int kComboHeightDu = 12;  // the closed box; the resource height is the list's

// Adding 2, half the divisor, before the integer division rounds to the nearest pixel, halves
// upwards: 3 units give 20 / 4 = 5, where 4.5 is exact. That holds for values from zero up, as in
// the table; a negative one would be cut towards zero.
int MapX(int du) {
    return (du * 6 + 2) / 4;
}
// Same rounding with half of 8 added: 18 units give (234 + 4) / 8 = 29 pixels, where 29.25 is
// exact.
int MapY(int du) {
    return (du * 13 + 4) / 8;
}

// Selects the case in Create that builds the widget and decides whether it is a tab stop. A new
// value needs a case there that sets the widget, because AddControl uses the pointer without a
// check.
enum class Kind {
    GroupBox,
    CheckBox,
    PushButton,
    DropList,   // drop-down list combo box
    DropCombo,  // drop-down combo box
    Static,     // vertically centred, left aligned
    StaticCentred,
    HTrackBar,
    VTrackBar,
    EditDigits,
    EditSigned,
    Radio,
    RadioGroupStart,
    BlackRect,
    BitmapButton,
};

// One row of the form's layout. The position and size are in dialog units and go through
// DialogUnitsToPixels, except that combo boxes have their height replaced first.
struct ControlEntry {
    // Key for the lookup by Control. IDC_STATIC may repeat, since those captions and group boxes
    // are never looked up; another ID used twice would make Control return just one of its
    // widgets.
    int id;
    Kind kind;
    // Read as Latin-1. For a bitmap button it becomes the accessible name and the object name
    // instead of a visible caption; track bars, edits and combo boxes ignore it.
    const char* text;
    int x, y, w, h;
};

// Tab order is the order of this table.
constexpr ControlEntry kForm[] = {
    {IDC_STATIC, Kind::GroupBox, "Vertical Properties", 456, 6, 198, 132},
    {IDC_CHECK_CHANNEL1, Kind::CheckBox, "Channel 1", 462, 24, 48, 10},
    {IDC_BUTTON_SETTINGS1, Kind::PushButton, "Settings", 510, 22, 31, 12},
    {IDC_COMBO_CHANNEL1, Kind::DropList, "", 462, 40, 48, 186},
    {IDC_CHECK_INVERT1, Kind::CheckBox, "INV", 522, 40, 24, 12},
    {IDC_STATIC, Kind::Static, "Range", 462, 60, 42, 12},
    {IDC_COMBO_RANGE1, Kind::DropCombo, "", 504, 60, 36, 54},
    {IDC_SLIDER_SCALE1, Kind::HTrackBar, "", 462, 78, 84, 12},
    {IDC_EDIT_SCALE1, Kind::EditDigits, "", 462, 96, 48, 12},
    {IDC_LABEL_SCALE_UNIT1, Kind::StaticCentred, "uV/DIV", 510, 96, 36, 12},
    {IDC_CHECK_CHANNEL2, Kind::CheckBox, "Channel 2", 558, 24, 48, 10},
    {IDC_BUTTON_SETTINGS2, Kind::PushButton, "Settings", 606, 22, 31, 12},
    {IDC_COMBO_CHANNEL2, Kind::DropList, "", 558, 40, 48, 186},
    {IDC_CHECK_INVERT2, Kind::CheckBox, "INV", 618, 40, 24, 12},
    {IDC_STATIC, Kind::Static, "Range", 558, 60, 42, 12},
    {IDC_COMBO_RANGE2, Kind::DropCombo, "", 600, 60, 36, 60},
    {IDC_SLIDER_SCALE2, Kind::HTrackBar, "", 558, 78, 84, 12},
    {IDC_EDIT_SCALE2, Kind::EditDigits, "", 558, 96, 48, 12},
    {IDC_LABEL_SCALE_UNIT2, Kind::StaticCentred, "uV/DIV", 606, 96, 36, 12},
    {IDC_EDIT_CHANNEL_DELAY, Kind::EditSigned, "", 558, 114, 48, 12},
    {IDC_LABEL_CHANNEL_DELAY, Kind::StaticCentred, "ms Delay", 606, 114, 36, 12},
    {IDC_STATIC, Kind::GroupBox, "Horizontal Properties", 456, 144, 198, 84},
    {IDC_STATIC, Kind::Static, "Mode", 462, 156, 24, 12},
    {IDC_RADIO_TIME, Kind::RadioGroupStart, "TIME", 510, 156, 38, 12},
    {IDC_RADIO_FREQ, Kind::Radio, "FREQ", 558, 156, 38, 12},
    {IDC_LABEL_TIMEBASE, Kind::Static, "ms/DIV", 462, 174, 48, 12},
    {IDC_SLIDER_TIMEBASE, Kind::HTrackBar, "", 510, 174, 66, 12},
    {IDC_EDIT_TIMEBASE, Kind::EditDigits, "", 462, 192, 48, 12},
    {IDC_LABEL_TIMEBASE_UNIT, Kind::StaticCentred, "uV", 510, 192, 48, 12},
    {IDC_EDIT_MINFREQ, Kind::EditDigits, "", 462, 210, 48, 12},
    {IDC_LABEL_MINFREQ, Kind::StaticCentred, "uV", 510, 210, 48, 12},
    {IDC_STATIC, Kind::GroupBox, "Triggering", 456, 234, 198, 120},
    {IDC_STATIC, Kind::Static, "Mode", 462, 246, 42, 12},
    {IDC_RADIO_TRIGGER_OFF, Kind::RadioGroupStart, "OFF", 510, 246, 42, 12},
    {IDC_RADIO_TRIGGER_AUTO, Kind::Radio, "AUTO", 558, 246, 42, 12},
    {IDC_RADIO_TRIGGER_NORMAL, Kind::Radio, "NORMAL", 606, 246, 42, 12},
    {IDC_STATIC, Kind::Static, "Source", 462, 264, 42, 12},
    {IDC_RADIO_SOURCE_CH1, Kind::RadioGroupStart, "CH1", 510, 264, 42, 12},
    {IDC_RADIO_SOURCE_CH2, Kind::Radio, "CH2", 558, 264, 42, 12},
    {IDC_STATIC, Kind::Static, "Slope", 462, 282, 42, 12},
    {IDC_RADIO_SLOPE_RISE, Kind::RadioGroupStart, "RISE", 510, 282, 42, 12},
    {IDC_RADIO_SLOPE_FALL, Kind::Radio, "FALL", 558, 282, 42, 12},
    {IDC_STATIC, Kind::Static, "Single Shot", 462, 300, 42, 12},
    {IDC_RADIO_SINGLESHOT_OFF, Kind::RadioGroupStart, "OFF", 510, 300, 42, 12},
    {IDC_RADIO_SINGLESHOT_ON, Kind::Radio, "ON", 558, 300, 42, 12},
    {IDC_STATIC, Kind::Static, "Trigger Level", 462, 318, 54, 12},
    {IDC_EDIT_TRIGGER_LEVEL, Kind::EditSigned, "", 552, 318, 48, 12},
    {IDC_LABEL_TRIGGER_LEVEL_UNIT, Kind::StaticCentred, "uV", 606, 318, 36, 12},
    {IDC_STATIC, Kind::Static, "Trigger Delay", 462, 336, 54, 12},
    {IDC_EDIT_TRIGGER_DELAY, Kind::EditSigned, "", 552, 336, 48, 12},
    {IDC_LABEL_TRIGGER_DELAY_UNIT, Kind::StaticCentred, "ms", 606, 336, 36, 12},
    {IDC_LABEL_POSITION1, Kind::Static, "CH1", 6, 0, 18, 8},
    {IDC_LABEL_POSITION2, Kind::Static, "CH2", 24, 0, 18, 8},
    {IDC_SLIDER_POSITION1, Kind::VTrackBar, "", 6, 13, 12, 322},
    {IDC_SLIDER_POSITION2, Kind::VTrackBar, "", 24, 13, 12, 322},
    {IDC_DISPLAY, Kind::BlackRect, "", 41, 18, 403, 312},
    {IDC_BUTTON_LEFT, Kind::BitmapButton, "Left", 41, 336, 30, 14},
    {IDC_BUTTON_RIGHT, Kind::BitmapButton, "Right", 415, 336, 30, 14},
};

}  // namespace

namespace vq::view {

// Mapping the edges instead of the width keeps neighbours that share an edge in dialog units
// touching in pixels. The display at x 41, width 403 has edges at 62 and 666, so it is 604 pixels
// wide; mapping 403 by itself would give 605.
QRect CScopeForm::DialogUnitsToPixels(const QRect& du) {
    const int left = MapX(du.x());
    const int top = MapY(du.y());
    // The right edge is x plus width, not QRect::right(), which is one less and would make the
    // result too narrow.
    const int right = MapX(du.x() + du.width());
    const int bottom = MapY(du.y() + du.height());
    return QRect(left, top, right - left, bottom - top);
}

// Size in pixels of the unscaled layout. It comes from the constants alone, so it can be asked for
// before Create has run.
QSize CScopeForm::FormSize() {
    return QSize(MapX(kFormWidthDu), MapY(kFormHeightDu));
}

// Tags the widget with its ID as a dynamic property, which is what ControlId and Control read
// later. The widget must already be a direct child of the form: this neither sets a parent nor
// checks the pointer.
QWidget* CScopeForm::AddControl(int id, QWidget* control, const QRect& dialogUnits) {
    control->setProperty(kControlIdProperty, id);
    control->setGeometry(DialogUnitsToPixels(dialogUnits));
    return control;
}

// Reads back the tag set by AddControl. A null pointer, or a widget that was never tagged and so
// has no number in the property, gives -1.
int CScopeForm::ControlId(const QWidget* control) {
    if (control == nullptr) {
        return -1;
    }
    bool ok = false;
    const int id = control->property(kControlIdProperty).toInt(&ok);
    return ok ? id : -1;
}

// Searches the form's direct children for the tag, so widgets nested inside a control are not
// considered. Returns null before Create has run, for IDC_STATIC, which names no single control,
// and for an unknown ID. The search runs anew on each call; Bind keeps the results that Show needs
// often.
QWidget* CScopeForm::Control(int id) const {
    if (id == IDC_STATIC || m_form == nullptr) {
        return nullptr;
    }
    const auto children = m_form->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* w : children) {
        if (ControlId(w) == id) {
            return w;
        }
    }
    return nullptr;
}

// Builds the form from the table in one pass: make the widget for the kind, tag and place it, then
// link it into the tab order. The form owns what is made here through Qt's parent relation. Follow
// and the lookups by ID depend on this having run.
void CScopeForm::Create(QWidget& form) {
    // Set before anything else, because Bind at the end finds the controls through Control, which
    // returns null without it.
    m_form = &form;
    form.setFixedSize(FormSize());
    // The form's dialog font: 8 points, narrow, so that the texts fit the widths the layout
    // gives them (the usual desktop sans faces run wider than the dialog font the layout was
    // made for).
    QFont f = form.font();
    f.setPointSize(8);
    f.setStretch(QFont::Condensed);
    form.setFont(f);

    // The group that radio buttons join at the moment. It carries over from row to row, so the
    // buttons of a group must follow their RadioGroupStart row before the next such row begins.
    QButtonGroup* radioGroup = nullptr;
    QWidget* previousTabStop = nullptr;
    for (const ControlEntry& control : kForm) {
        const QString text = QString::fromLatin1(control.text);
        // A copy of the row's rectangle, which the combo box case may change without touching the
        // table.
        QRect du(control.x, control.y, control.w, control.h);
        QWidget* w = nullptr;
        bool tabStop = false;
        switch (control.kind) {
            case Kind::GroupBox: {
                // The box is a sibling of the controls drawn inside it, not their parent. Thus
                // their coordinates stay relative to the form and Control finds them among the
                // direct children.
                auto* box = new QGroupBox(text, &form);
                box->setAlignment(Qt::AlignHCenter);
                box->setFocusPolicy(Qt::NoFocus);
                w = box;
                break;
            }
            case Kind::CheckBox:
                w = new QCheckBox(text, &form);
                tabStop = true;
                break;
            case Kind::PushButton:
                w = new QPushButton(text, &form);
                tabStop = true;
                break;
            case Kind::BitmapButton: {
                // The face is set at the initial update; the text stays the control's name.
                auto* button = new QPushButton(&form);
                button->setAccessibleName(text);
                button->setObjectName(text);
                w = button;
                tabStop = true;
                break;
            }
            case Kind::DropList:
            // Both kinds become a plain QComboBox, which takes no typed text by default. A row of
            // height 186 allows (186 - 12) / 8 = 21 visible lines, one of height 54 allows 5, and
            // the minimum of 1 covers rows no taller than the closed box.
            case Kind::DropCombo: {
                auto* combo = new QComboBox(&form);
                // The resource height is that of the dropped list; the box shows one line.
                combo->setMaxVisibleItems(std::max(1, (control.h - kComboHeightDu) / 8));
                // Must come before AddControl, which would otherwise make the closed box as tall
                // as its list.
                du.setHeight(kComboHeightDu);
                w = combo;
                tabStop = true;
                break;
            }
            case Kind::Static:
            case Kind::StaticCentred: {
                auto* label = new QLabel(text, &form);
                label->setAlignment(control.kind == Kind::StaticCentred
                                        ? Qt::AlignCenter
                                        : (Qt::AlignLeft | Qt::AlignVCenter));
                w = label;
                break;
            }
            case Kind::HTrackBar:
                w = new CSliderCtrl(Qt::Horizontal, &form);
                tabStop = true;
                break;
            case Kind::VTrackBar: {
                // Position = pixel row of the zero line: the minimum is at the top.
                auto* slider = new CSliderCtrl(Qt::Vertical, &form);
                // A vertical Qt slider has its minimum at the bottom by default. The inverted
                // appearance puts it at the top, and the inverted controls make the up key and the
                // wheel move the thumb the way they point.
                slider->setInvertedAppearance(true);
                slider->setInvertedControls(true);
                w = slider;
                tabStop = true;
                break;
            }
            case Kind::EditDigits:
            case Kind::EditSigned: {
                auto* edit = new CNumEdit(&form);
                // EditSigned rows, such as the trigger level and the delays, turn the digits-only
                // setting off, so that a minus sign can be entered.
                edit->SetDigitsOnly(control.kind == Kind::EditDigits);
                w = edit;
                tabStop = true;
                break;
            }
            case Kind::RadioGroupStart:
                // All radio buttons share the form as parent, and Qt would treat them as one
                // exclusive set without explicit groups: choosing a slope would release the
                // trigger mode. The start row then falls through, since it is a button of its own
                // group too.
                radioGroup = new QButtonGroup(&form);
                radioGroup->setExclusive(true);
                [[fallthrough]];
            case Kind::Radio: {
                auto* radio = new QRadioButton(text, &form);
                if (radioGroup != nullptr) {
                    // The control ID doubles as the button's ID within the group.
                    radioGroup->addButton(radio, control.id);
                }
                // Reached with the arrow keys inside its group, not with Tab.
                radio->setFocusPolicy(Qt::ClickFocus);
                w = radio;
                break;
            }
            case Kind::BlackRect: {
                auto* frame = new QFrame(&form);
                // A plain frame does not paint its background by itself; with this on, Qt fills it
                // with the palette's Window colour, made black below.
                frame->setAutoFillBackground(true);
                QPalette p = frame->palette();
                p.setColor(QPalette::Window, Qt::black);
                frame->setPalette(p);
                w = frame;
                break;
            }
        }
        // Runs for every kind after the switch, when the widget and any changed height are final.
        AddControl(control.id, w, du);
        // Links the tab stops into a chain in table order, each after the one before it. Moving a
        // row in the table therefore moves its control in the tab order.
        if (tabStop) {
            w->setFocusPolicy(Qt::StrongFocus);
            if (previousTabStop != nullptr) {
                QWidget::setTabOrder(previousTabStop, w);
            }
            // Radio buttons are left out here because their case has already given them click
            // focus, which NoFocus would take away. Labels, group boxes and the display do end up
            // without focus.
            previousTabStop = w;
        } else if (control.kind != Kind::Radio && control.kind != Kind::RadioGroupStart) {
            w->setFocusPolicy(Qt::NoFocus);
        }
    }
    // Comes last, because it looks up controls that exist only once the loop has finished.
    Bind();
}

// Picks the setter by the widget's class, so callers need just the ID. An ID without a control is
// ignored; a control of none of the three classes gets the text as its window title.
void CScopeForm::SetDlgItemText(int id, const QString& text) {
    QWidget* w = Control(id);
    if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        edit->setText(text);
    } else if (auto* label = qobject_cast<QLabel*>(w)) {
        label->setText(text);
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        button->setText(text);
    } else if (w != nullptr) {
        w->setWindowTitle(text);
    }
}

// Counterpart of SetDlgItemText that also reads a combo box's current entry. An unknown ID gives
// an empty string, the same as a control with empty text, so the result cannot tell the two apart.
QString CScopeForm::GetDlgItemText(int id) const {
    QWidget* w = Control(id);
    if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        return edit->text();
    }
    if (auto* label = qobject_cast<QLabel*>(w)) {
        return label->text();
    }
    if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        return button->text();
    }
    if (auto* combo = qobject_cast<QComboBox*>(w)) {
        return combo->currentText();
    }
    return w != nullptr ? w->windowTitle() : QString();
}

// Walks every number from firstId to lastId, so the range must be consecutive and hold no foreign
// button: a check box with an ID in between would be cleared too. Numbers without a button are
// skipped. If checkId is outside the range, the whole range ends up unchecked.
void CScopeForm::CheckRadioButton(int firstId, int lastId, int checkId) {
    // Checking one button of an exclusive group releases the others, as the dialog manager
    // does for the range; no click notification is sent.
    for (int id = firstId; id <= lastId; ++id) {
        if (auto* button = qobject_cast<QAbstractButton*>(Control(id))) {
            if (id == checkId) {
                button->setChecked(true);
            }
        }
    }
    // Second pass for buttons that the first did not release, because they are in another group or
    // no button matched checkId. Qt refuses to uncheck the checked button of an exclusive group,
    // so exclusivity is lifted for that one call and then restored.
    for (int id = firstId; id <= lastId; ++id) {
        if (auto* button = qobject_cast<QAbstractButton*>(Control(id))) {
            if (id != checkId && button->isChecked()) {
                QButtonGroup* group = button->group();
                const bool exclusive = group != nullptr && group->exclusive();
                if (exclusive) {
                    group->setExclusive(false);
                }
                button->setChecked(false);
                if (exclusive) {
                    group->setExclusive(true);
                }
            }
        }
    }
}

// False also for an ID that has no button, so a missing control reads as unchecked.
bool CScopeForm::IsDlgButtonChecked(int id) const {
    auto* button = qobject_cast<QAbstractButton*>(Control(id));
    return button != nullptr && button->isChecked();
}

// Makes the form repeat the model's changes: each Changed signal leads to one Show call. Create
// must have run, since m_form is the connection's context and the connection ends when that widget
// is destroyed. The lambda refers to this object and to the model, so both must live as long as
// the connection.
void CScopeForm::Follow(const CScopeModel& model) {
    QObject::connect(&model.Notifier(), &CScopeModelNotifier::Changed, m_form,
                     [this, &model](int field, std::uint32_t t) {
                         Show(model, static_cast<CScopeModel::Field>(field), t);
                     });
}

// Writes a number into an edit, but leaves the text as it stands if the edit is the one in
// m_taking and its text already reads as that value. The comparison is made in 32 bits, so
// 3000000000 is compared as 2147483647; the text written below is the full, unclamped value.
void CScopeForm::ShowNumber(CNumEdit* edit, std::int64_t value) const {
    if (edit == m_taking &&
        ReadEditNumber(edit->text()) ==
            static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX))) {
        return;
    }
    edit->setText(QString::number(value));
}

// Copies one field of the model into its controls; nothing here writes to the model. The setters
// used on buttons and combo boxes do not raise clicked or activated, the signals that
// WireMessageMap listens to, so showing a value does not come back as user input.
void CScopeForm::Show(const CScopeModel& model, CScopeModel::Field field, std::uint32_t t) {
    using Field = CScopeModel::Field;
    using vq::capture::Mode;
    // Indexed by range code, so the order matters: code 2 shows "mV".
    static constexpr const char* kRangeNames[] = {"Full", "uV", "mV", "V"};
    // The trace index is checked once for all the arrays of two below. Fields that belong to no
    // trace ignore t, yet they too are dropped if it is above 1.
    if (m_form == nullptr || t > 1) {
        return;
    }
    // The range goes first, because a slider holds its position within the current limits: with an
    // old range of 0 to 10, a new position of 50 set too early would stop at 10.
    const auto showSlider = [](CSliderCtrl* slider, const SliderValue& value) {
        slider->SetRange(value.min, value.max, true);
        slider->SetPageSize(1);
        slider->SetPos(value.pos);
    };
    const bool frequency = model.m_mode == Mode::Frequency;
    switch (field) {
        case Field::Mode:
            CheckRadioButton(IDC_RADIO_TIME, IDC_RADIO_FREQ,
                             frequency ? IDC_RADIO_FREQ : IDC_RADIO_TIME);
            break;
        // In time mode the minimum frequency has no meaning, so its label and edit are hidden. The
        // unit texts in the layout table are placeholders that stand until this field is first
        // shown.
        case Field::ModeControls:
            m_labelMinFreq->setVisible(frequency);
            m_editMinFreq->setVisible(frequency);
            m_labelTimeBase->setText(frequency ? "MAX FREQ" : "ms/DIV");
            m_labelTimeBaseUnit->setText(frequency ? "MAX FREQ" : "ms/DIV");
            if (frequency) {
                m_labelMinFreq->setText("MIN FREQ");
            }
            break;
        case Field::TimeBase:
            ShowNumber(m_editTimeBase, model.m_timeBaseShown);
            break;
        case Field::TimeBaseSlider:
            showSlider(m_sliderTimeBase, model.m_timeBaseSlider);
            break;
        case Field::MinFreq:
            ShowNumber(m_editMinFreq, model.m_minFreqShown);
            break;
        case Field::Scale:
            ShowNumber(m_editScale[t], model.m_scaleShown[t]);
            break;
        case Field::ScaleSlider:
            showSlider(m_sliderScale[t], model.m_scaleSlider[t]);
            break;
        case Field::ScaleUnit:
            m_labelScaleUnit[t]->setText(QString::fromStdString(model.m_scaleUnitLabel[t]));
            break;
        // Clearing the list also drops its selection, so this falls through to set it again from
        // the model. A code beyond the known names is listed as its number, e.g. 7 as "7", and the
        // code itself is kept as the entry's data.
        case Field::Ranges:
            m_comboRange[t]->clear();
            for (const std::uint32_t code : model.m_rangeOffered[t]) {
                m_comboRange[t]->addItem(code < std::size(kRangeNames)
                                             ? QString::fromLatin1(kRangeNames[code])
                                             : QString::number(code),
                                         code);
            }
            [[fallthrough]];
        case Field::RangeSelection:
            // The model's value is a position in the list of offered ranges, not a range code. The
            // same kind of index goes back to SelectRange when the user picks an entry.
            m_comboRange[t]->setCurrentIndex(model.m_rangeSelected[t]);
            break;
        case Field::Position:
            showSlider(m_sliderPosition[t], model.m_positionSlider[t]);
            break;
        case Field::PositionShown:
            m_labelPosition[t]->setVisible(model.m_positionShown[t]);
            m_sliderPosition[t]->setVisible(model.m_positionShown[t]);
            break;
        case Field::Channels:
            // Refills both lists whatever t is, trace 1 before trace 0. The test decrements after
            // comparing, so the unsigned counter runs through 1 and 0 and the loop ends without
            // using a wrapped index.
            for (std::uint32_t u = 2; u-- > 0;) {
                m_comboChannel[u]->clear();
                for (std::uint32_t i = 0; i < model.m_channelCount; ++i) {
                    m_comboChannel[u]->addItem(QString::fromStdString(model.ChannelLabel(i)),
                                               QVariant(model.m_channelList[i]));
                }
                // Filling a cleared combo box leaves Qt's own choice selected, so the model's
                // selection is set after the last entry is in.
                m_comboChannel[u]->setCurrentIndex(model.m_channelSelected[u]);
            }
            break;
        case Field::ChannelSelection:
            m_comboChannel[t]->setCurrentIndex(model.m_channelSelected[t]);
            break;
        case Field::ChannelListEnabled:
            m_comboChannel[t]->setEnabled(model.m_channelListEnabled[t]);
            break;
        case Field::TraceOn:
            m_checkChannel[t]->setChecked(model.m_traceOn[t]);
            break;
        case Field::Invert:
            // The model marks an inverted trace with -1, so the value is compared and not used as
            // a truth value.
            m_checkInvert[t]->setChecked(model.m_invert[t] == -1);
            break;
        case Field::TriggerMode: {
            const vq::capture::TriggerMode mode = model.m_triggerMode;
            // Any mode other than Auto and Normal shows as OFF, so one button of the three is
            // always checked. The source, slope and single-shot fields below fall back to their
            // first button in the same way.
            CheckRadioButton(IDC_RADIO_TRIGGER_OFF, IDC_RADIO_TRIGGER_NORMAL,
                             mode == vq::capture::TriggerMode::Auto     ? IDC_RADIO_TRIGGER_AUTO
                             : mode == vq::capture::TriggerMode::Normal ? IDC_RADIO_TRIGGER_NORMAL
                                                                        : IDC_RADIO_TRIGGER_OFF);
            break;
        }
        case Field::TriggerSource:
            CheckRadioButton(IDC_RADIO_SOURCE_CH1, IDC_RADIO_SOURCE_CH2,
                             model.m_triggerSource == vq::capture::TriggerSource::Ch2
                                 ? IDC_RADIO_SOURCE_CH2
                                 : IDC_RADIO_SOURCE_CH1);
            break;
        case Field::TriggerSlope:
            CheckRadioButton(IDC_RADIO_SLOPE_RISE, IDC_RADIO_SLOPE_FALL,
                             model.m_triggerSlope == vq::capture::Slope::Fall
                                 ? IDC_RADIO_SLOPE_FALL
                                 : IDC_RADIO_SLOPE_RISE);
            break;
        case Field::SingleShot:
            CheckRadioButton(IDC_RADIO_SINGLESHOT_OFF, IDC_RADIO_SINGLESHOT_ON,
                             model.m_singleShot == vq::capture::SingleShot::On
                                 ? IDC_RADIO_SINGLESHOT_ON
                                 : IDC_RADIO_SINGLESHOT_OFF);
            break;
        case Field::TriggerLevel:
            ShowNumber(m_editTriggerLevel, model.m_triggerLevel);
            break;
        case Field::TriggerDelay:
            ShowNumber(m_editTriggerDelay, model.m_triggerDelayMs);
            break;
        case Field::ChannelDelay:
            ShowNumber(m_editChannelDelay, model.m_channelDelayMs);
            break;
    }
}

// Fills the member pointers that Show uses. The table and these lines must agree: an ID that is
// absent from the table, or whose widget is of another class than the member, leaves a null
// pointer, and Show uses the pointers without a check.
void CScopeForm::Bind() {
    auto bind = [this](auto*& member, int id) {
        // The member's declared type picks the class to cast to, so one lambda serves labels,
        // sliders, edits and buttons.
        member = qobject_cast<std::remove_reference_t<decltype(member)>>(Control(id));
    };
    bind(m_comboChannel[0], IDC_COMBO_CHANNEL1);
    bind(m_comboChannel[1], IDC_COMBO_CHANNEL2);
    bind(m_comboRange[0], IDC_COMBO_RANGE1);
    bind(m_comboRange[1], IDC_COMBO_RANGE2);
    bind(m_checkChannel[0], IDC_CHECK_CHANNEL1);
    bind(m_checkChannel[1], IDC_CHECK_CHANNEL2);
    bind(m_checkInvert[0], IDC_CHECK_INVERT1);
    bind(m_checkInvert[1], IDC_CHECK_INVERT2);
    bind(m_sliderScale[0], IDC_SLIDER_SCALE1);
    bind(m_sliderScale[1], IDC_SLIDER_SCALE2);
    bind(m_labelScaleUnit[0], IDC_LABEL_SCALE_UNIT1);
    bind(m_labelScaleUnit[1], IDC_LABEL_SCALE_UNIT2);
    bind(m_editScale[0], IDC_EDIT_SCALE1);
    bind(m_editScale[1], IDC_EDIT_SCALE2);
    bind(m_labelTimeBase, IDC_LABEL_TIMEBASE);
    bind(m_sliderTimeBase, IDC_SLIDER_TIMEBASE);
    bind(m_labelTimeBaseUnit, IDC_LABEL_TIMEBASE_UNIT);
    bind(m_editTimeBase, IDC_EDIT_TIMEBASE);
    bind(m_labelMinFreq, IDC_LABEL_MINFREQ);
    bind(m_editMinFreq, IDC_EDIT_MINFREQ);
    bind(m_radioTime, IDC_RADIO_TIME);
    bind(m_labelPosition[0], IDC_LABEL_POSITION1);
    bind(m_labelPosition[1], IDC_LABEL_POSITION2);
    bind(m_sliderPosition[0], IDC_SLIDER_POSITION1);
    bind(m_sliderPosition[1], IDC_SLIDER_POSITION2);
    bind(m_buttonLeft, IDC_BUTTON_LEFT);
    bind(m_buttonRight, IDC_BUTTON_RIGHT);
    bind(m_radioTriggerOff, IDC_RADIO_TRIGGER_OFF);
    bind(m_radioSourceCh1, IDC_RADIO_SOURCE_CH1);
    bind(m_radioSlopeRise, IDC_RADIO_SLOPE_RISE);
    bind(m_radioSingleShotOff, IDC_RADIO_SINGLESHOT_OFF);
    bind(m_editTriggerLevel, IDC_EDIT_TRIGGER_LEVEL);
    bind(m_editTriggerDelay, IDC_EDIT_TRIGGER_DELAY);
    bind(m_editChannelDelay, IDC_EDIT_CHANNEL_DELAY);
}

}  // namespace vq::view

// Connects the controls to the model and the view. The form must have been created first: the
// helpers below look the controls up by ID and silently skip one that is missing or of another
// class.
void COscilloscopeView::WireMessageMap() {
    // Every entry checks that the view is still alive: focus changes during destruction must
    // not reach a handler. A control's input goes to the model's setter, and what the setter
    // has to tell is shown; a pair of per-trace controls calls one operation with the trace.
    using vq::capture::Mode;
    using vq::capture::SingleShot;
    using vq::capture::Slope;
    using vq::capture::TriggerMode;
    using vq::capture::TriggerSource;
    using vq::view::CScopeModel;
    // Wraps a handler so that it does nothing once m_destroyed is set. Qt cuts the connections to
    // this view only in the QObject destructor, so signals sent by controls earlier in the
    // destruction would otherwise still arrive.
    auto alive = [this](auto handler) {
        return [this, handler](auto... args) {
            if (!m_destroyed) {
                handler(args...);
            }
        };
    };
    // Hands over the button's state after the click: the new state for a check box, false for a
    // plain push button. The signal is not raised by setChecked, so CheckRadioButton and Show do
    // not trigger these handlers.
    auto clicked = [this, alive](int id, auto handler) {
        if (auto* button = qobject_cast<QAbstractButton*>(m_form.Control(id))) {
            connect(button, &QAbstractButton::clicked, this,
                    alive([handler, button](bool) { handler(button->isChecked()); }));
        }
    };
    // activated: only a selection by the user, never one set by code.
    auto selChange = [this, alive](int id, auto handler) {
        if (auto* combo = qobject_cast<QComboBox*>(m_form.Control(id))) {
            connect(combo, &QComboBox::activated, this, alive(handler));
        }
    };
    // A typed number reaches the model when the edit loses focus, not at each key. TakeFrom is
    // given the edit along with the work, which lets ShowNumber spare the text of the control the
    // value came from.
    auto killFocus = [this, alive](int id, auto take) {
        if (auto* edit = qobject_cast<CNumEdit*>(m_form.Control(id))) {
            connect(edit, &CNumEdit::KillFocus, this, alive([this, edit, take] {
                        m_form.TakeFrom(edit,
                                        [&] { take(vq::view::ReadEditNumber(edit->text())); });
                    }));
        }
    };
    // Track bars: the thumb's position while dragged, the control's once a move has ended;
    // the other codes end in the base's scroll handling.
    auto scroll = [this, alive](int id, auto take) {
        if (auto* slider = qobject_cast<CSliderCtrl*>(m_form.Control(id))) {
            connect(slider, &CSliderCtrl::Scroll, this,
                    alive([this, slider, take](int code, int pos) {
                        if (code == CSliderCtrl::kThumbTrack) {
                            m_form.TakeFrom(slider, [&] { take(pos); });
                        } else if (code == CSliderCtrl::kEndTrack) {
                            m_form.TakeFrom(slider, [&] { take(slider->GetPos()); });
                        }
                    }));
        }
    };
    // Capturing m by reference in the handlers binds them to the member m_model, not to something
    // local, so they remain valid after this function returns. The trace number is captured by
    // value, because the loop variable does not last.
    CScopeModel& m = m_model;
    for (std::uint32_t t = 0; t < 2; ++t) {
        // The model takes the selection first, so OnChannelChange already finds the new channel
        // there. The channel check boxes below keep the same order.
        selChange(t == 0 ? IDC_COMBO_CHANNEL1 : IDC_COMBO_CHANNEL2, [this, t](int index) {
            m_model.SelectChannelEntry(t, index);
            OnChannelChange(t);
        });
        selChange(t == 0 ? IDC_COMBO_RANGE1 : IDC_COMBO_RANGE2,
                  [&m, t](int index) { m.SelectRange(t, index); });
        scroll(t == 0 ? IDC_SLIDER_POSITION1 : IDC_SLIDER_POSITION2,
               [&m, t](int pos) { m.SetPosition(t, pos); });
        scroll(t == 0 ? IDC_SLIDER_SCALE1 : IDC_SLIDER_SCALE2,
               [this, t](int pos) { Tell(m_model.SetScaleStep(t, pos)); });
        clicked(t == 0 ? IDC_CHECK_CHANNEL1 : IDC_CHECK_CHANNEL2, [this, t](bool on) {
            m_model.SetTraceOn(t, on);
            OnChannelCheck(t);
        });
        // Setters called directly return nothing that is passed on here. Where a setter's result
        // has to reach the user, as with the scale, the call is wrapped in Tell; a setter that
        // gains such a result needs the same.
        clicked(t == 0 ? IDC_CHECK_INVERT1 : IDC_CHECK_INVERT2,
                [&m, t](bool on) { m.SetInvert(t, on); });
        clicked(t == 0 ? IDC_BUTTON_SETTINGS1 : IDC_BUTTON_SETTINGS2,
                [this, t](bool) { ShowChannelSettings(t); });
        killFocus(t == 0 ? IDC_EDIT_SCALE1 : IDC_EDIT_SCALE2,
                  [this, t](std::int32_t v) { Tell(m_model.SetScale(t, v)); });
    }
    scroll(IDC_SLIDER_TIMEBASE, [this](int pos) { Tell(m_model.SetTimeBaseStep(pos)); });
    // The state is ignored, because a clicked radio button of an exclusive group is always checked
    // afterwards. A click on the button that is already checked is signalled too, so these setters
    // can receive the value they already hold.
    clicked(IDC_RADIO_TIME, [&m](bool) { m.SetMode(Mode::Time); });
    clicked(IDC_RADIO_FREQ, [&m](bool) { m.SetMode(Mode::Frequency); });
    // The two buttons pass their own control IDs as the command, so OnPlayCommand must recognise
    // these IDs.
    clicked(IDC_BUTTON_LEFT, [this](bool) { OnPlayCommand(IDC_BUTTON_LEFT); });
    clicked(IDC_BUTTON_RIGHT, [this](bool) { OnPlayCommand(IDC_BUTTON_RIGHT); });
    clicked(IDC_RADIO_TRIGGER_OFF, [&m](bool) { m.SetTriggerMode(TriggerMode::Off); });
    clicked(IDC_RADIO_TRIGGER_AUTO, [&m](bool) { m.SetTriggerMode(TriggerMode::Auto); });
    clicked(IDC_RADIO_TRIGGER_NORMAL, [&m](bool) { m.SetTriggerMode(TriggerMode::Normal); });
    clicked(IDC_RADIO_SOURCE_CH1, [&m](bool) { m.SetTriggerSource(TriggerSource::Ch1); });
    clicked(IDC_RADIO_SOURCE_CH2, [&m](bool) { m.SetTriggerSource(TriggerSource::Ch2); });
    clicked(IDC_RADIO_SLOPE_RISE, [&m](bool) { m.SetTriggerSlope(Slope::Rise); });
    clicked(IDC_RADIO_SLOPE_FALL, [&m](bool) { m.SetTriggerSlope(Slope::Fall); });
    clicked(IDC_RADIO_SINGLESHOT_OFF, [&m](bool) { m.SetSingleShot(SingleShot::Off); });
    clicked(IDC_RADIO_SINGLESHOT_ON, [&m](bool) { m.SetSingleShot(SingleShot::On); });
    killFocus(IDC_EDIT_TIMEBASE, [this](std::int32_t v) { Tell(m_model.SetTimeBase(v)); });
    killFocus(IDC_EDIT_MINFREQ, [this](std::int32_t v) { Tell(m_model.SetMinFreq(v)); });
    // The edit accepts a sign, so the level can arrive negative; the two delays below can as well.
    killFocus(IDC_EDIT_TRIGGER_LEVEL, [&m](std::int32_t v) { m.SetTriggerLevel(v); });
    killFocus(IDC_EDIT_TRIGGER_DELAY, [this](std::int32_t v) { Tell(m_model.SetTriggerDelay(v)); });
    killFocus(IDC_EDIT_CHANNEL_DELAY, [&m](std::int32_t v) { m.SetChannelDelay(v); });
    // Commands 32772-32774, 57601 and 57603 come from the frame through OnCmdMsg.
}
