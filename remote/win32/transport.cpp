// The remote interface over named pipes: the oscilloscope of process P listens on
//   \\.\pipe\veltrane-oscilloscope-<user>[.<scope>]-<P>
// whose access list admits the user who runs it (and the system) and nobody else; so no peer
// check is needed after the connection.
#include "remote/transport.h"

// clang-format off
// <windows.h> first: the tool help and security headers need its types.
#include <windows.h>
#include <sddl.h>
#include <tlhelp32.h>
// clang-format on

#include <QLocalSocket>
#include <QString>
#include <QWinEventNotifier>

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

// The pipe's instances, made here rather than by QLocalServer: each waiting instance has an
// event of its own, and a signalled one is asked for its outcome with a wait, so that no
// connection is missed (QLocalServer's instances share one event, which it resets before it
// looks; where a connection's outcome is posted a moment after its event, as under Wine, the
// connection then waits for ever). An accepted instance becomes a QLocalSocket.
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
        if (!MakeSecurity(error)) {
            return false;
        }
        m_path = path;
        for (int i = 0; i < kWaitingInstances; ++i) {
            if (!AddInstance(i == 0, error)) {
                Shutdown();
                return false;
            }
        }
        return true;
    }

    const std::string& Path() const override { return m_path; }

    void Shutdown() override {
        for (auto& instance : m_instances) {
            delete instance->notifier;
            CancelIoEx(instance->pipe, &instance->overlapped);
            DWORD dummy = 0;
            GetOverlappedResult(instance->pipe, &instance->overlapped, &dummy, TRUE);
            CloseHandle(instance->pipe);
            CloseHandle(instance->overlapped.hEvent);
        }
        m_instances.clear();
        if (m_security != nullptr) {
            LocalFree(m_security);
            m_security = nullptr;
        }
        m_path.clear();
    }

  private:
    static constexpr int kWaitingInstances = 16;

    struct Instance {
        HANDLE pipe = INVALID_HANDLE_VALUE;
        OVERLAPPED overlapped{};
        QWinEventNotifier* notifier = nullptr;
    };

    // Full access for the user who runs the program and for the system, nobody else.
    bool MakeSecurity(std::string* error) {
        HANDLE token = nullptr;
        std::string sid;
        if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token) != FALSE) {
            DWORD size = 0;
            GetTokenInformation(token, TokenUser, nullptr, 0, &size);
            std::vector<char> buffer(size);
            wchar_t* text = nullptr;
            if (size > 0 &&
                GetTokenInformation(token, TokenUser, buffer.data(), size, &size) != FALSE &&
                ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid,
                                       &text) != FALSE) {
                sid = QString::fromWCharArray(text).toStdString();
                LocalFree(text);
            }
            CloseHandle(token);
        }
        const std::string sddl = "D:P(A;;GA;;;" + sid + ")(A;;GA;;;SY)";
        if (sid.empty() || ConvertStringSecurityDescriptorToSecurityDescriptorA(
                               sddl.c_str(), SDDL_REVISION_1, &m_security, nullptr) == FALSE) {
            *error = "cannot make the pipe's access list: " + std::to_string(GetLastError());
            return false;
        }
        return true;
    }

    bool AddInstance(bool first, std::string* error) {
        SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), m_security, FALSE};
        // The first instance must be new: a pipe of that name made by anyone else is refused.
        const DWORD open =
            PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
        auto instance = std::make_unique<Instance>();
        instance->pipe = CreateNamedPipeA(
            m_path.c_str(), open, PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_REJECT_REMOTE_CLIENTS,
            PIPE_UNLIMITED_INSTANCES, kPipeBuffer, kPipeBuffer, 0, &attributes);
        if (instance->pipe == INVALID_HANDLE_VALUE) {
            *error = "cannot listen on " + m_path + ": error " + std::to_string(GetLastError());
            return false;
        }
        instance->overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        bool connected = false;
        if (ConnectNamedPipe(instance->pipe, &instance->overlapped) == FALSE) {
            const DWORD code = GetLastError();
            connected = code == ERROR_PIPE_CONNECTED;
            if (!connected && code != ERROR_IO_PENDING) {
                *error = "cannot listen on " + m_path + ": error " + std::to_string(code);
                CloseHandle(instance->pipe);
                CloseHandle(instance->overlapped.hEvent);
                return false;
            }
        }
        if (connected) {
            SetEvent(instance->overlapped.hEvent);  // taken from the event loop like the others
        }
        Instance* raw = instance.get();
        instance->notifier = new QWinEventNotifier(instance->overlapped.hEvent);
        QObject::connect(instance->notifier, &QWinEventNotifier::activated, instance->notifier,
                         [this, raw] { OnInstance(raw); });
        m_instances.push_back(std::move(instance));
        return true;
    }

    void OnInstance(Instance* instance) {
        DWORD dummy = 0;
        // Signalled: the outcome is there or comes at once; the wait fetches it.
        const BOOL ok = GetOverlappedResult(instance->pipe, &instance->overlapped, &dummy, TRUE);
        const bool connected = ok != FALSE || GetLastError() == ERROR_PIPE_CONNECTED;
        const auto it = std::find_if(m_instances.begin(), m_instances.end(),
                                     [instance](const auto& i) { return i.get() == instance; });
        std::unique_ptr<Instance> taken = std::move(*it);
        m_instances.erase(it);
        taken->notifier->setEnabled(false);
        taken->notifier->deleteLater();
        CloseHandle(taken->overlapped.hEvent);
        std::string error;
        AddInstance(false, &error);  // the next client's; failing, the others still wait
        if (!connected) {
            CloseHandle(taken->pipe);
            return;
        }
        auto* socket = new QLocalSocket(m_parent);
        if (!socket->setSocketDescriptor(reinterpret_cast<qintptr>(taken->pipe))) {
            CloseHandle(taken->pipe);
            delete socket;
            return;
        }
        m_accept(std::make_unique<CPipeStream>(socket));
    }

    static constexpr DWORD kPipeBuffer = 64 * 1024;

    QObject* m_parent;
    AcceptFn m_accept;
    PSECURITY_DESCRIPTOR m_security = nullptr;
    std::vector<std::unique_ptr<Instance>> m_instances;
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

bool ListeningPathExists(const std::string& path) {
    // False at once (ERROR_FILE_NOT_FOUND) where there is no such pipe; a time-out means
    // every instance is taken, which it is only while it exists.
    return WaitNamedPipeA(path.c_str(), 1) != FALSE || GetLastError() == ERROR_SEM_TIMEOUT;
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
    // Every waiting instance of the pipe may be taken for a moment (the server makes the next
    // ones from its event loop): then they are waited for, up to the connection's time-out.
    const ULONGLONG deadline = GetTickCount64() + kConnectTimeoutMs;
    for (;;) {
        HANDLE pipe = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
        if (pipe != INVALID_HANDLE_VALUE) {
            auto client = std::make_unique<CPipeClient>(pipe);
            return client->Ready() ? std::move(client) : nullptr;
        }
        const ULONGLONG now = GetTickCount64();
        if (GetLastError() != ERROR_PIPE_BUSY || now >= deadline) {
            return nullptr;
        }
        if (WaitNamedPipeA(path.c_str(), static_cast<DWORD>(deadline - now)) == FALSE) {
            Sleep(5);  // gone, or taken again at once: the next attempt says which
        }
    }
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
        if (ListeningPathExists(path)) {
            found.push_back({static_cast<long>(entry.th32ProcessID), path});
        }
    }
    CloseHandle(snapshot);
    std::sort(found.begin(), found.end(),
              [](const FoundServer& a, const FoundServer& b) { return a.pid < b.pid; });
    return found;
}

}  // namespace vq::remote
