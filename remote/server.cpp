#include "remote/server.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <utility>

#include "remote/line_buffer.h"
#include "remote/transport.h"

namespace vq::remote {

namespace {

constexpr std::size_t kReadChunk = 64 * 1024;
constexpr int kReadsPerWake = 16;  // then other clients get their turn
constexpr int kRetryMs = 5;
constexpr int kHangupCheckMs = 200;
// A connection is no longer read while it holds this much not yet served: a line at the limit
// and what arrived with it.
constexpr std::size_t kMaxBufferedInput = kMaxLineBytes + kReadsPerWake * kReadChunk;
// Blank lines one turn may skip before the request it serves.
constexpr int kBlankLinesPerTurn = 256;

}  // namespace

// One accepted connection. Lives as the server's child and deletes itself once closed.
class CServerClient : public QObject {
  public:
    CServerClient(CRemoteServer& server, std::unique_ptr<CServerStream> stream)
        : QObject(&server), m_server(server), m_stream(std::move(stream)) {
        m_stream->SetCallbacks([this] { OnReadable(); }, [this] { Flush(); });
        m_lineTimer.setSingleShot(true);
        connect(&m_lineTimer, &QTimer::timeout, this, [this] { Close(); });
        connect(&m_hangupTimer, &QTimer::timeout, this, [this] {
            if (Open() && m_stream->PeerGone()) {
                Gone();
            }
        });
        m_server.m_clients.insert(this);
        m_peer->Attach([this](const QByteArray& line) { Send(line); },
                       [this] { return static_cast<std::size_t>(m_out.size()); });
    }
    ~CServerClient() override { Close(); }
    CServerClient(const CServerClient&) = delete;
    CServerClient& operator=(const CServerClient&) = delete;

    void Close() {
        if (!Open()) {
            return;
        }
        m_peer->Close();
        m_lineTimer.stop();
        m_hangupTimer.stop();
        m_stream->Close();
        m_open = false;
        m_server.Unready(this);
        m_server.m_clients.erase(this);
        if (CallPtr call = std::exchange(m_call, nullptr)) {
            call->Abandon();  // a `wait` ends with its connection
        }
        deleteLater();
    }

    // Runs the next request (after any blank lines before it).
    void TakeTurn() {
        std::string line;
        for (int i = 0; i < kBlankLinesPerTurn && Open() && !m_busy; ++i) {
            if (!m_in.TakeLine(&line)) {
                break;
            }
            if (!IsBlankLine(line)) {
                QPointer<CServerClient> self(this);
                HandleLine(line);
                if (self == nullptr) {
                    return;
                }
                break;
            }
        }
        Update();
    }

    // Closes a connection whose peer has gone, noticed or not yet: when the server is full, a
    // new client comes before what a departed one left unread.
    void ReapIfGone() {
        if (Open() && m_stream->PeerGone()) {
            Close();
        }
    }

    bool m_queued = false;  // in the server's list of connections waiting for their turn

  private:
    bool Open() const { return m_open; }

    void OnReadable() {
        char buffer[kReadChunk];
        for (int i = 0; i < kReadsPerWake && Open() && m_in.Buffered() < kMaxBufferedInput; ++i) {
            const std::ptrdiff_t n = m_stream->Read(buffer, sizeof(buffer));
            if (n > 0) {
                const std::string_view bytes(buffer, static_cast<std::size_t>(n));
                m_in.Append(bytes);
                // The line time-out runs from a line's first byte to its newline.
                if (!m_in.HasPartialLine() || bytes.find('\n') != std::string_view::npos) {
                    m_lineTimer.stop();
                }
                continue;
            }
            if (n == 0) {
                // The client has sent all it will. Its answers still go out unless it has gone
                // altogether.
                m_eof = true;
                if (m_stream->PeerGone()) {
                    Gone();
                    return;
                }
                break;
            }
            if (n == CServerStream::kFailed) {
                Close();
                return;
            }
            break;
        }
        Update();
    }

    // The peer has closed its end: the call it waits for is abandoned and answers go nowhere.
    // What it sent before is still carried out (notifications), then the connection closes.
    void Gone() {
        m_gone = true;
        m_peer->Close();
        m_out.clear();
        m_hangupTimer.stop();
        if (CallPtr call = std::exchange(m_call, nullptr)) {
            m_busy = false;
            call->Abandon();
        }
        Update();
    }

    // Decides from the state what to watch, whether a turn is wanted and whether to close.
    void Update() {
        if (!Open() || m_inHandler) {
            return;
        }
        if (m_in.Overflowed()) {
            m_stream->SendNow(ErrorLine(QJsonValue::Null, kInvalidRequest,
                                        QStringLiteral("Invalid Request: line longer than 1 MiB")));
            Close();
            return;
        }
        const bool backedUp = !m_out.isEmpty();
        // Answers not read yet: nothing more is read or run until they have gone out.
        const bool reading = !m_eof && !backedUp && m_in.Buffered() < kMaxBufferedInput;
        m_stream->WatchReadable(reading);
        m_stream->WatchWritable(backedUp);
        if (reading && !m_busy && m_in.HasPartialLine()) {
            if (!m_lineTimer.isActive()) {
                m_lineTimer.start(m_server.m_limits.lineTimeoutMs);
            }
        } else {
            m_lineTimer
                .stop();  // waiting for a method, or for the client to read, is not its delay
        }
        if (m_eof && m_busy && !m_gone) {
            // Half closed: the client may still read the answer, unless it goes meanwhile.
            if (!m_hangupTimer.isActive()) {
                m_hangupTimer.start(kHangupCheckMs);
            }
        } else {
            m_hangupTimer.stop();
        }
        if (!m_busy && !backedUp && m_in.HasLine()) {
            m_server.Ready(this);
            return;
        }
        m_server.Unready(this);
        if (m_eof && !m_busy && !backedUp) {
            Close();  // all it sent is answered
        }
    }

    void HandleLine(const std::string& line) {
        CParseResult parsed = ParseRequest(line);
        if (!parsed.ok) {
            if (!parsed.silent) {
                Send(ErrorLine(parsed.id, parsed.code, parsed.message));
            }
            return;
        }
        const MethodHandler* handler = m_server.FindMethod(parsed.request.method);
        if (handler == nullptr) {
            if (!parsed.request.IsNotification()) {
                Send(ErrorLine(parsed.request.id, kMethodNotFound,
                               QStringLiteral("Method not found: %1").arg(parsed.request.method)));
            }
            return;
        }
        QPointer<CServerClient> self(this);
        auto call =
            std::make_shared<CCall>(std::move(parsed.request), [self](const QByteArray& response) {
                if (self != nullptr) {
                    self->CallEnded(response);
                }
            });
        call->SetPeer(m_peer);
        m_busy = true;
        m_call = call;
        m_inHandler = true;
        ++m_server.m_dispatchDepth;
        (*handler)(call);
        --m_server.m_dispatchDepth;
        if (self == nullptr) {
            return;
        }
        m_inHandler = false;
        if (m_gone && m_busy) {
            // Nobody is left to answer: a `wait` sent just before closing waits for nothing.
            m_busy = false;
            if (CallPtr pending = std::exchange(m_call, nullptr)) {
                pending->Abandon();
            }
        }
    }

    void CallEnded(const QByteArray& response) {
        if (!Open()) {
            return;
        }
        m_busy = false;
        m_call = nullptr;
        if (!response.isEmpty()) {
            Send(response);
        }
        Update();  // answered later: the next request waits for its turn
    }

    void Send(const QByteArray& line) {
        if (m_gone) {
            return;
        }
        m_out += line;
        Flush();
    }

    void Flush() {
        while (Open() && !m_out.isEmpty()) {
            const std::ptrdiff_t n =
                m_stream->Write(m_out.constData(), static_cast<std::size_t>(m_out.size()));
            if (n > 0) {
                m_out.remove(0, static_cast<qsizetype>(n));
                continue;
            }
            if (n == CServerStream::kWouldBlock) {
                break;
            }
            Gone();
            return;
        }
        if (!Open()) {
            return;
        }
        if (static_cast<std::size_t>(m_out.size()) > m_server.m_limits.maxPendingOutput) {
            Close();  // one answer larger than the client will ever take
            return;
        }
        Update();
    }

    CRemoteServer& m_server;
    std::unique_ptr<CServerStream> m_stream;
    bool m_open = true;
    QTimer m_lineTimer;
    QTimer m_hangupTimer;  // while a half-closed client waits for an answer
    CLineBuffer m_in;
    QByteArray m_out;
    CallPtr m_call;                              // the call being answered
    PeerPtr m_peer = std::make_shared<CPeer>();  // for methods that send after their answer
    bool m_busy = false;
    bool m_inHandler = false;
    bool m_eof = false;
    bool m_gone = false;
};

void CRemoteServer::Ready(CServerClient* client) {
    if (!client->m_queued) {
        client->m_queued = true;
        m_ready.push_back(client);
    }
    if (!m_turnTimer->isActive()) {
        m_turnTimer->start(0);
    }
}

void CRemoteServer::Unready(CServerClient* client) {
    if (client->m_queued) {
        client->m_queued = false;
        m_ready.erase(std::find(m_ready.begin(), m_ready.end(), client));
    }
}

void CRemoteServer::RunTurn() {
    if (m_dispatchDepth > 0) {
        // A method is running and turning the event loop (a channel change waits for the
        // acquisition system): requests never nest, the next one comes after it.
        m_turnTimer->start(kRetryMs);
        return;
    }
    if (m_ready.empty()) {
        return;
    }
    CServerClient* client = m_ready.front();
    m_ready.pop_front();
    client->m_queued = false;
    client->TakeTurn();  // back at the end of the list if it has more to run
    if (!m_ready.empty() && !m_turnTimer->isActive()) {
        m_turnTimer->start(0);
    }
}

CRemoteServer::CRemoteServer(ServerLimits limits, QObject* parent)
    : QObject(parent), m_limits(limits) {
    ListenerOptions options;
    options.allowedUser = m_limits.allowedUid;
    options.refusal =
        ErrorLine(QJsonValue::Null, kInvalidRequest,
                  QStringLiteral("refused: only the user running the oscilloscope may connect"));
    m_listener = MakeListener(this, options, [this](std::unique_ptr<CServerStream> stream) {
        Accept(std::move(stream));
    });
    m_turnTimer = new QTimer(this);
    m_turnTimer->setSingleShot(true);
    connect(m_turnTimer, &QTimer::timeout, this, [this] { RunTurn(); });
}

CRemoteServer::~CRemoteServer() {
    Stop();
    if (m_closingWindow != nullptr) {
        m_closingWindow->removeEventFilter(this);
    }
}

void CRemoteServer::Stop() {
    if (m_listening || !m_clients.empty()) {
        emit Stopping();
    }
    Shutdown();
}

void CRemoteServer::StopWhenClosed(QObject* window) {
    if (m_closingWindow != nullptr) {
        m_closingWindow->removeEventFilter(this);
    }
    m_closingWindow = window;
    if (window != nullptr) {
        window->installEventFilter(this);
        connect(window, &QObject::destroyed, this, [this] { m_closingWindow = nullptr; });
    }
}

bool CRemoteServer::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_closingWindow || m_inClose || event->type() != QEvent::Close) {
        return false;
    }
    // The window decides first (it may refuse to close); once it accepts, no method may touch
    // it or its view any more.
    m_inClose = true;
    QCoreApplication::sendEvent(watched, event);
    m_inClose = false;
    if (event->isAccepted()) {
        Stop();
    }
    return true;
}

bool CRemoteServer::Listen(std::string* error) {
    return Listen(DefaultPlace(), DefaultName(), error);
}

bool CRemoteServer::Listen(const std::string& folder, const std::string& name, std::string* error) {
    Shutdown();
    m_listening = m_listener->Listen(folder, name, error);
    return m_listening;
}

const std::string& CRemoteServer::SocketPath() const {
    return m_listener->Path();
}

void CRemoteServer::AddMethod(const QString& name, MethodHandler handler) {
    m_methods[name] = std::move(handler);
}

const MethodHandler* CRemoteServer::FindMethod(const QString& name) const {
    const auto it = m_methods.find(name);
    return it == m_methods.end() ? nullptr : &it->second;
}

void CRemoteServer::Accept(std::unique_ptr<CServerStream> stream) {
    if (m_clients.size() >= m_limits.maxClients) {
        // Clients that went without their closing being read yet give their places first.
        const std::set<CServerClient*> open = m_clients;
        for (CServerClient* client : open) {
            client->ReapIfGone();
        }
    }
    if (m_clients.size() >= m_limits.maxClients) {
        stream->SendNow(ErrorLine(QJsonValue::Null, kInternalError,
                                  QStringLiteral("refused: too many connections")));
        stream->Close();
        return;
    }
    new CServerClient(*this, std::move(stream));
}

void CRemoteServer::Shutdown() {
    const std::set<CServerClient*> open = m_clients;
    for (CServerClient* client : open) {
        client->Close();
    }
    m_listener->Shutdown();
    m_listening = false;
}

}  // namespace vq::remote
