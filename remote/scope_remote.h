#pragma once
// Switching the remote interface on for the main window's view: only when the user's settings
// ask for it (Oscilloscope.conf, [Remote] Enabled=true), so that a program left as it was
// opens no socket.
#include "profile/sections.h"

#include "remote/measure_methods.h"

class QWidget;
class COscilloscopeView;

namespace vq::remote {

inline constexpr const char* kRemoteEnabledKey = profile::kRemoteEnabled.path;

bool RemoteEnabled();
// Starts the server as a child of `owner` (it ends with it); a socket that cannot be made
// safely is reported on stderr and the program goes on without it.
void StartRemoteIfEnabled(QWidget* owner, COscilloscopeView* view, const MeasureServices& services);

}  // namespace vq::remote
