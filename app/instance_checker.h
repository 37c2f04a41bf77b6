#pragma once
// The single-instance rule: a named mutex that the first copy holds for its whole life, and the
// first copy's main window, which later copies bring forward. The window is reached through a
// local socket named after the mutex (per user and IPC scope) on which the copy that made its
// main window listens; a later copy connects and sends "raise".
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <string>

#include "platform/presence_lock.h"

class QLocalServer;

inline constexpr const char* kInstanceMutexName = "46669F5E-9F55-44c9-A18E-7C805524657E";

namespace vq::app {

// The value shared by all running copies: the main window of the copy that stored it last.
class CSharedMainWindow : public QObject {
    Q_OBJECT
  public:
    explicit CSharedMainWindow(std::string mutexName);
    ~CSharedMainWindow() override;

    // Stores `window`: from now on a later copy's request brings it forward.
    bool Store(QWidget* window);
    void Clear();
    QWidget* Window() const { return m_window; }

    // A later copy: asks the stored window (if any) to come forward. False when no copy has
    // stored a window.
    static bool BringForward(const std::string& mutexName);
    static QString ServerName(const std::string& mutexName);

    // Restores a minimised window and brings it to the front.
    static void Activate(QWidget* window);

  private:
    std::string m_mutexName;
    QPointer<QWidget> m_window;
    QLocalServer* m_server = nullptr;
};

}  // namespace vq::app

class CInstanceChecker {
  public:
    explicit CInstanceChecker(const char* mutexName);
    virtual ~CInstanceChecker();

    // True when another copy started first; that copy's window (if it has one) is brought
    // forward. A first copy keeps the mutex for as long as this checker lives.
    bool PreviousInstanceRunning();

    const char* MutexName() const { return m_mutexName; }

  private:
    const char* m_mutexName;
    vq::platform::CPresenceLock m_lock;
};
