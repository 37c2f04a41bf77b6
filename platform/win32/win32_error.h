#pragma once
// The PlatformError a Win32 error code (GetLastError) stands for.
#include "platform/platform_error.h"

namespace vq::platform {

PlatformError ErrorFromWin32(unsigned long code);

}  // namespace vq::platform
