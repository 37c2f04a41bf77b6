#include "link/packet_pump.h"

#include <algorithm>

namespace vq::link {

CPacketPump::CPacketPump(QObject* parent) : QObject(parent) {}

CPacketPump::~CPacketPump() {
    m_monitor.Stop();
}

void CPacketPump::Start(CMonitorThread::WaitFunction wait) {
    m_monitor.Start(this, std::move(wait));
}

void CPacketPump::AddReader(CPacketReader& reader) {
    if (&reader != &m_reader &&
        std::find(m_readers.begin(), m_readers.end(), &reader) == m_readers.end()) {
        m_readers.push_back(&reader);
    }
}

void CPacketPump::RemoveReader(CPacketReader& reader) {
    std::erase(m_readers, &reader);
}

bool CPacketPump::event(QEvent* e) {
    if (e->type() == CLinkMessageEvent::EventType()) {
        OnLinkMessage(static_cast<CLinkMessageEvent*>(e)->Result(), 0);
        return true;
    }
    return QObject::event(e);
}

long CPacketPump::OnLinkMessage(LinkResult wParam, std::intptr_t /*lParam*/) {
    // First of all: a signal from here on posts a new message, so nothing can be missed.
    m_monitor.ClearPending();
    if (wParam == kLinkNotRunning) {
        if (!m_monitor.IsRunning()) {
            return 0;  // a second "gone" message after the stop
        }
        m_monitor.Stop();
        if (m_gone) {
            m_gone();
        }
        return 0;
    }
    if (wParam != kLinkOk) {
        return 0;
    }
    // The monitor's backlog flag follows the readers that read: after an overrun a reader stands
    // at the writer and says nothing about what waits.
    bool read = false;
    bool backlog = false;
    const auto take = [&](CPacketReader::Slice slice) {
        read = read || slice != CPacketReader::Slice::Overrun;
        backlog = backlog || slice == CPacketReader::Slice::Backlog;
    };
    take(m_reader.ReadSlice());
    // A reader removed by a handler meanwhile is not run again.
    for (std::size_t i = 0; i < m_readers.size(); ++i) {
        take(m_readers[i]->ReadSlice());
    }
    if (read) {
        m_monitor.SetBacklog(backlog);
    }
    return 0;
}

}  // namespace vq::link
