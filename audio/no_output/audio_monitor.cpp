// The audio monitor of a build without an audio output (Windows: Qt Multimedia is not built
// for it here). The ring, the feed and the settings are the real ones; starting reports that
// there is no output, so the menu and the remote interface say so and nothing plays.
#include <cmath>

#include "audio/audio_monitor.h"

namespace vq::audio {

class CAudioThread {};

SinkFactory QtSinkFactory() {
    return [] { return std::unique_ptr<CAudioSink>(); };
}

CAudioMonitor::CAudioMonitor(SinkFactory factory, LatencyPlan plan, QObject* parent)
    : QObject(parent), m_factory(std::move(factory)), m_feed(m_ring, plan) {
    SetVolumeDb(0);
}

CAudioMonitor::~CAudioMonitor() = default;

CAudioMonitor::StartResult CAudioMonitor::Start() {
    return StartResult::NotInThisBuild;
}

void CAudioMonitor::Stop() {}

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
