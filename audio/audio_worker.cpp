// Opening and closing the output pipeline on the audio thread.
#include "audio/audio_worker.h"

namespace vq::audio {

CAudioWorker::CAudioWorker(SinkFactory factory, CStreamFeed& feed, int inputRate, int bufferMs)
    : m_factory(std::move(factory)), m_feed(feed), m_inputRate(inputRate), m_bufferMs(bufferMs) {}

int CAudioWorker::Open() {
    m_sink = m_factory ? m_factory() : nullptr;
    QAudioFormat format;
    if (m_sink == nullptr || !m_sink->Open(m_inputRate, &format) || format.sampleRate() <= 0 ||
        format.bytesPerFrame() <= 0) {
        Close();
        return 0;
    }
    m_feed.Reset();
    m_resampler = std::make_unique<CResampler>(m_feed, m_inputRate, format.sampleRate());
    m_device = std::make_unique<CPullDevice>(*m_resampler, format);
    if (!m_resampler->Ok() || !m_device->open(QIODevice::ReadOnly) ||
        !m_sink->Start(m_device.get(), m_bufferMs)) {
        Close();
        return 0;
    }
    return format.sampleRate();
}

QString CAudioWorker::DeviceName() const {
    return m_sink != nullptr ? m_sink->Name() : QString();
}

void CAudioWorker::Close() {
    if (m_sink != nullptr) {
        m_sink->Stop();
    }
    m_sink.reset();
    m_device.reset();
    m_resampler.reset();
}

}  // namespace vq::audio
