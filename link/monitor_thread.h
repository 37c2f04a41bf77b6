#pragma once
// The monitor: a worker that only waits on the acquisition application's signal event and
// posts the outcome to the listener view. The pending flag keeps at most one data message in
// the queue, so it posts no faster than the user-interface thread takes them; the 27th
// suppressed signal in a row clears it, so a lost message never stalls.
#include <QEvent>
#include <QObject>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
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

    // The wait; tests may replace it (default: LinkWaitForData).
    using WaitFunction = std::function<LinkResult()>;
    using Clock = std::chrono::steady_clock;

    CMonitorThread();
    virtual ~CMonitorThread();
    CMonitorThread(const CMonitorThread&) = delete;
    CMonitorThread& operator=(const CMonitorThread&) = delete;

    void Start(QObject* target, WaitFunction wait = {});
    // Ends the worker: on return it no longer touches the target.
    void Stop();
    // After Stop: a new worker with the same wait, for a link opened again.
    void Restart(QObject* target);

    // The screen's frames, as the listener's display keeps them: nothing it reads shows before
    // its next frame, so a signal between two frames is posted at the next one and one read
    // serves a frame (the event is sticky: the signals meanwhile are read in that pass). The
    // worker then posts at most once a period, at the display's frame or at a whole number of
    // periods after the last post. Without frames (period zero, the default) every signal is
    // posted as soon as the listener has taken the message before. The period is clamped to
    // (0, kMaxFramePeriod].
    void SetFrames(Clock::time_point next, Clock::duration period);
    static constexpr std::chrono::milliseconds kMaxFramePeriod{100};

    bool IsRunning() const { return m_running.load(); }
    bool IsPending() const { return m_pending.load(); }
    void ClearPending() { m_pending.store(false); }
    // The listener found more packets than one slice takes: post on every signal until it has
    // caught up, without waiting for a frame (a wait for one already begun ends at once).
    void SetBacklog(bool backlog);
    bool HasBacklog() const { return m_backlog.load(); }
    // The listener reads at the display's frames by itself while packets keep coming: the
    // worker then neither waits on the event nor posts data, until the listener finds nothing
    // new and hands back (the event keeps the signals meanwhile).
    void SetPolled(bool polled);
    bool IsPolled() const { return m_polled.load(); }

  private:
    void Run();
    // Sleeps until the post that follows a signal at `now` is due, or a backlog begins; false
    // when stopped meanwhile.
    bool AwaitFrame(Clock::time_point now, Clock::time_point* lastPost);
    void SleepUntil(Clock::time_point due);  // ends early on a backlog or a stop

    std::atomic<bool> m_running{true};
    std::atomic<bool> m_pending{false};
    std::atomic<bool> m_backlog{false};
    std::atomic<bool> m_polled{false};
    std::atomic<QObject*> m_target{nullptr};
    std::atomic<bool> m_started{false};
    // Nanoseconds of the steady clock; read apart, so a pair set meanwhile may be half seen,
    // which moves one post by less than a frame.
    std::atomic<std::int64_t> m_nextFrame{0};
    std::atomic<std::int64_t> m_framePeriod{0};
    WaitFunction m_wait;
    std::thread m_thread;
    std::mutex m_sleepMutex;
    std::condition_variable m_sleepWake;
};

}  // namespace vq::link
