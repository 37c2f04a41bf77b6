/*
 * Loads and stores the audio settings under the profile's "Audio" keys, taking the struct's own
 * initial values for keys that are missing.
 */
#include "audio/audio_settings.h"

#include <algorithm>

namespace vq::audio {

AudioSettings LoadAudioSettings(QSettings& profile) {
    AudioSettings s;
    s.trace = std::clamp(profile.value("Audio/Trace", s.trace).toInt(), 0, 1);
    s.volumeDb = std::clamp(profile.value("Audio/VolumeDb", s.volumeDb).toInt(),
                            AudioSettings::kMinVolumeDb, AudioSettings::kMaxVolumeDb);
    s.muted = profile.value("Audio/Muted", s.muted).toBool();
    return s;
}

void SaveAudioSettings(QSettings& profile, const AudioSettings& settings) {
    profile.setValue("Audio/Trace", settings.trace);
    profile.setValue("Audio/VolumeDb", settings.volumeDb);
    profile.setValue("Audio/Muted", settings.muted);
    // Writes the change out now instead of leaving it to QSettings' own later moment.
    profile.sync();
}

}  // namespace vq::audio
