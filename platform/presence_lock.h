#pragma once
// A presence mutex: the holder keeps an exclusive flock on a named object for as long as it
// runs. The kernel drops the lock when the holder exits or crashes, so a dead holder never
// looks alive.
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
    // could not be made.
    PlatformError Acquire(std::string_view name);
    void Release();
    bool IsHeld() const { return m_fd >= 0; }

    // Whether some process holds the named lock (our own holding counts too).
    static bool Exists(std::string_view name);

  private:
    int m_fd = -1;
};

}  // namespace vq::platform
