#include "remote/scope_settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>

#include <climits>
#include <cmath>
#include <functional>

#include "remote/display_settings.h"
#include "remote/json_rpc.h"
#include "res/resource.h"
#include "view/oscilloscope_view.h"

using namespace vq::res;

namespace vq::remote {
namespace {

constexpr capture::Mode kModeFreq = capture::Mode::Frequency;
const QStringList kRangeNames = {"full", "uV", "mV", "V"};

SettingError NotNow(const QString& message) {
    return {kNotPossibleNow, message};
}

int ChoiceIndex(const Setting& s, const QJsonValue& v) {
    const QString text = v.toString();
    for (int i = 0; i < s.choices.size(); ++i) {
        if (s.choices[i].compare(text, Qt::CaseInsensitive) == 0) {
            return i;
        }
    }
    return -1;
}

qint64 IntOf(const QJsonValue& v) {
    return static_cast<qint64>(v.toDouble());
}

// A number typed into an edit and the edit left, as a user does it.
void TypeInto(CNumEdit* edit, qint64 value) {
    edit->setText(QString::number(value));
}

std::int32_t EditValue(const CNumEdit* edit) {
    return view::ReadEditNumber(edit->text());
}

QString OfferedRanges(const QComboBox* combo) {
    QStringList names;
    for (int i = 0; i < combo->count(); ++i) {
        const std::uint32_t r = combo->itemData(i).toUInt();
        names << (r < static_cast<std::uint32_t>(kRangeNames.size()) ? kRangeNames[r]
                                                                     : combo->itemText(i));
    }
    return names.join(QStringLiteral(", "));
}

QString OfferedChannels(const QComboBox* combo) {
    QStringList channels;
    for (int i = 0; i < combo->count(); ++i) {
        channels << QString::number(combo->itemData(i).toUInt());
    }
    return channels.join(QStringLiteral(", "));
}

void AddTraceSettings(std::vector<Setting>& list, std::uint32_t t) {
    const QString prefix = QStringLiteral("trace%1.").arg(t + 1);
    const QString trace = QStringLiteral("trace%1").arg(t + 1);

    list.push_back(
        {prefix + "enabled",
         Setting::Type::Bool,
         0,
         0,
         {},
         [t](const COscilloscopeView& v) -> QJsonValue {
             return v.Form().m_checkChannel[t]->isChecked();
         },
         [t](COscilloscopeView& v, const QJsonValue& value) -> std::optional<SettingError> {
             // A click toggles the box and then reaches the handler.
             if (v.Form().m_checkChannel[t]->isChecked() != value.toBool()) {
                 v.Form().m_checkChannel[t]->setChecked(value.toBool());
                 v.OnChannelCheck(t);
             }
             return std::nullopt;
         }});

    list.push_back(
        {prefix + "channel",
         Setting::Type::Int,
         1,
         COscilloscopeView::kMaxChannels,
         {},
         [t](const COscilloscopeView& v) -> QJsonValue {
             return v.Model().m_channel[t] == 0
                        ? QJsonValue(QJsonValue::Null)
                        : QJsonValue(static_cast<qint64>(v.Model().m_channel[t]));
         },
         [t, trace](COscilloscopeView& v, const QJsonValue& value) -> std::optional<SettingError> {
             QComboBox* combo = v.Form().m_comboChannel[t];
             if (!combo->isEnabled()) {
                 return NotNow(trace + " is switched off: its channel list takes no choice");
             }
             const auto channel = static_cast<std::uint32_t>(IntOf(value));
             for (int i = 0; i < combo->count(); ++i) {
                 if (combo->itemData(i).toUInt() == channel) {
                     combo->setCurrentIndex(i);
                     v.OnChannelChange(t);
                     return std::nullopt;
                 }
             }
             return SettingError{kInvalidParams, QStringLiteral("channel %1 is not offered "
                                                                "(offered: %2)")
                                                     .arg(channel)
                                                     .arg(OfferedChannels(combo))};
         }});

    list.push_back(
        {prefix + "range", Setting::Type::Choice, 0, 0, kRangeNames,
         [t](const COscilloscopeView& v) -> QJsonValue {
             const std::uint32_t r = capture::ToCode(v.Model().m_range[t]);
             return r < static_cast<std::uint32_t>(kRangeNames.size())
                        ? QJsonValue(kRangeNames[static_cast<int>(r)])
                        : QJsonValue(static_cast<qint64>(r));
         },
         [t](COscilloscopeView& v, const QJsonValue& value) -> std::optional<SettingError> {
             QComboBox* combo = v.Form().m_comboRange[t];
             int wanted = -1;
             for (int i = 0; i < kRangeNames.size(); ++i) {
                 if (kRangeNames[i].compare(value.toString(), Qt::CaseInsensitive) == 0) {
                     wanted = i;
                 }
             }
             for (int i = 0; i < combo->count(); ++i) {
                 if (combo->itemData(i).toInt() == wanted) {
                     combo->setCurrentIndex(i);
                     v.OnRangeChange(t);
                     return std::nullopt;
                 }
             }
             return SettingError{kInvalidParams,
                                 QStringLiteral("range %1 is not offered for this trace now "
                                                "(offered: %2)")
                                     .arg(value.toString(), OfferedRanges(combo))};
         }});

    // The scale edit takes digits only; what it shows is the value in the range's unit
    // (Mag/DIV in frequency mode).
    list.push_back(
        {prefix + "scale",
         Setting::Type::Int,
         0,
         INT32_MAX,
         {},
         [t](const COscilloscopeView& v) -> QJsonValue {
             return EditValue(v.Form().m_editScale[t]);
         },
         [t](COscilloscopeView& v, const QJsonValue& value) -> std::optional<SettingError> {
             TypeInto(v.Form().m_editScale[t], IntOf(value));
             v.OnKillFocusScale(t);
             return std::nullopt;
         }});

    list.push_back(
        {prefix + "invert",
         Setting::Type::Bool,
         0,
         0,
         {},
         [t](const COscilloscopeView& v) -> QJsonValue { return v.Model().m_invert[t] == -1; },
         [t](COscilloscopeView& v, const QJsonValue& value) -> std::optional<SettingError> {
             // The handler flips the scale's sign: only a real change reaches it.
             if (v.Form().m_checkInvert[t]->isChecked() != value.toBool()) {
                 v.Form().m_checkInvert[t]->setChecked(value.toBool());
                 v.OnInvert(t);
             }
             return std::nullopt;
         }});

    // The zero line's pixel row, as the vertical slider gives it (kept inside its range).
    list.push_back(
        {prefix + "position",
         Setting::Type::Int,
         INT32_MIN,
         INT32_MAX,
         {},
         [t](const COscilloscopeView& v) -> QJsonValue {
             return v.Form().m_sliderPosition[t]->GetPos();
         },
         [t, trace](COscilloscopeView& v, const QJsonValue& value) -> std::optional<SettingError> {
             if (v.Form().m_sliderPosition[t]->isHidden()) {
                 return NotNow(trace +
                               "'s position slider is not shown (frequency mode, or no "
                               "channel on the trace)");
             }
             v.Form().m_sliderPosition[t]->SetPos(static_cast<int>(IntOf(value)));
             v.OnPositionSlider(t, CSliderCtrl::kEndTrack, v.Form().m_sliderPosition[t]->GetPos());
             return std::nullopt;
         }});
}

template <typename Handler>
Setting RadioSetting(const QString& name, const QStringList& choices, const std::vector<int>& ids,
                     int firstId, int lastId,
                     const std::function<int(const COscilloscopeView&)>& current,
                     const std::vector<Handler>& handlers) {
    Setting s{name, Setting::Type::Choice, 0, 0, choices, nullptr, nullptr};
    s.get = [choices, current](const COscilloscopeView& v) -> QJsonValue {
        const int i = current(v);
        return i >= 0 && i < choices.size() ? QJsonValue(choices[i]) : QJsonValue(i);
    };
    s.set = [s, ids, firstId, lastId, handlers](
                COscilloscopeView& v, const QJsonValue& value) -> std::optional<SettingError> {
        const int i = ChoiceIndex(s, value);
        if (i < 0 || static_cast<std::size_t>(i) >= ids.size() ||
            static_cast<std::size_t>(i) >= handlers.size()) {
            return SettingError{kInvalidParams, s.name + " takes one of: " + s.choices.join(", ")};
        }
        // A click checks the button (releasing the others of its group) and then reaches the
        // handler, also when the button was checked already.
        v.Form().CheckRadioButton(firstId, lastId, ids[static_cast<std::size_t>(i)]);
        handlers[static_cast<std::size_t>(i)](v);
        return std::nullopt;
    };
    return s;
}

Setting EditSetting(
    const QString& name, qint64 min, qint64 max, CNumEdit* vq::view::CScopeForm::*edit,
    void (COscilloscopeView::*handler)(), std::function<QJsonValue(const COscilloscopeView&)> get,
    const std::function<std::optional<SettingError>(const COscilloscopeView&)>& allowed) {
    Setting s{name, Setting::Type::Int, min, max, {}, std::move(get), nullptr};
    s.set = [edit, handler, allowed](COscilloscopeView& v,
                                     const QJsonValue& value) -> std::optional<SettingError> {
        if (allowed) {
            if (auto refused = allowed(v)) {
                return refused;
            }
        }
        TypeInto(v.Form().*edit, IntOf(value));
        (v.*handler)();
        return std::nullopt;
    };
    return s;
}

using Handler = std::function<void(COscilloscopeView&)>;

std::vector<Setting> MakeSettings() {
    std::vector<Setting> list;
    list.push_back(RadioSetting<Handler>(
        "mode", {"time", "frequency"}, {IDC_RADIO_TIME, IDC_RADIO_FREQ}, IDC_RADIO_TIME,
        IDC_RADIO_FREQ,
        [](const COscilloscopeView& v) { return v.Model().m_mode == kModeFreq ? 1 : 0; },
        {Handler([](COscilloscopeView& v) { v.SetMode(vq::capture::Mode::Time); }),
         Handler([](COscilloscopeView& v) { v.SetMode(vq::capture::Mode::Frequency); })}));
    AddTraceSettings(list, 0);
    AddTraceSettings(list, 1);

    auto timeModeOnly = [](const COscilloscopeView& v) -> std::optional<SettingError> {
        if (v.Model().m_mode == kModeFreq) {
            return NotNow(
                "timebase_ms is a time-mode control (in frequency mode the field is "
                "MAX FREQ: set freq.max)");
        }
        return std::nullopt;
    };
    auto frequencyModeOnly = [](const COscilloscopeView& v) -> std::optional<SettingError> {
        if (v.Model().m_mode != kModeFreq) {
            return NotNow("freq.min and freq.max are frequency-mode controls");
        }
        return std::nullopt;
    };
    list.push_back(EditSetting(
        "timebase_ms", 0, INT32_MAX, &vq::view::CScopeForm::m_editTimeBase,
        &COscilloscopeView::OnKillFocusTimeBase,
        [](const COscilloscopeView& v) -> QJsonValue {
            return v.Model().m_mode == kModeFreq ? QJsonValue(QJsonValue::Null)
                                                 : QJsonValue(EditValue(v.Form().m_editTimeBase));
        },
        timeModeOnly));
    list.push_back(EditSetting(
        "freq.min", 0, INT32_MAX, &vq::view::CScopeForm::m_editMinFreq,
        &COscilloscopeView::OnKillFocusMinFreq,
        [](const COscilloscopeView& v) -> QJsonValue {
            return v.Model().m_mode != kModeFreq ? QJsonValue(QJsonValue::Null)
                                                 : QJsonValue(EditValue(v.Form().m_editMinFreq));
        },
        frequencyModeOnly));
    // MAX FREQ shares the time base's edit and slider; the slider keeps it within its range.
    list.push_back(EditSetting(
        "freq.max", 0, INT32_MAX, &vq::view::CScopeForm::m_editTimeBase,
        &COscilloscopeView::OnKillFocusTimeBase,
        [](const COscilloscopeView& v) -> QJsonValue {
            return v.Model().m_mode != kModeFreq ? QJsonValue(QJsonValue::Null)
                                                 : QJsonValue(v.Form().m_sliderTimeBase->GetPos());
        },
        frequencyModeOnly));

    list.push_back(RadioSetting<Handler>(
        "trigger.mode", {"off", "auto", "normal"},
        {IDC_RADIO_TRIGGER_OFF, IDC_RADIO_TRIGGER_AUTO, IDC_RADIO_TRIGGER_NORMAL},
        IDC_RADIO_TRIGGER_OFF, IDC_RADIO_TRIGGER_NORMAL,
        [](const COscilloscopeView& v) { return static_cast<int>(v.Model().m_triggerMode); },
        {Handler(
             [](COscilloscopeView& v) { v.Model().SetTriggerMode(vq::capture::TriggerMode::Off); }),
         Handler([](COscilloscopeView& v) {
             v.Model().SetTriggerMode(vq::capture::TriggerMode::Auto);
         }),
         Handler([](COscilloscopeView& v) {
             v.Model().SetTriggerMode(vq::capture::TriggerMode::Normal);
         })}));
    list.push_back(RadioSetting<Handler>(
        "trigger.source", {"ch1", "ch2"}, {IDC_RADIO_SOURCE_CH1, IDC_RADIO_SOURCE_CH2},
        IDC_RADIO_SOURCE_CH1, IDC_RADIO_SOURCE_CH2,
        [](const COscilloscopeView& v) { return static_cast<int>(v.Model().m_triggerSource); },
        {Handler([](COscilloscopeView& v) {
             v.Model().SetTriggerSource(vq::capture::TriggerSource::Ch1);
         }),
         Handler([](COscilloscopeView& v) {
             v.Model().SetTriggerSource(vq::capture::TriggerSource::Ch2);
         })}));
    list.push_back(RadioSetting<Handler>(
        "trigger.slope", {"rise", "fall"}, {IDC_RADIO_SLOPE_RISE, IDC_RADIO_SLOPE_FALL},
        IDC_RADIO_SLOPE_RISE, IDC_RADIO_SLOPE_FALL,
        [](const COscilloscopeView& v) { return static_cast<int>(v.Model().m_triggerSlope); },
        {Handler([](COscilloscopeView& v) { v.Model().SetTriggerSlope(vq::capture::Slope::Rise); }),
         Handler(
             [](COscilloscopeView& v) { v.Model().SetTriggerSlope(vq::capture::Slope::Fall); })}));
    list.push_back(EditSetting(
        "trigger.level", INT32_MIN, INT32_MAX, &vq::view::CScopeForm::m_editTriggerLevel,
        &COscilloscopeView::OnKillFocusTriggerLevel,
        [](const COscilloscopeView& v) -> QJsonValue { return v.Model().m_triggerLevel; },
        nullptr));
    list.push_back(EditSetting(
        "trigger.delay_ms", INT32_MIN, INT32_MAX, &vq::view::CScopeForm::m_editTriggerDelay,
        &COscilloscopeView::OnKillFocusTriggerDelay,
        [](const COscilloscopeView& v) -> QJsonValue { return v.Model().m_triggerDelayMs; },
        nullptr));

    Setting singleShot{"trigger.single_shot", Setting::Type::Bool, 0, 0, {}, nullptr, nullptr};
    singleShot.get = [](const COscilloscopeView& v) -> QJsonValue {
        return v.Model().m_singleShot != capture::SingleShot::Off;
    };
    singleShot.set = [](COscilloscopeView& v,
                        const QJsonValue& value) -> std::optional<SettingError> {
        const bool on = value.toBool();
        v.Form().CheckRadioButton(IDC_RADIO_SINGLESHOT_OFF, IDC_RADIO_SINGLESHOT_ON,
                                  on ? IDC_RADIO_SINGLESHOT_ON : IDC_RADIO_SINGLESHOT_OFF);
        if (on) {
            v.Model().SetSingleShot(vq::capture::SingleShot::On);
        } else {
            v.Model().SetSingleShot(vq::capture::SingleShot::Off);
        }
        return std::nullopt;
    };
    list.push_back(std::move(singleShot));

    list.push_back(EditSetting(
        "channel_delay_ms", INT32_MIN, INT32_MAX, &vq::view::CScopeForm::m_editChannelDelay,
        &COscilloscopeView::OnKillFocusChannelDelay,
        [](const COscilloscopeView& v) -> QJsonValue { return v.Model().m_channelDelayMs; },
        nullptr));
    AppendDisplaySettings(list);
    return list;
}

}  // namespace

const std::vector<Setting>& Settings() {
    static const std::vector<Setting> settings = MakeSettings();
    return settings;
}

const Setting* FindSetting(const QString& name) {
    for (const Setting& s : Settings()) {
        if (s.name == name) {
            return &s;
        }
    }
    return nullptr;
}

QStringList SettingNames() {
    QStringList names;
    for (const Setting& s : Settings()) {
        names << s.name;
    }
    return names;
}

std::optional<SettingError> CheckValue(const Setting& setting, const QJsonValue& value) {
    switch (setting.type) {
        case Setting::Type::Bool:
            if (!value.isBool()) {
                return SettingError{kInvalidParams, setting.name + " takes true or false"};
            }
            return std::nullopt;
        case Setting::Type::Int: {
            const double d = value.toDouble();
            if (!value.isDouble() || !std::isfinite(d) || std::floor(d) != d ||
                d < static_cast<double>(setting.min) || d > static_cast<double>(setting.max)) {
                return SettingError{kInvalidParams, QStringLiteral("%1 takes a whole number "
                                                                   "from %2 to %3")
                                                        .arg(setting.name)
                                                        .arg(setting.min)
                                                        .arg(setting.max)};
            }
            return std::nullopt;
        }
        case Setting::Type::Choice:
            if (!value.isString() || ChoiceIndex(setting, value) < 0) {
                return SettingError{kInvalidParams,
                                    QStringLiteral("%1 takes one of: %2")
                                        .arg(setting.name, setting.choices.join(", "))};
            }
            return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace vq::remote
