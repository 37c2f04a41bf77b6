/*
 * Keeps a queue of steps and works through it on the caller's stack until a step has to wait; a
 * single-shot timer then polls the condition and resumes the queue. Plain steps and wait outcomes
 * both go through RunStep, which collects the steps they give. When the queue is empty, EndRun
 * emits Finished, then runs the end actions and, if nothing is pending, the idle ones.
 */
#include "view/channel_change.h"

#include <algorithm>
#include <utility>

namespace vq::view {

CChannelChange::CChannelChange(QObject* parent) : QObject(parent) {
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &CChannelChange::Poll);
}

void CChannelChange::Do(Action action) {
    Step step;
    step.action = std::move(action);
    Schedule(std::move(step));
}

void CChannelChange::Wait(Condition confirmed, int boundMs, Outcome outcome) {
    Step step;
    step.confirmed = std::move(confirmed);
    step.boundMs = std::max(0, boundMs);
    step.outcome = std::move(outcome);
    Schedule(std::move(step));
}

void CChannelChange::AtEnd(Action action) {
    if (m_started || m_ending) {
        m_atEnd.push_back(std::move(action));
    } else {
        action();
    }
}

void CChannelChange::WhenIdle(Action action) {
    // During an idle action nothing may be pending, yet a new one still queues behind those
    // already waiting.
    if (Pending() || m_inIdle) {
        m_idle.push_back(std::move(action));
    } else {
        action();
    }
}

void CChannelChange::Schedule(Step step) {
    if (m_stepDepth > 0) {
        m_inserted.push_back(std::move(step));
        return;
    }
    m_steps.push_back(std::move(step));
    Run();
}

void CChannelChange::Run() {
    if (m_running || m_waiting) {
        return;  // the loop that runs or the wait that ends takes the new step too
    }
    m_running = true;
    while (!m_steps.empty()) {
        if (!m_started) {
            m_started = true;
            emit Started();
        }
        Step step = std::move(m_steps.front());
        m_steps.pop_front();
        if (!step.confirmed) {
            RunStep(step.action);
            continue;
        }
        // Taken before the check, so a bound of 0 means one check and then the outcome, without
        // the timer.
        const auto now = std::chrono::steady_clock::now();
        m_deadline = now + std::chrono::milliseconds(step.boundMs);
        if (step.confirmed()) {
            RunStep([&step] { step.outcome(true); });
        } else if (now >= m_deadline) {
            RunStep([&step] { step.outcome(false); });
        } else {
            m_wait = std::move(step);
            m_waiting = true;
            // Cleared for the return to the event loop; m_waiting now keeps Run from starting a
            // second loop.
            m_running = false;
            m_timer.start(kPollStep);
            return;
        }
    }
    m_running = false;
    if (m_started) {
        EndRun();
    }
}

void CChannelChange::RunStep(const Action& action) {
    std::vector<Step> outer = std::exchange(m_inserted, {});
    ++m_stepDepth;
    action();
    --m_stepDepth;
    std::vector<Step> mine = std::exchange(m_inserted, std::move(outer));
    // Backwards, because each goes to the front: A and B given before a queued C end up as A, B,
    // C.
    for (auto it = mine.rbegin(); it != mine.rend(); ++it) {
        m_steps.push_front(std::move(*it));
    }
}

void CChannelChange::PollSoon() {
    if (m_waiting) {
        m_timer.start(0);
    }
}

void CChannelChange::Poll() {
    if (!m_waiting) {
        return;
    }
    // Checked before the deadline, so a confirmation found by a late last poll still counts.
    const bool confirmed = m_wait.confirmed();
    if (!confirmed && std::chrono::steady_clock::now() < m_deadline) {
        m_timer.start(kPollStep);
        return;
    }
    Step wait = std::exchange(m_wait, {});
    m_waiting = false;
    // Steps given by the outcome must not start the loop themselves; the Run below takes them, or
    // ends the run.
    m_running = true;
    RunStep([&wait, confirmed] { wait.outcome(confirmed); });
    m_running = false;
    Run();
}

void CChannelChange::EndRun() {
    m_started = false;
    emit Finished();
    if (m_ending) {
        return;  // a run begun and ended while the end of another was handled: that one goes on
    }
    // A report's box runs its own event loop, in which further runs may begin and end.
    m_ending = true;
    while (!m_atEnd.empty()) {
        // Taken out before the call, as the action may add to the list.
        const Action action = std::move(m_atEnd.front());
        m_atEnd.erase(m_atEnd.begin());
        action();
    }
    m_ending = false;
    if (!Pending()) {
        RunIdleActions();
    }
}

void CChannelChange::RunIdleActions() {
    if (m_inIdle) {
        return;
    }
    m_inIdle = true;
    // An idle action may begin a change that waits; the rest then stay queued until that run ends.
    while (!m_idle.empty() && !Pending()) {
        const Action action = std::move(m_idle.front());
        m_idle.pop_front();
        action();
    }
    m_inIdle = false;
}

}  // namespace vq::view
