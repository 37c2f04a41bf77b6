#include "remote/server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <utility>

#include "remote/line_buffer.h"
#include "remote/socket_folder.h"

namespace vq::remote {

namespace {

constexpr std::size_t kReadChunk = 64 * 1024;
constexpr int kReadsPerWake = 16;  // then other clients get their turn
constexpr int kAcceptsPerWake = 64;
constexpr int kRetryMs = 5;
constexpr int kHangupCheckMs = 200;
// A connection is no longer read while it holds this much not yet served: a line at the limit
// and what arrived with it.
constexpr std::size_t kMaxBufferedInput = kMaxLineBytes + kReadsPerWake * kReadChunk;
// Blank lines one turn may skip before the request it serves.
constexpr int kBlankLinesPerTurn = 256;

void SendNow(int fd, const QByteArray& line) {
    // Best effort on a connection that is closed right after.
    (void)send(fd, line.constData(), static_cast<std::size_t>(line.size()),
               MSG_NOSIGNAL | MSG_DONTWAIT);
}

// True once the peer has closed its end for good (not only its sending half): nobody will read
// an answer any more.
bool PeerGone(int fd) {
    pollfd p{fd, POLLOUT, 0};
    if (poll(&p, 1, 0) < 0) {
        return false;
    }
    return (p.revents & (POLLHUP | POLLERR)) != 0;
}

}  // namespace

// One accepted connection. Lives as the server's child and deletes itself once closed.
class CServerClient : public QObject {
  public:
    CServerClient(CRemoteServer& server, int fd) : QObject(&server), m_server(server), m_fd(fd) {
        m_read = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        m_write = new QSocketNotifier(fd, QSocketNotifier::Write, this);
        m_write->setEnabled(false);
        connect(m_read, &QSocketNotifier::activated, this, [this] { OnReadable(); });
        connect(m_write, &QSocketNotifier::activated, this, [this] { Flush(); });
        m_lineTimer.setSingleShot(true);
        connect(&m_lineTimer, &QTimer::timeout, this, [this] { Close(); });
        connect(&m_hangupTimer, &QTimer::timeout, this, [this] {
            if (m_fd >= 0 && PeerGone(m_fd)) {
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
        if (m_fd < 0) {
            return;
        }
        m_peer->Close();
        m_lineTimer.stop();
        m_hangupTimer.stop();
        m_read->setEnabled(false);
        m_write->setEnabled(false);
        close(m_fd);
        m_fd = -1;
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
        for (int i = 0; i < kBlankLinesPerTurn && m_fd >= 0 && !m_busy; ++i) {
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
        if (m_fd >= 0 && PeerGone(m_fd)) {
            Close();
        }
    }

    bool m_queued = false;  // in the server's list of connections waiting for their turn

  private:
    void OnReadable() {
        char buffer[kReadChunk];
        for (int i = 0; i < kReadsPerWake && m_fd >= 0 && m_in.Buffered() < kMaxBufferedInput;
             ++i) {
            const ssize_t n = recv(m_fd, buffer, sizeof(buffer), MSG_DONTWAIT);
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
                if (PeerGone(m_fd)) {
                    Gone();
                    return;
                }
                break;
            }
            if (errno == EINTR) {
                continue;
            }
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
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
        if (m_fd < 0 || m_inHandler) {
            return;
        }
        if (m_in.Overflowed()) {
            SendNow(m_fd, ErrorLine(QJsonValue::Null, kInvalidRequest,
                                    QStringLiteral("Invalid Request: line longer than 1 MiB")));
            Close();
            return;
        }
        const bool backedUp = !m_out.isEmpty();
        // Answers not read yet: nothing more is read or run until they have gone out.
        const bool reading = !m_eof && !backedUp && m_in.Buffered() < kMaxBufferedInput;
        m_read->setEnabled(reading);
        m_write->setEnabled(backedUp);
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
        if (m_fd < 0) {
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
        while (m_fd >= 0 && !m_out.isEmpty()) {
            const ssize_t n = send(m_fd, m_out.constData(), static_cast<std::size_t>(m_out.size()),
                                   MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                m_out.remove(0, static_cast<qsizetype>(n));
                continue;
            }
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                break;
            }
            Gone();
            return;
        }
        if (m_fd < 0) {
            return;
        }
        if (static_cast<std::size_t>(m_out.size()) > m_server.m_limits.maxPendingOutput) {
            Close();  // one answer larger than the client will ever take
            return;
        }
        Update();
    }

    CRemoteServer& m_server;
    int m_fd;
    QSocketNotifier* m_read = nullptr;
    QSocketNotifier* m_write = nullptr;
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
    if (m_limits.allowedUid == static_cast<uid_t>(-1)) {
        m_limits.allowedUid = geteuid();
    }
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
    if (m_listenFd >= 0 || !m_clients.empty()) {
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
    return Listen(SocketFolderPath(), SocketName(getpid()), error);
}

bool CRemoteServer::Listen(const std::string& folder, const std::string& name, std::string* error) {
    Shutdown();
    // Another program ending at the same moment may remove the empty folder between our
    // opening and binding: then the folder is made again once.
    for (int attempt = 0; attempt < 2 && m_listenFd < 0; ++attempt) {
        if (m_dirFd >= 0) {
            close(m_dirFd);
        }
        m_dirFd = OpenPrivateFolder(folder, error);
        if (m_dirFd < 0) {
            return false;
        }
        m_listenFd = ListenInFolder(m_dirFd, folder, name, error);
    }
    if (m_listenFd < 0) {
        close(m_dirFd);
        m_dirFd = -1;
        return false;
    }
    struct stat st {};
    if (fstatat(m_dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        m_dev = st.st_dev;
        m_ino = st.st_ino;
    }
    m_folder = folder;
    m_name = name;
    m_path = folder + "/" + name;
    m_acceptNotifier = new QSocketNotifier(m_listenFd, QSocketNotifier::Read, this);
    connect(m_acceptNotifier, &QSocketNotifier::activated, this, [this] { OnAcceptReady(); });
    return true;
}

void CRemoteServer::AddMethod(const QString& name, MethodHandler handler) {
    m_methods[name] = std::move(handler);
}

const MethodHandler* CRemoteServer::FindMethod(const QString& name) const {
    const auto it = m_methods.find(name);
    return it == m_methods.end() ? nullptr : &it->second;
}

void CRemoteServer::OnAcceptReady() {
    for (int i = 0; i < kAcceptsPerWake && m_listenFd >= 0; ++i) {
        const int fd = accept4(m_listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            return;  // EAGAIN, or out of descriptors: the next wake tries again
        }
        Accept(fd);
    }
}

void CRemoteServer::Accept(int fd) {
    ucred peer{};
    socklen_t length = sizeof(peer);
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || length != sizeof(peer) ||
        peer.uid != m_limits.allowedUid) {
        SendNow(fd, ErrorLine(QJsonValue::Null, kInvalidRequest,
                              QStringLiteral("refused: only the user running the oscilloscope "
                                             "may connect")));
        close(fd);
        return;
    }
    if (m_clients.size() >= m_limits.maxClients) {
        // Clients that went without their closing being read yet give their places first.
        const std::set<CServerClient*> open = m_clients;
        for (CServerClient* client : open) {
            client->ReapIfGone();
        }
    }
    if (m_clients.size() >= m_limits.maxClients) {
        SendNow(fd, ErrorLine(QJsonValue::Null, kInternalError,
                              QStringLiteral("refused: too many connections")));
        close(fd);
        return;
    }
    new CServerClient(*this, fd);
}

void CRemoteServer::Shutdown() {
    const std::set<CServerClient*> open = m_clients;
    for (CServerClient* client : open) {
        client->Close();
    }
    delete m_acceptNotifier;
    m_acceptNotifier = nullptr;
    if (m_listenFd >= 0) {
        close(m_listenFd);
        m_listenFd = -1;
        // Only our own socket goes: the name may have been taken over meanwhile.
        struct stat st {};
        if (fstatat(m_dirFd, m_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == m_dev &&
            st.st_ino == m_ino) {
            unlinkat(m_dirFd, m_name.c_str(), 0);
        }
        // The folder goes with its last socket (fails while others are in it).
        rmdir(m_folder.c_str());
    }
    if (m_dirFd >= 0) {
        close(m_dirFd);
        m_dirFd = -1;
    }
}

}  // namespace vq::remote
