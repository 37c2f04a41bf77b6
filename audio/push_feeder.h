#pragma once
// Keeps an output's buffer topped up from the pipeline's device. Qt's PulseAudio output in
// pull mode asks for data only in whole 20 ms periods and only once that much is free, so a
// short buffer is never asked for anything (nothing plays) and a longer one can stall before
// playback starts; pushed, the buffer is filled to the brim and stays at its size.
#include <QIODevice>

#include <cstddef>
#include <vector>

namespace vq::audio {

// How often an output whose buffer holds `grantedMs` must be topped up: a quarter of it, so
// that a top-up up to three quarters late still finds something playing; at least every 5 ms
// and at most every 1 ms. 0 when the buffer is too short to be kept filled (below 2 ms): the
// output cannot be played.
inline constexpr double kShortestPlayableBufferMs = 2.0;
int TopUpIntervalMs(double grantedMs);

class CPushFeeder {
  public:
    // `source` must outlive the feeder; at most `maxBytes` (rounded down to whole frames) are
    // moved per top-up.
    CPushFeeder(QIODevice& source, int frameBytes, qint64 maxBytes);

    // Moves as many whole frames as `freeBytes` has room for from the source to `output`;
    // returns the bytes written. What the output does not take of a write is written first
    // the next time, so that no frame read from the source is lost.
    qint64 TopUp(qint64 freeBytes, QIODevice& output);

  private:
    QIODevice& m_source;
    qint64 m_frameBytes;
    std::vector<char> m_buffer;  // allocated once: a top-up never allocates
    qint64 m_pendingFrom = 0;    // m_buffer[m_pendingFrom, m_pendingTo): read, not yet taken
    qint64 m_pendingTo = 0;
};

}  // namespace vq::audio
