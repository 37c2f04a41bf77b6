#include "app/termination_signals.h"

#include <windows.h>

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QPointer>
#include <QWidget>

#include <atomic>

namespace vq::app {
namespace {

// A request to end arrives as WM_CLOSE: at a real window (taskkill, the task manager, a
// parent's QProcess::terminate), which Qt turns into the window's close event already; as a
// message to the main thread itself where the window has no system window (the offscreen
// platform), caught here; or as the console's Ctrl+C, Ctrl+Break or closing.
QPointer<QWidget> g_window;
std::atomic<int> g_requests{0};

void CloseOrQuit() {
    if (g_window == nullptr || !g_window->close()) {
        QCoreApplication::quit();
    }
}

// A second request while the window closes ends the program at once, as on Linux.
void Request() {
    if (g_requests.fetch_add(1) > 0) {
        TerminateProcess(GetCurrentProcess(), 1);
    }
}

BOOL WINAPI OnConsoleEvent(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
        return FALSE;
    }
    Request();
    // This runs on a thread of its own: the window closes on its thread, from its event loop.
    if (QCoreApplication* app = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(app, CloseOrQuit, Qt::QueuedConnection);
    }
    return TRUE;
}

class CThreadCloseFilter : public QAbstractNativeEventFilter {
  public:
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr* /*result*/) override {
        if (type != "windows_generic_MSG" && type != "windows_dispatcher_MSG") {
            return false;
        }
        const MSG* msg = static_cast<const MSG*>(message);
        if (msg->hwnd != nullptr || msg->message != WM_CLOSE) {
            return false;
        }
        Request();
        CloseOrQuit();
        return true;
    }
};

}  // namespace

void CloseOnTerminationSignals(QWidget* window) {
    if (window == nullptr || g_window != nullptr) {
        return;
    }
    g_window = window;
    static CThreadCloseFilter filter;
    QCoreApplication::instance()->installNativeEventFilter(&filter);
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

}  // namespace vq::app
