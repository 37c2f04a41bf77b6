#pragma once
// The read-only, endless QIODevice that an audio output pulls from: every read renders that
// many frames from the source in the output's sample format, one mono sample copied to every
// channel. It never runs dry (the source gives silence when it has nothing), so the output's
// buffer stays full and the delay through it stays at its buffer size.
#include <QAudioFormat>
#include <QIODevice>

#include <vector>

#include "audio/sample_source.h"

namespace vq::audio {

class CPullDevice : public QIODevice {
    Q_OBJECT
  public:
    // `source` must outlive the device; `format` is what the output plays.
    CPullDevice(CSampleSource& source, const QAudioFormat& format, QObject* parent = nullptr);

    // Always unbuffered: QIODevice's own read-ahead would render far ahead of the output and
    // drain the ring in big gulps.
    bool open(OpenMode mode) override { return QIODevice::open(mode | QIODevice::Unbuffered); }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;
    const QAudioFormat& Format() const { return m_format; }

  protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 size) override;

  private:
    CSampleSource& m_source;
    QAudioFormat m_format;
    std::vector<float> m_mono;
};

// Writes `frames` frames of `format` to `out` from the mono samples in [-1, 1].
void EncodeFrames(const float* mono, std::size_t frames, const QAudioFormat& format, char* out);

}  // namespace vq::audio
