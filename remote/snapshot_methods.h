#pragma once
// `snapshot` on the remote interface: View > Snapshot, Clear Snapshot, Save Snapshot as CSV and
// Load Snapshot, with the file's path instead of the dialog, through the frame's snapshot
// service; what the command would say comes back as -32000.
#include "remote/measure_methods.h"

namespace vq::remote {

class CRemoteServer;

void AddSnapshotMethods(CRemoteServer& server, const MeasureServices& services);

}  // namespace vq::remote
