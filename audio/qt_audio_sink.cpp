// Device and format choice for the default output.
#include "audio/qt_audio_sink.h"

#include <QMediaDevices>

namespace vq::audio {

bool CQtAudioSink::Open(int wantedRate, QAudioFormat* format) {
    m_device = QMediaDevices::defaultAudioOutput();
    if (m_device.isNull()) {
        return false;
    }
    QAudioFormat wanted;
    wanted.setSampleRate(wantedRate);
    wanted.setChannelCount(1);
    wanted.setSampleFormat(QAudioFormat::Float);
    if (!m_device.isFormatSupported(wanted)) {
        wanted.setSampleFormat(QAudioFormat::Int16);
    }
    if (!m_device.isFormatSupported(wanted)) {
        // The device's own rate and layout; the pipeline resamples and copies the channel.
        wanted = m_device.preferredFormat();
    }
    if (!wanted.isValid()) {
        return false;
    }
    m_format = wanted;
    *format = wanted;
    return true;
}

bool CQtAudioSink::Start(QIODevice* source, int bufferMs) {
    m_sink = std::make_unique<QAudioSink>(m_device, m_format);
    m_sink->setBufferSize(m_format.bytesForDuration(qint64{bufferMs} * 1000));
    m_sink->start(source);
    return m_sink->error() == QAudio::NoError && m_sink->state() != QAudio::StoppedState;
}

void CQtAudioSink::Stop() {
    if (m_sink != nullptr) {
        m_sink->stop();
        m_sink.reset();
    }
}

SinkFactory QtSinkFactory() {
    // Qt Multimedia's platform layer is created by its first use and lives on that thread; the
    // first use happens here, on the thread that asks for the factory (the user interface's),
    // not on an audio thread that ends with each stop.
    QMediaDevices::audioOutputs();
    return [] { return std::make_unique<CQtAudioSink>(); };
}

}  // namespace vq::audio
