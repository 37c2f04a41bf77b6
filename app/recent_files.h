#pragma once
// File > Recent Files: the last configuration files opened or saved, newest first, kept in
// the profile (section RecentFiles) once the first one is used. Choosing one opens it as
// File > Open does; one that has gone is said so and taken off the list.
#include <QObject>
#include <QString>
#include <QStringList>

class QAction;
class QMenu;
class COscilloscopeView;

namespace vq::app {

class CRecentFiles : public QObject {
  public:
    static constexpr int kMaxFiles = 4;

    // The submenu goes into `fileMenu` before `before` (null: at the end).
    CRecentFiles(QMenu* fileMenu, QAction* before, COscilloscopeView* view);

    void Add(const QString& path);
    QStringList Files() const { return m_files; }
    QMenu* Menu() const { return m_menu; }
    void Open(int index);

  private:
    void Rebuild();
    void Store() const;

    QMenu* m_menu;
    COscilloscopeView* m_view;
    QStringList m_files;
};

}  // namespace vq::app
