#include "app/termination_signals.h"

#include <windows.h>

#include <QCoreApplication>
#include <QPointer>
#include <QWidget>

#include <atomic>

namespace vq::app {
namespace {

// Closing the window already arrives as WM_CLOSE (taskkill, the task manager); what is left
// are the console's Ctrl+C, Ctrl+Break and the console window closing.
QPointer<QWidget> g_window;
std::atomic<int> g_requests{0};

// Runs on a thread of its own: the window closes on its own thread, from its event loop.
BOOL WINAPI OnConsoleEvent(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
        return FALSE;
    }
    if (g_requests.fetch_add(1) > 0) {
        return FALSE;  // a second request while it closes: the default action ends it at once
    }
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) {
        return FALSE;
    }
    QMetaObject::invokeMethod(
        app,
        [] {
            if (g_window == nullptr || !g_window->close()) {
                QCoreApplication::quit();
            }
        },
        Qt::QueuedConnection);
    return TRUE;
}

}  // namespace

void CloseOnTerminationSignals(QWidget* window) {
    if (window == nullptr || g_window != nullptr) {
        return;
    }
    g_window = window;
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

}  // namespace vq::app
