/*
 * Tests an opened recording against the common limits in the order rate, channel count, length;
 * the first one that fails words the error and ends the test. The rate's wording is a function of
 * its own, which the raw options share.
 */
#include "sim/replay/recording.h"

#include <cstdio>

namespace vq::sim::replay {

std::string RateOutOfBounds(double rate) {
    char text[96];
    std::snprintf(text, sizeof text, "the sample rate %.10g Hz is outside %g Hz .. %g MHz", rate,
                  kMinRecordingRate, kMaxRecordingRate / 1e6);
    return text;
}

bool CheckRecordingBounds(const CRecording& recording, std::string* error) {
    const double rate = recording.SampleRate();
    if (!RateInBounds(rate)) {
        *error = RateOutOfBounds(rate);
        return false;
    }
    const std::size_t channels = recording.Channels().size();
    if (channels == 0 || channels > kMaxRecordingChannels) {
        *error = std::to_string(channels) + " channels (1.." +
                 std::to_string(kMaxRecordingChannels) + " play)";
        return false;
    }
    // The rate has passed its test, so it is neither zero nor NaN here. At 30000 Hz the limit of
    // 1e9 s is 3e13 frames.
    const double seconds = static_cast<double>(recording.Frames()) / rate;
    if (recording.Frames() == 0 || !(seconds <= kMaxRecordingSeconds)) {
        *error = std::to_string(recording.Frames()) + " samples at " + std::to_string(rate) +
                 " Hz: no samples, or longer than any recording";
        return false;
    }
    return true;
}

}  // namespace vq::sim::replay
