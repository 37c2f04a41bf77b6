/*
 * Turns the monitor's posted wait results into handler calls on the thread that owns the widget.
 * The event override unwraps each posted message, OnLinkMessage reads a limited slice of the ring,
 * and Dispatch picks the handler by packet kind. If DispatchHeld stops a slice early, its unread
 * packets stay in the ring and are only counted, until ResumeDispatch takes them.
 */
#include "link/listener_form_view.h"

#include "link/link.h"

namespace vq::link {

CListenerFormView::CListenerFormView(int templateId, QWidget* parent)
    : QWidget(parent), m_templateId(templateId) {}

CListenerFormView::~CListenerFormView() {
    // Joins a worker that is still attached, which takes at least 500 ms; after an earlier Stop,
    // or if the monitor was never started, this returns at once.
    m_monitor.Stop();
}

void CListenerFormView::OnInitialUpdate() {
    StartMonitor({});
}

void CListenerFormView::StartMonitor(CMonitorThread::WaitFunction wait) {
    m_monitor.Start(this, std::move(wait));
}

// The empty defaults let a derived view override only the kinds it uses; ignored packets are still
// read and counted.
void CListenerFormView::OnGroupData(const PacketHeader*) {}
void CListenerFormView::OnHeartbeat(const PacketHeader*) {}
void CListenerFormView::OnChannelInfo(const PacketHeader*) {}
void CListenerFormView::OnGroupInfo(const PacketHeader*) {}
void CListenerFormView::OnConfigReport(const PacketHeader*) {}
void CListenerFormView::OnChannelEvent(const PacketHeader*) {}
void CListenerFormView::OnSystemInfo(const PacketHeader*) {}

bool CListenerFormView::event(QEvent* e) {
    if (e->type() == CLinkMessageEvent::EventType()) {
        OnLinkMessage(static_cast<CLinkMessageEvent*>(e)->Result(), 0);
        return true;
    }
    return QWidget::event(e);
}

void CListenerFormView::DestroyParentFrame() {
    QWidget* frame = window();
    if (frame != nullptr) {
        frame->close();
    }
}

long CListenerFormView::OnLinkMessage(LinkResult wParam, std::intptr_t) {
    // First of all: a signal from here on posts a new message, so nothing can be missed.
    m_monitor.ClearPending();
    if (wParam == kLinkNotRunning) {
        if (!m_monitor.IsRunning()) {
            return 0;  // a second "gone" message after the stop
        }
        m_monitor.Stop();
        DestroyParentFrame();
        return 0;
    }
    if (wParam != kLinkOk) {
        return 0;
    }
    std::int32_t level = 0;
    std::uint32_t count = 0;
    // On an overrun the read position has already jumped to the writer's head, so the unread
    // packets are skipped and only the event is counted.
    if (LinkCheckForData(&level, &count) == kLinkOverrun) {
        ++m_overrunCount;
        return 0;
    }
    const std::uint32_t n = count < kPacketsPerMessage ? count : kPacketsPerMessage;
    // With 12000 packets waiting and no new ones, successive messages take 5000, 5000 and 2000;
    // the last clears the backlog and restores the monitor's pause.
    m_monitor.SetBacklog(count > kPacketsPerMessage);
    for (std::uint32_t i = 0; i < n; ++i) {
        const PacketHeader* p = LinkNextPacket();
        if (p == nullptr) {
            break;
        }
        ++m_packetCount;
        Dispatch(p);
        if (DispatchHeld()) {
            // The packet at i has been handled: with n = 10 and a hold at i = 3, 6 are owed.
            m_owedPackets += n - i - 1;
            break;
        }
    }
    return 0;
}

void CListenerFormView::ResumeDispatch() {
    while (m_owedPackets > 0 && !DispatchHeld()) {
        // Counted down before Dispatch, so a handler that calls ResumeDispatch itself finds this
        // packet already settled.
        --m_owedPackets;
        const PacketHeader* p = LinkNextPacket();
        if (p == nullptr) {
            m_owedPackets = 0;
            break;
        }
        ++m_packetCount;
        Dispatch(p);
    }
}

void CListenerFormView::Dispatch(const PacketHeader* p) {
    switch (ClassifyPacket(*p)) {
        case PacketKind::Group:
            OnGroupData(p);
            break;
        case PacketKind::ChannelEvent:
            OnChannelEvent(p);
            break;
        case PacketKind::Heartbeat:
            OnHeartbeat(p);
            break;
        case PacketKind::ChannelInfo:
            OnChannelInfo(p);
            break;
        case PacketKind::GroupInfo:
            OnGroupInfo(p);
            break;
        case PacketKind::ConfigReport:
            OnConfigReport(p);
            break;
        case PacketKind::SystemInfo:
            OnSystemInfo(p);
            break;
        case PacketKind::None:
            break;
    }
}

}  // namespace vq::link
