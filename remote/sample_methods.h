#pragma once
// `samples` on the remote interface: the raw A/D values a trace's history holds, exactly, for
// programs that analyse the data themselves, with what they need to read them (the rate, the
// history position and wall-clock time of the first sample, the scale and unit); and
// `subscribe` / `unsubscribe`: the same live, as notifications on the subscriber's connection,
// with a bounded queue for a client that does not read.
#include "remote/measure_methods.h"

class COscilloscopeView;

namespace vq::remote {

class CRemoteServer;

// The most samples one call returns per trace: 300 s at 30 kS/s, what a history keeps.
inline constexpr std::int64_t kMaxSamplesPerCall = 9000000;

// Adds `samples`, `subscribe` and `unsubscribe`. They read the histories of `view` and the
// scales the measurement service shows; while the server lives they also note, from the
// packets, when samples were taken in.
void AddSampleMethods(CRemoteServer& server, COscilloscopeView& view,
                      const MeasureServices& services);

}  // namespace vq::remote
