#pragma once
// The remote interface's server on the user-interface thread: accepts this user's programs only
// (transport.h says how each platform knows them), reads newline-delimited JSON-RPC requests and
// hands each to its method. A line over 1 MiB, or one that does not end within the line time-out,
// closes that connection; nothing a client sends reaches beyond its own connection.
//
// Connections take turns: each turn runs one request of one connection, and the event loop
// (packets, painting, other sockets) runs between turns, so a client that pipelines thousands
// of slow requests delays another's by one request at most. A connection whose answers are not
// being read is neither read nor served until they have gone out. A connection that goes away
// abandons the call it was waiting for.
#include <QObject>
#include <QString>

#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "remote/call.h"

class QTimer;

namespace vq::remote {

class CServerClient;
class CListener;
class CServerStream;

struct ServerLimits {
    long allowedUid = -1;       // -1: the program's own user (the socket's peer credentials)
    int lineTimeoutMs = 10000;  // from a line's first byte to its newline
    std::size_t maxClients = 64;
    std::size_t maxPendingOutput = std::size_t{64} << 20;  // a client that stopped reading
};

class CRemoteServer : public QObject {
    Q_OBJECT
  public:
    explicit CRemoteServer(ServerLimits limits = {}, QObject* parent = nullptr);
    ~CRemoteServer() override;
    CRemoteServer(const CRemoteServer&) = delete;
    CRemoteServer& operator=(const CRemoteServer&) = delete;

    // Listens at ListeningPath(<pid>) (transport.h), or on `name` in `folder` when given.
    bool Listen(std::string* error);
    bool Listen(const std::string& folder, const std::string& name, std::string* error);
    const std::string& SocketPath() const;

    void AddMethod(const QString& name, MethodHandler handler);
    const MethodHandler* FindMethod(const QString& name) const;

    const ServerLimits& Limits() const { return m_limits; }
    std::size_t ClientCount() const { return m_clients.size(); }

    // Closes every connection and the socket; Stopping is emitted first, so that methods
    // let go of what they watch. Also run when the server is destroyed.
    void Stop();
    // Stops once `window` has accepted its close event: before the widgets the methods use are
    // destroyed.
    void StopWhenClosed(QObject* window);

  signals:
    void Stopping();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    friend class CServerClient;
    void Accept(std::unique_ptr<CServerStream> stream);
    void Shutdown();
    // Turns: connections with a request to run, served one request at a time, in order.
    void Ready(CServerClient* client);
    void Unready(CServerClient* client);
    void RunTurn();

    ServerLimits m_limits;
    std::map<QString, MethodHandler> m_methods;
    std::unique_ptr<CListener> m_listener;
    bool m_listening = false;
    std::set<CServerClient*> m_clients;  // open connections (closed ones delete themselves)
    std::deque<CServerClient*> m_ready;  // open connections waiting for their turn
    QTimer* m_turnTimer = nullptr;
    QObject* m_closingWindow = nullptr;
    bool m_inClose = false;
    int m_dispatchDepth = 0;  // > 0 while a method runs (it may run nested event loops)
};

}  // namespace vq::remote
