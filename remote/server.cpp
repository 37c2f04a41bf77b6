/*
 * Serves JSON-RPC requests, one per line, over a local socket, all from Qt's event loop. An
 * accepted connection becomes a CServerClient, which gathers bytes into lines, hands each request
 * to the method registered for it and queues the answer for sending. A client has one request
 * under way at a time, and the server's m_dispatchDepth holds off the requests of all clients
 * while a handler is on the stack. A client's connection ends through CServerClient::Close, which
 * Shutdown also calls for the clients still open before it takes the socket away.
 */
#include "remote/server.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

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

void SendNow(int fd, const QByteArray& line) {
    // Best effort on a connection that is closed right after.
    (void)send(fd, line.constData(), static_cast<std::size_t>(line.size()),
               MSG_NOSIGNAL | MSG_DONTWAIT);
}

}  // namespace

// One accepted connection. Lives as the server's child and deletes itself once closed.
class CServerClient : public QObject {
  public:
    CServerClient(CRemoteServer& server, int fd) : QObject(&server), m_server(server), m_fd(fd) {
        m_read = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        m_write = new QSocketNotifier(fd, QSocketNotifier::Write, this);
        // A socket with room in its send buffer counts as ready for writing, so this notifier
        // would fire without end; Flush enables it only while output is left over.
        m_write->setEnabled(false);
        connect(m_read, &QSocketNotifier::activated, this, [this] { OnReadable(); });
        connect(m_write, &QSocketNotifier::activated, this, [this] { Flush(); });
        m_lineTimer.setSingleShot(true);
        connect(&m_lineTimer, &QTimer::timeout, this, [this] { Close(); });
        m_resumeTimer.setSingleShot(true);
        connect(&m_resumeTimer, &QTimer::timeout, this, [this] { ProcessLines(); });
        m_server.m_clients.insert(this);
    }
    ~CServerClient() override { Close(); }
    CServerClient(const CServerClient&) = delete;
    CServerClient& operator=(const CServerClient&) = delete;

    // Can be called repeatedly: m_fd of -1 marks the connection as closed. The notifiers are
    // switched off while the descriptor is still open, because its number can be reused at once.
    // Deletion is deferred since methods that called Close still look at m_fd when it returns.
    void Close() {
        if (m_fd < 0) {
            return;
        }
        m_lineTimer.stop();
        m_resumeTimer.stop();
        m_read->setEnabled(false);
        m_write->setEnabled(false);
        close(m_fd);
        m_fd = -1;
        m_server.m_clients.erase(this);
        deleteLater();
    }

  private:
    void OnReadable() {
        char buffer[kReadChunk];
        for (int i = 0; i < kReadsPerWake && m_fd >= 0; ++i) {
            const ssize_t n = recv(m_fd, buffer, sizeof(buffer), MSG_DONTWAIT);
            if (n > 0) {
                m_in.Append(std::string_view(buffer, static_cast<std::size_t>(n)));
                if (m_in.Overflowed()) {
                    break;
                }
                continue;
            }
            if (n == 0) {
                m_eof = true;  // the client has sent all it will; its answers still go out
                // A socket at its end stays readable, so the notifier would otherwise wake the
                // loop again and again.
                m_read->setEnabled(false);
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
        ProcessLines();
    }

    void ProcessLines() {
        if (m_server.m_dispatchDepth > 0) {
            // A method is running and turning the event loop (a channel change waits for the
            // acquisition system): requests never nest, this one comes after it.
            m_resumeTimer.start(kRetryMs);
            return;
        }
        bool tookLine = false;
        std::string line;
        // A method that answers later leaves m_busy set and ends the loop, so a client's answers
        // come in the order of its requests.
        while (m_fd >= 0 && !m_busy && m_in.TakeLine(&line)) {
            tookLine = true;
            HandleLine(line);
        }
        if (m_fd < 0) {
            return;
        }
        if (m_in.Overflowed()) {
            m_lineTimer.stop();
            SendNow(m_fd, ErrorLine(QJsonValue::Null, kInvalidRequest,
                                    QStringLiteral("Invalid Request: line longer than 1 MiB")));
            Close();
            return;
        }
        if (m_busy) {
            // Waiting for a method is not the client's delay.
            m_lineTimer.stop();
            // What the client sends meanwhile waits in the kernel's buffer, which keeps m_in from
            // growing during a long method.
            m_read->setEnabled(false);
            return;
        }
        if (!m_in.HasPartialLine()) {
            m_lineTimer.stop();
        } else if (tookLine || !m_lineTimer.isActive()) {
            // The clock runs per line, not per byte: it starts for a new partial line and further
            // bytes do not extend it, so a line sent in dribbles still has to end within
            // lineTimeoutMs.
            m_lineTimer.start(m_server.m_limits.lineTimeoutMs);
        }
        // No more input can complete a partial line, so only the queued answers are left; Flush
        // closes at once if there are none.
        if (m_eof) {
            m_closeWhenSent = true;
            Flush();
        } else {
            m_read->setEnabled(true);
        }
    }

    void HandleLine(const std::string& line) {
        if (IsBlankLine(line)) {
            return;
        }
        CParseResult parsed = ParseRequest(line);
        if (!parsed.ok) {
            if (!parsed.silent) {
                Send(ErrorLine(parsed.id, parsed.code, parsed.message));
            }
            return;
        }
        const MethodHandler* handler = m_server.FindMethod(parsed.request.method);
        if (handler == nullptr) {
            // In JSON-RPC a notification gets no answer, not even an error.
            if (!parsed.request.IsNotification()) {
                Send(ErrorLine(parsed.request.id, kMethodNotFound,
                               QStringLiteral("Method not found: %1").arg(parsed.request.method)));
            }
            return;
        }
        // The call can outlive the connection; this pointer turns null when the client is deleted,
        // and a late answer is then dropped.
        QPointer<CServerClient> self(this);
        auto call =
            std::make_shared<CCall>(std::move(parsed.request), [self](const QByteArray& response) {
                if (self != nullptr) {
                    self->CallEnded(response);
                }
            });
        // Set before the call, because a handler may answer before it returns: CallEnded then
        // clears m_busy, and the loop in ProcessLines goes on to the next line.
        m_busy = true;
        m_inHandler = true;
        ++m_server.m_dispatchDepth;
        (*handler)(call);
        --m_server.m_dispatchDepth;
        if (self == nullptr) {
            return;
        }
        m_inHandler = false;
    }

    // An empty response sends nothing but still ends the call, which lets the next request in.
    void CallEnded(const QByteArray& response) {
        if (m_fd < 0) {
            return;
        }
        if (!response.isEmpty()) {
            Send(response);
        }
        m_busy = false;
        if (!m_inHandler) {
            // Answered later: go on with what the client sent meanwhile, from the event loop.
            m_resumeTimer.start(0);
        }
    }

    void Send(const QByteArray& line) {
        m_out += line;
        Flush();
    }

    // Sends until the queue is empty or the kernel takes no more. The part that went out is cut
    // from the front, and the write notifier brings control back here for the rest.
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
            Close();
            return;
        }
        if (m_fd < 0) {
            return;
        }
        // Measured after sending, so the limit applies to what is still waiting, not to the full
        // size of an answer.
        if (static_cast<std::size_t>(m_out.size()) > m_server.m_limits.maxPendingOutput) {
            Close();  // it stopped reading its answers
            return;
        }
        m_write->setEnabled(!m_out.isEmpty());
        if (m_out.isEmpty() && m_closeWhenSent && !m_busy) {
            Close();
        }
    }

    CRemoteServer& m_server;
    int m_fd;
    QSocketNotifier* m_read = nullptr;
    QSocketNotifier* m_write = nullptr;
    QTimer m_lineTimer;
    QTimer m_resumeTimer;  // reads on from the event loop once a method lets it
    CLineBuffer m_in;
    QByteArray m_out;
    bool m_busy = false;
    bool m_inHandler = false;
    bool m_eof = false;
    bool m_closeWhenSent = false;
};

CRemoteServer::CRemoteServer(ServerLimits limits, QObject* parent)
    : QObject(parent), m_limits(limits) {
    // A uid of -1 means none was given: the user the program runs as is then the one allowed.
    if (m_limits.allowedUid == static_cast<uid_t>(-1)) {
        m_limits.allowedUid = geteuid();
    }
}

CRemoteServer::~CRemoteServer() {
    // Clients must be closed while m_clients still exists: QObject's destructor deletes them as
    // children only after this class's members are gone, and an open one would then reach for the
    // set.
    Shutdown();
}

bool CRemoteServer::Listen(std::string* error) {
    return Listen(SocketFolderPath(), SocketName(getpid()), error);
}

// Shutdown comes first, so a second Listen replaces the first; on failure no descriptor stays
// open.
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
    // Device and inode identify this socket, so Shutdown can tell it from another that has since
    // taken the name.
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

// Takes over `fd`: it is closed on each refusal and otherwise belongs to the new client. The user
// id comes from the kernel, not from anything the client sends.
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
        SendNow(fd, ErrorLine(QJsonValue::Null, kInternalError,
                              QStringLiteral("refused: too many connections")));
        close(fd);
        return;
    }
    new CServerClient(*this, fd);
}

void CRemoteServer::Shutdown() {
    // A copy, because Close erases each client from m_clients while this loop walks.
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
    // Kept until last, since the check and the unlink above go through this descriptor.
    if (m_dirFd >= 0) {
        close(m_dirFd);
        m_dirFd = -1;
    }
}

}  // namespace vq::remote
