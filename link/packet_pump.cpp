#include "link/packet_pump.h"

#include <QCoreApplication>

#include <algorithm>

namespace vq::link {

CPacketPump::CPacketPump(QObject* parent) : QObject(parent) {
    m_pollTimer.setSingleShot(true);
    m_pollTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_pollTimer, &QTimer::timeout, this, [this] { Poll(); });
}

CPacketPump::~CPacketPump() {
    m_pollTimer.stop();
    m_monitor.Stop();
}

void CPacketPump::SetFrames(Clock::time_point next, Clock::duration period) {
    m_monitor.SetFrames(next, period);
    m_nextFrame = next;
    m_framePeriod = std::clamp<Clock::duration>(period, Clock::duration::zero(),
                                                CMonitorThread::kMaxFramePeriod);
    if (m_polling && m_pollTimer.isActive()) {
        ArmPoll();  // the frame the last read is shown at was announced only now
    }
}

void CPacketPump::ArmPoll() {
    const Clock::time_point now = Clock::now();
    // As the monitor posts: at the frame announced after the last read, else a period after it.
    Clock::time_point due =
        m_nextFrame - m_lastRead > m_framePeriod / 2 ? m_nextFrame : m_lastRead + m_framePeriod;
    due = std::clamp(due, now, now + m_framePeriod);
    m_pollTimer.start(
        static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(due - now).count()));
}

void CPacketPump::FollowFrames(bool took, bool backlog) {
    if (!took || m_framePeriod <= Clock::duration::zero() || !m_monitor.IsRunning()) {
        StopPolling();
        return;
    }
    if (!m_polling) {
        m_polling = true;
        m_monitor.SetPolled(true);
    }
    m_lastRead = Clock::now();
    if (backlog) {
        m_pollTimer.start(0);  // more waits: read on at once
        return;
    }
    ArmPoll();
}

void CPacketPump::Poll() {
    if (!m_polling) {
        return;
    }
    if (!m_monitor.IsRunning()) {
        StopPolling();  // stopped meanwhile: the link may be closed
        return;
    }
    // As a message of the monitor's, so that whoever watches the batches (event filters on the
    // pump) sees these too.
    const std::uint64_t taken = m_messagesTaken;
    CLinkMessageEvent message(kLinkOk);
    QCoreApplication::sendEvent(this, &message);
    if (m_messagesTaken == taken) {
        // Held by a filter (a channel change): the monitor's messages are what it expects.
        StopPolling();
    }
}

void CPacketPump::StopPolling() {
    if (!m_polling) {
        return;
    }
    m_polling = false;
    m_pollTimer.stop();
    m_monitor.SetPolled(false);
}

void CPacketPump::Start(CMonitorThread::WaitFunction wait) {
    m_monitor.Start(this, std::move(wait));
}

void CPacketPump::Restart() {
    StopPolling();  // the new link's first packets come through the monitor
    m_monitor.Restart(this);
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
    ++m_messagesTaken;
    if (wParam == kLinkNotRunning) {
        if (!m_monitor.IsRunning()) {
            return 0;  // a second "gone" message after the stop
        }
        StopPolling();
        m_monitor.Stop();
        if (m_gone) {
            m_gone();
        }
        return 0;
    }
    if (wParam != kLinkOk) {
        return 0;
    }
    bool read = false;
    bool backlog = false;
    const bool took = ReadSlices(&read, &backlog);
    if (read) {
        m_monitor.SetBacklog(backlog);
    }
    FollowFrames(took, backlog);
    return 0;
}

std::uint64_t CPacketPump::PacketsTaken() const {
    std::uint64_t n = m_reader.PacketCount();
    for (const CPacketReader* reader : m_readers) {
        n += reader->PacketCount();
    }
    return n;
}

bool CPacketPump::ReadSlices(bool* read, bool* backlog) {
    const std::uint64_t before = PacketsTaken();
    // The monitor's backlog flag follows the readers that read: after an overrun a reader stands
    // at the writer and says nothing about what waits.
    const auto take = [&](CPacketReader::Slice slice) {
        *read = *read || slice != CPacketReader::Slice::Overrun;
        *backlog = *backlog || slice == CPacketReader::Slice::Backlog;
    };
    take(m_reader.ReadSlice());
    // A reader removed by a handler meanwhile is not run again.
    for (std::size_t i = 0; i < m_readers.size(); ++i) {
        take(m_readers[i]->ReadSlice());
    }
    // A reader added or removed meanwhile moves the sum too: at worst one more read a frame on.
    return PacketsTaken() != before;
}

}  // namespace vq::link
