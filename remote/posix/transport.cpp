// The remote interface over an AF_UNIX socket in the user's private folder (socket_folder.h).
#include "remote/transport.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QSocketNotifier>

#include <cerrno>
#include <utility>

#include "remote/socket_folder.h"

namespace vq::remote {
namespace {

// Bounds one wake so that a burst of connections does not hold up the event loop. Those left
// waiting keep the listening socket readable, and the notifier fires again.
constexpr int kAcceptsPerWake = 64;

// MSG_NOSIGNAL keeps a vanished client from ending the program with SIGPIPE, and MSG_DONTWAIT
// keeps a full buffer from blocking it. A line that does not fit is cut or lost.
void SendNowOn(int fd, const QByteArray& line) {
    // Best effort on a connection that is closed right after.
    (void)send(fd, line.constData(), static_cast<std::size_t>(line.size()),
               MSG_NOSIGNAL | MSG_DONTWAIT);
}

// The server's end of one connection. It owns the descriptor; the two notifiers are children of
// the parent object, not of the stream, and Close disposes of them.
class CSocketStream : public CServerStream {
  public:
    CSocketStream(QObject* parent, int fd) : m_fd(fd) {
        m_read = new QSocketNotifier(fd, QSocketNotifier::Read, parent);
        m_write = new QSocketNotifier(fd, QSocketNotifier::Write, parent);
        // A socket is writable nearly all the time, so this notifier would fire without pause. It
        // is switched on through WatchWritable only while output waits.
        m_write->setEnabled(false);
    }
    ~CSocketStream() override { Close(); }
    CSocketStream(const CSocketStream&) = delete;
    CSocketStream& operator=(const CSocketStream&) = delete;

    // Each notifier is also the context of its connection, so a callback ends with it. Call this
    // before Close, which clears both pointers.
    void SetCallbacks(std::function<void()> readable, std::function<void()> writable) override {
        QObject::connect(m_read, &QSocketNotifier::activated, m_read, std::move(readable));
        QObject::connect(m_write, &QSocketNotifier::activated, m_write, std::move(writable));
    }

    // Gives the number of bytes read, 0 when the peer has ended its sending, kWouldBlock when
    // nothing is there yet, or kFailed. An interrupted call is simply repeated.
    std::ptrdiff_t Read(char* buffer, std::size_t size) override {
        for (;;) {
            const ssize_t n = recv(m_fd, buffer, size, MSG_DONTWAIT);
            if (n >= 0) {
                return n;
            }
            if (errno == EINTR) {
                continue;
            }
            return errno == EAGAIN || errno == EWOULDBLOCK ? kWouldBlock : kFailed;
        }
    }

    // May take less than `size`; the caller keeps the rest for the next time the socket is
    // writable. A result of 0 counts as failed, so a caller cannot loop on it without progress.
    std::ptrdiff_t Write(const char* data, std::size_t size) override {
        for (;;) {
            const ssize_t n = send(m_fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                return n;
            }
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                return kWouldBlock;
            }
            return kFailed;
        }
    }

    void SendNow(const QByteArray& line) override { SendNowOn(m_fd, line); }

    // Asks without waiting (timeout 0). poll reports POLLHUP and POLLERR even though only POLLOUT
    // is requested. If poll itself fails the peer counts as still there.
    bool PeerGone() override {
        pollfd p{m_fd, POLLOUT, 0};
        if (poll(&p, 1, 0) < 0) {
            return false;
        }
        return (p.revents & (POLLHUP | POLLERR)) != 0;
    }

    void WatchReadable(bool on) override { m_read->setEnabled(on); }
    void WatchWritable(bool on) override { m_write->setEnabled(on); }

    // May be called more than once: the destructor calls it again, and the -1 in m_fd makes that
    // do nothing.
    void Close() override {
        if (m_fd < 0) {
            return;
        }
        // Close may run inside a notifier's own signal: they go once it has returned.
        for (QSocketNotifier* n : {m_read, m_write}) {
            // Disabled before the descriptor is closed: the system may hand the same number to the
            // next file opened, and the notifier would then watch that one.
            n->setEnabled(false);
            // The callbacks are cut at once, because the notifier itself lives on until the event
            // loop deletes it.
            QObject::disconnect(n, nullptr, nullptr, nullptr);
            n->deleteLater();
        }
        m_read = nullptr;
        m_write = nullptr;
        close(m_fd);
        m_fd = -1;
    }

  private:
    // -1 once closed.
    int m_fd;
    QSocketNotifier* m_read = nullptr;
    QSocketNotifier* m_write = nullptr;
};

// Owns the listening socket, a descriptor of its folder and the socket's file. Shutdown gives all
// three back, and both Listen and the destructor go through it.
class CSocketListener : public CListener {
  public:
    CSocketListener(QObject* parent, const ListenerOptions& options, AcceptFn accept)
        : m_parent(parent), m_options(options), m_accept(std::move(accept)) {
        // A negative user means none was named: then only the user this program runs as may
        // connect.
        if (m_options.allowedUser < 0) {
            m_options.allowedUser = static_cast<long>(geteuid());
        }
    }
    ~CSocketListener() override { Shutdown(); }
    CSocketListener(const CSocketListener&) = delete;
    CSocketListener& operator=(const CSocketListener&) = delete;

    bool Listen(const std::string& folder, const std::string& name, std::string* error) override {
        Shutdown();
        // Another program ending at the same moment may remove the empty folder between our
        // opening and binding: then the folder is made again once.
        for (int attempt = 0; attempt < 2 && m_listenFd < 0; ++attempt) {
            // On the second attempt the first one's folder descriptor is still open and refers to
            // the removed folder.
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
        // Notes which file was bound, by device and inode, so that Shutdown can tell it from a
        // later one of the same name. The link itself is looked at, not its target.
        struct stat st {};
        if (fstatat(m_dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            m_dev = st.st_dev;
            m_ino = st.st_ino;
        }
        m_folder = folder;
        m_name = name;
        m_path = folder + "/" + name;
        m_acceptNotifier = new QSocketNotifier(m_listenFd, QSocketNotifier::Read, m_parent);
        QObject::connect(m_acceptNotifier, &QSocketNotifier::activated, m_acceptNotifier,
                         [this] { OnAcceptReady(); });
        return true;
    }

    const std::string& Path() const override { return m_path; }

    void Shutdown() override {
        // The notifier goes before the descriptor it watches is closed.
        delete m_acceptNotifier;
        m_acceptNotifier = nullptr;
        if (m_listenFd >= 0) {
            close(m_listenFd);
            m_listenFd = -1;
            // Only our own socket goes: the name may have been taken over meanwhile.
            struct stat st {};
            if (fstatat(m_dirFd, m_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                st.st_dev == m_dev && st.st_ino == m_ino) {
                unlinkat(m_dirFd, m_name.c_str(), 0);
            }
            // The folder goes with its last socket (fails while others are in it).
            rmdir(m_folder.c_str());
        }
        // The folder's descriptor is closed last, as the comparison and the unlinking above work
        // relative to it.
        if (m_dirFd >= 0) {
            close(m_dirFd);
            m_dirFd = -1;
        }
    }

  private:
    void OnAcceptReady() {
        for (int i = 0; i < kAcceptsPerWake && m_listenFd >= 0; ++i) {
            // The new descriptor is non-blocking, and close-on-exec keeps programs started from
            // here from inheriting the connection.
            const int fd = accept4(m_listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                // ECONNABORTED means that this client left before it was accepted; others may
                // still be waiting behind it.
                if (errno == EINTR || errno == ECONNABORTED) {
                    continue;
                }
                return;  // EAGAIN, or out of descriptors: the next wake tries again
            }
            ucred peer{};
            socklen_t length = sizeof(peer);
            // The kernel supplies the peer's user, so the client cannot claim another. The match
            // is exact: even root is refused unless it is the allowed user.
            if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 ||
                length != sizeof(peer) || static_cast<long>(peer.uid) != m_options.allowedUser) {
                SendNowOn(fd, m_options.refusal);
                close(fd);
                continue;
            }
            // From here on the stream owns the descriptor and closes it.
            m_accept(std::make_unique<CSocketStream>(m_parent, fd));
        }
    }

    QObject* m_parent;
    ListenerOptions m_options;
    AcceptFn m_accept;
    int m_dirFd = -1;
    int m_listenFd = -1;
    std::string m_folder;
    std::string m_name;
    std::string m_path;
    dev_t m_dev = 0;
    ino_t m_ino = 0;
    QSocketNotifier* m_acceptNotifier = nullptr;
};

// The client's end of a connection, with plain waiting calls instead of notifiers, so it needs no
// event loop.
class CSocketClient : public CClientStream {
  public:
    explicit CSocketClient(int fd) : m_fd(fd) {}
    ~CSocketClient() override { close(m_fd); }
    CSocketClient(const CSocketClient&) = delete;
    CSocketClient& operator=(const CSocketClient&) = delete;

    // send may take only part of the data, so the loop goes on from `done` until all is out. On
    // false some of it may already have gone.
    bool SendAll(const char* data, std::size_t size) override {
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = send(m_fd, data + done, size - done, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return false;
            }
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

    // Gives the bytes received, 0 when the server has closed the connection, -1 when nothing came
    // in time and -2 on an error. An interrupted wait starts again with the full timeout.
    std::ptrdiff_t Receive(char* buffer, std::size_t size, int timeoutMs) override {
        for (;;) {
            pollfd p{m_fd, POLLIN, 0};
            const int ready = poll(&p, 1, timeoutMs);
            if (ready < 0 && errno == EINTR) {
                continue;
            }
            if (ready < 0) {
                return -2;
            }
            if (ready == 0) {
                return -1;
            }
            const ssize_t n = recv(m_fd, buffer, size, 0);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            // Ready, yet nothing to read: reported like a timeout, so the caller may try again.
            if (n < 0 && errno == EAGAIN) {
                return -1;
            }
            return n < 0 ? -2 : n;
        }
    }

    int Descriptor() const override { return m_fd; }

  private:
    int m_fd;
};

}  // namespace

// Joins folder and name as Listen does, so it yields the path of the process with this pid under
// the default place and name.
std::string ListeningPath(long pid) {
    return SocketFolderPath() + "/" + SocketName(static_cast<pid_t>(pid));
}

std::string ListeningPlace() {
    return SocketFolderPath();
}

// Says only that the name exists; whether a program still listens there shows on connecting.
bool ListeningPathExists(const std::string& path) {
    return access(path.c_str(), F_OK) == 0;
}

std::string DefaultPlace() {
    return SocketFolderPath();
}

std::string DefaultName() {
    return SocketName(getpid());
}

std::unique_ptr<CListener> MakeListener(QObject* parent, const ListenerOptions& options,
                                        CListener::AcceptFn accept) {
    return std::make_unique<CSocketListener>(parent, options, std::move(accept));
}

// Null when no connection came about; otherwise the client owns the descriptor.
std::unique_ptr<CClientStream> ConnectStream(const std::string& path) {
    const int fd = ConnectTo(path);
    if (fd < 0) {
        return nullptr;
    }
    return std::make_unique<CSocketClient>(fd);
}

std::vector<FoundServer> FindServers() {
    std::vector<FoundServer> found;
    for (const FoundSocket& s : FindSockets(SocketFolderPath())) {
        found.push_back({static_cast<long>(s.pid), s.path});
    }
    return found;
}

}  // namespace vq::remote
