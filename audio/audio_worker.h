#pragma once
// The audio thread and what lives on it: the sink, the resampler and the pull device, all
// created, run and destroyed there. The thread's event loop drives the sink.
#include <QString>
#include <QThread>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "audio/audio_sink.h"
#include "audio/pull_device.h"
#include "audio/resampler.h"
#include "audio/stream_feed.h"

namespace vq::audio {

inline constexpr int kOutputRefused = -1;

// The output pipeline (audio thread only).
class CAudioWorker {
  public:
    CAudioWorker(SinkFactory factory, CStreamFeed& feed, int inputRate, int bufferMs);
    ~CAudioWorker();
    CAudioWorker(const CAudioWorker&) = delete;
    CAudioWorker& operator=(const CAudioWorker&) = delete;

    // Returns the device's rate, or 0 when there is no usable output.
    // The output's rate; 0 without an output, kOutputRefused when it would not play.
    int Open();
    QString DeviceName() const;
    // Stops the output and frees the pipeline.
    void Close();

  private:
    SinkFactory m_factory;
    CStreamFeed& m_feed;
    int m_inputRate;
    int m_bufferMs;
    std::unique_ptr<CAudioSink> m_sink;
    std::unique_ptr<CResampler> m_resampler;
    std::unique_ptr<CPullDevice> m_device;
};

// Opens the pipeline, runs the event loop until quit(), closes the pipeline. The hand-overs
// to and from the starting thread go through a mutex of its own (not only Qt's), so that they
// are visible to the thread checker.
class CAudioThread : public QThread {
  public:
    CAudioThread(SinkFactory factory, CStreamFeed& feed, int inputRate, int bufferMs);
    ~CAudioThread() override;
    CAudioThread(const CAudioThread&) = delete;
    CAudioThread& operator=(const CAudioThread&) = delete;

    // Starts the thread and waits until the output is open; returns its rate, 0 for none
    // (the thread has then ended).
    int StartAndOpen(std::string* deviceName);
    // Ends the event loop and waits until the pipeline is closed and the thread has ended.
    void StopAndJoin();

  protected:
    void run() override;

  private:
    SinkFactory m_factory;
    CStreamFeed& m_feed;
    int m_inputRate;
    int m_bufferMs;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_opened = false;
    bool m_ended = false;
    int m_rate = 0;
    std::string m_deviceName;
};

}  // namespace vq::audio
