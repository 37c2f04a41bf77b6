#pragma once
// The oscilloscope's methods on the remote interface: status, get, set, play, pause, scroll,
// left, right, open, save, screenshot and wait, and (remote/measure_methods.h) export, measure
// and cursors. Each calls the handler a user's input reaches; what would have been a message
// box becomes the call's error.
#include "remote/measure_methods.h"

class COscilloscopeView;

namespace vq::remote {

class CRemoteServer;

// The methods act on `view` (and the frame's measurement services) for as long as they exist.
void AddScopeMethods(CRemoteServer& server, COscilloscopeView& view,
                     const MeasureServices& services);

}  // namespace vq::remote
