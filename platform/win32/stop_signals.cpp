#include "platform/stop_signals.h"

#include <windows.h>

#include <csignal>

namespace vq::platform {
namespace {

std::atomic<int>* g_stopRequest = nullptr;

// Runs on a thread of its own. For the console closing, logoff and shutdown the process ends
// once this returns: it waits (within the system's few seconds) for the program to notice.
BOOL WINAPI OnConsoleEvent(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            g_stopRequest->store(SIGINT);
            return TRUE;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            g_stopRequest->store(SIGTERM);
            Sleep(2000);
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace

void StopOnRequest(std::atomic<int>* stopRequest) {
    g_stopRequest = stopRequest;
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

}  // namespace vq::platform
