// The remote interface over named pipes: the oscilloscope of process P listens on
//   \\.\pipe\veltrane-oscilloscope-<user>[.<scope>]-<P>
// made by QLocalServer with UserAccessOption, whose access list admits the user who runs it
// (and the system) and nobody else; so no peer check is needed after the connection.
#include "remote/transport.h"

// clang-format off
// <windows.h> first: the tool help header needs its types.
#include <windows.h>
#include <tlhelp32.h>
// clang-format on

#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QString>

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace vq::remote {
namespace {

constexpr const char* kPipeRoot = "\\\\.\\pipe\\";
constexpr const char* kBaseName = "veltrane-oscilloscope-";
// Output queued in the pipe's socket beyond this counts as "would block", so that a client
// that stops reading holds up its own connection only, as a full socket buffer does.
constexpr qint64 kMaxQueued = 256 * 1024;
constexpr int kConnectTimeoutMs = 2000;

std::string UserName() {
    wchar_t name[257] = {};
    DWORD size = 257;
    if (GetUserNameW(name, &size) == 0) {
        return "user";
    }
    return QString::fromWCharArray(name).toStdString();
}

std::string ScopeSuffix() {
    const char* scope = std::getenv("VQ_IPC_SCOPE");
    if (scope == nullptr || scope[0] == '\0') {
        return {};
    }
    return std::string(".") + scope;
}

class CPipeStream : public CServerStream {
  public:
    explicit CPipeStream(QLocalSocket* socket) : m_socket(socket) {}
    ~CPipeStream() override { Close(); }
    CPipeStream(const CPipeStream&) = delete;
    CPipeStream& operator=(const CPipeStream&) = delete;

    void SetCallbacks(std::function<void()> readable, std::function<void()> writable) override {
        m_readable = std::move(readable);
        m_writable = std::move(writable);
        QObject::connect(m_socket, &QLocalSocket::readyRead, m_socket, [this] { OnReadable(); });
        QObject::connect(m_socket, &QLocalSocket::disconnected, m_socket, [this] { OnReadable(); });
        QObject::connect(m_socket, &QLocalSocket::bytesWritten, m_socket, [this] { OnWritable(); });
        PostCheck();  // bytes that came with the connection
    }

    std::ptrdiff_t Read(char* buffer, std::size_t size) override {
        if (m_socket == nullptr) {
            return kFailed;
        }
        if (m_socket->bytesAvailable() > 0) {
            const qint64 n = m_socket->read(buffer, static_cast<qint64>(size));
            return n < 0 ? kFailed : static_cast<std::ptrdiff_t>(n);
        }
        // A pipe has no half close: a peer that has sent all has gone.
        return m_socket->state() == QLocalSocket::ConnectedState ? kWouldBlock : 0;
    }

    std::ptrdiff_t Write(const char* data, std::size_t size) override {
        if (m_socket == nullptr || m_socket->state() != QLocalSocket::ConnectedState) {
            return kFailed;
        }
        const qint64 room = kMaxQueued - m_socket->bytesToWrite();
        if (room <= 0) {
            return kWouldBlock;
        }
        const qint64 n = m_socket->write(data, std::min<qint64>(room, static_cast<qint64>(size)));
        return n <= 0 ? kFailed : static_cast<std::ptrdiff_t>(n);
    }

    void SendNow(const QByteArray& line) override {
        if (m_socket != nullptr && m_socket->state() == QLocalSocket::ConnectedState) {
            m_socket->write(line);
            m_socket->flush();
        }
    }

    bool PeerGone() override {
        return m_socket == nullptr || m_socket->state() != QLocalSocket::ConnectedState;
    }

    void WatchReadable(bool on) override {
        m_watchRead = on;
        if (on) {
            PostCheck();
        }
    }

    void WatchWritable(bool on) override {
        m_watchWrite = on;
        if (on) {
            PostCheck();
        }
    }

    void Close() override {
        if (m_socket == nullptr) {
            return;
        }
        QObject::disconnect(m_socket, nullptr, nullptr, nullptr);
        // What is queued still goes out; then the socket ends itself.
        QLocalSocket* socket = std::exchange(m_socket, nullptr);
        socket->disconnectFromServer();
        socket->deleteLater();
    }

  private:
    void OnReadable() {
        if (m_watchRead && m_readable) {
            m_readable();
        }
    }

    void OnWritable() {
        if (m_watchWrite && m_writable && m_socket != nullptr &&
            m_socket->bytesToWrite() < kMaxQueued) {
            m_writable();
        }
    }

    // The socket signals only what is new: what was there before the watch began is looked at
    // from the event loop.
    void PostCheck() {
        if (m_socket == nullptr) {
            return;
        }
        QMetaObject::invokeMethod(
            m_socket,
            [this] {
                if (m_socket == nullptr) {
                    return;
                }
                if (m_socket->bytesAvailable() > 0 ||
                    m_socket->state() != QLocalSocket::ConnectedState) {
                    OnReadable();
                }
                if (m_socket != nullptr) {
                    OnWritable();
                }
            },
            Qt::QueuedConnection);
    }

    QLocalSocket* m_socket;
    std::function<void()> m_readable;
    std::function<void()> m_writable;
    bool m_watchRead = true;
    bool m_watchWrite = false;
};

class CPipeListener : public CListener {
  public:
    CPipeListener(QObject* parent, AcceptFn accept)
        : m_parent(parent), m_accept(std::move(accept)) {}
    ~CPipeListener() override { Shutdown(); }
    CPipeListener(const CPipeListener&) = delete;
    CPipeListener& operator=(const CPipeListener&) = delete;

    bool Listen(const std::string& place, const std::string& name, std::string* error) override {
        Shutdown();
        const std::string path = place + "-" + name;
        m_server = new QLocalServer(m_parent);
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
        if (!m_server->listen(QString::fromStdString(path))) {
            *error = "cannot listen on " + path + ": " + m_server->errorString().toStdString();
            delete m_server;
            m_server = nullptr;
            return false;
        }
        m_path = path;
        QObject::connect(m_server, &QLocalServer::newConnection, m_server, [this] {
            while (m_server != nullptr && m_server->hasPendingConnections()) {
                QLocalSocket* socket = m_server->nextPendingConnection();
                socket->setParent(m_parent);
                m_accept(std::make_unique<CPipeStream>(socket));
            }
        });
        return true;
    }

    const std::string& Path() const override { return m_path; }

    void Shutdown() override {
        if (m_server != nullptr) {
            m_server->close();
            delete m_server;
            m_server = nullptr;
        }
    }

  private:
    QObject* m_parent;
    AcceptFn m_accept;
    QLocalServer* m_server = nullptr;
    std::string m_path;
};

class CPipeClient : public CClientStream {
  public:
    explicit CPipeClient(std::unique_ptr<QLocalSocket> socket) : m_socket(std::move(socket)) {}

    bool SendAll(const char* data, std::size_t size) override {
        if (m_socket->state() != QLocalSocket::ConnectedState ||
            m_socket->write(data, static_cast<qint64>(size)) != static_cast<qint64>(size)) {
            return false;
        }
        while (m_socket->bytesToWrite() > 0) {
            if (!m_socket->waitForBytesWritten(-1)) {
                return false;
            }
        }
        return true;
    }

    std::ptrdiff_t Receive(char* buffer, std::size_t size, int timeoutMs) override {
        if (m_socket->bytesAvailable() == 0) {
            if (m_socket->state() != QLocalSocket::ConnectedState) {
                return 0;
            }
            if (!m_socket->waitForReadyRead(timeoutMs)) {
                return m_socket->state() == QLocalSocket::ConnectedState ? -1 : 0;
            }
        }
        const qint64 n = m_socket->read(buffer, static_cast<qint64>(size));
        return n < 0 ? -2 : static_cast<std::ptrdiff_t>(n);
    }

  private:
    std::unique_ptr<QLocalSocket> m_socket;
};

}  // namespace

std::string ListeningPlace() {
    return std::string(kPipeRoot) + kBaseName + UserName() + ScopeSuffix();
}

std::string ListeningPath(long pid) {
    return ListeningPlace() + "-" + std::to_string(pid);
}

std::string DefaultPlace() {
    return ListeningPlace();
}

std::string DefaultName() {
    return std::to_string(static_cast<long>(GetCurrentProcessId()));
}

std::unique_ptr<CListener> MakeListener(QObject* parent, const ListenerOptions& /*options*/,
                                        CListener::AcceptFn accept) {
    return std::make_unique<CPipeListener>(parent, std::move(accept));
}

std::unique_ptr<CClientStream> ConnectStream(const std::string& path) {
    auto socket = std::make_unique<QLocalSocket>();
    socket->connectToServer(QString::fromStdString(path));
    if (!socket->waitForConnected(kConnectTimeoutMs)) {
        return nullptr;
    }
    return std::make_unique<CPipeClient>(std::move(socket));
}

std::vector<FoundServer> FindServers() {
    // Every process of the session is asked whether its pipe exists: no pipe is left behind by
    // a process that is gone, and the pipe's name gives its owner's pid.
    std::vector<FoundServer> found;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return found;
    }
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot, &entry); more != FALSE;
         more = Process32NextW(snapshot, &entry)) {
        const std::string path = ListeningPath(static_cast<long>(entry.th32ProcessID));
        // False at once (ERROR_FILE_NOT_FOUND) where there is no such pipe.
        if (WaitNamedPipeA(path.c_str(), 1) != FALSE || GetLastError() == ERROR_SEM_TIMEOUT) {
            found.push_back({static_cast<long>(entry.th32ProcessID), path});
        }
    }
    CloseHandle(snapshot);
    std::sort(found.begin(), found.end(),
              [](const FoundServer& a, const FoundServer& b) { return a.pid < b.pid; });
    return found;
}

}  // namespace vq::remote
