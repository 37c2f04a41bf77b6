#include "app/keyboard_shortcuts.h"

#include <QAbstractButton>
#include <QAction>
#include <QKeySequence>

#include <functional>

#include "app/main_frame.h"
#include "res/resource.h"
#include "view/oscilloscope_view.h"

namespace vq::app {
namespace {

// A key for a command the frame already has (a toolbar button or a menu item). The frame holds
// it too, so that the key works while the toolbar is hidden.
void KeyFor(CMainFrame* frame, int id, const QList<QKeySequence>& keys) {
    if (QAction* action = frame->Command(id)) {
        action->setShortcuts(keys);
        frame->addAction(action);
    }
}

// A key that clicks a form control, as the mouse would: a control that is disabled or hidden
// at that moment ignores it, as it ignores the mouse.
void KeyClicks(CMainFrame* frame, const char* name, const QKeySequence& key,
               const std::function<QAbstractButton*(COscilloscopeView&)>& target) {
    auto* action = new QAction(frame);
    action->setObjectName(name);
    action->setShortcut(key);
    QObject::connect(action, &QAction::triggered, frame, [frame, target] {
        COscilloscopeView* view = frame->View();
        QAbstractButton* button = view != nullptr ? target(*view) : nullptr;
        if (button != nullptr && button->isEnabled() && button->isVisibleTo(view)) {
            button->click();
        }
    });
    frame->addAction(action);
}

QAbstractButton* Button(COscilloscopeView& view, int id) {
    return qobject_cast<QAbstractButton*>(view.Form().Control(id));
}

}  // namespace

void InstallKeyboardShortcuts(CMainFrame* frame) {
    using namespace vq::res;
    KeyFor(frame, ID_CMD_PLAY, {QKeySequence(Qt::Key_F5)});
    KeyFor(frame, ID_CMD_SCROLL, {QKeySequence(Qt::Key_F6)});
    KeyFor(frame, ID_CMD_PAUSE, {QKeySequence(Qt::Key_F7), QKeySequence(Qt::Key_Pause)});
    KeyFor(frame, ID_APP_EXIT, {QKeySequence(Qt::CTRL | Qt::Key_Q)});
    KeyClicks(frame, "singleShotKey", QKeySequence(Qt::Key_F8), [](COscilloscopeView& view) {
        QAbstractButton* on = Button(view, IDC_RADIO_SINGLESHOT_ON);
        const bool isOn = on != nullptr && on->isChecked();
        return isOn ? Button(view, IDC_RADIO_SINGLESHOT_OFF) : on;
    });
    KeyClicks(frame, "previousSweepKey", QKeySequence(Qt::ALT | Qt::Key_Left),
              [](COscilloscopeView& view) { return Button(view, IDC_BUTTON_LEFT); });
    KeyClicks(frame, "nextSweepKey", QKeySequence(Qt::ALT | Qt::Key_Right),
              [](COscilloscopeView& view) { return Button(view, IDC_BUTTON_RIGHT); });
}

}  // namespace vq::app
