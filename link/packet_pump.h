#pragma once
// The packet pump: owns the monitor, takes its messages on the user-interface thread and runs
// one slice of each reader it holds. Its own reader follows the shared-memory ring from a
// position of its own; other consumers of the stream add readers of their own (each with its
// own position and overrun count) or handlers on the pump's reader, at any time.
//
// One monitor per process waits on the acquisition application's event, so one pump serves
// every reader.
#include <QObject>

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
    void Restart() { m_monitor.Restart(this); }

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

    CMonitorThread& Monitor() { return m_monitor; }
    const CMonitorThread& Monitor() const { return m_monitor; }

    // The pump's own reader's counts (diagnostics).
    std::uint64_t PacketCount() const { return m_reader.PacketCount(); }
    std::uint64_t OverrunCount() const { return m_reader.OverrunCount(); }

  protected:
    bool event(QEvent* e) override;

  private:
    CMonitorThread m_monitor;
    CRingReader m_ring;
    CPacketReader m_reader{m_ring};
    std::vector<CPacketReader*> m_readers;
    std::function<void()> m_gone;
};

}  // namespace vq::link
