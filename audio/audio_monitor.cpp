// Starting and stopping the audio thread; volume.
#include "audio/audio_monitor.h"

#include <QDeadlineTimer>

#include <algorithm>
#include <cmath>

#include "audio/audio_worker.h"

namespace vq::audio {

namespace {

// How long a stop waits for the fade-out to be rendered before the output is cut anyway.
constexpr int kFadeWaitMs = 200;

}  // namespace

CAudioMonitor::CAudioMonitor(SinkFactory factory, LatencyPlan plan, QObject* parent)
    : QObject(parent), m_factory(std::move(factory)), m_feed(m_ring, plan) {
    m_thread.setObjectName("audio");
    SetVolumeDb(0);
}

CAudioMonitor::~CAudioMonitor() {
    Stop();
}

CAudioMonitor::StartResult CAudioMonitor::Start() {
    if (m_running) {
        return StartResult::Started;
    }
    m_feed.Resume();
    m_ring.DropAll();
    m_worker = new CAudioWorker(m_factory, m_feed, kAcquisitionRate, kOutputBufferMs);
    m_worker->moveToThread(&m_thread);
    m_thread.start(QThread::TimeCriticalPriority);
    int rate = 0;
    QMetaObject::invokeMethod(m_worker, "Open", Qt::BlockingQueuedConnection,
                              Q_RETURN_ARG(int, rate));
    if (rate <= 0) {
        m_thread.quit();
        m_thread.wait();
        delete m_worker;  // its thread has ended, so it may go from here
        m_worker = nullptr;
        return StartResult::NoDevice;
    }
    QMetaObject::invokeMethod(m_worker, "DeviceName", Qt::BlockingQueuedConnection,
                              Q_RETURN_ARG(QString, m_deviceName));
    m_deviceRate = rate;
    m_running = true;
    return StartResult::Started;
}

void CAudioMonitor::Stop() {
    if (!m_running) {
        return;
    }
    m_running = false;
    // Let the output play the fade-out, and what it has buffered, before cutting it.
    m_feed.FadeOutAndHold();
    const QDeadlineTimer deadline(kFadeWaitMs);
    while (!m_feed.HeldSilent() && !deadline.hasExpired()) {
        QThread::msleep(2);
    }
    QThread::msleep(kOutputBufferMs);
    QMetaObject::invokeMethod(m_worker, "Close", Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
    delete m_worker;
    m_worker = nullptr;
    m_deviceRate = 0;
}

void CAudioMonitor::SetVolumeDb(int db) {
    m_volumeDb = db;
    m_feed.SetGain(Gain());
}

void CAudioMonitor::SetMuted(bool muted) {
    m_muted = muted;
    m_feed.SetGain(Gain());
}

float CAudioMonitor::Gain() const {
    return m_muted ? 0.0F : static_cast<float>(std::pow(10.0, m_volumeDb / 20.0));
}

}  // namespace vq::audio
