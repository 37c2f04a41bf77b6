// The simulator of a build without the recording readers (Windows here: their POSIX file
// calls, HDF5 and EDFlib are not in it): --replay says so and nothing is published. The replay
// engine itself (plan, filters, resampling) is the real one.
#include "sim/replay/recording.h"

namespace vq::sim::replay {

std::unique_ptr<CRecording> OpenRecording(const std::string& /*path*/,
                                          const RecordingOptions& /*options*/, std::string* error) {
    *error =
        "this build of hestral-sim reads no recordings (only the Linux build has the "
        "readers); it plays the simulated signals";
    return nullptr;
}

}  // namespace vq::sim::replay
