// The keys of the main window's commands, pressed as a user presses them.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QLineEdit>
#include <QPointer>
#include <QTest>

#include <vector>

#include "view_capture/capture_fixture.h"

using namespace vq::res;

namespace {

// Shows the real main window, sends it key presses through Qt's shortcut handling and checks that
// each key has the effect of its button or command. Keys go to whichever control has the focus, so
// SetUp must first make the window active. The tests also make sure that the form's controls
// neither claim these keys nor lose their own editing keys.
class ShortcutsTest : public vq::test::CaptureFixture {
  protected:
    void SetUp() override {
        CaptureFixture::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it has to be
        // checked here before frame is used.
        if (HasFatalFailure()) {
            return;
        }
        frame->show();
        frame->activateWindow();
        // Qt fires a window's shortcuts only while that window is active, and activation comes
        // later from the window system. Without the wait, the first key could be lost.
        ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
    }

    // To the focused control, as the keyboard delivers keys (a shortcut goes first).
    void Press(const QKeySequence& key) {
        QWidget* target = QApplication::focusWidget();
        QTest::keySequence(target != nullptr ? target : frame.data(), key);
    }

    // Reads the radio button on the form, so a pass shows that F8 reached the control itself.
    bool SingleShotOn() {
        return qobject_cast<QAbstractButton*>(view->Form().Control(IDC_RADIO_SINGLESHOT_ON))
            ->isChecked();
    }

    // The keys that no control may claim. A new shortcut of the window is covered by that check
    // only once it is added here.
    static std::vector<QKeySequence> Keys() {
        return {QKeySequence(Qt::Key_F5),
                QKeySequence(Qt::Key_F6),
                QKeySequence(Qt::Key_F7),
                QKeySequence(Qt::Key_Pause),
                QKeySequence(Qt::Key_F8),
                QKeySequence(Qt::ALT | Qt::Key_Left),
                QKeySequence(Qt::ALT | Qt::Key_Right),
                QKeySequence(Qt::CTRL | Qt::Key_Q)};
    }
};

// Each step starts from the state the one before left: F7 pauses, F6 resumes and scrolls, F5
// resumes without scrolling, and Pause does the same as F7. F8 toggles, so it is pressed twice.
TEST_F(ShortcutsTest, PlayScrollPauseAndSingleShotAsTheButtonsDo) {
    Press(QKeySequence(Qt::Key_F7));
    EXPECT_TRUE(view->Disp().m_paused);
    EXPECT_TRUE(frame->Command(ID_CMD_PAUSE)->isChecked());
    Press(QKeySequence(Qt::Key_F6));
    EXPECT_FALSE(view->Disp().m_paused);
    EXPECT_TRUE(view->Disp().m_scrolling);
    EXPECT_TRUE(frame->Command(ID_CMD_SCROLL)->isChecked());
    Press(QKeySequence(Qt::Key_F5));
    EXPECT_FALSE(view->Disp().m_scrolling);
    EXPECT_TRUE(frame->Command(ID_CMD_PLAY)->isChecked());
    Press(QKeySequence(Qt::Key_Pause));
    EXPECT_TRUE(view->Disp().m_paused);

    ASSERT_FALSE(SingleShotOn());
    Press(QKeySequence(Qt::Key_F8));
    EXPECT_TRUE(SingleShotOn());
    Press(QKeySequence(Qt::Key_F8));
    EXPECT_FALSE(SingleShotOn());

    // With the toolbar hidden the keys still work.
    frame->Command(ID_VIEW_TOOLBAR)->trigger();
    // Were the toolbar still visible, the F5 below would prove nothing. The view is still paused
    // from the Pause key, so F5 has an effect to show.
    ASSERT_FALSE(frame->ToolBar()->isVisible());
    Press(QKeySequence(Qt::Key_F5));
    EXPECT_FALSE(view->Disp().m_paused);
    EXPECT_TRUE(messages.empty());
}

TEST_F(ShortcutsTest, AltArrowsBrowseOnlyWhilePaused) {
    // Four sweeps leave enough recorded data to go back two whole sweeps without reaching the
    // start.
    FeedConstant(4 * Sweep(), 100);
    const std::int32_t live = view->Model().m_viewStart;
    // Not paused: the arrow buttons are hidden, and so the keys do nothing.
    Press(QKeySequence(Qt::ALT | Qt::Key_Left));
    EXPECT_EQ(view->Model().m_viewStart, live);
    EXPECT_TRUE(messages.empty());

    Press(QKeySequence(Qt::Key_F7));
    ASSERT_TRUE(view->Disp().m_paused);
    const std::int32_t paused = view->Model().m_viewStart;
    // Signed like m_viewStart, so that the subtractions below are not done in unsigned arithmetic.
    const auto sweep = static_cast<std::int32_t>(Sweep());
    Press(QKeySequence(Qt::ALT | Qt::Key_Left));
    EXPECT_EQ(view->Model().m_viewStart, paused - sweep);
    Press(QKeySequence(Qt::ALT | Qt::Key_Left));
    EXPECT_EQ(view->Model().m_viewStart, paused - 2 * sweep);
    Press(QKeySequence(Qt::ALT | Qt::Key_Right));
    EXPECT_EQ(view->Model().m_viewStart, paused - sweep);
    EXPECT_TRUE(messages.empty());
}

TEST_F(ShortcutsTest, TheFormsControlsKeepEveryKeyTheyHad) {
    // No control of the form claims one of the keys (a claim would take it from the window).
    for (QWidget* control : view->findChildren<QWidget*>()) {
        // A control that never takes the focus does not receive keys, so it cannot claim one.
        if (control->focusPolicy() == Qt::NoFocus) {
            continue;
        }
        for (const QKeySequence& key : Keys()) {
            const QKeyCombination combination = key[0];
            QKeyEvent override(QEvent::ShortcutOverride, combination.key(),
                               combination.keyboardModifiers());
            // Qt asks the focused control with ShortcutOverride before it fires a shortcut, and
            // accepting means the control wants the key. The event has to start ignored, so that
            // isAccepted reports the control's answer.
            override.ignore();
            QCoreApplication::sendEvent(control, &override);
            EXPECT_FALSE(override.isAccepted())
                << control->metaObject()->className() << " " << key.toString().toStdString();
        }
    }
    // A focused edit still takes its digits and arrows; F7 still pauses from it.
    QLineEdit* edit = view->Form().m_editTimeBase;
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, "25");
    // Puts the caret between 2 and 5, so Backspace removes the 2 and "5" remains.
    QTest::keyClick(edit, Qt::Key_Left);
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_EQ(edit->text(), "5");
    Press(QKeySequence(Qt::Key_F7));
    EXPECT_TRUE(view->Disp().m_paused);
    EXPECT_EQ(edit->text(), "5");
}

TEST_F(ShortcutsTest, CtrlQExits) {
    Press(QKeySequence(Qt::CTRL | Qt::Key_Q));
    // A closed window is deleted by a deferred event, which no event loop handles here, so it is
    // delivered by hand. frame is a guarded pointer and turns null once the window is gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(frame.isNull()) << "the window did not close";
}

}  // namespace
