#pragma once
// The settings store. Every read and write of the application's profile (Oscilloscope.conf) and
// of the profile shared by the maker's display programs (GlobalSettings.conf) goes through a
// CProfile: only this user's own file counts (no fall-back to system-wide or organisation
// files), and a file that cannot be parsed is copied aside, with a word on stderr, before
// anything writes to it (writing would replace it with whatever could be read).
//
// Values are reached through typed keys; a section of several values has its own load and save
// (sections.h), so each keeps writing exactly the keys it always wrote.
#include <QSettings>
#include <QString>
#include <QVariant>

#include <memory>

namespace vq::profile {

enum class ProfileName {
    Oscilloscope,    // Veltrane / Oscilloscope: window, display, neural, measure, audio ...
    GlobalSettings,  // Veltrane / GlobalSettings: read only
};

// One value: where it lives ("Section/Entry") and what reading gives when it is missing.
template <typename T>
struct Key {
    const char* path;
    T fallback;
};

class CProfile {
  public:
    explicit CProfile(ProfileName name);
    // Any other application's profile of this user or of the machine (the registry reader).
    CProfile(const QString& organisation, const QString& application, bool machineWide);
    CProfile(const CProfile&) = delete;
    CProfile& operator=(const CProfile&) = delete;
    ~CProfile();

    bool Contains(const QString& key) const { return m_settings->contains(key); }
    QVariant Value(const QString& key) const { return m_settings->value(key); }
    void SetValue(const QString& key, const QVariant& value) { m_settings->setValue(key, value); }

    bool Get(const Key<bool>& key) const;
    int Get(const Key<int>& key) const;
    unsigned Get(const Key<unsigned>& key) const;
    double Get(const Key<double>& key) const;
    template <typename T>
    void Set(const Key<T>& key, const T& value) {
        m_settings->setValue(QLatin1String(key.path), value);
    }

    // Writes what was set to the file now (else it is written when the profile closes).
    void Sync() { m_settings->sync(); }

    // For section codecs that take the settings object itself.
    QSettings& Settings() { return *m_settings; }

    // The file behind the profile.
    QString FileName() const { return m_settings->fileName(); }

  private:
    void KeepUnreadableFile();

    std::unique_ptr<QSettings> m_settings;
};

// Where an unreadable profile file is kept: its name with ".corrupt" appended.
QString CorruptCopyName(const QString& fileName);

}  // namespace vq::profile
