#pragma once
// The steps of channel changes, run one after another from the event loop. A sampling request
// shows in the configuration area only once the instrument has confirmed it, so some steps wait:
// the area is polled every 10 ms, and whenever a link message arrives, up to a bound; the event
// loop runs in between (the window keeps painting) instead of a loop nested in a handler.
//
// A run lasts from the first queued step to the last: Started and Finished tell the view, which
// holds link messages back meanwhile. Then the actions left for the end of the run (the reports
// of unconfirmed channels, which show boxes and so must not hold link messages up) and then the
// actions waiting for no change to be pending run, in the order they were given.
#include <QObject>
#include <QTimer>

#include <chrono>
#include <deque>
#include <functional>
#include <vector>

namespace vq::view {

class CChannelChange : public QObject {
    Q_OBJECT
  public:
    using Action = std::function<void()>;
    using Condition = std::function<bool()>;
    using Outcome = std::function<void(bool confirmed)>;

    static constexpr std::chrono::milliseconds kPollStep{10};
    // Longest wait for the acquisition system to confirm one sampling change; the event loop
    // runs meanwhile, so the window paints.
    static constexpr int kConfirmTimeoutMs = 3000;

    explicit CChannelChange(QObject* parent = nullptr);

    // Queues a step. Given while a step runs, it runs right after that step, before what was
    // queued earlier; otherwise after everything queued. A run starts at once when none is on.
    void Do(Action action);
    // Queues a step that waits until `confirmed` holds or `boundMs` has passed (checked first,
    // then every kPollStep), then calls `outcome` with what it found.
    void Wait(Condition confirmed, int boundMs, Outcome outcome);
    // Runs `action` once the current run has ended (at once without a run).
    void AtEnd(Action action);
    // Runs `action` once no change is pending any more (at once when none is).
    void WhenIdle(Action action);

    // Checks the current wait soon, before its next poll: the acquisition system has signalled
    // something, perhaps the confirmation.
    void PollSoon();

    // Between Started and Finished: link messages wait.
    bool InRun() const { return m_started; }
    // A step is queued, waiting or running, or the end of a run is being handled.
    bool Pending() const { return m_started || !m_steps.empty() || m_ending; }
    // The bound of the waits for a confirmation (tests shorten it).
    int& ConfirmTimeoutMs() { return m_confirmTimeoutMs; }
    int ConfirmTimeoutMs() const { return m_confirmTimeoutMs; }

  signals:
    void Started();
    void Finished();

  private:
    struct Step {
        Action action;
        Condition confirmed;  // set for a wait
        int boundMs = 0;
        Outcome outcome;
    };

    void Schedule(Step step);
    void Run();
    void RunStep(const Action& action);
    void Poll();
    void EndRun();
    void RunIdleActions();

    std::deque<Step> m_steps;
    int m_confirmTimeoutMs = kConfirmTimeoutMs;
    std::vector<Step> m_inserted;  // given by the step that runs; they go first once it is done
    int m_stepDepth = 0;
    bool m_running = false;
    bool m_started = false;
    bool m_waiting = false;
    bool m_ending = false;
    bool m_inIdle = false;
    Step m_wait;
    std::chrono::steady_clock::time_point m_deadline;
    QTimer m_timer;
    std::vector<Action> m_atEnd;
    std::deque<Action> m_idle;
};

}  // namespace vq::view
