/*
 * Folds errno values into the coarser PlatformError kinds, several codes sharing one kind; a code
 * without a case becomes Other, and Refused and HeldElsewhere are never produced here.
 */
#include "platform/platform_error.h"

#include <cerrno>

namespace vq::platform {

PlatformError ErrorFromErrno(int e) {
    switch (e) {
        case 0:
            return PlatformError::None;
        case ENOENT:
            return PlatformError::NotFound;
        case EACCES:
        case EPERM:
            return PlatformError::AccessDenied;
        case EEXIST:
            return PlatformError::Exists;
        case ENOMEM:
        case EMFILE:
        case ENFILE:
        case ENOSPC:
            return PlatformError::NoResources;
        default:
            return PlatformError::Other;
    }
}

}  // namespace vq::platform
