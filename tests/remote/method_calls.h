#pragma once
// Calls a server's methods as the server does for a request line (no socket: the server's own
// tests cover the transport), and reads the answers.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <chrono>
#include <memory>

#include "remote/call.h"
#include "remote/server.h"

namespace vq::test {

class CMethodCalls {
  public:
    explicit CMethodCalls(remote::CRemoteServer* server) : m_server(server) {}

    // Starts the call; the answer (once there is one) lands in `answer`.
    remote::CallPtr Start(const QString& method, const QJsonObject& params,
                          QJsonObject* answer) const {
        auto call = std::make_shared<remote::CCall>(
            remote::CRequest{method, params, QJsonValue(1)},
            [answer](const QByteArray& line) { *answer = QJsonDocument::fromJson(line).object(); });
        const remote::MethodHandler* handler = m_server->FindMethod(method);
        EXPECT_NE(handler, nullptr) << method.toStdString();
        if (handler != nullptr) {
            (*handler)(call);
        }
        return call;
    }
    QJsonObject Call(const QString& method, const QJsonObject& params = {}) const {
        QJsonObject answer;
        const remote::CallPtr call = Start(method, params, &answer);
        // A call that changes channels is answered once they are confirmed, with the event
        // loop running meanwhile, as a client's request waits in the program.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!call->Answered() && std::chrono::steady_clock::now() < deadline) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::msleep(1);
        }
        EXPECT_TRUE(call->Answered()) << method.toStdString();
        return answer;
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
    remote::CRemoteServer* m_server;
};

}  // namespace vq::test
