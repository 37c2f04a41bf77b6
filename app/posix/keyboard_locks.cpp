#include "app/keyboard_locks.h"

#include <memory>

// clang-format off
// Qt before X11: X11's headers define macros (Bool, Status, None) that Qt's headers refuse.
#include <QGuiApplication>
#include <X11/Xlib.h>
#include <X11/XKBlib.h>
// clang-format on

namespace vq::app {
namespace {

// Our own connection to the X server, opened on first use: it only reads the indicators.
class CX11Indicators {
  public:
    CX11Indicators() : m_display(XOpenDisplay(nullptr)) {
        if (m_display != nullptr) {
            m_numLock = XInternAtom(m_display, "Num Lock", False);
        }
    }
    ~CX11Indicators() {
        if (m_display != nullptr) {
            XCloseDisplay(m_display);
        }
    }
    CX11Indicators(const CX11Indicators&) = delete;
    CX11Indicators& operator=(const CX11Indicators&) = delete;

    std::optional<bool> NumLock() const {
        if (m_display == nullptr || m_numLock == None) {
            return std::nullopt;
        }
        Bool on = False;
        if (!XkbGetNamedIndicator(m_display, m_numLock, nullptr, &on, nullptr, nullptr)) {
            return std::nullopt;  // the keyboard has no such indicator
        }
        return on != False;
    }

  private:
    Display* m_display;
    Atom m_numLock = None;
};

}  // namespace

NumLockSource WindowSystemNumLock() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        return [] { return std::optional<bool>(); };
    }
    auto indicators = std::make_shared<CX11Indicators>();
    return [indicators] { return indicators->NumLock(); };
}

}  // namespace vq::app
