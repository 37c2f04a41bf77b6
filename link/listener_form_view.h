#pragma once
// Base of the oscilloscope's form view: owns the monitor, receives its messages on the
// user-interface thread, walks the ring and hands each packet to one of seven handlers.
#include <QWidget>

#include <cstdint>

#include "link/monitor_thread.h"
#include "link/packets.h"

namespace vq::link {

class CListenerFormView : public QWidget {
    Q_OBJECT
  public:
    static constexpr std::uint32_t kPacketsPerMessage = 5000;

    explicit CListenerFormView(int templateId, QWidget* parent = nullptr);
    ~CListenerFormView() override;

    int TemplateId() const { return m_templateId; }

    // Derived views call this first from their own OnInitialUpdate: starts the monitor.
    virtual void OnInitialUpdate();

    virtual void OnGroupData(const PacketHeader* packet);
    virtual void OnHeartbeat(const PacketHeader* packet);
    virtual void OnChannelInfo(const PacketHeader* packet);
    virtual void OnGroupInfo(const PacketHeader* packet);
    virtual void OnConfigReport(const PacketHeader* packet);
    virtual void OnChannelEvent(const PacketHeader* packet);
    virtual void OnSystemInfo(const PacketHeader* packet);

    // The WM_USER handler (wParam: the wait's result); returns 0.
    long OnLinkMessage(LinkResult wParam, std::intptr_t lParam);

    CMonitorThread& Monitor() { return m_monitor; }

    // For diagnostics: packets taken from the ring and overruns seen since construction.
    std::uint64_t PacketCount() const { return m_packetCount; }
    std::uint64_t OverrunCount() const { return m_overrunCount; }

  protected:
    bool event(QEvent* e) override;
    // The acquisition application has gone: close the main frame (the parent window).
    virtual void DestroyParentFrame();
    // Starts the monitor with a replaceable wait (tests); OnInitialUpdate uses LinkWaitForData.
    void StartMonitor(CMonitorThread::WaitFunction wait);
    // True while the view cannot take packets (a handler has begun a change that waits for the
    // acquisition system): the walk stops after the packet that began it, and ResumeDispatch
    // goes on with the rest of that message's packets, in ring order.
    virtual bool DispatchHeld() const { return false; }
    void ResumeDispatch();

  private:
    void Dispatch(const PacketHeader* packet);

    int m_templateId;
    CMonitorThread m_monitor;
    std::uint64_t m_packetCount = 0;
    std::uint64_t m_overrunCount = 0;
    std::uint32_t m_owedPackets = 0;  // of messages whose walk stopped for a held dispatch
};

}  // namespace vq::link
