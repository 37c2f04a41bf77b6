#pragma once
// The packet pump: owns the monitor, takes its messages on the user-interface thread and runs
// one slice of each reader it holds. Its own reader follows the shared-memory ring from a
// position of its own; other consumers of the stream add readers of their own (each with its
// own position and overrun count) or handlers on the pump's reader, at any time.
//
// One monitor per process waits on the acquisition application's event, so one pump serves
// every reader.
#include <QObject>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include "link/monitor_thread.h"
#include "link/packet_reader.h"
#include "link/ring_reader.h"

namespace vq::link {

class CPacketPump : public QObject {
  public:
    static constexpr std::uint32_t kPacketsPerMessage = CPacketReader::kPacketsPerMessage;

    explicit CPacketPump(QObject* parent = nullptr);
    ~CPacketPump() override;
    CPacketPump(const CPacketPump&) = delete;
    CPacketPump& operator=(const CPacketPump&) = delete;

    // Starts the monitor (once); `wait` replaces LinkWaitForData (tests).
    void Start(CMonitorThread::WaitFunction wait = {});

    // Starts the stopped monitor again, once the link is open again.
    void Restart();

    // The pump's own reader of the ring.
    CPacketReader& Reader() { return m_reader; }
    const CPacketReader& Reader() const { return m_reader; }
    // Further readers run after the pump's own, in the order added; each is added once.
    void AddReader(CPacketReader& reader);
    void RemoveReader(CPacketReader& reader);

    // Runs when the acquisition application has gone, after the monitor has stopped.
    void SetGoneHandler(std::function<void()> gone) { m_gone = std::move(gone); }

    // The WM_USER handler (wParam: the wait's result); returns 0.
    long OnLinkMessage(LinkResult wParam, std::intptr_t lParam);

    // The display's next frame and its frame period, announced after each paint it asks for.
    // The monitor posts in time for them; and while every frame finds new packets the pump
    // reads at the frames by itself, which spares the monitor's wake a frame.
    void SetFrames(CMonitorThread::Clock::time_point next, CMonitorThread::Clock::duration period);
    bool IsPolling() const { return m_polling; }
    CMonitorThread& Monitor() { return m_monitor; }
    const CMonitorThread& Monitor() const { return m_monitor; }

    // The pump's own reader's counts (diagnostics).
    std::uint64_t PacketCount() const { return m_reader.PacketCount(); }
    std::uint64_t OverrunCount() const { return m_reader.OverrunCount(); }

  protected:
    bool event(QEvent* e) override;

  private:
    using Clock = CMonitorThread::Clock;
    // One slice of each reader: whether any read (no overrun), whether one has more waiting;
    // returns whether any packet was taken.
    bool ReadSlices(bool* read, bool* backlog);
    // After a read: reads again at the next frame while packets come, else hands back.
    void FollowFrames(bool took, bool backlog);
    std::uint64_t PacketsTaken() const;
    void ArmPoll();
    void Poll();
    void StopPolling();

    CMonitorThread m_monitor;
    QTimer m_pollTimer;
    bool m_polling = false;
    Clock::time_point m_nextFrame{};
    Clock::duration m_framePeriod{};
    Clock::time_point m_lastRead{};
    std::uint64_t m_messagesTaken = 0;  // link messages that reached OnLinkMessage
    CRingReader m_ring;
    CPacketReader m_reader{m_ring};
    std::vector<CPacketReader*> m_readers;
    std::function<void()> m_gone;
};

}  // namespace vq::link
