#include "link/monitor_thread.h"

#include <QCoreApplication>

#include <chrono>

#include "link/link.h"

namespace vq::link {

QEvent::Type CLinkMessageEvent::EventType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

CMonitorThread::CMonitorThread() = default;

CMonitorThread::~CMonitorThread() {
    Stop();
}

void CMonitorThread::Start(QObject* target, WaitFunction wait) {
    if (m_started.exchange(true)) {
        return;  // started once, never restarted
    }
    m_target.store(target);
    m_wait = wait ? std::move(wait) : WaitFunction([] { return LinkWaitForData(); });
    m_thread = std::thread([this] { Run(); });
}

void CMonitorThread::Restart(QObject* target) {
    if (!m_started.load() || m_running.load() || m_thread.joinable()) {
        return;  // never started (Start is the way), or still running
    }
    m_pending.store(false);
    m_backlog.store(false);
    m_running.store(true);
    m_target.store(target);
    m_thread = std::thread([this] { Run(); });
}

void CMonitorThread::Stop() {
    if (m_target.load() == nullptr && !m_thread.joinable()) {
        return;
    }
    const auto begin = std::chrono::steady_clock::now();
    m_running.store(false);
    m_target.store(nullptr);
    // The worker leaves its loop within one wait (250 ms); joining makes sure it never
    // touches the view or the link again once Stop has returned.
    if (m_thread.joinable()) {
        m_thread.join();
    }
    std::this_thread::sleep_until(begin + std::chrono::milliseconds(kStopDelayMs));
}

void CMonitorThread::Run() {
    int suppressed = 0;
    while (m_running.load()) {
        const LinkResult r = m_wait();
        if (!m_running.load()) {
            break;
        }
        if (r == kLinkOk && m_pending.load()) {
            if (suppressed > kSuppressLimit) {
                m_pending.store(false);
            }
            ++suppressed;
            continue;
        }
        suppressed = 0;
        m_pending.store(true);
        // postEvent is thread-safe, and Stop joins before the target can be destroyed.
        if (QObject* target = m_target.load()) {
            QCoreApplication::postEvent(target, new CLinkMessageEvent(r));
        }
        if (r == kLinkOk && !m_backlog.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(kMinPostIntervalMs));
        }
    }
}

}  // namespace vq::link
