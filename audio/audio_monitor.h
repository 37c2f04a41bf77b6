#pragma once
// Audio monitoring of one trace: the sample ring that capture feeds, and the output that plays
// it on its own thread (stream feed -> resampler -> pull device -> sink). Controlled from the
// user-interface thread.
#include <QObject>
#include <QString>

#include <memory>

#include "audio/audio_sink.h"
#include "audio/sample_ring.h"
#include "audio/stream_feed.h"

namespace vq::audio {

class CAudioThread;

class CAudioMonitor : public QObject {
    Q_OBJECT
  public:
    static constexpr int kAcquisitionRate = 30000;
    // What the output keeps buffered; with the feed's high water mark this bounds the delay
    // from capture to the speaker.
    static constexpr int kOutputBufferMs = 20;

    // OutputRefused: there is an output, but it would not play (it refused the stream, or
    // granted a buffer too short to keep filled). NotInThisBuild: the program was built without
    // an audio output.
    enum class StartResult { Started, NoDevice, OutputRefused, NotInThisBuild };

    // Constructed on the user-interface thread.
    explicit CAudioMonitor(SinkFactory factory = QtSinkFactory(), LatencyPlan plan = {},
                           QObject* parent = nullptr);
    ~CAudioMonitor() override;

    // Opens the output on the audio thread and starts playing (silence until capture feeds
    // the ring). NoDevice: there is no usable output; nothing runs.
    StartResult Start();
    // Fades out, then stops the output and its thread. Does nothing when not running.
    void Stop();
    bool Running() const { return m_running; }

    // Where capture pushes samples while running; null when not running.
    CSampleRing* ProducerRing() { return m_running ? &m_ring : nullptr; }

    // Volume in dB (0 = the acquisition's full scale is the output's) and mute; both glide.
    void SetVolumeDb(int db);
    void SetMuted(bool muted);
    float Gain() const;
    // The producer now pushes another signal (the other trace): switch without a click.
    void SourceChanged() { m_feed.Restart(); }

    // Valid while running.
    int DeviceRate() const { return m_deviceRate; }
    QString DeviceName() const { return m_deviceName; }
    const CStreamFeed& Feed() const { return m_feed; }
    const CSampleRing& Ring() const { return m_ring; }

  private:
    SinkFactory m_factory;
    CSampleRing m_ring;
    CStreamFeed m_feed;
    std::unique_ptr<CAudioThread> m_thread;  // while running
    bool m_running = false;
    int m_volumeDb = 0;
    bool m_muted = false;
    int m_deviceRate = 0;
    QString m_deviceName;
};

}  // namespace vq::audio
