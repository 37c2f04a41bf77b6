// Starting and stopping the audio thread; volume.
#include "audio/audio_monitor.h"

#include <QDeadlineTimer>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <string>

#include "audio/audio_worker.h"

namespace vq::audio {

namespace {

// How long a stop waits for the fade-out to be rendered before the output is cut anyway.
constexpr int kFadeWaitMs = 200;

}  // namespace

CAudioMonitor::CAudioMonitor(SinkFactory factory, LatencyPlan plan, QObject* parent)
    : QObject(parent), m_factory(std::move(factory)), m_feed(m_ring, plan) {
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
    m_thread = std::make_unique<CAudioThread>(m_factory, m_feed, kAcquisitionRate, kOutputBufferMs);
    std::string name;
    const int rate = m_thread->StartAndOpen(&name);
    if (rate <= 0) {
        m_thread.reset();
        return rate == kOutputRefused ? StartResult::OutputRefused : StartResult::NoDevice;
    }
    m_deviceName = QString::fromStdString(name);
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
    m_thread->StopAndJoin();
    m_thread.reset();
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
