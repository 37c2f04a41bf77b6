// The profile shared by the maker's display programs.
#include "view/global_profile.h"

#include <QSettings>

std::string GetGlobalProfileString(const std::string& section, const std::string& entry,
                                   const std::string& defaultValue) {
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, "Veltrane", "GlobalSettings");
    settings.setFallbacksEnabled(false);
    QString key = QString::fromStdString(entry);
    if (!section.empty()) {
        key = QString::fromStdString(section) + "/" + key;
    }
    const QVariant v = settings.value(key);
    if (!v.isValid()) {
        return defaultValue;
    }
    // A text with a comma comes back from the settings file as a list; it is still one text.
    if (v.typeId() == QMetaType::QStringList) {
        return v.toStringList().join(QStringLiteral(", ")).toStdString();
    }
    return v.toString().toStdString();
}
