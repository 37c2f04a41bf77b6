/*
 * Keeps the two promises of a remote request: one answer at most, and one notice when its
 * connection goes. Reply and Fail both end in Finish, and whichever comes first wins. CPeer does
 * the same for a connection, holding its close callbacks until Close runs them.
 */
#include "remote/call.h"

#include <utility>

namespace vq::remote {

CCall::CCall(CRequest request, std::function<void(const QByteArray&)> send)
    : m_request(std::move(request)), m_send(std::move(send)) {}

void CCall::Reply(const QJsonValue& result) {
    if (!m_answered) {
        Finish(ResultLine(m_request.id, result));
    }
}

void CCall::Fail(int code, const QString& message, const QJsonValue& data) {
    if (!m_answered) {
        Finish(ErrorLine(m_request.id, code, message, data));
    }
}

void CCall::OnAbandoned(std::function<void()> abandoned) {
    m_onAbandoned = std::move(abandoned);
    // Registering after the connection went runs the callback here, since Abandon will not run
    // again.
    if (m_abandoned && !m_answered && m_onAbandoned) {
        std::exchange(m_onAbandoned, nullptr)();
    }
}

void CCall::Abandon() {
    if (m_abandoned || m_answered) {
        return;
    }
    m_abandoned = true;
    if (m_onAbandoned) {
        std::exchange(m_onAbandoned, nullptr)();
    }
}

bool CPeer::Send(const QByteArray& line) const {
    if (!m_open || !m_send) {
        return false;
    }
    m_send(line);
    return true;
}

void CPeer::OnClosed(std::function<void()> closed) {
    if (!m_open && !m_send) {
        closed();  // never attached, or already closed
        return;
    }
    m_onClosed.push_back(std::move(closed));
}

void CPeer::Attach(std::function<void(const QByteArray&)> send,
                   std::function<std::size_t()> pending) {
    m_send = std::move(send);
    m_pending = std::move(pending);
    m_open = true;
}

void CPeer::Close() {
    if (!m_open) {
        return;
    }
    // Cleared before the callbacks run, so a Send from one of them returns false.
    m_open = false;
    m_send = nullptr;
    m_pending = nullptr;
    // Each runs once, even when one of them closes something that closes this again.
    std::vector<std::function<void()>> closed = std::exchange(m_onClosed, {});
    for (const std::function<void()>& f : closed) {
        f();
    }
}

void CCall::Finish(const QByteArray& line) {
    // Set before sending, so a call back into Reply or Fail during the send does nothing. Dropping
    // the callback also releases what it captured.
    m_answered = true;
    m_onAbandoned = nullptr;
    // A notification is carried out but never answered.
    m_send(m_request.IsNotification() ? QByteArray() : line);
}

}  // namespace vq::remote
