// The main frame: menu, toolbar, status bar, command routing and the saved placement.
#include <gtest/gtest.h>

#include <QAction>
#include <QDockWidget>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTest>
#include <QToolButton>

#include "app/oscilloscope_app.h"
#include "overview/overview.h"
#include "res/resource.h"
#include "view/frame_fixture.h"

using namespace vq::res;
using vq::test::AppProfile;

namespace {

// Drives the main window through the shared fixture, which supplies the frame and its view, and
// checks what a user meets: menus, tips, toolbar, status bar, routing of commands and saved
// settings. Most cases look a command up by its id, trigger it and then read the widget state
// beside the profile to see that the two agree. InitialUpdate() attaches the view's state, so
// tests that need a live view call it first. Placement tests destroy the frame to make it write
// its profile, then build a second frame that reads the values back.
class MainFrameTest : public vq::test::FrameFixture {};

// An action without the vqCommandId property also gives 0, because an invalid QVariant converts to
// 0. Submenu titles and separators therefore look alike here, and the menu test tells them apart
// by text.
int CommandId(const QAction* a) {
    return a->isSeparator() ? 0 : a->property("vqCommandId").toInt();
}

TEST_F(MainFrameTest, MenuHoldsTheCommandsInOrder) {
    const QList<QAction*> menus = frame->menuBar()->actions();
    ASSERT_EQ(menus.size(), 3);
    // An id of 0 stands for an entry that carries no command id. An empty text marks a separator,
    // whose text is not compared.
    struct Item {
        int id;
        const char* text;
    };
    // Order matters as well as content: entries are compared index by index, so a command inserted
    // in the middle of a menu must be inserted at the same place here. For an entry with id 0 the
    // title is checked but not what lies under it.
    const std::vector<std::pair<QString, std::vector<Item>>> expected = {
        {"&File",
         {{ID_FILE_OPEN, "&Open Configuration File...\tCtrl+O"},
          {ID_FILE_SAVE, "&Save Configuration File\tCtrl+S"},
          {0, "&Export"},
          {0, "Recent &Files"},
          {0, ""},
          {ID_APP_EXIT, "E&xit"}}},
        // The frame's own commands first; cursors, measurements and snapshots after them.
        {"&View",
         {{ID_VIEW_TOOLBAR, "&Toolbar"},
          {ID_VIEW_STATUS_BAR, "&Status Bar"},
          {0, ""},
          {ID_VIEW_AUDIO_MONITOR, "&Audio monitor"},
          {0, ""},
          {ID_VIEW_PLOT_LABELS, "&Labels"},
          {0, "&Colours"},
          {ID_VIEW_FIT_DISPLAY, "&Fit display to window"},
          {0, ""},
          {ID_VIEW_STAY_OPEN, "Stay &open when the acquisition stops"},
          {0, ""},
          {ID_VIEW_CHANNEL_OVERVIEW, "Channel &overview"},
          {0, ""},
          {0, "Display &filter"},
          {0, "&Acquisition"},
          {0, "Spike &trigger"},
          {0, "Spike t&hreshold"},
          {0, "Spike &overlay"},
          {0, ""},
          {0, "&Cursors"},
          {0, "&Measurements"},
          {0, ""},
          {0, "S&napshot"},
          {0, "C&lear Snapshot"},
          {0, "Sa&ve Snapshot as CSV..."},
          {0, "L&oad Snapshot..."}}},
        {"&Help", {{ID_APP_ABOUT, "&About Oscilloscope..."}}},
    };
    for (int m = 0; m < 3; ++m) {
        EXPECT_EQ(menus[m]->text(), expected[m].first);
        const QList<QAction*> items = menus[m]->menu()->actions();
        // A fatal check, because the loop below indexes the expected list by the menu's own length
        // and a longer menu would read past its end.
        ASSERT_EQ(items.size(), static_cast<qsizetype>(expected[m].second.size()));
        for (int i = 0; i < items.size(); ++i) {
            EXPECT_EQ(CommandId(items[i]), expected[m].second[i].id);
            if (!items[i]->isSeparator()) {
                EXPECT_EQ(items[i]->text(), expected[m].second[i].text);
            }
        }
    }
    EXPECT_TRUE(frame->Command(ID_VIEW_TOOLBAR)->isCheckable());
    EXPECT_TRUE(frame->Command(ID_VIEW_STATUS_BAR)->isCheckable());
    // The "\tCtrl+O" in the menu text is display only; the key works through the action's shortcut
    // property, so that is checked separately.
    EXPECT_EQ(frame->Command(ID_FILE_OPEN)->shortcut(), QKeySequence("Ctrl+O"));
    EXPECT_EQ(frame->Command(ID_FILE_SAVE)->shortcut(), QKeySequence("Ctrl+S"));
}

TEST_F(MainFrameTest, PromptsAndTooltips) {
    const struct {
        int id;
        const char* prompt;
        const char* tooltip;
    } table[] = {
        {ID_CMD_PAUSE, "Pause the display", "Pause"},
        {ID_CMD_PLAY, "Play", "Play"},
        {ID_CMD_SCROLL, "Scroll the display", "Scroll"},
        {ID_FILE_OPEN, "Open a configuration file", "Open"},
        {ID_FILE_SAVE, "Save the configuration file", "Save"},
        {ID_APP_EXIT, "Quit the application; prompts to save documents", "Exit"},
        {ID_VIEW_TOOLBAR, "Show or hide the toolbar", "Toggle ToolBar"},
        {ID_VIEW_STATUS_BAR, "Show or hide the status bar", "Toggle StatusBar"},
    };
    for (const auto& row : table) {
        QAction* a = frame->Command(row.id);
        // Stops before the null pointer is dereferenced; the streamed id tells which row failed.
        ASSERT_NE(a, nullptr) << row.id;
        EXPECT_EQ(a->statusTip(), row.prompt) << row.id;
        EXPECT_EQ(a->toolTip(), row.tooltip) << row.id;
    }
}

TEST_F(MainFrameTest, ToolBarButtonsInOrderWithCheckStyle) {
    CToolBar* bar = frame->ToolBar();
    std::vector<int> ids;
    for (QAction* a : bar->actions()) {
        ids.push_back(CommandId(a));
    }
    // The 0 is the separator between the three display buttons and the two file buttons.
    EXPECT_EQ(ids, (std::vector<int>{ID_CMD_PLAY, ID_CMD_SCROLL, ID_CMD_PAUSE, 0, ID_FILE_OPEN,
                                     ID_FILE_SAVE}));
    EXPECT_EQ(bar->height(), 30);
    // These three show a lasting state and so stay pressed, while Open, checked below, springs
    // back.
    for (int id : {ID_CMD_PLAY, ID_CMD_SCROLL, ID_CMD_PAUSE}) {
        EXPECT_TRUE(bar->Button(id)->isCheckable()) << id;
    }
    EXPECT_FALSE(bar->Button(ID_FILE_OPEN)->isCheckable());
    // The display is neither scrolling nor paused before the view's initial update.
    EXPECT_TRUE(bar->IsButtonChecked(ID_CMD_PLAY));
    EXPECT_FALSE(bar->IsButtonChecked(ID_CMD_SCROLL));
    EXPECT_FALSE(bar->IsButtonChecked(ID_CMD_PAUSE));
}

// The view's handlers read the pressed state that the click has already changed.
TEST(ToolBarTest, ClickTogglesTheButtonBeforeTheCommandArrives) {
    // A bare toolbar in a plain window has no view behind it, so nothing but the click itself can
    // change the button's state.
    QMainWindow window;
    auto* bar = new CToolBar(&window);
    window.addToolBar(bar);
    auto* play = new QAction("Play", bar);
    play->setProperty("vqCommandId", ID_CMD_PLAY);
    bar->AddButton(play);
    bar->SetCheckStyle(ID_CMD_PLAY);
    // Starting from pressed fixes the expected sequence: the first click must record false and the
    // second true.
    bar->CheckButton(ID_CMD_PLAY, true);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    std::vector<bool> seen;
    // Reads the state at the moment the command is delivered, which is what a command handler
    // would see.
    QObject::connect(play, &QAction::triggered,
                     [&]() { seen.push_back(bar->IsButtonChecked(ID_CMD_PLAY)); });
    auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(play));
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);  // releases the pressed button
    QTest::mouseClick(button, Qt::LeftButton);  // presses it again
    EXPECT_EQ(seen, (std::vector<bool>{false, true}));
    // Setting a state from code sends no command.
    bar->CheckButton(ID_CMD_PLAY, false);
    EXPECT_FALSE(bar->IsButtonChecked(ID_CMD_PLAY));
    // Still the two entries from the clicks: changing the checked state of an action emits
    // toggled, not triggered, so a handler that updates the button cannot call itself again.
    EXPECT_EQ(seen.size(), 2u);
}

TEST_F(MainFrameTest, ToolBarClickSendsItsCommandOnce) {
    InitialUpdate();
    frame->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
    CToolBar* bar = frame->ToolBar();
    int commands = 0;
    // Context object for the connection. It is destroyed before the counter, so the lambda cannot
    // run with a dangling reference while the fixture takes the frame down.
    QObject scope;
    QObject::connect(bar->Button(ID_CMD_PAUSE), &QAction::triggered, &scope, [&]() { ++commands; });
    // Clicks the button's widget but counts on its action, so a command sent a second time through
    // the action would show as 2.
    QTest::mouseClick(bar->widgetForAction(bar->Button(ID_CMD_PAUSE)), Qt::LeftButton);
    EXPECT_EQ(commands, 1);
}

TEST_F(MainFrameTest, StatusBarPanes) {
    const std::vector<QLabel*> panes = frame->StatusPanes();
    ASSERT_EQ(panes.size(), 3u);
    EXPECT_EQ(panes[0]->text(), "Ready");
    EXPECT_EQ(panes[1]->text(), "") << "empty until the view sets it";
    EXPECT_EQ(panes[2]->text(), "") << "offscreen the Num Lock state cannot be known";
    // The pane is empty here yet must already have room for its text, so that the text is not cut
    // off when it appears.
    EXPECT_GE(panes[2]->width(), panes[2]->fontMetrics().horizontalAdvance("NUM"));
    EXPECT_GE(panes[1]->width(), panes[1]->fontMetrics().horizontalAdvance("PLAY"));
    InitialUpdate();
    // The view supplies this text during the initial update, which is why the same pane was empty
    // a few lines earlier.
    EXPECT_EQ(frame->PlayPaneText(), "Play");
    EXPECT_EQ(frame->PlayIndicatorText, "Play");

    // Qt sends this event when the pointer moves over a menu item or button. sendEvent delivers it
    // before returning, so the text can be checked at once.
    QStatusTipEvent tip("Pause the display");
    QCoreApplication::sendEvent(frame, &tip);
    EXPECT_EQ(frame->StatusText(), "Pause the display");
    // An empty tip is what arrives when the pointer leaves; the pane must go back to the idle text
    // and not turn blank.
    QStatusTipEvent none("");
    QCoreApplication::sendEvent(frame, &none);
    EXPECT_EQ(frame->StatusText(), "Ready");
    frame->SetStatusText("Channel 1: 0 uV");
    EXPECT_EQ(frame->StatusText(), "Channel 1: 0 uV");
}

TEST_F(MainFrameTest, CommandsReachTheViewThenTheFrameThenTheApplication) {
    // Records what gets as far as the last stage of the route. Returning true for About alone
    // marks the other ids as unhandled there.
    std::vector<int> appCommands;
    frame->SetApplicationCommandHandler([&](int id) {
        appCommands.push_back(id);
        return id == ID_APP_ABOUT;
    });
    InitialUpdate();
    EXPECT_TRUE(frame->OnCmdMsg(ID_CMD_PLAY));
    EXPECT_TRUE(frame->OnCmdMsg(ID_FILE_SAVE));
    frame->Command(ID_APP_ABOUT)->trigger();
    // Play and Save were handled earlier in the route, so About is the single id recorded, and it
    // is recorded once.
    EXPECT_EQ(appCommands, (std::vector<int>{ID_APP_ABOUT}));

    // A child widget reports itself invisible while its window is hidden, so the frame has to be
    // shown before visibility means anything.
    frame->show();
    ASSERT_TRUE(frame->ToolBar()->isVisible());
    // Visibility and check mark are tested together because the command has to keep them in step
    // in both directions.
    frame->Command(ID_VIEW_TOOLBAR)->trigger();
    EXPECT_FALSE(frame->ToolBar()->isVisible());
    EXPECT_FALSE(frame->Command(ID_VIEW_TOOLBAR)->isChecked());
    frame->Command(ID_VIEW_TOOLBAR)->trigger();
    EXPECT_TRUE(frame->ToolBar()->isVisible());
    frame->Command(ID_VIEW_STATUS_BAR)->trigger();
    EXPECT_FALSE(frame->statusBar()->isVisible());
    EXPECT_FALSE(frame->Command(ID_VIEW_STATUS_BAR)->isChecked());
}

TEST_F(MainFrameTest, StayOpenIsOffUntilChosenAndKeptInTheProfile) {
    InitialUpdate();
    QAction* stayOpen = frame->Command(ID_VIEW_STAY_OPEN);
    ASSERT_NE(stayOpen, nullptr);
    EXPECT_TRUE(stayOpen->isCheckable());
    EXPECT_FALSE(stayOpen->isChecked());
    // Tests for the key itself, since reading a missing value gives false just as a stored false
    // would.
    EXPECT_FALSE(AppProfile().contains("Acquisition/StayOpen")) << "nothing written unasked";
    stayOpen->trigger();
    EXPECT_TRUE(stayOpen->isChecked());
    // AppProfile() makes a new QSettings at every call, so this reads what the command stored
    // rather than the state of the action.
    EXPECT_TRUE(AppProfile().value("Acquisition/StayOpen").toBool());
    stayOpen->trigger();
    EXPECT_FALSE(stayOpen->isChecked());
    EXPECT_FALSE(AppProfile().value("Acquisition/StayOpen").toBool());
}

TEST_F(MainFrameTest, ChannelOverviewIsClosedUntilChosenAndItsWindowFollowsTheCommand) {
    InitialUpdate();
    QAction* command = frame->Command(ID_VIEW_CHANNEL_OVERVIEW);
    ASSERT_NE(command, nullptr);
    // The overview object exists while its window is closed; opening it shows the dock and does
    // not create it.
    ASSERT_NE(frame->Overview(), nullptr);
    EXPECT_TRUE(command->isCheckable());
    EXPECT_FALSE(command->isChecked());
    EXPECT_FALSE(frame->Overview()->Dock()->isVisible());
    EXPECT_FALSE(AppProfile().contains("Overview/Visible")) << "nothing written unasked";
    command->trigger();
    EXPECT_TRUE(command->isChecked());
    EXPECT_TRUE(frame->Overview()->IsOpen());
    EXPECT_TRUE(frame->Overview()->Dock()->isFloating());  // a window of its own
    EXPECT_TRUE(AppProfile().value("Overview/Visible").toBool());
    // Docking is kept under its own key, apart from whether the window is open.
    frame->Overview()->SetDocked(true);
    EXPECT_FALSE(frame->Overview()->Dock()->isFloating());
    EXPECT_TRUE(AppProfile().value("Overview/Docked").toBool());
    // Closing its window unchecks the command.
    frame->Overview()->Dock()->close();
    EXPECT_FALSE(command->isChecked());
    EXPECT_FALSE(frame->Overview()->IsOpen());
    EXPECT_FALSE(AppProfile().value("Overview/Visible").toBool());
}

TEST_F(MainFrameTest, ExitClosesAndSavesThePlacement) {
    InitialUpdate();
    frame->setGeometry(QRect(100, 90, 800, 600));
    frame->show();
    frame->Command(ID_APP_EXIT)->trigger();
    // No event loop runs in the test, so the deferred deletion of the closed frame has to be
    // delivered by hand. The guarded pointer then turns null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(frame.isNull());
    QSettings profile = AppProfile();
    EXPECT_EQ(profile.value("Window/Show").toInt(), 1);
    // The offscreen screen's work area is the whole screen.
    EXPECT_EQ(profile.value("Window/Left").toInt(), 100);
    EXPECT_EQ(profile.value("Window/Top").toInt(), 90);
    // Right and bottom are stored as left plus width and top plus height: 100 + 800 = 900 and 90 +
    // 600 = 690. QRect::right() would give 899, so it must not be used for these values.
    EXPECT_EQ(profile.value("Window/Right").toInt(), 900);
    EXPECT_EQ(profile.value("Window/Bottom").toInt(), 690);

    // A new frame reads the placement while it is constructed, and the stored edges give back 900
    // - 100 = 800 by 690 - 90 = 600.
    CMainFrame next;
    EXPECT_EQ(next.geometry(), QRect(100, 90, 800, 600));
}

TEST_F(MainFrameTest, ClosedMaximisedSavesTheRestoredRectangleAndStartsNormal) {
    // The normal rectangle is set before maximising, because it is the one that must be saved.
    frame->setGeometry(QRect(60, 70, 500, 400));
    frame->showMaximized();
    QCoreApplication::processEvents();
    ASSERT_TRUE(frame->isMaximized());
    DestroyFrame();
    QSettings profile = AppProfile();
    // 3 records that the window was maximised, where a normal window stores 1.
    EXPECT_EQ(profile.value("Window/Show").toInt(), 3);
    EXPECT_EQ(profile.value("Window/Left").toInt(), 60);
    // 70 + 400, the bottom of the normal rectangle and not that of the maximised window.
    EXPECT_EQ(profile.value("Window/Bottom").toInt(), 470);

    CMainFrame next;
    EXPECT_EQ(next.geometry(), QRect(60, 70, 500, 400));
    // The stored 3 does not bring the maximised state back; the rectangle alone is applied.
    EXPECT_FALSE(next.isMaximized());
}

TEST_F(MainFrameTest, FirstRunKeepsTheCreatedPlacement) {
    const QRect created = frame->geometry();
    // Destroying the frame writes its placement, so the keys are removed after this and not
    // before. The sync makes the removal take effect before the next frame reads the profile.
    DestroyFrame();
    {
        QSettings profile = AppProfile();
        profile.remove("Window");
        profile.sync();
    }
    CMainFrame next;
    EXPECT_EQ(next.geometry(), created);
}

TEST_F(MainFrameTest, TheViewFitsTheFrameAfterTheInitialUpdate) {
    InitialUpdate();
    EXPECT_EQ(View().size(), vq::view::CScopeForm::FormSize());
    // The central widget has to match the form exactly, so that the frame neither clips the form
    // nor leaves a margin around it.
    EXPECT_EQ(frame->centralWidget()->size(), vq::view::CScopeForm::FormSize());
}

TEST_F(MainFrameTest, NumPaneFollowsTheNumLockState) {
    // Three states: on, off, and unknown when empty. The lambda captures by reference, so
    // assigning to this variable changes what the frame reads next.
    std::optional<bool> state = true;
    // Setting the source refreshes the pane at once; later changes show after UpdateNumLockPane().
    frame->SetNumLockSource([&state] { return state; });
    EXPECT_EQ(frame->NumPaneText(), "NUM");
    state = false;
    frame->UpdateNumLockPane();
    EXPECT_EQ(frame->NumPaneText(), "");
    state = true;
    frame->UpdateNumLockPane();
    EXPECT_EQ(frame->NumPaneText(), "NUM");
    state.reset();
    frame->UpdateNumLockPane();
    EXPECT_EQ(frame->NumPaneText(), "") << "unknown shows nothing";
}

TEST(AboutDlgTest, TitleTextsAndOk) {
    CAboutDlg dlg;
    EXPECT_EQ(dlg.windowTitle(), "About Oscilloscope");
    QStringList texts;
    for (QLabel* l : dlg.findChildren<QLabel*>()) {
        texts << l->text();
    }
    EXPECT_TRUE(texts.contains("Oscilloscope Version 1.0"));
    EXPECT_TRUE(texts.contains(CAboutDlg::kNotice));
    for (QLabel* l : dlg.findChildren<QLabel*>()) {
        if (!l->text().isEmpty()) {
            // Measures the text in the label's own font, so a different font or a longer notice
            // that no longer fits is reported with the text concerned.
            EXPECT_LE(l->fontMetrics().horizontalAdvance(l->text()), l->width())
                << "cut off: " << l->text().toStdString();
        }
    }
    const auto buttons = dlg.findChildren<QPushButton*>();
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(buttons[0]->text(), "OK");
    // The default button is the one that Enter presses, so the dialog can be closed from the
    // keyboard.
    EXPECT_TRUE(buttons[0]->isDefault());
    buttons[0]->click();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
}

}  // namespace
