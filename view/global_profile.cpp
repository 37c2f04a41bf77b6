// The profile shared by the maker's display programs.
#include "view/global_profile.h"

#include <QSettings>

std::string GetGlobalProfileString(const std::string& section, const std::string& entry,
                                   const std::string& defaultValue) {
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, "Veltrane", "GlobalSettings");
    QString key = QString::fromStdString(entry);
    if (!section.empty()) {
        key = QString::fromStdString(section) + "/" + key;
    }
    const QVariant v = settings.value(key);
    if (!v.isValid()) {
        return defaultValue;
    }
    return v.toString().toStdString();
}
