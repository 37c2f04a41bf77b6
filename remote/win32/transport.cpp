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

// The client's end as a plain pipe handle with overlapped reads and writes: one thread may
// wait for an answer while another sends on the same connection (a synchronous handle would
// make the send wait for the read), and a read that times out is cancelled cleanly.
class CPipeClient : public CClientStream {
  public:
    explicit CPipeClient(HANDLE pipe) : m_pipe(pipe) {}
    ~CPipeClient() override {
        CloseHandle(m_pipe);
        for (HANDLE event : {m_readEvent, m_writeEvent}) {
            if (event != nullptr) {
                CloseHandle(event);
            }
        }
    }
    CPipeClient(const CPipeClient&) = delete;
    CPipeClient& operator=(const CPipeClient&) = delete;

    bool Ready() const { return m_readEvent != nullptr && m_writeEvent != nullptr; }

    bool SendAll(const char* data, std::size_t size) override {
        std::size_t done = 0;
        while (done < size) {
            const auto chunk = static_cast<DWORD>(std::min<std::size_t>(size - done, 1U << 20));
            OVERLAPPED overlapped{};
            overlapped.hEvent = m_writeEvent;
            DWORD written = 0;
            if (WriteFile(m_pipe, data + done, chunk, nullptr, &overlapped) == FALSE &&
                GetLastError() != ERROR_IO_PENDING) {
                return false;
            }
            if (GetOverlappedResult(m_pipe, &overlapped, &written, TRUE) == FALSE || written == 0) {
                return false;
            }
            done += written;
        }
        return true;
    }

    std::ptrdiff_t Receive(char* buffer, std::size_t size, int timeoutMs) override {
        OVERLAPPED overlapped{};
        overlapped.hEvent = m_readEvent;
        const auto wanted = static_cast<DWORD>(std::min<std::size_t>(size, 1U << 20));
        DWORD got = 0;
        if (ReadFile(m_pipe, buffer, wanted, nullptr, &overlapped) == FALSE) {
            const DWORD error = GetLastError();
            if (error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED) {
                return 0;
            }
            if (error != ERROR_IO_PENDING && error != ERROR_MORE_DATA) {
                return -2;
            }
        }
        const DWORD waited = WaitForSingleObject(
            m_readEvent, timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs));
        if (waited != WAIT_OBJECT_0) {
            CancelIoEx(m_pipe, &overlapped);
        }
        // After a cancel the read has either ended with what it got or was cancelled.
        if (GetOverlappedResult(m_pipe, &overlapped, &got, TRUE) == FALSE) {
            const DWORD error = GetLastError();
            if (error == ERROR_MORE_DATA) {
                return static_cast<std::ptrdiff_t>(got);
            }
            if (error == ERROR_OPERATION_ABORTED) {
                return -1;
            }
            return error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED ? 0 : -2;
        }
        return got == 0 ? 0 : static_cast<std::ptrdiff_t>(got);
    }

  private:
    HANDLE m_pipe;
    HANDLE m_readEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE m_writeEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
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
    // Every instance of the pipe may be taken for a moment (the server makes the next one
    // after each connection): then it is waited for, briefly.
    for (int attempt = 0; attempt < 2; ++attempt) {
        HANDLE pipe = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
        if (pipe != INVALID_HANDLE_VALUE) {
            auto client = std::make_unique<CPipeClient>(pipe);
            return client->Ready() ? std::move(client) : nullptr;
        }
        if (GetLastError() != ERROR_PIPE_BUSY ||
            WaitNamedPipeA(path.c_str(), kConnectTimeoutMs) == FALSE) {
            return nullptr;
        }
    }
    return nullptr;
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
