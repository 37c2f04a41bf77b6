#pragma once
// One request being answered. A method answers at once or keeps the call and answers later
// (`wait`); until then its connection reads no further requests, so answers stay in order.
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <functional>
#include <memory>

#include "remote/json_rpc.h"

namespace vq::remote {

class CCall {
  public:
    // `send` gets the response line (or nothing for a notification) exactly once.
    CCall(CRequest request, std::function<void(const QByteArray&)> send);
    CCall(const CCall&) = delete;
    CCall& operator=(const CCall&) = delete;

    const CRequest& Request() const { return m_request; }
    const QJsonObject& Params() const { return m_request.params; }

    void Reply(const QJsonValue& result);
    void Fail(int code, const QString& message, const QJsonValue& data = QJsonValue::Undefined);
    bool Answered() const { return m_answered; }

    // The connection went before the answer: `abandoned` runs once then (a `wait` stops
    // waiting); at once when it has already gone.
    void OnAbandoned(std::function<void()> abandoned);
    void Abandon();
    bool Abandoned() const { return m_abandoned; }

  private:
    void Finish(const QByteArray& line);

    CRequest m_request;
    std::function<void(const QByteArray&)> m_send;
    std::function<void()> m_onAbandoned;
    bool m_answered = false;
    bool m_abandoned = false;
};

using CallPtr = std::shared_ptr<CCall>;
using MethodHandler = std::function<void(const CallPtr&)>;

}  // namespace vq::remote
