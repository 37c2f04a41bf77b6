#pragma once
// The Qt Multimedia output: the system's default audio device through QAudioSink, which is
// pushed to from a timer on the audio thread (see push_feeder.h for why not pulled).
#include <QAudioDevice>
#include <QAudioSink>
#include <QTimer>

#include <memory>

#include "audio/audio_sink.h"
#include "audio/push_feeder.h"

namespace vq::audio {

class CQtAudioSink : public CAudioSink {
  public:
    bool Open(int wantedRate, QAudioFormat* format) override;
    bool Start(QIODevice* source, int bufferMs) override;
    void Stop() override;
    QString Name() const override { return m_device.description(); }

  private:
    void TopUp();

    QAudioDevice m_device;
    QAudioFormat m_format;
    std::unique_ptr<QAudioSink> m_sink;
    QIODevice* m_output = nullptr;  // owned by m_sink
    std::unique_ptr<CPushFeeder> m_feeder;
    std::unique_ptr<QTimer> m_timer;
};

}  // namespace vq::audio
