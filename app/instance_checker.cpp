// Single-instance mutex and the shared main window.
#include "app/instance_checker.h"

#include <QLocalServer>
#include <QLocalSocket>

#include "platform/ipc_names.h"

namespace {

// Applies to each wait on its own. BringForward has three of them, so a copy that does not respond
// can hold up the caller for about three seconds.
constexpr int kConnectTimeoutMs = 1000;
constexpr const char* kRaiseRequest = "raise\n";

}  // namespace

namespace vq::app {

CSharedMainWindow::CSharedMainWindow(std::string mutexName) : m_mutexName(std::move(mutexName)) {}

CSharedMainWindow::~CSharedMainWindow() {
    Clear();
}

QString CSharedMainWindow::ServerName(const std::string& mutexName) {
    // "/NAME.<uid>[.<scope>]" without the leading slash: one name per user and scope.
    QString name = QString::fromStdString(vq::platform::IpcObjectName(mutexName));
    // Qt on Unix takes a socket name with a leading slash as a full path; without it the socket
    // goes to the temporary directory.
    while (name.startsWith(QLatin1Char('/'))) {
        name.remove(0, 1);
    }
    return name;
}

// Starts from a clean state, so storing a second window replaces the listener instead of adding
// one. If listening fails the window stays stored here, but other copies cannot reach it.
bool CSharedMainWindow::Store(QWidget* window) {
    Clear();
    m_window = window;
    m_server = new QLocalServer(this);
    // Has to be set before listen, which creates the socket with these rights: only the same user
    // may connect.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    const QString name = ServerName(m_mutexName);
    // The last copy that stores its window wins, as with a value shared by all copies.
    QLocalServer::removeServer(name);
    if (!m_server->listen(name)) {
        delete m_server;
        m_server = nullptr;
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this]() {
        // One signal can stand for several waiting connections, so the queue is emptied each time.
        while (QLocalSocket* socket = m_server->nextPendingConnection()) {
            // Sockets belong to the server; without this, finished ones would pile up until the
            // server is deleted.
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket]() {
                const QByteArray request = socket->readAll();
                // m_window is a QPointer and turns null when the window is destroyed, so a late
                // request is ignored.
                if (request.contains("raise") && m_window != nullptr) {
                    Activate(m_window);
                }
            });
        }
    });
    return true;
}

// Deleting the server also deletes the sockets it owns. A second call finds null and does nothing,
// so Store and the destructor can both call it freely.
void CSharedMainWindow::Clear() {
    if (m_server != nullptr) {
        m_server->close();
        delete m_server;
        m_server = nullptr;
    }
    m_window = nullptr;
}

// Uses blocking waits, so it needs no running event loop. True means that a listener accepted the
// connection, not that its window has come forward.
bool CSharedMainWindow::BringForward(const std::string& mutexName) {
    QLocalSocket socket;
    socket.connectToServer(ServerName(mutexName));
    if (!socket.waitForConnected(kConnectTimeoutMs)) {
        return false;
    }
    socket.write(kRaiseRequest);
    socket.waitForBytesWritten(kConnectTimeoutMs);
    socket.disconnectFromServer();
    // The disconnect may already be complete, and Qt warns when asked to wait on an unconnected
    // socket.
    if (socket.state() != QLocalSocket::UnconnectedState) {
        socket.waitForDisconnected(kConnectTimeoutMs);
    }
    return true;
}

void CSharedMainWindow::Activate(QWidget* window) {
    if (window->isMinimized()) {
        window->showNormal();
    }
    window->raise();
    window->activateWindow();
}

}  // namespace vq::app

// Keeps the pointer, not a copy, so the string must outlive the checker.
CInstanceChecker::CInstanceChecker(const char* mutexName) : m_mutexName(mutexName) {}

CInstanceChecker::~CInstanceChecker() = default;

bool CInstanceChecker::PreviousInstanceRunning() {
    // Asking again in the copy that holds the lock must not make it take itself for a second copy.
    if (m_lock.IsHeld()) {
        return false;
    }
    const vq::platform::PlatformError e = m_lock.Acquire(m_mutexName);
    if (e == vq::platform::PlatformError::None) {
        return false;  // first copy: the mutex stays ours
    }
    if (e != vq::platform::PlatformError::HeldElsewhere) {
        return false;  // the mutex could not be made at all: nobody else is known to run
    }
    // The result is not used: the other copy may hold the lock without having stored a window yet,
    // and it still counts as running.
    vq::app::CSharedMainWindow::BringForward(m_mutexName);
    return true;
}
