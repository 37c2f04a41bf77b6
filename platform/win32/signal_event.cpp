// The acquisition application's named auto-reset event: it sets it after each batch of
// packets, and a waiting client wakes with WaitForSingleObject.
#include "platform/signal_event.h"

#include <windows.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/ipc_names.h"
#include "platform/win32/win32_error.h"

namespace vq::platform {

CSignalEvent::~CSignalEvent() {
    Close();
}

void CSignalEvent::Close() {
    if (m_handle != nullptr) {
        CloseHandle(m_handle);
        m_handle = nullptr;
    }
}

PlatformError CSignalEvent::Create(std::string_view name) {
    Close();
    const std::string object = IpcObjectName(name);
    // An event a client still holds is handed back (ERROR_ALREADY_EXISTS): the same event,
    // which is what the clients wait on.
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, object.c_str());
    if (event == nullptr) {
        return ErrorFromWin32(GetLastError());
    }
    m_handle = event;
    return PlatformError::None;
}

PlatformError CSignalEvent::Open(std::string_view name) {
    Close();
    const std::string object = IpcObjectName(name);
    HANDLE event = OpenEventA(SYNCHRONIZE, FALSE, object.c_str());
    if (event == nullptr) {
        return ErrorFromWin32(GetLastError());
    }
    m_handle = event;
    return PlatformError::None;
}

void CSignalEvent::Signal() {
    if (m_handle != nullptr) {
        SetEvent(m_handle);
    }
}

bool CSignalEvent::Wait(int timeoutMs) {
    // A negative time-out would read as INFINITE (or close to it) once made a DWORD.
    const DWORD timeout = timeoutMs > 0 ? static_cast<DWORD>(timeoutMs) : 0;
    if (m_handle == nullptr) {
        // Still take the time: a caller looping on the wait must not spin.
        std::this_thread::sleep_for(std::chrono::milliseconds(timeout));
        return false;
    }
    return WaitForSingleObject(m_handle, timeout) == WAIT_OBJECT_0;
}

}  // namespace vq::platform
