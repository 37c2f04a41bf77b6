#pragma once
// View > Channel overview on the remote interface: `overview` reads and sets what its window
// shows (open or not, floating or docked, time window, scales, filter, reference, layout,
// activity and heat map), each checked before anything changes and applied through the
// overview's own calls, so that the window, the menu's check mark and the profile follow;
// `activity` answers per channel with its RMS, spike rate, rate and whether it is streamed.
// `screenshot` with "window": "overview" takes the overview's picture (OverviewPicture).
#include <QImage>

#include "remote/call.h"

class COscilloscopeView;

namespace vq::remote {

class CRemoteServer;

void AddOverviewMethods(CRemoteServer& server, COscilloscopeView& view);

// The overview's picture as its window shows it, drawn up to date; false (the call has
// failed) when there is no overview or it is not open.
bool OverviewPicture(COscilloscopeView& view, const CallPtr& call, QImage* image);

}  // namespace vq::remote
