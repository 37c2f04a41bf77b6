#pragma once
// The application objects: start-up (single-instance rule, attach with retry, main frame) and
// shut-down (detach), the shared display programs' profile, and the About box.
#include <QDialog>
#include <QObject>
#include <QPointer>

#include <memory>
#include <string>

#include "app/instance_checker.h"
#include "app/main_frame.h"

// The About box, dialog 100.
class CAboutDlg : public QDialog {
    Q_OBJECT
  public:
    static constexpr const char* kNotice = "Veltrane display tools";
    explicit CAboutDlg(QWidget* parent = nullptr);
};

// Base of the maker's display programs: the settings key and the shared profile.
class CVeltraneApp : public QObject {
    Q_OBJECT
  public:
    CVeltraneApp();
    ~CVeltraneApp() override;

    virtual bool InitInstance();
    // Reads from the profile "GlobalSettings" instead of the application's own.
    std::string GetGlobalProfileString(const std::string& section, const std::string& entry,
                                       const std::string& defaultValue);

    // SetRegistryKey: the profile lives under organisation `key`, application = its name.
    void SetRegistryKey(const QString& key);
    const QString& RegistryKey() const { return m_registryKey; }
    const QString& ProfileName() const { return m_profileName; }

  protected:
    QString m_registryKey;
    QString m_profileName = "Oscilloscope";
};

class COscilloscopeApp : public CVeltraneApp {
    Q_OBJECT
  public:
    static constexpr const char* kMultiWndPath =
        "Software\\Veltrane\\Oscilloscope\\Window\\MultiWnd";

    COscilloscopeApp();
    ~COscilloscopeApp() override;

    // False ends the program at once.
    bool InitInstance() override;
    // Detaches the link; returns the exit code.
    int ExitInstance(int exitCode = 0);

    void OnAppAbout();
    bool OnCmdMsg(int id);

    CMainFrame* MainWindow() const { return m_pMainWnd; }
    bool ExitInstanceRan() const { return m_exitRan; }

  private:
    std::unique_ptr<CInstanceChecker> m_instanceChecker;
    vq::app::CSharedMainWindow m_sharedMainWindow;
    QPointer<CMainFrame> m_pMainWnd;
    bool m_exitRan = false;
};
