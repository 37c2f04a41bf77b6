#pragma once
// The keyboard's Num Lock state as the window system reports it. Only the X11 window system
// tells it; elsewhere (offscreen, other platforms) the state is unknown.
#include <functional>
#include <optional>

namespace vq::app {

// Returns the Num Lock state, or nothing where it cannot be known.
using NumLockSource = std::function<std::optional<bool>()>;

// The source for the running window system: X11's keyboard indicators on "xcb", else unknown.
NumLockSource WindowSystemNumLock();

}  // namespace vq::app
