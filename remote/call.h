#pragma once
// One request being answered. A method answers at once or keeps the call and answers later
// (`wait`); until then its connection reads no further requests, so answers stay in order.
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "remote/json_rpc.h"

namespace vq::remote {

// The connection a call came on, for a method that goes on sending to it after its answer (a
// subscription's notifications). The server attaches it and closes it with the connection.
class CPeer {
  public:
    bool Open() const { return m_open; }
    // Queues a line for the client; false once the connection has gone.
    bool Send(const QByteArray& line) const;
    // Bytes queued and not yet taken by the client (0 once closed).
    std::size_t Pending() const { return m_open && m_pending ? m_pending() : 0; }
    // Runs once when the connection goes (at once when it has gone).
    void OnClosed(std::function<void()> closed);

    // The server's side.
    void Attach(std::function<void(const QByteArray&)> send, std::function<std::size_t()> pending);
    void Close();

  private:
    bool m_open = false;
    std::function<void(const QByteArray&)> m_send;
    std::function<std::size_t()> m_pending;
    std::vector<std::function<void()>> m_onClosed;
};
using PeerPtr = std::shared_ptr<CPeer>;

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

    // The connection, when the call came on one (not for calls made in-process).
    void SetPeer(PeerPtr peer) { m_peer = std::move(peer); }
    const PeerPtr& Peer() const { return m_peer; }

  private:
    void Finish(const QByteArray& line);

    CRequest m_request;
    std::function<void(const QByteArray&)> m_send;
    std::function<void()> m_onAbandoned;
    PeerPtr m_peer;
    bool m_answered = false;
    bool m_abandoned = false;
};

using CallPtr = std::shared_ptr<CCall>;
using MethodHandler = std::function<void(const CallPtr&)>;

}  // namespace vq::remote
