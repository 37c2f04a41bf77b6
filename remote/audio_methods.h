#pragma once
// `audio` on the remote interface: View > Audio monitor and its panel. Switching it on or off is
// the menu command; the trace, volume and mute are set on the panel's controls as a user sets
// them, so the panel, the output and the profile follow. The panel is there only while the
// monitor runs; so are its settings (-32002 otherwise, unless the same call switches it on).
class COscilloscopeView;

namespace vq::remote {

class CRemoteServer;

void AddAudioMethods(CRemoteServer& server, COscilloscopeView& view);

}  // namespace vq::remote
