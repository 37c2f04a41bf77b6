#pragma once
// The Qt Multimedia output: the system's default audio device through QAudioSink.
#include <QAudioDevice>
#include <QAudioSink>

#include <memory>

#include "audio/audio_sink.h"

namespace vq::audio {

class CQtAudioSink : public CAudioSink {
  public:
    bool Open(int wantedRate, QAudioFormat* format) override;
    bool Start(QIODevice* source, int bufferMs) override;
    void Stop() override;
    QString Name() const override { return m_device.description(); }

  private:
    QAudioDevice m_device;
    QAudioFormat m_format;
    std::unique_ptr<QAudioSink> m_sink;
};

}  // namespace vq::audio
