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

// A hidden top-level window: a request to close a program without a window of its own goes
// to its top-level windows (taskkill without /f). Where there is no window system (Wine
// without a display) there is none, and the request comes to the main thread only.
void CreateCloseWindow() {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = OnWindowMessage;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"VeltraneStopRequest";
    RegisterClassW(&windowClass);
    CreateWindowExW(0, windowClass.lpszClassName, L"", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr,
                    windowClass.hInstance, nullptr);
}

}  // namespace

int RunStoppable(std::atomic<int>* stopRequest, const std::function<int()>& body) {
    g_stopRequest = stopRequest;
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
    MSG message;
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);  // the main thread's queue, from now on
    CreateCloseWindow();

    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (done == nullptr) {
        return body();
    }
    int result = 0;
    std::thread worker([&] {
        result = body();
        SetEvent(done);
    });
    for (;;) {
        const DWORD woken = MsgWaitForMultipleObjects(1, &done, FALSE, INFINITE, QS_ALLINPUT);
        if (woken != WAIT_OBJECT_0 + 1) {
            break;  // the body has ended (or the wait failed: then only its end is awaited)
        }
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE) != FALSE) {
            if (message.hwnd == nullptr && message.message == WM_CLOSE) {
                stopRequest->store(SIGTERM);
            }
            DispatchMessageW(&message);
        }
    }
    worker.join();
    CloseHandle(done);
    return result;
}

}  // namespace vq::platform
