#pragma once
// Starts the real simulator and the real oscilloscope as separate processes (they inherit this
// test's IPC scope, so they meet each other and this test, and nobody else).
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QThread>

#include <functional>
#include <memory>
#include <string>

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

struct ScopeOptions {
    QString answer = QStringLiteral("ok");  // how message boxes are answered
    QString displaySnapshot;
    QString windowSnapshot;
    QString script;
    QString platform = "offscreen";
    bool forwardErrors = true;  // the program's stderr (automation log) into the test's
};

inline std::unique_ptr<QProcess> StartOscilloscope(const ScopeOptions& o) {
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
