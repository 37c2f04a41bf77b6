#pragma once
// How the remote interface's bytes travel between two programs of one user. The server, the
// client and the programs see only this; one backend per platform, chosen by the build:
// - posix/: an AF_UNIX socket in a private folder (socket_folder.h), peers checked by their
//   credentials;
// - win32/: a named pipe per oscilloscope whose access list admits only the user who runs it
//   (Windows has no peer credentials on its AF_UNIX sockets; a pipe's access list needs none).
#include <QByteArray>
#include <QObject>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vq::remote {

// Where the oscilloscope of process `pid` listens, and the place all of them are found in (for
// messages).
std::string ListeningPath(long pid);
std::string ListeningPlace();
// Whether something is there at `path` (a socket file, even one nobody listens on; a pipe).
bool ListeningPathExists(const std::string& path);

// One accepted connection on the server's side, never blocking. Its callbacks run on the
// thread that owns the listener, from the event loop.
class CServerStream {
  public:
    static constexpr std::ptrdiff_t kWouldBlock = -1;
    static constexpr std::ptrdiff_t kFailed = -2;

    virtual ~CServerStream() = default;
    // Called when there may be something to read, and when there may be room to write.
    virtual void SetCallbacks(std::function<void()> readable, std::function<void()> writable) = 0;
    // > 0: bytes read; 0: the peer has sent all it will; kWouldBlock; kFailed.
    virtual std::ptrdiff_t Read(char* buffer, std::size_t size) = 0;
    // Bytes taken (> 0), kWouldBlock or kFailed.
    virtual std::ptrdiff_t Write(const char* data, std::size_t size) = 0;
    // Best effort, for a line sent right before closing.
    virtual void SendNow(const QByteArray& line) = 0;
    // True once the peer has closed its end for good (not only its sending half).
    virtual bool PeerGone() = 0;
    virtual void WatchReadable(bool on) = 0;
    virtual void WatchWritable(bool on) = 0;
    // Ends the connection; no callback runs after it.
    virtual void Close() = 0;
};

// Accepts connections of this user's programs. Others are answered `refusal` and closed.
class CListener {
  public:
    using AcceptFn = std::function<void(std::unique_ptr<CServerStream>)>;
    virtual ~CListener() = default;
    // Listens at `name` in `place` (both as ListeningPath builds them); false with `error` set.
    virtual bool Listen(const std::string& place, const std::string& name, std::string* error) = 0;
    virtual const std::string& Path() const = 0;
    // Stops listening and removes what Listen made (only what is still its own).
    virtual void Shutdown() = 0;
};

struct ListenerOptions {
    long allowedUser = -1;  // -1: the program's own user (AF_UNIX: the peer's uid)
    QByteArray refusal;     // what a refused peer is sent
};

// The platform's listener, owned by `parent` for its notifiers.
std::unique_ptr<CListener> MakeListener(QObject* parent, const ListenerOptions& options,
                                        CListener::AcceptFn accept);
// The place and the name Listen() takes for this process.
std::string DefaultPlace();
std::string DefaultName();

// A blocking connection on the client's side.
class CClientStream {
  public:
    virtual ~CClientStream() = default;
    // All of `bytes`, or false.
    virtual bool SendAll(const char* data, std::size_t size) = 0;
    // Waits up to `timeoutMs` (< 0: without end) for bytes. > 0: bytes read; 0: the peer closed;
    // -1: nothing within the time; -2: failed.
    virtual std::ptrdiff_t Receive(char* buffer, std::size_t size, int timeoutMs) = 0;
    // The descriptor where there is one (tests half-close it), else -1.
    virtual int Descriptor() const { return -1; }
};

// Null when nobody listens at `path` (errno set where the platform has it).
std::unique_ptr<CClientStream> ConnectStream(const std::string& path);

// The running oscilloscopes that listen, lowest pid first: their pids and paths.
struct FoundServer {
    long pid = 0;
    std::string path;
};
std::vector<FoundServer> FindServers();

}  // namespace vq::remote
