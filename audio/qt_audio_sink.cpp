// Device and format choice for the default output.
#include "audio/qt_audio_sink.h"

#include <QMediaDevices>

#include <algorithm>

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
    const qint64 wanted = m_format.bytesForDuration(qint64{bufferMs} * 1000);
    m_sink->setBufferSize(wanted);
    m_output = m_sink->start();
    if (m_output == nullptr || m_sink->error() != QAudio::NoError ||
        m_sink->state() == QAudio::StoppedState) {
        Stop();
        return false;
    }
    // The output may grant another size than asked for (a sound server keeps its own limits):
    // the top-ups follow what it granted, and a top-up never needs more than that.
    const qint64 granted = m_sink->bufferSize() > 0 ? m_sink->bufferSize() : wanted;
    const int topUpMs =
        TopUpIntervalMs(static_cast<double>(m_format.durationForBytes(granted)) / 1000.0);
    if (topUpMs == 0) {
        Stop();
        return false;  // too short a buffer to keep filled
    }
    m_feeder = std::make_unique<CPushFeeder>(*source, m_format.bytesPerFrame(),
                                             std::max<qint64>(granted, wanted));
    m_timer = std::make_unique<QTimer>();
    m_timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(m_timer.get(), &QTimer::timeout, [this] { TopUp(); });
    TopUp();
    m_timer->start(topUpMs);
    return true;
}

void CQtAudioSink::TopUp() {
    if (m_sink != nullptr && m_output != nullptr && m_feeder != nullptr) {
        m_feeder->TopUp(m_sink->bytesFree(), *m_output);
    }
}

void CQtAudioSink::Stop() {
    m_timer.reset();
    if (m_sink != nullptr) {
        m_sink->stop();
        m_sink.reset();
    }
    m_output = nullptr;
    m_feeder.reset();
}

SinkFactory QtSinkFactory() {
    // Qt Multimedia's platform layer is created by its first use and lives on that thread; the
    // first use happens here, on the thread that asks for the factory (the user interface's),
    // not on an audio thread that ends with each stop.
    QMediaDevices::audioOutputs();
    return [] { return std::make_unique<CQtAudioSink>(); };
}

}  // namespace vq::audio
