#include "profile/profile.h"

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QLibraryInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QStandardPaths>

#include <cstdio>

#include "platform/safe_path.h"

namespace vq::profile {
namespace {

constexpr const char* kOrganisation = "Veltrane";

const char* ApplicationOf(ProfileName name) {
    return name == ProfileName::GlobalSettings ? "GlobalSettings" : "Oscilloscope";
}

// The settings object reads its file as it is made and replaces it when it writes: a FIFO there
// would stop the program at the first read, a symlink's target would be replaced. Such a file
// is not used; the session's settings then stay in memory (said once per file on stderr).
std::unique_ptr<QSettings> OpenSettings(const QString& organisation, const QString& application,
                                        QSettings::Scope scope) {
    const QString folder =
        scope == QSettings::UserScope
            ? QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
            : QLibraryInfo::path(QLibraryInfo::SettingsPath);
    const QString file = folder + "/" + organisation + "/" + application + ".conf";
    const std::string refused = platform::RefuseForReplacing(file.toStdString());
    if (refused.empty()) {
        return std::make_unique<QSettings>(QSettings::NativeFormat, scope, organisation,
                                           application);
    }
    static QMutex mutex;
    static QSet<QString> said;
    const QMutexLocker lock(&mutex);
    if (!said.contains(file + QString::fromStdString(refused))) {
        said.insert(file + QString::fromStdString(refused));
        std::fprintf(stderr, "settings file %s is not used (%s): settings are not kept\n",
                     qPrintable(file), refused.c_str());
    }
    return std::make_unique<QSettings>(QString(), QSettings::IniFormat);  // no file at all
}

}  // namespace

QString CorruptCopyName(const QString& fileName) {
    return fileName + QStringLiteral(".corrupt");
}

CProfile::CProfile(ProfileName name)
    : m_settings(OpenSettings(kOrganisation, ApplicationOf(name), QSettings::UserScope)) {
    m_settings->setFallbacksEnabled(false);
    KeepUnreadableFile();
}

CProfile::CProfile(const QString& organisation, const QString& application, bool machineWide)
    : m_settings(OpenSettings(organisation, application,
                              machineWide ? QSettings::SystemScope : QSettings::UserScope)) {
    m_settings->setFallbacksEnabled(false);
    KeepUnreadableFile();
}

CProfile::~CProfile() = default;

bool CProfile::Get(const Key<bool>& key) const {
    return m_settings->value(QLatin1String(key.path), key.fallback).toBool();
}

int CProfile::Get(const Key<int>& key) const {
    return m_settings->value(QLatin1String(key.path), key.fallback).toInt();
}

unsigned CProfile::Get(const Key<unsigned>& key) const {
    return m_settings->value(QLatin1String(key.path), key.fallback).toUInt();
}

double CProfile::Get(const Key<double>& key) const {
    return m_settings->value(QLatin1String(key.path), key.fallback).toDouble();
}

// The settings object read the file when it was made. A file it could not parse would be
// replaced by the values it did read at the first write: keep the file as it was, and say where
// it went; the same contents are kept once, however often the profile is opened meanwhile.
void CProfile::KeepUnreadableFile() {
    if (m_settings->status() != QSettings::FormatError) {
        return;
    }
    static QMutex mutex;
    static QHash<QString, QByteArray> kept;
    const QString file = m_settings->fileName();
    QFile in(file);
    const QByteArray contents = in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    {
        const QMutexLocker lock(&mutex);
        const auto it = kept.constFind(file);
        if (it != kept.constEnd() && *it == contents) {
            return;
        }
        kept.insert(file, contents);
    }
    const QString copy = CorruptCopyName(file);
    QFile::remove(copy);
    if (QFile::copy(file, copy)) {
        std::fprintf(stderr,
                     "settings file %s could not be read; kept as %s, settings not read from "
                     "it are back to their defaults\n",
                     qPrintable(file), qPrintable(copy));
    } else {
        std::fprintf(stderr,
                     "settings file %s could not be read, and no copy could be kept at %s; "
                     "settings not read from it are back to their defaults\n",
                     qPrintable(file), qPrintable(copy));
    }
}

}  // namespace vq::profile
