#pragma once
// The monitor: a worker that only waits on the acquisition application's signal event and
// posts the outcome to the listener view. The pending flag keeps at most one data message in
// the queue; the 27th suppressed signal in a row clears it, so a lost message never stalls.
#include <QEvent>
#include <QObject>

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

#include "link/link.h"

namespace vq::link {

// Our WM_USER: carries the LinkResult of the wait.
class CLinkMessageEvent : public QEvent {
  public:
    static QEvent::Type EventType();
    explicit CLinkMessageEvent(LinkResult result) : QEvent(EventType()), m_result(result) {}
    LinkResult Result() const { return m_result; }

  private:
    LinkResult m_result;
};

class CMonitorThread {
  public:
    static constexpr int kSuppressLimit = 25;
    static constexpr int kStopDelayMs = 500;
    // After posting data, the worker lets this much time pass before it waits again. The
    // event is sticky, so nothing is lost: the next wait returns at once when signals came
    // meanwhile, and the listener reads all their packets in one pass. It keeps a publisher
    // that signals every millisecond from waking the user interface a thousand times a second;
    // one screen frame of latency is invisible, and a frame's packets (about 700) stay well
    // within one 5000-packet slice.
    static constexpr int kMinPostIntervalMs = 16;

    // The wait; tests may replace it (default: LinkWaitForData).
    using WaitFunction = std::function<LinkResult()>;

    CMonitorThread();
    virtual ~CMonitorThread();
    CMonitorThread(const CMonitorThread&) = delete;
    CMonitorThread& operator=(const CMonitorThread&) = delete;

    void Start(QObject* target, WaitFunction wait = {});
    // Ends the worker: on return it no longer touches the target.
    void Stop();
    // After Stop: a new worker with the same wait, for a link opened again.
    void Restart(QObject* target);

    bool IsRunning() const { return m_running.load(); }
    bool IsPending() const { return m_pending.load(); }
    void ClearPending() { m_pending.store(false); }
    // The listener found more packets than one slice takes: post on every signal until it has
    // caught up, without the pause between posts.
    void SetBacklog(bool backlog) { m_backlog.store(backlog); }
    bool HasBacklog() const { return m_backlog.load(); }

  private:
    void Run();

    std::atomic<bool> m_running{true};
    std::atomic<bool> m_pending{false};
    std::atomic<bool> m_backlog{false};
    std::atomic<QObject*> m_target{nullptr};
    std::atomic<bool> m_started{false};
    WaitFunction m_wait;
    std::thread m_thread;
};

}  // namespace vq::link
