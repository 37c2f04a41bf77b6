#pragma once
// The audio monitor's settings in the application's profile, section "Audio". They are written
// only when the user changes one, so a profile of someone who never listens stays as it was.
#include <QSettings>

namespace vq::audio {

struct AudioSettings {
    static constexpr int kMinVolumeDb = -20;
    static constexpr int kMaxVolumeDb = 60;
    int trace = 0;      // 0 CH1, 1 CH2
    int volumeDb = 20;  // neural signals are a few hundred uV: some gain makes them audible
    bool muted = false;
};

// Values out of range are taken as the nearest valid one.
AudioSettings LoadAudioSettings(QSettings& profile);
void SaveAudioSettings(QSettings& profile, const AudioSettings& settings);

}  // namespace vq::audio
