#pragma once
// A named shared-memory area: created by the publisher, attached by clients.
// Move-only; the destructor unmaps, and only the creator removes the name.
// One backend per platform defines it (platform/posix, platform/win32); each uses the members
// it needs and leaves the others at their defaults.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform_error.h"

namespace vq::platform {

class CSharedArea {
  public:
    enum class Access { ReadOnly, ReadWrite };

    CSharedArea() = default;
    ~CSharedArea();
    CSharedArea(CSharedArea&& other) noexcept;
    CSharedArea& operator=(CSharedArea&& other) noexcept;
    CSharedArea(const CSharedArea&) = delete;
    CSharedArea& operator=(const CSharedArea&) = delete;

    // Publisher: removes a stale object of that name, creates it exclusively (mode 0600),
    // sizes it to exactly `size` bytes (zero-filled) and maps it read-write. On Windows a
    // name cannot be removed while a client still holds it: the object found there is used
    // when it is large enough, and zero-filled.
    static CSharedArea Create(std::string_view name, std::size_t size);

    // Client: maps an existing object. `size` 0 maps the whole object. Refused unless the
    // object is a regular file owned by this user and at least as large as what is mapped
    // (on Windows: unless the mapping is at least as large as what is mapped).
    static CSharedArea Attach(std::string_view name, std::size_t size, Access access);

    bool IsValid() const { return m_data != nullptr; }
    std::uint8_t* Data() const { return m_data; }
    std::size_t Size() const { return m_size; }
    bool IsCreator() const { return m_creator; }
    // Why the area could not be made or attached; None after success.
    PlatformError Error() const { return m_error; }

    // Unmaps; a creator also removes the name.
    void Reset();

    // Whether the name still leads to the object this area maps. A publisher that crashed and
    // was restarted replaces its objects: a client still mapping the old ones must notice.
    bool StillNamed() const;

  private:
    std::uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
    bool m_creator = false;
    PlatformError m_error = PlatformError::None;
    std::string m_objectName;
    unsigned long m_device = 0;  // POSIX: the object's identity
    unsigned long m_inode = 0;
    void* m_handle = nullptr;  // Win32: the mapping's handle, which keeps its name alive
};

}  // namespace vq::platform
