/*
 * Keeps a short list of configuration file paths in step with a submenu and the stored profile.
 * Paths come from the profile at construction and later from the view, whose callback calls Add.
 * Choosing an entry calls Open, which hands the path back to the view. After loading, each change
 * to the list is followed by Store and Rebuild, so that profile and menu agree.
 */
#include "app/recent_files.h"

#include <QAction>
#include <QFileInfo>
#include <QMenu>

#include "profile/profile.h"
#include "view/oscilloscope_view.h"

namespace vq::app {
namespace {

constexpr const char* kKey = "RecentFiles/Files";

}  // namespace

CRecentFiles::CRecentFiles(QMenu* fileMenu, QAction* before, COscilloscopeView* view)
    : QObject(fileMenu), m_menu(new QMenu("Recent &Files", fileMenu)), m_view(view) {
    m_menu->setObjectName("recentFilesMenu");
    fileMenu->insertMenu(before, m_menu);
    const profile::CProfile profile(profile::ProfileName::Oscilloscope);
    for (const QString& path : profile.Value(kKey).toStringList()) {
        // The stored list may have been edited by hand, so empty, repeated and surplus entries are
        // dropped. The cleaned list is not written back until the next change.
        if (!path.isEmpty() && !m_files.contains(path) && m_files.size() < kMaxFiles) {
            m_files.push_back(path);
        }
    }
    if (m_view != nullptr) {
        m_view->SetConfigurationFileUsed(
            [this](const std::string& path) { Add(QString::fromStdString(path)); });
    }
    Rebuild();
}

void CRecentFiles::Add(const QString& path) {
    // Made absolute so that a file reached by a relative and by a full path is one entry.
    const QString absolute = QFileInfo(path).absoluteFilePath();
    if (!m_files.isEmpty() && m_files.front() == absolute) {
        return;
    }
    // Removing before inserting moves a known file to the front: adding C to A, B, C, D gives C,
    // A, B, D. Adding a new E to A, B, C, D drops D.
    m_files.removeAll(absolute);
    m_files.push_front(absolute);
    while (m_files.size() > kMaxFiles) {
        m_files.pop_back();
    }
    Store();
    Rebuild();
}

void CRecentFiles::Open(int index) {
    if (index < 0 || index >= m_files.size() || m_view == nullptr) {
        return;
    }
    // A copy, because the entry may be removed from the list before the path is used below.
    const QString path = m_files[index];
    if (!QFileInfo::exists(path)) {
        // The open below says that it cannot be opened; the list forgets it.
        m_files.removeAt(index);
        Store();
        Rebuild();
    }
    m_view->LoadConfiguration(path.toStdString());
}

void CRecentFiles::Rebuild() {
    m_menu->clear();
    for (int i = 0; i < m_files.size(); ++i) {
        // "&1 run12.ocf" with the whole path as the status prompt; && shows a literal &.
        QString name = QFileInfo(m_files[i]).fileName();
        name.replace('&', "&&");
        QAction* a = m_menu->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(name));
        a->setStatusTip(m_files[i]);
        // The action remembers a position, not a path, so the menu must be rebuilt whenever the
        // list changes or an entry would open the wrong file.
        connect(a, &QAction::triggered, this, [this, i] { Open(i); });
    }
    m_menu->setEnabled(!m_files.isEmpty());
}

void CRecentFiles::Store() const {
    profile::CProfile profile(profile::ProfileName::Oscilloscope);
    profile.SetValue(kKey, m_files);
    profile.Sync();
}

}  // namespace vq::app
