/*
 * An event filter on the target swallows link result events between Begin and End, and End then
 * posts new events carrying the kept results in their order of arrival.
 */
#include "view/link_message_hold.h"

#include <QCoreApplication>

#include <utility>

#include "link/monitor_thread.h"

namespace vq::view {

void CLinkMessageHold::Begin() {
    if (!m_holding) {
        m_holding = true;
        m_target.installEventFilter(this);
    }
}

void CLinkMessageHold::End(const std::function<void()>& resume) {
    if (!m_holding) {
        return;
    }
    // Flag, filter and list are all cleared before resume runs, so a Begin called inside it starts
    // from an empty list.
    m_holding = false;
    m_target.removeEventFilter(this);
    const std::vector<vq::link::LinkResult> held = std::exchange(m_held, {});
    if (resume) {
        resume();  // may begin another change: the messages posted below are then held again
    }
    for (const vq::link::LinkResult result : held) {
        QCoreApplication::postEvent(&m_target, new vq::link::CLinkMessageEvent(result));
    }
}

bool CLinkMessageHold::eventFilter(QObject* watched, QEvent* event) {
    if (watched != &m_target || event->type() != vq::link::CLinkMessageEvent::EventType()) {
        return false;
    }
    const vq::link::LinkResult result = static_cast<vq::link::CLinkMessageEvent*>(event)->Result();
    // Only the last kept result is compared: A, A, B, A is kept as A, B, A.
    if (m_held.empty() || m_held.back() != result) {
        m_held.push_back(result);
    }
    if (m_onHeld) {
        m_onHeld();
    }
    return true;
}

}  // namespace vq::view
