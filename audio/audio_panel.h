#pragma once
// The audio monitor's small tool window: which trace to hear, volume, mute, and what the
// output is doing.
#include <QDialog>

#include "audio/audio_settings.h"

class QCheckBox;
class QLabel;
class QRadioButton;
class QSlider;

namespace vq::audio {

class CAudioPanel : public QDialog {
    Q_OBJECT
  public:
    explicit CAudioPanel(const AudioSettings& settings, QWidget* parent = nullptr);

    AudioSettings Settings() const { return m_settings; }
    // The line under the controls ("Default device, 48000 Hz (resampled from 30000 Hz)").
    void SetStatus(const QString& text);
    QString Status() const;

    QRadioButton* TraceButton(int trace) const { return trace == 0 ? m_trace1 : m_trace2; }
    QSlider* VolumeSlider() const { return m_volume; }
    QCheckBox* MuteBox() const { return m_mute; }

  signals:
    void SettingsChanged(const vq::audio::AudioSettings& settings);

  private:
    void UpdateVolumeText();

    AudioSettings m_settings;
    QRadioButton* m_trace1 = nullptr;
    QRadioButton* m_trace2 = nullptr;
    QSlider* m_volume = nullptr;
    QLabel* m_volumeText = nullptr;
    QCheckBox* m_mute = nullptr;
    QLabel* m_status = nullptr;
};

}  // namespace vq::audio
