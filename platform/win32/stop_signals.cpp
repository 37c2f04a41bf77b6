#include "platform/stop_signals.h"

#include <windows.h>

#include <csignal>
#include <thread>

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

LRESULT CALLBACK OnWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CLOSE || message == WM_ENDSESSION) {
        g_stopRequest->store(SIGTERM);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// Asking a program without a console window to end (taskkill without /f, a parent's
// QProcess::terminate) sends WM_CLOSE to its top-level windows: a hidden one, on a thread of
// its own, takes it.
void RunCloseWindow() {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = OnWindowMessage;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"VeltraneStopRequest";
    RegisterClassW(&windowClass);
    HWND window = CreateWindowExW(0, windowClass.lpszClassName, L"", WS_OVERLAPPED, 0, 0, 0, 0,
                                  nullptr, nullptr, windowClass.hInstance, nullptr);
    if (window == nullptr) {
        return;
    }
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        DispatchMessageW(&message);
    }
}

}  // namespace

void StopOnRequest(std::atomic<int>* stopRequest) {
    g_stopRequest = stopRequest;
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
    std::thread(RunCloseWindow).detach();
}

}  // namespace vq::platform
