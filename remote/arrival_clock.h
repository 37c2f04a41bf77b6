#pragma once
// When samples were taken in, for the remote interface's samples and subscriptions.
#include <QObject>
#include <QPointer>

#include <chrono>
#include <cstdint>
#include <optional>

#include "capture/history.h"
#include "link/packet_handler.h"
#include "view/oscilloscope_view.h"

namespace vq::remote {

inline constexpr double kSampleRate = 30000;

// When samples were taken in: the wall-clock time at which an appended sample number entered
// trace 1's history (both histories grow together). Noted every few milliseconds of samples
// and at every start after a stop, so a sample's time is its noted neighbour's plus its
// distance in samples. Per packet it costs one load and a compare.
class CArrivalClock final : public QObject, public link::IPacketHandler {
  public:
    static constexpr std::uint64_t kNoteEvery = 300;  // samples: 10 ms

    CArrivalClock(COscilloscopeView& view, QObject* parent)
        : QObject(parent), m_view(&view), m_history(view.Model().m_history[0]) {
        m_lastSeen = m_history.Appended();
        view.Pump().Reader().AddHandler(*this);
    }
    ~CArrivalClock() override {
        if (m_view != nullptr) {
            m_view->Pump().Reader().RemoveHandler(*this);
        }
    }
    CArrivalClock(const CArrivalClock&) = delete;
    CArrivalClock& operator=(const CArrivalClock&) = delete;

    void OnGroupData(const link::PacketHeader* /*packet*/) override {
        const std::uint64_t n = m_history.Appended();
        const bool appended = n != m_lastSeen;
        if (appended && (!m_appending || n - m_notedAt >= kNoteEvery)) {
            m_notedAt = n;
            m_notedTime = std::chrono::system_clock::now();
            m_noted = true;
        }
        m_appending = appended;
        m_lastSeen = n;
    }

    // Seconds since 1970 (UTC) at which appended sample `number` (0 the first ever) was taken
    // in; none before any was noted.
    std::optional<double> TimeOf(std::uint64_t number) const {
        if (!m_noted) {
            return std::nullopt;
        }
        // The noted sample is number m_notedAt - 1; a later one is later by its distance.
        const double distance =
            static_cast<double>(static_cast<qint64>(number - (m_notedAt - 1))) / kSampleRate;
        const double noted = std::chrono::duration<double>(m_notedTime.time_since_epoch()).count();
        return noted + distance;
    }

  private:
    QPointer<COscilloscopeView> m_view;
    const capture::CHistory& m_history;
    std::uint64_t m_lastSeen = 0;
    bool m_appending = false;
    bool m_noted = false;
    std::uint64_t m_notedAt = 0;
    std::chrono::system_clock::time_point m_notedTime;
};

}  // namespace vq::remote
