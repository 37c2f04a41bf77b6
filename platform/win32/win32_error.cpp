#include "platform/win32/win32_error.h"

#include <windows.h>

namespace vq::platform {

PlatformError ErrorFromWin32(unsigned long code) {
    switch (code) {
        case ERROR_SUCCESS:
            return PlatformError::None;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return PlatformError::NotFound;
        case ERROR_ACCESS_DENIED:
            return PlatformError::AccessDenied;
        case ERROR_ALREADY_EXISTS:
            return PlatformError::Exists;
        case ERROR_INVALID_HANDLE:
            // The name belongs to an object of another type (a mutex where a mapping was
            // asked for, say).
            return PlatformError::Refused;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
        case ERROR_COMMITMENT_LIMIT:
        case ERROR_NO_SYSTEM_RESOURCES:
        case ERROR_TOO_MANY_OPEN_FILES:
        case ERROR_DISK_FULL:
            return PlatformError::NoResources;
        default:
            return PlatformError::Other;
    }
}

}  // namespace vq::platform
