#include "link/monitor_thread.h"

#include <QCoreApplication>

#include <algorithm>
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
    m_polled.store(false);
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
    {
        const std::lock_guard lock(m_sleepMutex);
        m_sleepWake.notify_all();
    }
    // The worker leaves its loop within one wait (250 ms); joining makes sure it never
    // touches the view or the link again once Stop has returned.
    if (m_thread.joinable()) {
        m_thread.join();
    }
    std::this_thread::sleep_until(begin + std::chrono::milliseconds(kStopDelayMs));
}

void CMonitorThread::SetFrames(Clock::time_point next, Clock::duration period) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::clamp<Clock::duration>(period, Clock::duration::zero(), kMaxFramePeriod));
    // Kept well inside the range, so that the differences the worker takes cannot overflow.
    constexpr std::int64_t kFar = std::int64_t{1} << 61;
    m_nextFrame.store(std::clamp<std::int64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(next.time_since_epoch()).count(), 0,
        kFar));
    m_framePeriod.store(ns.count());
}

void CMonitorThread::SetBacklog(bool backlog) {
    if (!backlog) {
        m_backlog.store(false);
        return;
    }
    if (!m_backlog.exchange(true)) {
        // Set before the lock is taken: a sleep that checked the flag before is waiting now.
        const std::lock_guard lock(m_sleepMutex);
        m_sleepWake.notify_all();
    }
}

void CMonitorThread::SetPolled(bool polled) {
    if (polled) {
        m_polled.store(true);
        return;
    }
    if (m_polled.exchange(false)) {
        const std::lock_guard lock(m_sleepMutex);
        m_sleepWake.notify_all();
    }
}

void CMonitorThread::SleepUntil(Clock::time_point due) {
    std::unique_lock lock(m_sleepMutex);
    m_sleepWake.wait_until(lock, due, [this] { return m_backlog.load() || !m_running.load(); });
}

bool CMonitorThread::AwaitFrame(Clock::time_point now, Clock::time_point* lastPost) {
    using std::chrono::nanoseconds;
    const nanoseconds period(m_framePeriod.load());
    if (period <= nanoseconds::zero()) {
        *lastPost = now;
        return true;
    }
    const auto announced = [this] {
        return Clock::time_point{
            std::chrono::duration_cast<Clock::duration>(nanoseconds(m_nextFrame.load()))};
    };
    // A frame the display announced after the last post is the one to post at; one it
    // announced before has passed without a paint, and the posts keep the period from the
    // last one.
    const Clock::time_point next = announced();
    Clock::time_point due = next - *lastPost > period / 2 ? next : *lastPost + period;
    // Never more than a period ahead, whatever was announced.
    due = std::min(due, now + period);
    if (due > now) {
        SleepUntil(due);
        // The display may have announced its next frame only meanwhile (its paint follows the
        // read posted before): a frame a little later is the one this read is for.
        const Clock::time_point later = announced();
        if (later > due && later - due < period / 2 && !m_backlog.load()) {
            SleepUntil(later);
            due = later;
        }
    }
    *lastPost = std::max(due, now);
    return m_running.load();
}

void CMonitorThread::Run() {
    int suppressed = 0;
    Clock::time_point lastPost{};
    // A post is followed by the sleep until the next one may come, at once rather than at the
    // first signal after it: the event keeps the signals meanwhile, so one wake serves a frame.
    bool frameAwaited = false;
    while (m_running.load()) {
        if (m_polled.load()) {
            std::unique_lock lock(m_sleepMutex);
            m_sleepWake.wait(lock, [this] { return !m_polled.load() || !m_running.load(); });
            continue;
        }
        const LinkResult r = m_wait();
        if (!m_running.load()) {
            break;
        }
        if (r == kLinkOk && m_polled.load()) {
            continue;  // the listener reads at its frame
        }
        if (r == kLinkOk && m_pending.load()) {
            if (suppressed > kSuppressLimit) {
                m_pending.store(false);
            }
            ++suppressed;
            continue;
        }
        suppressed = 0;
        const bool frames = r == kLinkOk && !m_backlog.load();
        if (frames && !frameAwaited && !AwaitFrame(Clock::now(), &lastPost)) {
            break;
        }
        frameAwaited = false;
        m_pending.store(true);
        // postEvent is thread-safe, and Stop joins before the target can be destroyed.
        if (QObject* target = m_target.load()) {
            QCoreApplication::postEvent(target, new CLinkMessageEvent(r));
        }
        if (frames) {
            lastPost = std::max(lastPost, Clock::now());
            if (!AwaitFrame(lastPost, &lastPost)) {
                break;
            }
            frameAwaited = true;
        }
    }
}

}  // namespace vq::link
