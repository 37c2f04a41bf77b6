#pragma once
// A blocking client of the remote interface, for oscilloscope-ctl, the end-to-end tests and the
// benchmarks: one request at a time, each answer read up to its newline.
#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <memory>
#include <string>

namespace vq::remote {

class CClientStream;

class CRemoteConnection {
  public:
    CRemoteConnection();
    ~CRemoteConnection();
    CRemoteConnection(const CRemoteConnection&) = delete;
    CRemoteConnection& operator=(const CRemoteConnection&) = delete;

    bool Connect(const std::string& path);
    bool Connected() const { return m_stream != nullptr; }
    // The socket's descriptor where the transport has one (tests half-close it), else -1.
    int Fd() const;
    void Close();

    // Sends {"jsonrpc":"2.0","id":N,"method":...,"params":...} and reads the answer with that
    // id. False when the connection failed or no answer came within `timeoutMs` (< 0: none).
    bool Call(const QString& method, const QJsonObject& params, QJsonObject* response,
              int timeoutMs = 30000);
    // Raw access for tests of bad input.
    bool Send(const QByteArray& bytes);
    bool ReadLine(QByteArray* line, int timeoutMs);
    // True once the other side has closed the connection (reads what is left first).
    bool WaitClosed(int timeoutMs);

  private:
    std::unique_ptr<CClientStream> m_stream;
    QByteArray m_in;
    qint64 m_nextId = 1;
};

// The socket of the running oscilloscope: the only one, or the one of `pid` when not 0.
// Returns an empty path when there is none; `running` gets how many were found.
std::string FindOscilloscope(long pid, int* running);

}  // namespace vq::remote
