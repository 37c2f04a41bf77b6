#pragma once
// Starts the real simulator and the real oscilloscope as separate processes (they inherit this
// test's IPC scope, so they meet each other and this test, and nobody else).
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QStringList>
#include <QThread>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "link/link.h"
#include "link/link_layout.h"
#include "link/link_state.h"
#include "platform/shared_word.h"
#include "remote/client.h"
#include "remote/transport.h"
#include "support/test_env.h"

namespace vq::test {

inline bool WaitUntil(const std::function<bool()>& condition, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        if (condition()) {
            return true;
        }
        QThread::msleep(20);
    }
    return condition();
}

inline std::unique_ptr<QProcess> StartSimulator(const QStringList& args = {}) {
    auto p = std::make_unique<QProcess>();
    p->setProgram(QString::fromStdString(ExecutablePath("sim/hestral-sim")));
    p->setArguments(QStringList{"--quiet", "--seed", "7"} + args);
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p->start();
    p->waitForStarted(5000);
    return p;
}

// Attaches this test to the simulator once it has published its configuration, which it does
// before its first packet: only then do the channel records say what the channels' sampling is.
inline bool AttachToSimulator() {
    return WaitUntil(
        [] {
            if (vq::link::LinkOpen(0) != vq::link::kLinkOk) {
                return false;
            }
            if (vq::platform::ReadWord(vq::link::LinkAreaData(vq::link::kAreaReceive),
                                       vq::link::kRecvReceivedOffset) > 0) {
                return true;
            }
            vq::link::LinkClose(0);
            return false;
        },
        5000);
}

struct ScopeOptions {
    QString answer = QStringLiteral("ok");  // how message boxes are answered
    QString displaySnapshot;
    QString windowSnapshot;
    QString script;
    QString platform = "offscreen";
    bool forwardErrors = true;  // the program's stderr (automation log) into the test's
    bool remote = true;         // the remote interface on (the user's setting)
};

// The user's setting that switches the remote interface on; the programs started by a test
// share its settings folder.
inline void SetRemoteEnabled(bool on) {
    QSettings profile(QSettings::NativeFormat, QSettings::UserScope, "Veltrane", "Oscilloscope");
    profile.setValue("Remote/Enabled", on);
    profile.sync();
}

// The user's setting that keeps the program open while the acquisition application is gone.
inline void SetStayOpen(bool on) {
    QSettings profile(QSettings::NativeFormat, QSettings::UserScope, "Veltrane", "Oscilloscope");
    profile.setValue("Acquisition/StayOpen", on);
    profile.sync();
}

inline std::string RemoteSocketPath(qint64 pid) {
    return vq::remote::ListeningPath(static_cast<long>(pid));
}

// The socket file (Linux) or the pipe (Windows) is there.
inline bool RemoteSocketExists(const std::string& path) {
    return vq::remote::ListeningPathExists(path);
}

// A killed oscilloscope leaves its socket behind: the test's scope keeps no folder in /tmp.
inline void RemoveRemoteFolder() {
    QDir folder(QString::fromStdString(vq::remote::ListeningPlace()));
    for (const QString& name : folder.entryList(QDir::System | QDir::Files | QDir::Hidden)) {
        folder.remove(name);
    }
    folder.rmdir(folder.absolutePath());
}

// Connects to the oscilloscope of `process` once its socket is there.
inline bool ConnectRemote(const QProcess& process, vq::remote::CRemoteConnection* connection,
                          int timeoutMs = 8000) {
    const std::string path = RemoteSocketPath(process.processId());
    return WaitUntil([&] { return connection->Connect(path); }, timeoutMs);
}

// One call; the result, or a null value when it failed (the error is printed).
inline QJsonValue RemoteResult(vq::remote::CRemoteConnection& c, const QString& method,
                               const QJsonObject& params = {}, int timeoutMs = 15000) {
    QJsonObject answer;
    if (!c.Call(method, params, &answer, timeoutMs)) {
        std::fprintf(stderr, "remote %s: no answer\n", method.toLocal8Bit().constData());
        return QJsonValue::Null;
    }
    if (answer.contains("error")) {
        std::fprintf(stderr, "remote %s: %s\n", method.toLocal8Bit().constData(),
                     QJsonDocument(answer.value("error").toObject()).toJson().constData());
        return QJsonValue::Null;
    }
    return answer.value("result");
}

// A picture as the remote interface's `screenshot` hands it out (the display's, unless `params`
// name another window); a null image when the call failed.
inline QImage ScreenshotImage(vq::remote::CRemoteConnection& remote,
                              const QJsonObject& params = {}) {
    const QJsonObject shot = RemoteResult(remote, "screenshot", params).toObject();
    return QImage::fromData(QByteArray::fromBase64(shot.value("png_base64").toString().toLatin1()),
                            "PNG");
}

inline std::unique_ptr<QProcess> StartOscilloscope(const ScopeOptions& o) {
    SetRemoteEnabled(o.remote);
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", o.platform);
    env.insert("VQ_AUTOMATION", "1");
    env.insert("VQ_AUTOMATION_ANSWER", o.answer);
    if (!o.displaySnapshot.isEmpty())
        env.insert("VQ_SNAPSHOT_DISPLAY", o.displaySnapshot);
    if (!o.windowSnapshot.isEmpty())
        env.insert("VQ_SNAPSHOT_WINDOW", o.windowSnapshot);
    if (!o.script.isEmpty())
        env.insert("VQ_AUTOMATION_SCRIPT", o.script);
    p->setProcessEnvironment(env);
    const QString program = QString::fromStdString(ExecutablePath("app/oscilloscope"));
    if (o.platform == "xcb") {
        // A real X server of its own: the program in a real window.
        p->setProgram("xvfb-run");
        p->setArguments({"-a", "-s", "-screen 0 1280x1024x24", program});
    } else {
        p->setProgram(program);
    }
    if (o.forwardErrors) {
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    }
    p->start();
    p->waitForStarted(5000);
    return p;
}

// Pixels of exactly this colour in the image.
inline int CountColor(const QImage& image, QRgb rgb) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if ((image.pixel(x, y) & 0xFFFFFF) == (rgb & 0xFFFFFF))
                ++n;
        }
    }
    return n;
}

}  // namespace vq::test
