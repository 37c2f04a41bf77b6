#pragma once
// The part of the audio monitor that lives on the audio thread: it owns the sink, the
// resampler and the pull device, all created and destroyed there.
#include <QObject>

#include <memory>

#include "audio/audio_sink.h"
#include "audio/pull_device.h"
#include "audio/resampler.h"
#include "audio/stream_feed.h"

namespace vq::audio {

class CAudioWorker : public QObject {
    Q_OBJECT
  public:
    CAudioWorker(SinkFactory factory, CStreamFeed& feed, int inputRate, int bufferMs);

    // Audio thread. Returns the device's rate, or 0 when there is no usable output.
    Q_INVOKABLE int Open();
    Q_INVOKABLE QString DeviceName() const;
    // Audio thread: stops the output and frees the pipeline.
    Q_INVOKABLE void Close();

  private:
    SinkFactory m_factory;
    CStreamFeed& m_feed;
    int m_inputRate;
    int m_bufferMs;
    std::unique_ptr<CAudioSink> m_sink;
    std::unique_ptr<CResampler> m_resampler;
    std::unique_ptr<CPullDevice> m_device;
};

}  // namespace vq::audio
