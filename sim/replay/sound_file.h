#pragma once
// WAV, FLAC, AIFF and the other formats libsndfile reads, in any sample format: every channel
// plays on an analog input, full scale (32767) as 5000 mV like the simulator's own inputs.
#include <memory>
#include <string>

#include "sim/replay/recording.h"

namespace vq::sim::replay {

std::unique_ptr<CRecording> OpenSoundFile(const std::string& path, std::string* error);

}  // namespace vq::sim::replay
