/*
 * Lets the program run with nobody at the keyboard, steered by environment variables. One entry
 * point replaces the message-box handler so that no dialog waits for an answer; the other hangs
 * timers on the main frame that log statistics, write PNG pictures and run scripted commands. Both
 * do nothing unless automation is enabled. The timers fire from the event loop and are tied to the
 * frame, so they end with it. Scripted commands go through the frame's own actions and the form's
 * own controls where they can, so they take the same path as a user's click.
 */
#include "app/automation.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QSaveFile>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "app/main_frame.h"
#include "platform/message_box.h"
#include "platform/safe_path.h"
#include "res/resource.h"
#include "view/num_edit.h"
#include "view/oscilloscope_view.h"

namespace vq::app {
namespace {

// getenv returns null for an unset variable and fromLocal8Bit turns that into an empty string, so
// callers see unset and empty alike.
QString Env(const char* name) {
    return QString::fromLocal8Bit(std::getenv(name));
}

// QSaveFile writes to a temporary file and puts it in place on commit, so a test that polls the
// path finds the previous picture or a complete new one, not half a PNG. When encoding fails there
// is no commit and the old file stays.
void WritePng(const QImage& image, const QString& path) {
    // A non-empty answer is a refusal. The picture is skipped, and the message repeats at each
    // snapshot tick while the path stays that way.
    if (!platform::RefuseForReplacing(path.toStdString()).empty()) {
        std::fprintf(stderr, "automation: not a regular file, not written: %s\n",
                     path.toLocal8Bit().constData());
        return;
    }
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && image.save(&file, "PNG")) {
        file.commit();
    }
}

// Every visible window (the main one, tool windows) where the screen shows it, on black, cropped
// to the windows; menus and tool tips are left out.
QImage WindowsAsShown(QWidget* main) {
    // The main window comes first and is therefore painted first; the others are drawn over it in
    // the order Qt lists them.
    std::vector<QWidget*> windows{main};
    QRect area = main->geometry();
    for (QWidget* w : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = w->windowType();
        if (w != main && w->isVisible() && type != Qt::Popup && type != Qt::ToolTip) {
            windows.push_back(w);
            area |= w->geometry();
        }
    }
    QImage image(area.size(), QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    for (QWidget* w : windows) {
        // Screen positions become image positions by subtracting the corner of the united area.
        // With the main window at (40,40) and a tool window at (1500,100), the tool window lands
        // at (1460,60). A window further left moves that corner, so no offset is negative.
        painter.drawPixmap(w->geometry().topLeft() - area.topLeft(), w->grab());
    }
    painter.end();
    return image;
}

// One scripted command: "play", "scroll", "pause", "open:<path>", "save:<path>",
// "click:<controlId>", "select:<controlId>=<index>", "text:<controlId>=<value>",
// "action:<objectName>" (a command of the measurement tools, e.g. viewCursors), "audio"
// (View > Audio monitor), "quit".
void RunCommand(CMainFrame* frame, const QString& command) {
    COscilloscopeView* view = frame->View();
    // Only the first colon separates verb and argument: "open:/tmp/a:b.ocf" gives "open" and
    // "/tmp/a:b.ocf".
    const QString verb = command.section(':', 0, 0);
    const QString arg = command.section(':', 1);
    std::fprintf(stderr, "automation: %s\n", command.toLocal8Bit().constData());
    if (verb == "play" || verb == "scroll" || verb == "pause") {
        const int id = verb == "play"     ? vq::res::ID_CMD_PLAY
                       : verb == "scroll" ? vq::res::ID_CMD_SCROLL
                                          : vq::res::ID_CMD_PAUSE;
        if (QAction* action = frame->Command(id)) {
            action->trigger();
        }
    } else if (verb == "audio") {
        if (QAction* action = frame->Command(vq::res::ID_VIEW_AUDIO_MONITOR)) {
            action->trigger();
        }
    } else if (verb == "quit") {
        frame->close();
    } else if (verb == "action") {
        // The lookup goes by object name through all descendants of the frame; an unknown name is
        // ignored.
        if (auto* action = frame->findChild<QAction*>(arg)) {
            action->trigger();
        }
    } else if (view == nullptr) {
        // The verbs below work on the view or its form; those above need only the frame, so they
        // run without a view too.
        return;
    } else if (verb == "open") {
        view->LoadConfiguration(arg.toStdString());
    } else if (verb == "save") {
        view->SaveConfiguration(arg.toStdString());
    } else if (verb == "click") {
        // The cast gives null for a missing control as well as for one that is not a button, so a
        // wrong id does nothing.
        if (auto* button = qobject_cast<QAbstractButton*>(view->Form().Control(arg.toInt()))) {
            button->click();
        }
    } else if (verb == "select") {
        auto* combo =
            qobject_cast<QComboBox*>(view->Form().Control(arg.section('=', 0, 0).toInt()));
        const int index = arg.section('=', 1).toInt();
        // An index outside the list is ignored. Text that is not a number converts to 0 and so
        // picks the first entry.
        if (combo != nullptr && index >= 0 && index < combo->count()) {
            combo->setCurrentIndex(index);
            // Qt emits activated for a user's choice but not for setCurrentIndex, so it is emitted
            // here for the slots that listen to it.
            emit combo->activated(index);
        }
    } else if (verb == "text") {
        if (auto* edit =
                qobject_cast<CNumEdit*>(view->Form().Control(arg.section('=', 0, 0).toInt()))) {
            edit->setText(arg.section('=', 1));
            // Setting the text does not move the focus, so the signal for leaving the field is
            // emitted by hand.
            emit edit->KillFocus();
        }
    }
}

}  // namespace

// Any non-empty value switches automation on, "0" included.
bool AutomationEnabled() {
    return !Env("VQ_AUTOMATION").isEmpty();
}

void InstallAutomationHandlers() {
    if (!AutomationEnabled()) {
        return;
    }
    platform::SetMessageHandler([](const platform::MessageRequest& r) {
        std::fprintf(stderr, "message: %s: %s\n", r.caption.c_str(), r.text.c_str());
        // The variable matters for Retry/Cancel boxes only, and anything but "retry" cancels,
        // which also covers an unset variable. Other boxes get Ok.
        const QString answer = Env("VQ_AUTOMATION_ANSWER").toLower();
        if (r.buttons == platform::MessageButtons::RetryCancel) {
            if (answer == "retry") {
                // A person takes a moment too; and a retry loop must not spin.
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                return platform::MessageResult::Retry;
            }
            return platform::MessageResult::Cancel;
        }
        return platform::MessageResult::Ok;
    });
}

void StartAutomation(CMainFrame* frame) {
    if (!AutomationEnabled() || frame == nullptr) {
        return;
    }
    const QString displayPath = Env("VQ_SNAPSHOT_DISPLAY");
    const QString windowPath = Env("VQ_SNAPSHOT_WINDOW");
    const QString screenPath = Env("VQ_SNAPSHOT_SCREEN");
    if (!Env("VQ_AUTOMATION_STATS").isEmpty()) {
        // One line a second for benchmarks: what the listener has taken from the ring.
        auto* timer = new QTimer(frame);
        QObject::connect(timer, &QTimer::timeout, frame, [frame] {
            if (const COscilloscopeView* view = frame->View()) {
                std::fprintf(stderr, "stats: packets=%llu overruns=%llu history=%zu\n",
                             static_cast<unsigned long long>(view->Pump().PacketCount()),
                             static_cast<unsigned long long>(view->Pump().OverrunCount()),
                             view->Model().m_history[0].size());
            }
        });
        timer->start(1000);
    }
    // One timer serves all three pictures; each is taken only if its path is set.
    if (!displayPath.isEmpty() || !windowPath.isEmpty() || !screenPath.isEmpty()) {
        auto* timer = new QTimer(frame);
        QObject::connect(timer, &QTimer::timeout, frame,
                         [frame, displayPath, windowPath, screenPath] {
                             if (!displayPath.isEmpty() && frame->View() != nullptr) {
                                 WritePng(frame->View()->Disp().Snapshot(), displayPath);
                             }
                             if (!windowPath.isEmpty()) {
                                 WritePng(frame->grab().toImage(), windowPath);
                             }
                             if (!screenPath.isEmpty()) {
                                 WritePng(WindowsAsShown(frame), screenPath);
                             }
                         });
        timer->start(500);
    }
    // Empty parts are skipped, so a trailing semicolon is harmless and an unset script yields no
    // steps.
    for (const QString& step : Env("VQ_AUTOMATION_SCRIPT").split(';', Qt::SkipEmptyParts)) {
        const int ms = step.section(':', 0, 0).toInt();
        const QString command = step.section(':', 1);
        // Delays all count from this call, not from the step before: "2000:scroll;4000:pause"
        // pauses two seconds after scrolling starts. With the frame as context, a step still
        // waiting when the frame is destroyed is dropped.
        QTimer::singleShot(ms, frame, [frame, command] { RunCommand(frame, command); });
    }
}

}  // namespace vq::app
