#include "remote/client.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QJsonDocument>

#include <cerrno>
#include <chrono>

#include "remote/socket_folder.h"

namespace vq::remote {
namespace {

int RemainingMs(std::chrono::steady_clock::time_point deadline, int timeoutMs) {
    if (timeoutMs < 0) {
        return -1;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<std::int64_t>(left.count(), 0));
}

}  // namespace

CRemoteConnection::~CRemoteConnection() {
    Close();
}

bool CRemoteConnection::Connect(const std::string& path) {
    Close();
    m_fd = ConnectTo(path);
    return m_fd >= 0;
}

void CRemoteConnection::Close() {
    if (m_fd >= 0) {
        close(m_fd);
        m_fd = -1;
    }
    m_in.clear();
}

bool CRemoteConnection::Send(const QByteArray& bytes) {
    qsizetype done = 0;
    while (m_fd >= 0 && done < bytes.size()) {
        const ssize_t n = send(m_fd, bytes.constData() + done,
                               static_cast<std::size_t>(bytes.size() - done), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += n;
    }
    return m_fd >= 0;
}

bool CRemoteConnection::ReadLine(QByteArray* line, int timeoutMs) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    qsizetype searched = 0;  // a long answer is searched once, not again per piece
    for (;;) {
        const qsizetype newline = m_in.indexOf('\n', searched);
        if (newline >= 0) {
            *line = m_in.left(newline);
            m_in.remove(0, newline + 1);
            return true;
        }
        if (m_fd < 0) {
            return false;
        }
        pollfd p{m_fd, POLLIN, 0};
        const int ready = poll(&p, 1, RemainingMs(deadline, timeoutMs));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return false;
        }
        char buffer[65536];
        const ssize_t n = recv(m_fd, buffer, sizeof(buffer), 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        searched = m_in.size();
        m_in.append(buffer, static_cast<qsizetype>(n));
    }
}

bool CRemoteConnection::WaitClosed(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (m_fd >= 0) {
        pollfd p{m_fd, POLLIN, 0};
        const int ready = poll(&p, 1, RemainingMs(deadline, timeoutMs));
        if (ready <= 0) {
            return false;
        }
        char buffer[4096];
        const ssize_t n = recv(m_fd, buffer, sizeof(buffer), 0);
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
            return true;
        }
    }
    return true;
}

bool CRemoteConnection::Call(const QString& method, const QJsonObject& params,
                             QJsonObject* response, int timeoutMs) {
    const qint64 id = m_nextId++;
    QJsonObject request{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}};
    if (!params.isEmpty()) {
        request.insert("params", params);
    }
    if (!Send(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n')) {
        return false;
    }
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    QByteArray line;
    while (ReadLine(&line, RemainingMs(deadline, timeoutMs))) {
        const QJsonObject answer = QJsonDocument::fromJson(line).object();
        if (answer.value("id").toInteger(-1) == id) {
            *response = answer;
            return true;
        }
    }
    return false;
}

std::string FindOscilloscope(long pid, int* running) {
    int live = 0;
    std::string chosen;
    for (const FoundSocket& s : FindSockets(SocketFolderPath())) {
        const int fd = ConnectTo(s.path);
        if (fd < 0) {
            continue;  // its owner died without removing it
        }
        close(fd);
        ++live;
        if (pid == 0 || s.pid == pid) {
            chosen = s.path;
        }
    }
    *running = live;
    if (pid == 0 && live != 1) {
        return {};
    }
    return chosen;
}

}  // namespace vq::remote
