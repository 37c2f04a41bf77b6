/*
 * Turns SIGTERM, SIGINT and SIGHUP into an ordinary close of one window. The signal handler just
 * writes a byte to a pipe; a notifier on the read end then wakes in the event loop, where Qt calls
 * are allowed, and closes the window. The pipe has to exist before the handlers are installed,
 * since they write to it.
 */
#include "app/termination_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QWidget>

#include <csignal>

namespace vq::app {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
int g_pipe[2] = {-1, -1};

// Only what is safe in a signal handler: the signal's number down the pipe, and the default
// action back for the next one.
void OnSignal(int number) {
    // The handler can interrupt code that is about to look at errno, and write may change it.
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(number);
    (void)!write(g_pipe[1], &byte, 1);
    std::signal(number, SIG_DFL);
    errno = saved;
}

}  // namespace

void CloseOnTerminationSignals(QWidget* window) {
    // The open pipe marks the work as done, so a second call, even for another window, has no
    // effect.
    if (window == nullptr || g_pipe[0] >= 0) {
        return;
    }
    if (pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_pipe[0] = g_pipe[1] = -1;
        return;
    }
    auto* notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, window);
    QObject::connect(notifier, &QSocketNotifier::activated, window,
                     [window = QPointer<QWidget>(window)] {
                         unsigned char byte = 0;
                         // Empties the pipe, or the notifier would fire again. The read end is
                         // non-blocking, so the loop ends once nothing is left.
                         while (read(g_pipe[0], &byte, 1) > 0) {
                         }
                         // A window that refuses to close, or is already gone, does not keep the
                         // program running.
                         if (window == nullptr || !window->close()) {
                             QCoreApplication::quit();
                         }
                     });
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : kSignals) {
        sigaction(number, &action, nullptr);
    }
}

}  // namespace vq::app
