// The main frame: menu 128, toolbar 128, status bar, the view, and the saved placement.
#include "app/main_frame.h"

#include <QAction>
#include <QActionGroup>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QMenuBar>
#include <QScreen>
#include <QScrollArea>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QStyle>
#include <QTimer>

#include <memory>
#include <utility>

#include "app/keyboard_shortcuts.h"
#include "app/measure_tools.h"
#include "app/recent_files.h"
#include "audio/audio_monitor.h"
#include "audio/audio_panel.h"
#include "audio/audio_settings.h"
#include "platform/message_box.h"
#include "profile/sections.h"
#include "res/resource.h"
#include "res/resources.h"
#include "view/acquisition_watch.h"
#include "view/neural_menu.h"
#include "view/oscilloscope_view.h"
#include "view/overview_traces.h"

using namespace vq::res;
using vq::app::MonitorInfo;
using vq::app::PlacementRestore;
using vq::app::SavedPlacement;

namespace {

// Dynamic property that carries the command id on each action; CToolBar::Button searches by it.
constexpr const char* kCommandIdProperty = "vqCommandId";
constexpr const char* kIdleMessage = "Ready";
constexpr const char* kPlayIndicatorString = "PLAY";
constexpr const char* kNumIndicatorString = "NUM";
// In milliseconds: a change of Num Lock shows in the status bar within about a quarter of a
// second.
constexpr int kNumLockPollMs = 250;
// Where a new frame appears before a placement is restored; big enough that the view's
// shrink-only fit gives exactly the form.
constexpr QRect kDefaultFrameRect(40, 40, 1400, 1000);

}  // namespace

// ---------------------------------------------------------------------------------------------
// Toolbar

CToolBar::CToolBar(QWidget* parent) : QToolBar(parent) {
    // SetHeight fixes whichever side is the bar's thickness, and that side changes when the bar is
    // docked the other way, so the limits are set anew. Zero means that no height has been set
    // yet.
    connect(this, &QToolBar::orientationChanged, this, [this](Qt::Orientation) {
        if (m_height > 0) {
            SetHeight(m_height);
        }
    });
}

void CToolBar::AddButton(QAction* action) {
    addAction(action);
}

QAction* CToolBar::Button(int id) const {
    for (QAction* a : actions()) {
        // An action without the property reads as id 0, as a separator does, so separators are
        // ruled out explicitly.
        if (a->property(kCommandIdProperty).toInt() == id && !a->isSeparator()) {
            return a;
        }
    }
    return nullptr;
}

bool CToolBar::IsButtonChecked(int id) const {
    QAction* a = Button(id);
    return a != nullptr && a->isChecked();
}

void CToolBar::CheckButton(int id, bool checked) {
    if (QAction* a = Button(id)) {
        a->setChecked(checked);  // toggled only; the command is sent on a click
    }
}

void CToolBar::SetCheckStyle(int id) {
    if (QAction* a = Button(id)) {
        a->setCheckable(true);
    }
}

// The height is really the thickness: it fixes the height of a horizontal bar and the width of a
// vertical one.
void CToolBar::SetHeight(int height) {
    m_height = height;
    if (orientation() == Qt::Horizontal) {
        // Lifts the fixed width left from a vertical position. Otherwise a bar that was 30 pixels
        // wide at the right edge would stay 30 wide after turning horizontal.
        setMinimumWidth(0);
        setMaximumWidth(QWIDGETSIZE_MAX);
        setFixedHeight(height);
    } else {
        setMinimumHeight(0);
        setMaximumHeight(QWIDGETSIZE_MAX);
        setFixedWidth(height);
    }
}

// ---------------------------------------------------------------------------------------------
// Frame

CMainFrame::CMainFrame(QWidget* parent) : QMainWindow(parent) {
    // Closing deletes the frame, so it must be created with new and not used after close has taken
    // effect.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle("Oscilloscope");
    setGeometry(kDefaultFrameRect);
    // A constructor cannot return a result, so success is kept in a member.
    m_created = OnCreate();
}

// Runs in the destructor's body, while the view and the other child widgets still exist; Qt
// deletes those afterwards.
CMainFrame::~CMainFrame() {
    OnDestroy();
}

// The order matters: the menu makes commands that the toolbar reuses, and the view must exist
// before the toolbar's check marks are read from its display. False means that a bar could not be
// made, and the steps after it are skipped.
bool CMainFrame::OnCreate() {
    setWindowIcon(LoadAppIcon());
    CreateMenu();

    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    // The view keeps its own size and gets scroll bars when the frame is smaller.
    // ResizeParentToFit relies on this when it compares the view's size with the pane's.
    m_scroll->setWidgetResizable(false);
    m_pView = new COscilloscopeView();
    m_pView->setProperty(vq::res::kControlIdProperty, AFX_IDW_PANE_FIRST);
    vq::view::AddNeuralMenus(menuBar(), m_pView);
    m_scroll->setWidget(m_pView);
    setCentralWidget(m_scroll);

    RecalcLayout();
    m_pView->show();

    RestoreWindowPlacement();

    if (!CreateToolBar()) {
        return false;
    }
    if (!CreateStatusBar()) {
        return false;
    }
    SetUpToolBar();
    // Appended after the frame's own commands and buttons, which keep their places.
    m_measureTools = new vq::app::CMeasureTools(this, m_pView, m_fileMenu, m_viewMenu);
    // Shortcuts are attached to commands looked up by id, and a missing id is passed over
    // silently. Play, Scroll and Pause are made in CreateToolBar, so this has to come after it.
    vq::app::InstallKeyboardShortcuts(this);
    // After the export menu, before Exit.
    m_recentFiles = new vq::app::CRecentFiles(m_fileMenu, m_fileMenuEnd, m_pView);
    // A reader of its own on the view's pump, added only while its window is open.
    m_overview = new vq::overview::COverview(
        m_pView->Pump(), std::make_unique<vq::view::COverviewTraces>(*m_pView), this);
    // The overview can open or close without the menu item being clicked, so the check mark
    // follows its signal. Setting the mark does not trigger the command, so there is no loop.
    connect(m_overview, &vq::overview::COverview::OpenChanged, this, [this](bool open) {
        if (QAction* a = Command(ID_VIEW_CHANNEL_OVERVIEW)) {
            a->setChecked(open);
        }
    });
    return true;
}

// Makes an action owned by the frame, registers it under its id for Command, and sends its clicks
// to OnCmdMsg. Using an id twice would replace the first action in the map.
QAction* CMainFrame::MakeCommand(int id, const QString& text, const QString& prompt,
                                 const QString& tooltip) {
    auto* action = new QAction(text, this);
    action->setProperty(kCommandIdProperty, id);
    // Qt delivers this prompt as a StatusTip event, which event() writes to the message pane.
    action->setStatusTip(prompt);
    action->setToolTip(tooltip);
    connect(action, &QAction::triggered, this, [this, id]() { OnCmdMsg(id); });
    m_commands[id] = action;
    return action;
}

void CMainFrame::CreateMenu() {
    QMenuBar* bar = menuBar();
    QMenu* file = bar->addMenu("&File");
    m_fileMenu = file;
    QAction* open = MakeCommand(ID_FILE_OPEN, "&Open Configuration File...\tCtrl+O",
                                "Open a configuration file", "Open");
    // The text after the tab is only what the menu displays; this call is what binds the key.
    open->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    open->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));
    file->addAction(open);
    QAction* save = MakeCommand(ID_FILE_SAVE, "&Save Configuration File\tCtrl+S",
                                "Save the configuration file", "Save");
    save->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    save->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    file->addAction(save);
    // Remembered because OnCreate hands it to the recent files as their place in the menu.
    m_fileMenuEnd = file->addSeparator();
    file->addAction(MakeCommand(ID_APP_EXIT, "E&xit",
                                "Quit the application; prompts to save documents", "Exit"));

    QMenu* view = bar->addMenu("&View");
    m_viewMenu = view;
    QAction* toolbar =
        MakeCommand(ID_VIEW_TOOLBAR, "&Toolbar", "Show or hide the toolbar", "Toggle ToolBar");
    toolbar->setCheckable(true);
    toolbar->setChecked(true);
    view->addAction(toolbar);
    QAction* status = MakeCommand(ID_VIEW_STATUS_BAR, "&Status Bar", "Show or hide the status bar",
                                  "Toggle StatusBar");
    status->setCheckable(true);
    status->setChecked(true);
    view->addAction(status);
    view->addSeparator();
    QAction* audio = MakeCommand(ID_VIEW_AUDIO_MONITOR, "&Audio monitor",
                                 "Listen to a trace on the speakers", "Audio monitor");
    // A click flips the mark of a checkable action before the command runs, so StartAudioMonitor
    // has to take the mark back when it fails.
    audio->setCheckable(true);
    audio->setIcon(style()->standardIcon(QStyle::SP_MediaVolume));
    view->addAction(audio);
    view->addSeparator();
    QAction* labels = MakeCommand(ID_VIEW_PLOT_LABELS, "&Labels",
                                  "Show channels, scales and the time base on the plot", "Labels");
    labels->setCheckable(true);
    view->addAction(labels);
    QMenu* colours = view->addMenu("&Colours");
    // An action group is exclusive by default: checking one theme unchecks the other.
    auto* themes = new QActionGroup(this);
    for (const auto& [id, text] :
         {std::pair{ID_VIEW_THEME_HOST, "&Acquisition system's colours"},
          std::pair{ID_VIEW_THEME_COLOR_BLIND, "&Colour-blind-safe traces"}}) {
        QAction* theme = MakeCommand(id, text, "Choose the traces' colours", "Colours");
        theme->setCheckable(true);
        themes->addAction(theme);
        colours->addAction(theme);
    }
    QAction* fit = MakeCommand(ID_VIEW_FIT_DISPLAY, "&Fit display to window",
                               "Let the display take all the room left of the controls", "Fit");
    fit->setCheckable(true);
    view->addAction(fit);
    view->addSeparator();
    QAction* stayOpen =
        MakeCommand(ID_VIEW_STAY_OPEN, "Stay &open when the acquisition stops",
                    "Keep the history and wait for the acquisition to start again", "Stay open");
    stayOpen->setCheckable(true);
    view->addAction(stayOpen);
    view->addSeparator();
    QAction* overview = MakeCommand(ID_VIEW_CHANNEL_OVERVIEW, "Channel &overview",
                                    "Show every channel at once; click one to put it on a trace",
                                    "Channel overview");
    overview->setCheckable(true);
    view->addAction(overview);

    QMenu* help = bar->addMenu("&Help");
    help->addAction(MakeCommand(ID_APP_ABOUT, "&About Oscilloscope...",
                                "Display program information, version number and copyright",
                                "About"));
}

// Makes the Play, Scroll and Pause commands, and reuses the menu's Open, Save and audio actions,
// so that a button and its menu item share one state.
bool CMainFrame::CreateToolBar() {
    m_toolBar = new CToolBar(this);
    m_toolBar->setObjectName("toolbar128");
    m_toolBar->setProperty(kCommandIdProperty, ID_VIEW_TOOLBAR);
    m_toolBar->setWindowTitle("Toolbar");
    m_toolBar->setIconSize(QSize(16, 15));
    m_toolBar->setMovable(true);
    m_toolBar->setFloatable(true);
    // A click on a button leaves the keyboard focus where it was, for example in an edit of the
    // form.
    m_toolBar->setFocusPolicy(Qt::NoFocus);

    QAction* play = MakeCommand(ID_CMD_PLAY, "Play", "Play", "Play");
    play->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
    QAction* scroll = MakeCommand(ID_CMD_SCROLL, "Scroll", "Scroll the display", "Scroll");
    scroll->setIcon(style()->standardIcon(QStyle::SP_MediaSeekForward));
    QAction* pause = MakeCommand(ID_CMD_PAUSE, "Pause", "Pause the display", "Pause");
    pause->setIcon(style()->standardIcon(QStyle::SP_MediaPause));
    m_toolBar->AddButton(play);
    m_toolBar->AddButton(scroll);
    m_toolBar->AddButton(pause);
    m_toolBar->addSeparator();
    m_toolBar->AddButton(Command(ID_FILE_OPEN));
    m_toolBar->AddButton(Command(ID_FILE_SAVE));

    addToolBar(Qt::TopToolBarArea, m_toolBar);
    // The audio monitor's button has a bar of its own after the main one, so that the main
    // bar's buttons stay exactly as they are.
    m_audioBar = new QToolBar(this);
    m_audioBar->setObjectName("audioToolbar");
    m_audioBar->setWindowTitle("Audio");
    m_audioBar->setIconSize(QSize(16, 15));
    m_audioBar->setFocusPolicy(Qt::NoFocus);
    m_audioBar->setFixedHeight(kToolBarHeight);
    m_audioBar->addAction(Command(ID_VIEW_AUDIO_MONITOR));
    addToolBar(Qt::TopToolBarArea, m_audioBar);
    // The bar can also be hidden without the menu, for instance by closing it while it floats, so
    // the menu's check mark follows the bar itself.
    connect(m_toolBar, &QToolBar::visibilityChanged, this, [this](bool visible) {
        if (QAction* a = Command(ID_VIEW_TOOLBAR)) {
            a->setChecked(visible);
        }
    });
    return true;
}

bool CMainFrame::CreateStatusBar() {
    QStatusBar* bar = statusBar();
    bar->setProperty(kCommandIdProperty, ID_VIEW_STATUS_BAR);
    bar->setSizeGripEnabled(true);
    m_messagePane = new QLabel(kIdleMessage, bar);
    m_messagePane->setProperty("vqPaneId", ID_SEPARATOR);
    m_playPane = new QLabel(bar);
    m_playPane->setProperty("vqPaneId", ID_INDICATOR_PLAY);
    m_playPane->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_playPane->setAlignment(Qt::AlignCenter);
    // As wide as its indicator string.
    m_playPane->setFixedWidth(m_playPane->fontMetrics().horizontalAdvance(kPlayIndicatorString) +
                              2 * m_playPane->frameWidth() + 8);
    m_numPane = new QLabel(bar);
    m_numPane->setProperty("vqPaneId", ID_INDICATOR_NUM);
    m_numPane->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_numPane->setAlignment(Qt::AlignCenter);
    // A fixed width keeps the pane from collapsing when its text is empty. A text 26 pixels wide
    // with a 1 pixel frame gives 26 + 2 + 8 = 36.
    m_numPane->setFixedWidth(m_numPane->fontMetrics().horizontalAdvance(kNumIndicatorString) +
                             2 * m_numPane->frameWidth() + 8);
    // The stretch of 1 gives the message pane all the room that the two permanent panes at the
    // right leave.
    bar->addWidget(m_messagePane, 1);
    bar->addPermanentWidget(m_playPane);
    bar->addPermanentWidget(m_numPane);
    m_playPane->setText(PlayIndicatorText);
    // The lock can change in any window, so look now and then (a cheap query); nothing to
    // look at where the window system cannot tell.
    m_numLockTimer = new QTimer(this);
    m_numLockTimer->setInterval(kNumLockPollMs);
    connect(m_numLockTimer, &QTimer::timeout, this, &CMainFrame::UpdateNumLockPane);
    // Comes last because it writes to the Num pane and starts or stops the timer, which must both
    // exist.
    SetNumLockSource(vq::app::WindowSystemNumLock());
    return true;
}

// Shows the new source's state at once and polls only if that source can tell it. A source that
// answers nothing at this moment is not asked again until another call here.
void CMainFrame::SetNumLockSource(vq::app::NumLockSource source) {
    m_numLock = std::move(source);
    UpdateNumLockPane();
    if (m_numLock && m_numLock().has_value()) {
        m_numLockTimer->start();
    } else {
        m_numLockTimer->stop();
    }
}

void CMainFrame::UpdateNumLockPane() {
    // Calling an empty std::function throws, so an unset source is tested first and treated as
    // unknown. Unknown and off both leave the pane blank.
    const std::optional<bool> on = m_numLock ? m_numLock() : std::nullopt;
    const QString text = on.value_or(false) ? QString(kNumIndicatorString) : QString();
    // Polled four times a second, so the label is touched only when its text changes.
    if (m_numPane->text() != text) {
        m_numPane->setText(text);
    }
}

// Makes the three display commands checkable and takes their first state from the display.
void CMainFrame::SetUpToolBar() {
    m_toolBar->SetCheckStyle(ID_CMD_PLAY);
    m_toolBar->SetCheckStyle(ID_CMD_PAUSE);
    m_toolBar->SetCheckStyle(ID_CMD_SCROLL);
    m_toolBar->SetHeight(kToolBarHeight);
    // It stays at the top; dragged off, it floats or docks at the right edge only.
    m_toolBar->setAllowedAreas(Qt::RightToolBarArea);

    const COscilloscopeDisp& disp = m_pView->Disp();
    if (disp.m_scrolling) {
        m_toolBar->CheckButton(ID_CMD_SCROLL, true);
        m_toolBar->CheckButton(ID_CMD_PLAY, false);
    } else {
        m_toolBar->CheckButton(ID_CMD_SCROLL, false);
        m_toolBar->CheckButton(ID_CMD_PLAY, true);
    }
    // Pause overrides the choice above: a display that is both scrolling and paused ends with only
    // Pause checked.
    if (disp.m_paused) {
        m_toolBar->CheckButton(ID_CMD_PAUSE, true);
        m_toolBar->CheckButton(ID_CMD_SCROLL, false);
        m_toolBar->CheckButton(ID_CMD_PLAY, false);
    }
}

void CMainFrame::InitialUpdateFrame() {
    if (m_pView != nullptr) {
        // The initial update shrinks the frame to the form; a display that fits the window
        // keeps the window's restored size instead.
        const QRect restored = geometry();
        // May resize the frame, which is why its geometry was read beforehand.
        m_pView->OnInitialUpdate();
        // The callback can run after this function has returned, so the rectangle is captured by
        // value. Options are loaded first, because the fit test and the check marks read them.
        m_pView->ChannelChange().WhenIdle([this, restored] {
            m_pView->Options().Load();
            if (m_pView->Options().FitDisplay()) {
                setGeometry(restored);
            }
            SyncDisplayOptionChecks();
            if (m_overview != nullptr) {
                m_overview->Restore();
            }
        });
    }
}

// Sets the marks from the stored options rather than from the click, so a choice that did not take
// effect loses the mark the click gave it. setChecked does not emit triggered, so no command is
// sent from here.
void CMainFrame::SyncDisplayOptionChecks() {
    if (m_pView == nullptr) {
        return;
    }
    const bool blind = m_pView->Options().Theme() == vq::display::ColorTheme::ColorBlindSafe;
    for (const auto& [id, checked] :
         {std::pair{ID_VIEW_PLOT_LABELS, m_pView->Options().PlotLabelsShown()},
          std::pair{ID_VIEW_THEME_HOST, !blind}, std::pair{ID_VIEW_THEME_COLOR_BLIND, blind},
          std::pair{ID_VIEW_STAY_OPEN, vq::view::StayOpenSetting()}}) {
        if (QAction* a = Command(id)) {
            a->setChecked(checked);
        }
    }
}

QAction* CMainFrame::Command(int id) const {
    const auto it = m_commands.find(id);
    // An unknown id gives null; callers that ask for a command that may not exist must test for
    // it.
    return it != m_commands.end() ? it->second : nullptr;
}

void CMainFrame::SetApplicationCommandHandler(std::function<bool(int)> handler) {
    m_appCommands = std::move(handler);
}

// Offers the command to the view first, then to the frame's own cases, then to the application's
// handler. ID_APP_ABOUT, for example, has no case here and reaches the handler unless the view
// takes it. The result tells whether anyone handled it.
bool CMainFrame::OnCmdMsg(int id) {
    if (m_pView != nullptr && m_pView->OnCmdMsg(id)) {
        SyncDisplayOptionChecks();
        return true;
    }
    switch (id) {
        case ID_APP_EXIT:
            close();
            return true;
        case ID_VIEW_CHANNEL_OVERVIEW:
            if (m_overview != nullptr) {
                m_overview->SetOpen(!m_overview->IsOpen());
                // The mark is read back from the overview, so it is right even if the window did
                // not open.
                Command(id)->setChecked(m_overview->IsOpen());
            }
            return true;
        case ID_VIEW_TOOLBAR:
            if (m_toolBar != nullptr) {
                // isVisibleTo asks whether the bar would show if the frame did. isVisible is false
                // for every bar while the frame is hidden, so toggling by it could only ever show
                // the bar.
                m_toolBar->setVisible(!m_toolBar->isVisibleTo(this));
                Command(ID_VIEW_TOOLBAR)->setChecked(m_toolBar->isVisibleTo(this));
            }
            return true;
        case ID_VIEW_AUDIO_MONITOR:
            OnAudioMonitor();
            return true;
        case ID_VIEW_STATUS_BAR: {
            QStatusBar* bar = statusBar();
            bar->setVisible(!bar->isVisibleTo(this));
            Command(ID_VIEW_STATUS_BAR)->setChecked(bar->isVisibleTo(this));
            return true;
        }
        default:
            break;
    }
    return m_appCommands ? m_appCommands(id) : false;
}

void CMainFrame::SetPlayIndicatorText(const QString& text) {
    // Stored even when the pane does not exist yet; CreateStatusBar shows the stored text when it
    // makes the pane.
    PlayIndicatorText = text;
    if (m_playPane != nullptr) {
        m_playPane->setText(PlayIndicatorText);
    }
}

void CMainFrame::SetStatusText(const QString& text) {
    // The view exists before the status bar does, so a message can come too early; it is then
    // dropped.
    if (m_messagePane != nullptr) {
        m_messagePane->setText(text);
    }
}

QString CMainFrame::StatusText() const {
    return m_messagePane != nullptr ? m_messagePane->text() : QString();
}

QString CMainFrame::PlayPaneText() const {
    return m_playPane != nullptr ? m_playPane->text() : QString();
}

QString CMainFrame::NumPaneText() const {
    return m_numPane != nullptr ? m_numPane->text() : QString();
}

std::vector<QLabel*> CMainFrame::StatusPanes() const {
    return {m_messagePane, m_playPane, m_numPane};
}

// Activating applies the layout now instead of on a later event, so sizes read right after this
// call are current.
void CMainFrame::RecalcLayout() {
    if (QLayout* l = layout()) {
        l->invalidate();
        l->activate();
    }
}

// Changes the frame by the difference between view and pane, which keeps the room taken by the
// menu and bars. With a 1400x1000 frame, a 1390x900 pane and a 1200x950 view, shrinkOnly gives
// 1210x1000, and without it 1210x1050.
void CMainFrame::ResizeParentToFit(bool shrinkOnly) {
    if (m_pView == nullptr || m_scroll == nullptr) {
        return;
    }
    RecalcLayout();
    // The pane's own size: a hidden scroll area lays out its viewport only when shown.
    const QSize client = m_scroll->size();
    QSize wanted = m_pView->size();
    if (shrinkOnly) {
        // Caps width and height separately, so one side can shrink while the other stays.
        wanted = wanted.boundedTo(client);
    }
    resize(size() + (wanted - client));
    RecalcLayout();
}

bool CMainFrame::event(QEvent* e) {
    if (e->type() == QEvent::Close && m_pView != nullptr && m_pView->ChannelChange().Pending()) {
        // A channel change waits for the acquisition system with events running, and its
        // reports run their own loops; closing the frame under them would destroy the view they
        // run in. Close once it has finished.
        e->ignore();
        // Each attempt comes through this handler again, so closing is retried about every 50 ms
        // until the change is done. The timer dies with the frame.
        QTimer::singleShot(50, this, [this] { close(); });
        return true;
    }
    if (e->type() == QEvent::StatusTip) {
        // Menu and toolbar prompts go to the message pane; without one it shows the idle text.
        const QString tip = static_cast<QStatusTipEvent*>(e)->tip();
        SetStatusText(tip.isEmpty() ? QString(kIdleMessage) : tip);
        // Handled here because QMainWindow would show the tip as a temporary status bar message,
        // which covers the message pane.
        return true;
    }
    return QMainWindow::event(e);
}

// Passes the focus on to the view, so that keys reach the form and not the bare frame.
void CMainFrame::focusInEvent(QFocusEvent* e) {
    if (m_pView != nullptr) {
        m_pView->setFocus(e->reason());
    }
}

std::vector<MonitorInfo> CMainFrame::Monitors() {
    std::vector<MonitorInfo> monitors;
    for (QScreen* screen : QGuiApplication::screens()) {
        // The full area comes first, then the part left free by panels and docks.
        monitors.push_back({screen->geometry(), screen->availableGeometry()});
    }
    return monitors;
}

// Moves the frame to the saved rectangle. In every other outcome it keeps the default rectangle
// set in the constructor.
void CMainFrame::RestoreWindowPlacement() {
    vq::profile::CProfile profile(vq::profile::ProfileName::Oscilloscope);
    const vq::profile::WindowPlacement stored = vq::profile::LoadWindowPlacement(profile);
    if (stored.show == -1) {
        return;  // first run: no monitor query
    }
    SavedPlacement saved;
    saved.show = stored.show;
    saved.left = stored.left;
    saved.top = stored.top;
    saved.right = stored.right;
    saved.bottom = stored.bottom;
    QRect rect;
    // The rectangle is used only when the answer is Placed.
    switch (RestoredFrameRect(saved, Monitors(), &rect)) {
        case PlacementRestore::NothingSaved:
            return;
        case PlacementRestore::MonitorQueryFailed:
            vq::platform::MessageBox({"GetMonitorInfo failed", vq::platform::kAppName,
                                      vq::platform::MessageIcon::None,
                                      vq::platform::MessageButtons::Ok, nullptr});
            return;
        case PlacementRestore::Placed:
            setGeometry(rect);
            return;
    }
}

// Stores 1 for a normal window, 2 for a minimised one and 3 for a maximised one. Full screen
// counts as maximised, and the maximised test comes first, so a maximised window that is now
// minimised is stored as 3.
void CMainFrame::SaveWindowPlacement() {
    int show = 1;
    if (isMaximized() || isFullScreen()) {
        show = 3;
    } else if (isMinimized()) {
        show = 2;
    }
    // The rectangle the window returns to, not the one it fills while maximised. When Qt has none,
    // the current geometry stands in.
    QRect normal = normalGeometry();
    if (normal.isEmpty()) {
        normal = geometry();
    }
    const SavedPlacement saved = PlacementToSave(show, normal, Monitors());
    vq::profile::CProfile profile(vq::profile::ProfileName::Oscilloscope);
    // The values are matched by position, so their order must follow the fields of
    // WindowPlacement.
    vq::profile::SaveWindowPlacement(
        profile, {saved.show, saved.left, saved.top, saved.right, saved.bottom});
}

// Read once, when the first start creates the monitor; a factory set after that has no effect.
void CMainFrame::SetAudioSinkFactory(vq::audio::SinkFactory factory) {
    m_audioSinks = std::move(factory);
}

void CMainFrame::OnAudioMonitor() {
    // Decides by whether the monitor runs, not by the check mark, which the click has already
    // flipped.
    if (m_audio != nullptr && m_audio->Running()) {
        StopAudioMonitor();
    } else {
        StartAudioMonitor();
    }
}

// Starts the output first and connects the view to it only on success. Each failure unchecks the
// command, explains itself in the status bar and returns before the view is given a ring to fill.
void CMainFrame::StartAudioMonitor() {
    QAction* command = Command(ID_VIEW_AUDIO_MONITOR);
    if (m_audio == nullptr) {
        m_audio = std::make_unique<vq::audio::CAudioMonitor>(
            m_audioSinks ? m_audioSinks : vq::audio::QtSinkFactory());
    }
    const vq::audio::AudioSettings settings = vq::audio::LoadAudioSettings(
        vq::profile::CProfile(vq::profile::ProfileName::Oscilloscope).Settings());
    // Volume and mute are set before the start, so that the first sound already has the saved
    // level.
    m_audio->SetVolumeDb(settings.volumeDb);
    m_audio->SetMuted(settings.muted);
    const vq::audio::CAudioMonitor::StartResult started = m_audio->Start();
    if (started == vq::audio::CAudioMonitor::StartResult::OutputRefused) {
        command->setChecked(false);
        SetStatusText(
            "The audio output would not play the monitor's stream: audio monitoring is "
            "off");
        return;
    }
    if (started == vq::audio::CAudioMonitor::StartResult::NotInThisBuild) {
        command->setChecked(false);
        SetStatusText("This build has no audio output: audio monitoring is off");
        // The box appears once per frame; later attempts report in the status bar only. The
        // missing-device case below shares the flag.
        if (!m_noAudioReported) {
            m_noAudioReported = true;
            vq::platform::MessageBox(
                {"This build of the oscilloscope has no audio output, so the audio monitor is "
                 "not available.",
                 vq::platform::kAppName, vq::platform::MessageIcon::Information,
                 vq::platform::MessageButtons::Ok, static_cast<QWidget*>(this)});
        }
        return;
    }
    // Catches whatever result is left besides success, after the two cases with messages of their
    // own.
    if (started != vq::audio::CAudioMonitor::StartResult::Started) {
        command->setChecked(false);
        SetStatusText("No audio output device: audio monitoring is off");
        if (!m_noAudioReported) {
            m_noAudioReported = true;
            vq::platform::MessageBox(
                {"No audio output device was found. Audio monitoring stays off.",
                 vq::platform::kAppName, vq::platform::MessageIcon::Information,
                 vq::platform::MessageButtons::Ok, static_cast<QWidget*>(this)});
        }
        return;
    }
    if (m_pView != nullptr) {
        // From here on the view's neural part feeds the chosen trace to the monitor's ring.
        m_pView->Neural().SetAudioTap(m_audio->ProducerRing(),
                                      static_cast<std::uint32_t>(settings.trace));
    }
    command->setChecked(true);
    // Built on the first successful start and kept; stopping only hides it, so later starts show
    // the same panel.
    if (m_audioPanel == nullptr) {
        m_audioPanel = new vq::audio::CAudioPanel(settings, this);
        m_audioPanel->setObjectName("audioPanel");
        connect(m_audioPanel, &vq::audio::CAudioPanel::SettingsChanged, this,
                [this](const vq::audio::AudioSettings& changed) {
                    // Applied at once and then saved, so the next start, which loads the settings
                    // from the profile, finds the same values.
                    ApplyAudioSettings(changed);
                    vq::audio::SaveAudioSettings(
                        vq::profile::CProfile(vq::profile::ProfileName::Oscilloscope).Settings(),
                        changed);
                });
    }
    const int rate = m_audio->DeviceRate();
    QString status = QString("%1: %2 Hz").arg(m_audio->DeviceName()).arg(rate);
    // The second part appears only when the rates differ: a device running at the acquisition rate
    // shows just its name and rate.
    if (rate != vq::audio::CAudioMonitor::kAcquisitionRate) {
        status += QString(", resampled from %1 Hz").arg(vq::audio::CAudioMonitor::kAcquisitionRate);
    }
    m_audioPanel->SetStatus(status);
    m_audioPanel->show();
}

// Takes the ring away from the view before stopping the monitor, so that the view is not left
// feeding a stopped one. The null tests let OnDestroy call this when audio was never started.
void CMainFrame::StopAudioMonitor() {
    if (m_pView != nullptr) {
        m_pView->Neural().SetAudioTap(nullptr, 0);
    }
    if (m_audio != nullptr) {
        m_audio->Stop();
    }
    if (QAction* command = Command(ID_VIEW_AUDIO_MONITOR)) {
        command->setChecked(false);
    }
    if (m_audioPanel != nullptr) {
        m_audioPanel->hide();
    }
}

void CMainFrame::ApplyAudioSettings(const vq::audio::AudioSettings& settings) {
    if (m_audio == nullptr) {
        return;
    }
    m_audio->SetVolumeDb(settings.volumeDb);
    m_audio->SetMuted(settings.muted);
    // Reconnects only for a running monitor and a trace that really changed, so moving the volume
    // does not disturb the stream. While the monitor is stopped, a new trace waits for the next
    // start.
    if (m_pView != nullptr && m_audio->Running() &&
        m_pView->Neural().AudioTrace() != static_cast<std::uint32_t>(settings.trace)) {
        m_pView->Neural().SetAudioTap(m_audio->ProducerRing(),
                                      static_cast<std::uint32_t>(settings.trace));
        // Told after the switch, because the ring now carries samples of another trace.
        m_audio->SourceChanged();
    }
}

void CMainFrame::OnDestroy() {
    if (m_destroyed) {
        return;
    }
    // Set before the work, so that a call arriving during the shutdown returns at once.
    m_destroyed = true;
    // Audio goes first because stopping it needs the view. The placement is saved while the window
    // still has its geometry, and the overview, which reads from the view's pump, shuts down
    // before the view does.
    StopAudioMonitor();
    SaveWindowPlacement();
    if (m_overview != nullptr) {
        m_overview->Shutdown();
    }
    if (m_pView != nullptr) {
        m_pView->OnDestroy();
    }
}
