/*
 * Builds the table behind `get` and `set`: one entry per setting, holding its name, type, limits
 * and two closures that read or change the view's model. The table is made on first use and then
 * shared by the lookup functions. A caller finds an entry, passes the value through CheckValue and
 * only then calls the entry's `set`, which converts without checking the type again. Two helpers
 * build the radio-button and number-field entries, while trace settings and single shot are
 * written out by hand. A refusal comes back as a SettingError; an empty optional means the value
 * was handed on.
 */
#include "remote/scope_settings.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>

#include "remote/display_settings.h"
#include "remote/json_rpc.h"
#include "view/oscilloscope_view.h"

namespace vq::remote {
namespace {

constexpr capture::Mode kModeFreq = capture::Mode::Frequency;
// The position in this list is the range code, as capture::ToCode gives it and m_rangeOffered
// holds it: "mV" is code 2. Reordering the names would make get report, and set select, the wrong
// range.
const QStringList kRangeNames = {"full", "uV", "mV", "V"};

// For a value that is valid in itself but that the present mode or trace state does not take;
// kInvalidParams is kept for values that are wrong or not offered.
SettingError NotNow(const QString& message) {
    return {kNotPossibleNow, message};
}

// Gives the position of the name in the setting's choices, ignoring case, or -1 when there is
// none. The position is what the choice setters receive, so "AUTO" for trigger.mode becomes 1.
int ChoiceIndex(const Setting& s, const QJsonValue& v) {
    const QString text = v.toString();
    for (int i = 0; i < s.choices.size(); ++i) {
        if (s.choices[i].compare(text, Qt::CaseInsensitive) == 0) {
            return i;
        }
    }
    return -1;
}

// JSON numbers are doubles. The cast is exact only because CheckValue has already refused
// fractions and numbers outside the setting's limits.
qint64 IntOf(const QJsonValue& v) {
    return static_cast<qint64>(v.toDouble());
}

// A number the way a field the user left reads it: whole numbers of the setting's range, so
// only the 32-bit limits saturate.
std::int32_t FieldNumber(const QJsonValue& v) {
    // The clamp is done in 64 bits, before narrowing: 3000000000 would become 2147483647 here,
    // where a bare cast would give a negative number.
    return static_cast<std::int32_t>(std::clamp<qint64>(IntOf(v), INT32_MIN, INT32_MAX));
}

// Lists the ranges trace `t` can take now, for the refusal message. A code beyond the four names
// is listed as its number instead of indexing past the end of the names.
QString OfferedRanges(const view::CScopeModel& m, std::uint32_t t) {
    QStringList names;
    for (const std::uint32_t r : m.m_rangeOffered[t]) {
        names << (r < static_cast<std::uint32_t>(kRangeNames.size()) ? kRangeNames[r]
                                                                     : QString::number(r));
    }
    return names.join(QStringLiteral(", "));
}

QString OfferedChannels(const view::CScopeModel& m) {
    QStringList channels;
    // Only the first m_channelCount entries of the list are read; the count, not the size of the
    // list, says how many are on offer.
    for (std::uint32_t i = 0; i < m.m_channelCount; ++i) {
        channels << QString::number(m.m_channelList[i]);
    }
    return channels.join(QStringLiteral(", "));
}

using Get = std::function<QJsonValue(const COscilloscopeView&)>;
using Set = std::function<std::optional<SettingError>(COscilloscopeView&, const QJsonValue&)>;

// `t` counts from 0 but the names count from 1, so t = 0 gives "trace1.enabled". The closures
// capture `t` and the label by value, since they outlive this call.
void AddTraceSettings(std::vector<Setting>& list, std::uint32_t t) {
    const QString prefix = QStringLiteral("trace%1.").arg(t + 1);
    const QString trace = QStringLiteral("trace%1").arg(t + 1);

    list.push_back(
        {prefix + "enabled",
         Setting::Type::Bool,
         0,
         0,
         {},
         [t](const COscilloscopeView& v) -> QJsonValue { return v.Model().m_traceOn[t]; },
         [t](COscilloscopeView& v, const QJsonValue& value) -> std::optional<SettingError> {
             // As a click on the box: only a change reaches the channel selection.
             if (v.Model().m_traceOn[t] != value.toBool()) {
                 // The model takes the new state before the view's handler runs, because the
                 // handler is told only which trace changed, not its new value.
                 v.Model().SetTraceOn(t, value.toBool());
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
             // Channel 0 means that the trace has none and reads as null. It cannot be written
             // back, as the setting's limits start at 1.
             return v.Model().m_channel[t] == 0
                        ? QJsonValue(QJsonValue::Null)
                        : QJsonValue(static_cast<qint64>(v.Model().m_channel[t]));
         },
         [t, trace](COscilloscopeView& v, const QJsonValue& value) -> std::optional<SettingError> {
             view::CScopeModel& m = v.Model();
             // Tested before the choice is tried, so that a switched-off trace is reported as such
             // and not as a channel that is not offered. A `set` that switches the trace on in the
             // same call passes, because "enabled" comes earlier in the table.
             if (!m.m_channelListEnabled[t]) {
                 return NotNow(trace + " is switched off: its channel list takes no choice");
             }
             const auto channel = static_cast<std::uint32_t>(IntOf(value));
             // The view hears of the change only when the model accepted the channel. A number
             // within the limits can still be refused here, and the error then lists the channels
             // on offer.
             if (m.SelectChannel(t, channel)) {
                 v.OnChannelChange(t);
                 return std::nullopt;
             }
             return SettingError{kInvalidParams, QStringLiteral("channel %1 is not offered "
                                                                "(offered: %2)")
                                                     .arg(channel)
                                                     .arg(OfferedChannels(m))};
         }});

    list.push_back(
        {prefix + "range", Setting::Type::Choice, 0, 0, kRangeNames,
         [t](const COscilloscopeView& v) -> QJsonValue {
             // A code without a name is returned as a bare number, so a script should be ready for
             // either a string or a number.
             const std::uint32_t r = capture::ToCode(v.Model().m_range[t]);
             return r < static_cast<std::uint32_t>(kRangeNames.size())
                        ? QJsonValue(kRangeNames[static_cast<int>(r)])
                        : QJsonValue(static_cast<qint64>(r));
         },
         [t](COscilloscopeView& v, const QJsonValue& value) -> std::optional<SettingError> {
             view::CScopeModel& m = v.Model();
             // Stays -1 when no name matches. The comparison below is made in a signed 64-bit
             // type, so an unsigned range code cannot equal it by wrapping.
             qint64 wanted = -1;
             for (int i = 0; i < kRangeNames.size(); ++i) {
                 if (kRangeNames[i].compare(value.toString(), Qt::CaseInsensitive) == 0) {
                     wanted = i;
                 }
             }
             const auto& offered = m.m_rangeOffered[t];
             for (std::size_t i = 0; i < offered.size(); ++i) {
                 if (offered[i] == wanted) {
                     // SelectRange takes the position in the offered list, not the range code. If
                     // codes 1, 2 and 3 are offered, "mV" is code 2 but is selected with 1.
                     m.SelectRange(t, static_cast<int>(i));
                     return std::nullopt;
                 }
             }
             return SettingError{kInvalidParams,
                                 QStringLiteral("range %1 is not offered for this trace now "
                                                "(offered: %2)")
                                     .arg(value.toString(), OfferedRanges(m, t))};
         }});

    // The scale field takes digits only; what it shows is the value in the range's unit
    // (Mag/DIV in frequency mode).
    list.push_back(
        {prefix + "scale",
         Setting::Type::Int,
         0,
         INT32_MAX,
         {},
         [t](const COscilloscopeView& v) -> QJsonValue { return v.Model().ScaleShown(t); },
         [t](COscilloscopeView& v, const QJsonValue& value) -> std::optional<SettingError> {
             // Whatever notices SetScale returns go to the view through Tell; the setting itself
             // reports no error, even if the model adjusted the number.
             v.Tell(v.Model().SetScale(t, FieldNumber(value)));
             return std::nullopt;
         }});

    // The model keeps the inversion as a number, with -1 for inverted. Both get and the comparison
    // in set therefore test for -1 and not for a nonzero value.
    list.push_back(
        {prefix + "invert",
         Setting::Type::Bool,
         0,
         0,
         {},
         [t](const COscilloscopeView& v) -> QJsonValue { return v.Model().m_invert[t] == -1; },
         [t](COscilloscopeView& v, const QJsonValue& value) -> std::optional<SettingError> {
             // The inversion flips the scale's sign: only a real change reaches it.
             if ((v.Model().m_invert[t] == -1) != value.toBool()) {
                 v.Model().SetInvert(t, value.toBool());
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
             return v.Model().m_positionSlider[t].pos;
         },
         [t, trace](COscilloscopeView& v, const QJsonValue& value) -> std::optional<SettingError> {
             // Only writing depends on the slider being shown; get returns the stored position in
             // either case.
             if (!v.Model().m_positionShown[t]) {
                 return NotNow(trace +
                               "'s position slider is not shown (frequency mode, or no "
                               "channel on the trace)");
             }
             v.Model().SetPosition(t, FieldNumber(value));
             return std::nullopt;
         }});
}

// A choice of radio buttons: each choice is the model's setter of its button.
template <typename Choose>
Setting ChoiceSetting(const QString& name, const QStringList& choices,
                      const std::function<int(const view::CScopeModel&)>& current, Choose choose) {
    // Builds the entry in two steps because `set` needs the name and choices for its message. It
    // captures a copy of `s` taken while `s.set` is still empty, so the closure does not contain
    // itself.
    Setting s{name, Setting::Type::Choice, 0, 0, choices, nullptr, nullptr};
    s.get = [choices, current](const COscilloscopeView& v) -> QJsonValue {
        const int i = current(v.Model());
        // A value of the model outside the list is returned as its number, which also keeps the
        // index within bounds.
        return i >= 0 && i < choices.size() ? QJsonValue(choices[i]) : QJsonValue(i);
    };
    s.set = [s, choose](COscilloscopeView& v,
                        const QJsonValue& value) -> std::optional<SettingError> {
        // CheckValue has normally refused an unknown name already; the lookup is needed anyway for
        // the index, and the test keeps -1 from reaching the setter.
        const int i = ChoiceIndex(s, value);
        if (i < 0) {
            return SettingError{kInvalidParams, s.name + " takes one of: " + s.choices.join(", ")};
        }
        // As a click: the setter runs also when the choice is the current one.
        choose(v.Model(), i);
        return std::nullopt;
    };
    return s;
}

// A number field: the setter is the one the field reaches when the user leaves it.
Setting FieldSetting(
    const QString& name, qint64 min, qint64 max,
    const std::function<view::Notices(view::CScopeModel&, std::int32_t)>& take, Get get,
    const std::function<std::optional<SettingError>(const COscilloscopeView&)>& allowed) {
    // `allowed` may be null, which means the field is open in both modes. When given, it runs
    // before the number is taken, so a refused call leaves the model untouched.
    Setting s{name, Setting::Type::Int, min, max, {}, std::move(get), nullptr};
    s.set = [take, allowed](COscilloscopeView& v,
                            const QJsonValue& value) -> std::optional<SettingError> {
        if (allowed) {
            if (auto refused = allowed(v)) {
                return refused;
            }
        }
        v.Tell(take(v.Model(), FieldNumber(value)));
        return std::nullopt;
    };
    return s;
}

// The order of the push_back calls is the order in which several settings are applied, so a new
// entry has to go after those that would reset it or that it depends on.
std::vector<Setting> MakeSettings() {
    using capture::Mode;
    using capture::SingleShot;
    using capture::Slope;
    using capture::TriggerMode;
    using capture::TriggerSource;
    using view::CScopeModel;
    using view::Notices;
    std::vector<Setting> list;
    list.push_back(ChoiceSetting(
        "mode", {"time", "frequency"},
        [](const CScopeModel& m) { return m.m_mode == kModeFreq ? 1 : 0; },
        [](CScopeModel& m, int i) { m.SetMode(i == 1 ? Mode::Frequency : Mode::Time); }));
    AddTraceSettings(list, 0);
    AddTraceSettings(list, 1);

    // The two guards are opposites, so in either mode just one of timebase_ms and freq.max can be
    // written. Without them a number meant as milliseconds could be taken as a frequency, since
    // both go through the same setter.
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
    // Shared by timebase_ms and freq.max: SetTimeBase receives the bare number and the model's
    // current mode decides what it means.
    auto timeBase = [](CScopeModel& m, std::int32_t n) { return m.SetTimeBase(n); };
    // Outside its mode the field reads as null instead of failing, so reading all settings works
    // in both modes; freq.min and freq.max do the same the other way round.
    list.push_back(FieldSetting(
        "timebase_ms", 0, INT32_MAX, timeBase,
        [](const COscilloscopeView& v) -> QJsonValue {
            return v.Model().m_mode == kModeFreq ? QJsonValue(QJsonValue::Null)
                                                 : QJsonValue(v.Model().TimeBaseShown());
        },
        timeModeOnly));
    list.push_back(FieldSetting(
        "freq.min", 0, INT32_MAX, [](CScopeModel& m, std::int32_t n) { return m.SetMinFreq(n); },
        [](const COscilloscopeView& v) -> QJsonValue {
            return v.Model().m_mode != kModeFreq ? QJsonValue(QJsonValue::Null)
                                                 : QJsonValue(v.Model().MinFreq());
        },
        frequencyModeOnly));
    // MAX FREQ shares the time base's field and slider; the slider keeps it within its range.
    list.push_back(FieldSetting(
        "freq.max", 0, INT32_MAX, timeBase,
        [](const COscilloscopeView& v) -> QJsonValue {
            return v.Model().m_mode != kModeFreq ? QJsonValue(QJsonValue::Null)
                                                 : QJsonValue(v.Model().MaxFreq());
        },
        frequencyModeOnly));

    // get casts the enum straight to a position in the names, while set maps the position back by
    // hand. The names must therefore follow the enum's numeric values, here and for the source and
    // slope below.
    list.push_back(ChoiceSetting(
        "trigger.mode", {"off", "auto", "normal"},
        [](const CScopeModel& m) { return static_cast<int>(m.m_triggerMode); },
        [](CScopeModel& m, int i) {
            m.SetTriggerMode(i == 1   ? TriggerMode::Auto
                             : i == 2 ? TriggerMode::Normal
                                      : TriggerMode::Off);
        }));
    list.push_back(ChoiceSetting(
        "trigger.source", {"ch1", "ch2"},
        [](const CScopeModel& m) { return static_cast<int>(m.m_triggerSource); },
        [](CScopeModel& m, int i) {
            m.SetTriggerSource(i == 1 ? TriggerSource::Ch2 : TriggerSource::Ch1);
        }));
    list.push_back(ChoiceSetting(
        "trigger.slope", {"rise", "fall"},
        [](const CScopeModel& m) { return static_cast<int>(m.m_triggerSlope); },
        [](CScopeModel& m, int i) { m.SetTriggerSlope(i == 1 ? Slope::Fall : Slope::Rise); }));
    // SetTriggerLevel's result is not used, so an empty Notices is returned to fit the signature
    // FieldSetting expects; channel_delay_ms does the same.
    list.push_back(FieldSetting(
        "trigger.level", INT32_MIN, INT32_MAX,
        [](CScopeModel& m, std::int32_t n) {
            m.SetTriggerLevel(n);
            return Notices{};
        },
        [](const COscilloscopeView& v) -> QJsonValue { return v.Model().m_triggerLevel; },
        nullptr));
    list.push_back(FieldSetting(
        "trigger.delay_ms", INT32_MIN, INT32_MAX,
        [](CScopeModel& m, std::int32_t n) { return m.SetTriggerDelay(n); },
        [](const COscilloscopeView& v) -> QJsonValue { return v.Model().m_triggerDelayMs; },
        nullptr));

    Setting singleShot{"trigger.single_shot", Setting::Type::Bool, 0, 0, {}, nullptr, nullptr};
    singleShot.get = [](const COscilloscopeView& v) -> QJsonValue {
        // Every state but Off reads as true, not just the On that set writes.
        return v.Model().m_singleShot != capture::SingleShot::Off;
    };
    singleShot.set = [](COscilloscopeView& v,
                        const QJsonValue& value) -> std::optional<SettingError> {
        v.Model().SetSingleShot(value.toBool() ? SingleShot::On : SingleShot::Off);
        return std::nullopt;
    };
    list.push_back(std::move(singleShot));

    list.push_back(FieldSetting(
        "channel_delay_ms", INT32_MIN, INT32_MAX,
        [](CScopeModel& m, std::int32_t n) {
            m.SetChannelDelay(n);
            return Notices{};
        },
        [](const COscilloscopeView& v) -> QJsonValue { return v.Model().m_channelDelayMs; },
        nullptr));
    // The display settings come last, so a `set` that names several settings applies them after
    // all those above.
    AppendDisplaySettings(list);
    return list;
}

}  // namespace

// The table is built once, on the first call, and is not changed afterwards. Pointers from
// FindSetting therefore stay valid for the rest of the program.
const std::vector<Setting>& Settings() {
    static const std::vector<Setting> settings = MakeSettings();
    return settings;
}

// The name must match exactly, including case, unlike the choice values. Returns null for an
// unknown name, which the caller has to test.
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

// Has to pass before `set` is called. It looks only at the value, never at the scope's state, so a
// value accepted here can still be refused by the setter.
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
            // The type is tested first, so a number is refused even where get would report one for
            // an unnamed choice.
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
