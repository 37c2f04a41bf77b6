#pragma once
// An audio output for machines without one: pulls from the pipeline's device at a chosen rate
// on the audio thread's timer, as a sound card would, and keeps what it pulled.
#include <QAudioFormat>
#include <QElapsedTimer>
#include <QTimer>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "audio/audio_sink.h"

namespace vq::test {

struct TestSinkRecord {
    std::mutex mutex;
    std::vector<float> samples;  // mono, as pulled
    std::atomic<int> starts{0};
    std::atomic<int> stops{0};
    std::atomic<int> bufferMs{0};
};

class CTestSink : public audio::CAudioSink {
  public:
    // rate 0: takes whatever rate the pipeline asks for.
    CTestSink(std::shared_ptr<TestSinkRecord> record, int rate)
        : m_record(std::move(record)), m_rate(rate) {}

    bool Open(int wantedRate, QAudioFormat* format) override {
        m_format.setSampleRate(m_rate > 0 ? m_rate : wantedRate);
        m_format.setChannelCount(1);
        m_format.setSampleFormat(QAudioFormat::Float);
        *format = m_format;
        return true;
    }
    bool Start(QIODevice* source, int bufferMs) override {
        m_source = source;
        m_record->bufferMs = bufferMs;
        ++m_record->starts;
        m_timer = std::make_unique<QTimer>();
        m_timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(m_timer.get(), &QTimer::timeout, [this] { Pull(); });
        m_clock.start();
        // A card fills its buffer at once, then takes what it plays.
        m_pulled = -static_cast<qint64>(m_format.sampleRate()) * bufferMs / 1000;
        Pull();
        m_timer->start(5);
        return true;
    }
    void Stop() override {
        m_timer.reset();
        ++m_record->stops;
    }
    QString Name() const override { return "test sink"; }

  private:
    void Pull() {
        const qint64 due = m_clock.elapsed() * m_format.sampleRate() / 1000 - m_pulled;
        if (due <= 0) {
            return;
        }
        const QByteArray bytes = m_source->read(due * m_format.bytesPerFrame());
        m_pulled += bytes.size() / m_format.bytesPerFrame();
        std::vector<float> part(static_cast<std::size_t>(bytes.size()) / sizeof(float));
        std::memcpy(part.data(), bytes.constData(), part.size() * sizeof(float));
        const std::lock_guard<std::mutex> lock(m_record->mutex);
        m_record->samples.insert(m_record->samples.end(), part.begin(), part.end());
    }

    std::shared_ptr<TestSinkRecord> m_record;
    int m_rate;
    QAudioFormat m_format;
    QIODevice* m_source = nullptr;
    std::unique_ptr<QTimer> m_timer;
    QElapsedTimer m_clock;
    qint64 m_pulled = 0;
};

// A machine without sound: the factory finds no output.
class CNoDeviceSink : public audio::CAudioSink {
  public:
    bool Open(int, QAudioFormat*) override { return false; }
    bool Start(QIODevice*, int) override { return false; }
    void Stop() override {}
    QString Name() const override { return {}; }
};

inline audio::SinkFactory TestSinkFactory(std::shared_ptr<TestSinkRecord> record, int rate) {
    return [record, rate] { return std::make_unique<CTestSink>(record, rate); };
}

inline audio::SinkFactory NoDeviceFactory() {
    return [] { return std::make_unique<CNoDeviceSink>(); };
}

}  // namespace vq::test
