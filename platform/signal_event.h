#pragma once
// The publisher's "new data" event. POSIX: a 64-byte area whose first word is a sequence
// number; signalling adds one and wakes every waiter; a waiter compares against the number it
// saw last, so no signal after its last wait is ever lost (several collapse into one).
// Windows: the named auto-reset event itself, as the acquisition application makes it.
#include <cstdint>
#include <string_view>

#include "platform/shared_area.h"

namespace vq::platform {

class CSignalEvent {
  public:
    static constexpr std::size_t kSize = 64;

    CSignalEvent() = default;
    ~CSignalEvent();
    CSignalEvent(const CSignalEvent&) = delete;
    CSignalEvent& operator=(const CSignalEvent&) = delete;

    PlatformError Create(std::string_view name);  // publisher
    PlatformError Open(std::string_view name);    // client, read-only
    bool IsValid() const { return m_area.IsValid() || m_handle != nullptr; }
    void Close();

    void Signal();
    // true when signalled within `timeoutMs`, false on time-out.
    bool Wait(int timeoutMs);

  private:
    std::uint32_t* Word() const { return reinterpret_cast<std::uint32_t*>(m_area.Data()); }

    CSharedArea m_area;  // POSIX
    std::uint32_t m_lastSeen = 0;
    void* m_handle = nullptr;  // Win32: the event
};

}  // namespace vq::platform
