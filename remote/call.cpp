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

void CCall::Finish(const QByteArray& line) {
    m_answered = true;
    m_onAbandoned = nullptr;
    // A notification is carried out but never answered.
    m_send(m_request.IsNotification() ? QByteArray() : line);
}

}  // namespace vq::remote
