#include "profile/profile.h"

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include <cstdio>

namespace vq::profile {
namespace {

constexpr const char* kOrganisation = "Veltrane";

const char* ApplicationOf(ProfileName name) {
    return name == ProfileName::GlobalSettings ? "GlobalSettings" : "Oscilloscope";
}

}  // namespace

QString CorruptCopyName(const QString& fileName) {
    return fileName + QStringLiteral(".corrupt");
}

CProfile::CProfile(ProfileName name)
    : m_settings(std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                             kOrganisation, ApplicationOf(name))) {
    m_settings->setFallbacksEnabled(false);
    KeepUnreadableFile();
}

CProfile::CProfile(const QString& organisation, const QString& application, bool machineWide)
    : m_settings(std::make_unique<QSettings>(
          QSettings::NativeFormat, machineWide ? QSettings::SystemScope : QSettings::UserScope,
          organisation, application)) {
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
