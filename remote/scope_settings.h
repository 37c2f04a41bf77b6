#pragma once
// The named settings of `get` and `set`, read from and written to the scope model. Setting one
// calls the model's setter that a user's input reaches (the same validation, clamping, side
// effects and messages), and the form shows what a script did. The table's order is the order `set`
// applies several settings in: the mode first (it resets the scale and time-base controls), a
// trace's switch before its channel, the range before the scale, the time base before the trigger
// delay that depends on it.
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

class COscilloscopeView;

namespace vq::remote {

struct SettingError {
    int code = 0;
    QString message;
};

struct Setting {
    enum class Type { Bool, Int, Choice };
    QString name;
    Type type = Type::Int;
    qint64 min = 0;  // Int: the range a value must lie in
    qint64 max = 0;
    QStringList choices;  // Choice: the names accepted (case-insensitive)
    std::function<QJsonValue(const COscilloscopeView&)> get;
    // Called with a value of the right type and range.
    std::function<std::optional<SettingError>(COscilloscopeView&, const QJsonValue&)> set;
};

const std::vector<Setting>& Settings();
const Setting* FindSetting(const QString& name);
QStringList SettingNames();

// Checks a value's type and range against the setting; the error message names it.
std::optional<SettingError> CheckValue(const Setting& setting, const QJsonValue& value);

}  // namespace vq::remote
