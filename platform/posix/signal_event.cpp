/*
 * Signals between processes through a counter in a shared area, with a futex to sleep on. Signal
 * raises the counter and wakes the sleepers; Wait compares it with the last number this object
 * saw. Each waiter keeps that number privately, so a client needs only read access.
 */
#include "platform/signal_event.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <ctime>
#include <thread>

#include "platform/shared_word.h"

namespace vq::platform {

CSignalEvent::~CSignalEvent() = default;

void CSignalEvent::Close() {
    m_area.Reset();
}

PlatformError CSignalEvent::Create(std::string_view name) {
    m_area = CSharedArea::Create(name, kSize);
    m_lastSeen = 0;
    return m_area.Error();
}

PlatformError CSignalEvent::Open(std::string_view name) {
    m_area = CSharedArea::Attach(name, kSize, CSharedArea::Access::ReadOnly);
    if (!m_area.IsValid()) {
        return m_area.Error();
    }
    // Starting from the current number means signals sent before opening do not count: with 7 in
    // the word, the first Wait returns at 8.
    m_lastSeen = LoadAcquire(Word());
    return PlatformError::None;
}

void CSignalEvent::Signal() {
    if (!IsValid()) {
        return;
    }
    // The number must change before the wake: a waiter about to sleep then finds it different and
    // does not sleep.
    AtomicAdd(Word(), 1);
    // Shared futex (no private flag): waiters live in other processes.
    syscall(SYS_futex, Word(), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

bool CSignalEvent::Wait(int timeoutMs) {
    if (!IsValid()) {
        // Still take the time: a caller looping on the wait must not spin.
        std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
        return false;
    }
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const std::uint32_t now = LoadAcquire(Word());
        // Testing for inequality keeps this right when the counter wraps to 0. Going from 5 to 8
        // returns true once.
        if (now != m_lastSeen) {
            m_lastSeen = now;
            return true;
        }
        const auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero()) {
            return false;
        }
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        // FUTEX_WAIT takes a relative time, so each round passes what is left: 1500 ms becomes 1 s
        // and 500000000 ns.
        timespec ts{};
        ts.tv_sec = static_cast<time_t>(ns / 1000000000);
        ts.tv_nsec = static_cast<long>(ns % 1000000000);
        // EAGAIN (the number moved), EINTR and spurious wake-ups all just loop.
        syscall(SYS_futex, Word(), FUTEX_WAIT, m_lastSeen, &ts, nullptr, 0);
    }
}

}  // namespace vq::platform
