#pragma once
// The View menu's neural views on the remote interface: `filters` (Display filter), `acquisition`
// (Acquisition: normal, average, persistence) and `spikes` (Spike trigger, Spike threshold,
// Spike overlay). Each takes the menu's choices as parameters, checks all of them before
// anything changes, applies them through the same controller the menu commands call (so the
// check marks and the profile follow) and answers with the state afterwards; without
// parameters it only reads.
class COscilloscopeView;

namespace vq::remote {

class CRemoteServer;

void AddNeuralMethods(CRemoteServer& server, COscilloscopeView& view);

}  // namespace vq::remote
