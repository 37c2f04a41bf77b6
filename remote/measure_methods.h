#pragma once
// export, measure and cursors on the remote interface: File > Export without its dialogs, the
// automatic measurements, and the cursors with their readout, through the frame's measurement
// tools, so the window shows what the script did and says what it would have said to a user.
namespace vq::app {
class CMeasureTools;
}

namespace vq::remote {

class CRemoteServer;

// The methods act on `tools` for as long as they exist; without any they are refused.
void AddMeasureMethods(CRemoteServer& server, app::CMeasureTools* tools);

}  // namespace vq::remote
