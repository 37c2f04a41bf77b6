/*
 * The client's end of the remote interface: it finds a running server, connects, sends requests as
 * JSON lines and waits for the answers. Received bytes collect in one buffer, from which ReadLine
 * cuts a line at a time; Call builds on that and matches answers by id. Waits are measured against
 * a deadline fixed at the start, so several reads share one timeout.
 */
#include "remote/client.h"

#include <QJsonDocument>

#include <algorithm>
#include <chrono>

#include "remote/transport.h"

namespace vq::remote {
namespace {

// A negative timeout is passed on as -1, without looking at the deadline. A deadline already past
// gives 0, so lateness is never mistaken for that -1. With 5000 ms allowed and 3000 used, 2000
// remain.
int RemainingMs(std::chrono::steady_clock::time_point deadline, int timeoutMs) {
    if (timeoutMs < 0) {
        return -1;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<std::int64_t>(left.count(), 0));
}

}  // namespace

CRemoteConnection::CRemoteConnection() = default;

CRemoteConnection::~CRemoteConnection() {
    Close();
}

bool CRemoteConnection::Connect(const std::string& path) {
    // Drops the old stream and its unread bytes, so a partial line from the previous connection
    // cannot run into the first answer of the new one.
    Close();
    m_stream = ConnectStream(path);
    return m_stream != nullptr;
}

int CRemoteConnection::Fd() const {
    return m_stream ? m_stream->Descriptor() : -1;
}

void CRemoteConnection::Close() {
    m_stream.reset();
    m_in.clear();
}

bool CRemoteConnection::Send(const QByteArray& bytes) {
    return m_stream && m_stream->SendAll(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

bool CRemoteConnection::ReadLine(QByteArray* line, int timeoutMs) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    qsizetype searched = 0;  // a long answer is searched once, not again per piece
    for (;;) {
        // The buffer is looked at before the stream, so a line already received is returned even
        // when the time is up.
        const qsizetype newline = m_in.indexOf('\n', searched);
        if (newline >= 0) {
            *line = m_in.left(newline);
            m_in.remove(0, newline + 1);
            return true;
        }
        if (!m_stream) {
            return false;
        }
        char buffer[65536];
        const std::ptrdiff_t n =
            m_stream->Receive(buffer, sizeof(buffer), RemainingMs(deadline, timeoutMs));
        // An incomplete line stays in the buffer, and a later call can finish it.
        if (n <= 0) {
            return false;
        }
        searched = m_in.size();
        m_in.append(buffer, static_cast<qsizetype>(n));
    }
}

bool CRemoteConnection::WaitClosed(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (m_stream) {
        char buffer[4096];
        const std::ptrdiff_t n =
            m_stream->Receive(buffer, sizeof(buffer), RemainingMs(deadline, timeoutMs));
        // Results 0 and -2 count as closed, -1 as not closed in time. Bytes that still arrive are
        // thrown away while waiting.
        if (n == 0 || n == -2) {
            return true;
        }
        if (n == -1) {
            return false;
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
        // Lines with another id, or none, such as a subscription's notifications, are read and
        // dropped. Ids count up per connection object, so a late answer to an earlier call is not
        // taken for this one.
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
    for (const FoundServer& s : FindServers()) {
        // The connection is only a probe and closes again at once.
        if (!ConnectStream(s.path)) {
            continue;  // its owner died without removing it
        }
        ++live;
        if (pid == 0 || s.pid == pid) {
            chosen = s.path;
        }
    }
    *running = live;
    // Without a pid the choice must be unambiguous: two live servers give an empty path and a
    // running count of 2, which lets the caller tell this from none at all.
    if (pid == 0 && live != 1) {
        return {};
    }
    return chosen;
}

}  // namespace vq::remote
