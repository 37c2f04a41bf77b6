#pragma once
// The oscilloscope's methods on the remote interface: status, get, set, play, pause, scroll,
// left, right, open, save, screenshot and wait. Each calls the handler a user's input reaches;
// what would have been a message box becomes the call's error.
class COscilloscopeView;

namespace vq::remote {

class CRemoteServer;

// The methods act on `view` for as long as it exists.
void AddScopeMethods(CRemoteServer& server, COscilloscopeView& view);

}  // namespace vq::remote
