#pragma once
// A real remote server listening on its socket in a test folder, and one client connection to
// it: each call is written to the socket as a request line and its answer read from it while
// this thread turns the event loop (the server's and the program's).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>
#include <memory>
#include <string>

#include "remote/client.h"
#include "remote/server.h"
#include "support/test_env.h"

namespace vq::test {

class CSocketCalls {
  public:
    // Listens on a socket of its own; false (with a test failure) when it cannot.
    bool Listen(remote::CRemoteServer& server, const std::string& name) {
        std::string error;
        const std::string folder = TempDir() + "/socket-calls-" + name;
        if (!server.Listen(folder, name + ".sock", &error)) {
            ADD_FAILURE() << error;
            return false;
        }
        return m_connection.Connect(server.SocketPath());
    }

    QJsonObject Call(const QString& method, const QJsonObject& params = {}) {
        const qint64 id = ++m_id;
        QJsonObject request{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}};
        if (!params.isEmpty()) {
            request.insert("params", params);
        }
        if (!m_connection.Send(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n')) {
            ADD_FAILURE() << "the request could not be sent";
            return {};
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        QByteArray line;
        while (std::chrono::steady_clock::now() < deadline) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (m_connection.ReadLine(&line, 1)) {
                const QJsonObject answer = QJsonDocument::fromJson(line).object();
                if (answer.value("id").toInteger(-1) == id) {
                    return answer;
                }
            }
        }
        ADD_FAILURE() << method.toStdString() << " was not answered";
        return {};
    }

    static QJsonObject Result(const QJsonObject& answer) {
        EXPECT_FALSE(answer.contains("error")) << QJsonDocument(answer).toJson().toStdString();
        return answer.value("result").toObject();
    }
    static int Code(const QJsonObject& answer) {
        return answer.value("error").toObject().value("code").toInt();
    }
    static QString Message(const QJsonObject& answer) {
        return answer.value("error").toObject().value("message").toString();
    }

  private:
    remote::CRemoteConnection m_connection;
    qint64 m_id = 0;
};

}  // namespace vq::test
