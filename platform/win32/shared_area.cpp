// Named mappings as the acquisition application makes them on Windows: page-file backed
// (CreateFileMappingA on INVALID_HANDLE_VALUE), opened by clients with OpenFileMappingA.
#include "platform/shared_area.h"

#include <windows.h>

#include <cstring>
#include <utility>

#include "platform/ipc_names.h"
#include "platform/win32/win32_error.h"

namespace vq::platform {
namespace {

// SECTION_BASIC_INFORMATION of ntdll's NtQuerySection: the mapping's exact size.
struct SectionBasicInformation {
    void* baseAddress;
    ULONG attributes;
    LARGE_INTEGER size;
};
using NtQuerySectionFn = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);

// The exact size of a mapping, when the handle allows the query (FILE_MAP_ALL_ACCESS does,
// FILE_MAP_READ does not); 0 when it cannot be told.
std::size_t SectionSize(HANDLE mapping) {
    static const auto query = [] {
        HMODULE ntdll = GetModuleHandleA("ntdll.dll");
        FARPROC p = ntdll != nullptr ? GetProcAddress(ntdll, "NtQuerySection") : nullptr;
        // Through void(*)(), the one function type every other converts to without a warning.
        return reinterpret_cast<NtQuerySectionFn>(reinterpret_cast<void (*)()>(p));
    }();
    if (query == nullptr) {
        return 0;
    }
    SectionBasicInformation info{};
    if (query(mapping, 0 /* SectionBasicInformation */, &info, sizeof info, nullptr) != 0 ||
        info.size.QuadPart <= 0) {
        return 0;
    }
    return static_cast<std::size_t>(info.size.QuadPart);
}

// The bytes a view maps (whole pages).
std::size_t ViewSize(const void* view) {
    MEMORY_BASIC_INFORMATION info{};
    if (VirtualQuery(view, &info, sizeof info) != sizeof info) {
        return 0;
    }
    return info.RegionSize;
}

}  // namespace

CSharedArea::~CSharedArea() {
    Reset();
}

CSharedArea::CSharedArea(CSharedArea&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)),
      m_size(std::exchange(other.m_size, 0)),
      m_creator(std::exchange(other.m_creator, false)),
      m_error(other.m_error),
      m_objectName(std::move(other.m_objectName)),
      m_handle(std::exchange(other.m_handle, nullptr)) {}

CSharedArea& CSharedArea::operator=(CSharedArea&& other) noexcept {
    if (this != &other) {
        Reset();
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_creator = std::exchange(other.m_creator, false);
        m_error = other.m_error;
        m_objectName = std::move(other.m_objectName);
        m_handle = std::exchange(other.m_handle, nullptr);
    }
    return *this;
}

CSharedArea CSharedArea::Create(std::string_view name, std::size_t size) {
    CSharedArea area;
    area.m_objectName = IpcObjectName(name);
    if (size == 0) {
        area.m_error = PlatformError::Other;
        return area;
    }
    const auto size64 = static_cast<std::uint64_t>(size);
    SetLastError(ERROR_SUCCESS);
    HANDLE mapping = CreateFileMappingA(
        INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, static_cast<DWORD>(size64 >> 32),
        static_cast<DWORD>(size64 & 0xFFFFFFFFu), area.m_objectName.c_str());
    if (mapping == nullptr) {
        area.m_error = ErrorFromWin32(GetLastError());
        return area;
    }
    // A name cannot be removed while a client still holds the object (a publisher that
    // crashed and was restarted gets its old objects back): then the object found there is
    // used, if it is large enough, and cleared like a fresh one.
    const bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
    void* view = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, size);
    if (view == nullptr) {
        area.m_error = existed ? PlatformError::Refused : ErrorFromWin32(GetLastError());
        CloseHandle(mapping);
        return area;
    }
    if (existed) {
        const std::size_t objectSize = SectionSize(mapping);
        if (objectSize != 0 && objectSize < size) {
            UnmapViewOfFile(view);
            CloseHandle(mapping);
            area.m_error = PlatformError::Refused;
            return area;
        }
        std::memset(view, 0, size);
    }
    area.m_data = static_cast<std::uint8_t*>(view);
    area.m_size = size;
    area.m_creator = true;
    area.m_handle = mapping;
    return area;
}

CSharedArea CSharedArea::Attach(std::string_view name, std::size_t size, Access access) {
    CSharedArea area;
    area.m_objectName = IpcObjectName(name);
    const bool writable = access == Access::ReadWrite;
    HANDLE mapping = OpenFileMappingA(writable ? FILE_MAP_ALL_ACCESS : FILE_MAP_READ, FALSE,
                                      area.m_objectName.c_str());
    if (mapping == nullptr) {
        area.m_error = ErrorFromWin32(GetLastError());
        return area;
    }
    // The whole object is mapped, so its extent is known before any byte of it is used.
    void* view = MapViewOfFile(mapping, writable ? FILE_MAP_WRITE : FILE_MAP_READ, 0, 0, 0);
    if (view == nullptr) {
        area.m_error = ErrorFromWin32(GetLastError());
        CloseHandle(mapping);
        return area;
    }
    // The exact size where the handle may ask for it, else the view's whole pages (every
    // byte of which is mapped, so nothing past the object is ever touched either way).
    std::size_t objectSize = SectionSize(mapping);
    if (objectSize == 0) {
        objectSize = ViewSize(view);
    }
    const std::size_t mapSize = size == 0 ? objectSize : size;
    if (mapSize == 0 || objectSize < mapSize) {
        UnmapViewOfFile(view);
        CloseHandle(mapping);
        area.m_error = PlatformError::Refused;
        return area;
    }
    area.m_data = static_cast<std::uint8_t*>(view);
    area.m_size = mapSize;
    // The handle stays open: with it the name leads to this object for as long as it is
    // mapped, as it does for the acquisition application's other clients.
    area.m_handle = mapping;
    return area;
}

bool CSharedArea::StillNamed() const {
    // The handle this area keeps holds the name on this very object: a publisher restarted
    // meanwhile was handed the same object back (see Create), never a new one.
    return m_data != nullptr;
}

void CSharedArea::Reset() {
    if (m_data != nullptr) {
        UnmapViewOfFile(m_data);
        m_data = nullptr;
        m_size = 0;
    }
    if (m_handle != nullptr) {
        // The name goes with the last handle: the creator's close removes it unless a client
        // still holds the object.
        CloseHandle(m_handle);
        m_handle = nullptr;
    }
    m_creator = false;
}

}  // namespace vq::platform
