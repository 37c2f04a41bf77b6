#pragma once
// The publisher's "new data" event: a 64-byte area whose first word is a sequence number.
// Signalling adds one and wakes every waiter; a waiter compares against the number it saw
// last, so no signal after its last wait is ever lost (several collapse into one).
#include <cstdint>
#include <string_view>

#include "platform/shared_area.h"

namespace vq::platform {

class CSignalEvent {
  public:
    static constexpr std::size_t kSize = 64;

    CSignalEvent() = default;

    PlatformError Create(std::string_view name);  // publisher
    PlatformError Open(std::string_view name);    // client, read-only
    bool IsValid() const { return m_area.IsValid(); }
    void Close() { m_area.Reset(); }

    void Signal();
    // true when signalled within `timeoutMs`, false on time-out.
    bool Wait(int timeoutMs);

  private:
    std::uint32_t* Word() const { return reinterpret_cast<std::uint32_t*>(m_area.Data()); }

    CSharedArea m_area;
    std::uint32_t m_lastSeen = 0;
};

}  // namespace vq::platform
