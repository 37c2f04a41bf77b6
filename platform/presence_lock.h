#pragma once
// A presence mutex: the holder keeps it for as long as it runs, and the system lets go of it
// when the holder exits or crashes, so a dead holder never looks alive. POSIX: an exclusive
// flock on a named object; Windows: a named mutex (one whose owner died is abandoned).
#include <string>
#include <string_view>

#include "platform/platform_error.h"

namespace vq::platform {

class CPresenceLock {
  public:
    CPresenceLock() = default;
    ~CPresenceLock();
    CPresenceLock(const CPresenceLock&) = delete;
    CPresenceLock& operator=(const CPresenceLock&) = delete;

    // Takes the lock: None, HeldElsewhere when another process holds it, or why the object
    // could not be made. On Windows the lock belongs to the thread that takes it: take and
    // release it on a thread that lives for as long as it is held.
    PlatformError Acquire(std::string_view name);
    void Release();
    bool IsHeld() const { return m_fd >= 0 || m_handle != nullptr; }

    // Whether some process holds the named lock (our own holding counts too).
    static bool Exists(std::string_view name);

  private:
    int m_fd = -1;             // POSIX
    void* m_handle = nullptr;  // Win32: the mutex, owned by this process
    std::string m_name;        // Win32: the object's name while held
};

}  // namespace vq::platform
