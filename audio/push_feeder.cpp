// Topping up an output's buffer in whole frames.
#include "audio/push_feeder.h"

#include <algorithm>

namespace vq::audio {

int TopUpIntervalMs(double grantedMs) {
    // Written as a negation so that NaN is rejected too.
    if (!(grantedMs >= kShortestPlayableBufferMs)) {
        return 0;
    }
    // 8 ms gives 2, 2 ms gives 0.5, cut to 0 and raised to 1, and 40 ms gives 10, limited to 5.
    return std::clamp(static_cast<int>(grantedMs / 4.0), 1, 5);
}

CPushFeeder::CPushFeeder(QIODevice& source, int frameBytes, qint64 maxBytes)
    : m_source(source), m_frameBytes(std::max(frameBytes, 1)) {
    const qint64 frames = std::max<qint64>(maxBytes / m_frameBytes, 1);
    m_buffer.resize(static_cast<std::size_t>(frames * m_frameBytes));
}

qint64 CPushFeeder::TopUp(qint64 freeBytes, QIODevice& output) {
    qint64 room = std::min(freeBytes, static_cast<qint64>(m_buffer.size()));
    qint64 written = 0;
    // Leftovers go out before anything new is read, which keeps the frames in order and the buffer
    // from being overwritten. With 40 bytes pending, 4-byte frames and 26 free, 24 are written and
    // 16 stay.
    if (m_pendingTo > m_pendingFrom) {
        const qint64 n = std::min(room, m_pendingTo - m_pendingFrom);
        const qint64 took = std::max<qint64>(
            output.write(m_buffer.data() + m_pendingFrom, n - n % m_frameBytes), 0);
        m_pendingFrom += took;
        written += took;
        room -= took;
        if (m_pendingFrom < m_pendingTo) {
            return written;  // the output is still full
        }
    }
    m_pendingFrom = m_pendingTo = 0;
    const qint64 wanted = room - room % m_frameBytes;
    if (wanted <= 0) {
        return written;
    }
    const qint64 got = m_source.read(m_buffer.data(), wanted);
    if (got <= 0) {
        return written;
    }
    const qint64 whole = got - got % m_frameBytes;
    // A failed write returns -1 and counts as 0, so the frames stay pending for the next call.
    const qint64 took = std::max<qint64>(output.write(m_buffer.data(), whole), 0);
    if (took < whole) {
        m_pendingFrom = took;
        m_pendingTo = whole;
    }
    return written + took;
}

}  // namespace vq::audio
