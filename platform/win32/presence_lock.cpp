// Presence mutexes as named Win32 mutexes. The holder owns the mutex for as long as it runs;
// when it dies the system abandons the mutex, and the name goes with its last handle.
#include "platform/presence_lock.h"

#include <windows.h>

#include <mutex>
#include <set>
#include <string>

#include "platform/ipc_names.h"
#include "platform/win32/win32_error.h"

namespace vq::platform {
namespace {

// How long a holder waits for a mutex that exists but may be free: a client testing for it
// owns it for an instant (see Exists).
constexpr DWORD kAcquireWaitMs = 100;

// The names this process holds. Win32 mutexes are recursive for their owning thread, but a
// second lock of the same name in this process must be refused, as another process would be.
std::mutex& HeldMutex() {
    static std::mutex m;
    return m;
}
std::set<std::string>& HeldNames() {
    static std::set<std::string> names;
    return names;
}

}  // namespace

CPresenceLock::~CPresenceLock() {
    Release();
}

PlatformError CPresenceLock::Acquire(std::string_view name) {
    Release();
    const std::string object = IpcObjectName(name);
    const std::lock_guard<std::mutex> guard(HeldMutex());
    if (HeldNames().count(object) != 0) {
        return PlatformError::HeldElsewhere;
    }
    SetLastError(ERROR_SUCCESS);
    HANDLE mutex = CreateMutexA(nullptr, TRUE, object.c_str());
    if (mutex == nullptr) {
        return ErrorFromWin32(GetLastError());
    }
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        // An existing mutex is not handed over by CreateMutexA: take it if it is free or its
        // owner died (abandoned), else someone holds it.
        const DWORD r = WaitForSingleObject(mutex, kAcquireWaitMs);
        if (r != WAIT_OBJECT_0 && r != WAIT_ABANDONED) {
            CloseHandle(mutex);
            return r == WAIT_TIMEOUT ? PlatformError::HeldElsewhere : PlatformError::Other;
        }
    }
    m_handle = mutex;
    m_name = object;
    HeldNames().insert(object);
    return PlatformError::None;
}

void CPresenceLock::Release() {
    if (m_handle != nullptr) {
        // A mutex belongs to the thread that took it; from another thread this fails and the
        // system abandons the mutex when that thread ends, which also reads as "gone".
        ReleaseMutex(m_handle);
        CloseHandle(m_handle);
        m_handle = nullptr;
        const std::lock_guard<std::mutex> guard(HeldMutex());
        HeldNames().erase(m_name);
        m_name.clear();
    }
}

bool CPresenceLock::Exists(std::string_view name) {
    const std::string object = IpcObjectName(name);
    HANDLE mutex = OpenMutexA(SYNCHRONIZE, FALSE, object.c_str());
    if (mutex == nullptr) {
        // Only "no such object" means absent; a failure that cannot tell must not make a
        // running holder look gone.
        return GetLastError() != ERROR_FILE_NOT_FOUND;
    }
    // A handle means it exists, unless its owner died: another handle kept the abandoned
    // mutex alive. Free but existing (a holder that keeps it unowned, or this very thread,
    // whose mutexes are recursive) still counts as present.
    bool held = true;
    const DWORD r = WaitForSingleObject(mutex, 0);
    if (r == WAIT_ABANDONED) {
        held = false;
        ReleaseMutex(mutex);
    } else if (r == WAIT_OBJECT_0) {
        ReleaseMutex(mutex);
    }
    CloseHandle(mutex);
    return held;
}

}  // namespace vq::platform
