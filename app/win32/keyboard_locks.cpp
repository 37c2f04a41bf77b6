#include "app/keyboard_locks.h"

#include <windows.h>

#include <QGuiApplication>

namespace vq::app {

NumLockSource WindowSystemNumLock() {
    // Offscreen there is no keyboard to ask.
    if (QGuiApplication::platformName() != QLatin1String("windows")) {
        return [] { return std::optional<bool>(); };
    }
    // The low bit of the key's state is its toggle: on while Num Lock is lit.
    return [] { return std::optional<bool>((GetKeyState(VK_NUMLOCK) & 1) != 0); };
}

}  // namespace vq::app
