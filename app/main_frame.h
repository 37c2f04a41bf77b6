#pragma once
// The program's top-level window: menu, toolbar, status bar and the oscilloscope view as its
// only pane. Commands go to the view first.
#include <QMainWindow>
#include <QTimer>
#include <QToolBar>

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "app/keyboard_locks.h"
#include "app/placement.h"
#include "audio/audio_sink.h"
#include "view/frame_interface.h"

class QAction;
class QLabel;
class QScrollArea;
class COscilloscopeView;
class QMenu;

namespace vq::app {
class CMeasureTools;
class CRecentFiles;
}  // namespace vq::app

namespace vq::overview {
class COverview;
}  // namespace vq::overview

namespace vq::audio {
class CAudioMonitor;
class CAudioPanel;
struct AudioSettings;
}  // namespace vq::audio

// Toolbar 128. Play, Scroll and Pause are check-box buttons: a click toggles the pressed state
// before the command arrives, as a checkable action does.
class CToolBar : public QToolBar, public vq::view::CFrameToolBar {
    Q_OBJECT
  public:
    explicit CToolBar(QWidget* parent = nullptr);
    void AddButton(QAction* action);
    QAction* Button(int id) const;
    bool IsButtonChecked(int id) const override;
    void CheckButton(int id, bool checked) override;
    // Gives the button the check-box style.
    void SetCheckStyle(int id);
    void SetHeight(int height);

  private:
    int m_height = 0;
};

class CMainFrame : public QMainWindow, public vq::view::CViewFrame {
    Q_OBJECT
  public:
    static constexpr int kToolBarHeight = 30;

    // Runs OnCreate: creates the view, restores the placement, creates the bars.
    explicit CMainFrame(QWidget* parent = nullptr);
    ~CMainFrame() override;

    bool Created() const { return m_created; }

    // Sends the initial update to the view (what loading the frame does after OnCreate).
    void InitialUpdateFrame();

    // Command routing: the view first, then the frame, then the application.
    bool OnCmdMsg(int id);
    // Who gets the commands that neither the view nor the frame handles.
    void SetApplicationCommandHandler(std::function<bool(int)> handler);

    // vq::view::CViewFrame.
    vq::view::CFrameToolBar* GetToolBar() override { return m_toolBar; }
    void SetPlayIndicatorText(const QString& text) override;
    QString GetPlayIndicatorText() const override { return PlayIndicatorText; }
    void SetStatusText(const QString& text) override;
    QString GetStatusText() const override { return StatusText(); }
    void RecalcLayout() override;
    void ResizeParentToFit(bool shrinkOnly) override;

    COscilloscopeView* View() const { return m_pView; }
    // Cursors, measurements, exports and reference traces.
    vq::app::CMeasureTools* MeasureTools() const { return m_measureTools; }
    vq::app::CRecentFiles* RecentFiles() const { return m_recentFiles; }
    // View > Channel overview.
    vq::overview::COverview* Overview() const { return m_overview; }
    CToolBar* ToolBar() const { return m_toolBar; }
    QAction* Command(int id) const;
    QString StatusText() const;
    QString PlayPaneText() const;
    QString NumPaneText() const;
    // Texts of the status bar's panes, in order.
    std::vector<QLabel*> StatusPanes() const;
    // Where the Num Lock pane learns the keyboard's state (the window system by default);
    // the pane shows "NUM" while it is on and stays blank while it is off or unknown.
    void SetNumLockSource(vq::app::NumLockSource source);
    void UpdateNumLockPane();

    // The monitors as the placement arithmetic sees them.
    static std::vector<vq::app::MonitorInfo> Monitors();

    // Saves the placement and lets the view hand its channels back; runs once.
    void OnDestroy();

    // Audio monitor (View > "Audio monitor"): where its output comes from (the default device
    // unless a test sets another before the first use), and its parts once it has been used.
    void SetAudioSinkFactory(vq::audio::SinkFactory factory);
    vq::audio::CAudioMonitor* AudioMonitor() const { return m_audio.get(); }
    vq::audio::CAudioPanel* AudioPanel() const { return m_audioPanel; }
    QToolBar* AudioToolBar() const { return m_audioBar; }

    // Read and written by the view.
    QString PlayIndicatorText;

  protected:
    bool event(QEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;

  private:
    bool OnCreate();
    void CreateMenu();
    bool CreateToolBar();
    bool CreateStatusBar();
    void SetUpToolBar();
    void SyncDisplayOptionChecks();  // the View menu's display options show the view's state
    void RestoreWindowPlacement();
    void SaveWindowPlacement();
    QAction* MakeCommand(int id, const QString& text, const QString& prompt,
                         const QString& tooltip);
    void OnAudioMonitor();
    void StartAudioMonitor();
    void StopAudioMonitor();
    void ApplyAudioSettings(const vq::audio::AudioSettings& settings);

    CToolBar* m_toolBar = nullptr;
    QMenu* m_fileMenu = nullptr;
    QAction* m_fileMenuEnd = nullptr;  // the separator before Exit
    vq::app::CRecentFiles* m_recentFiles = nullptr;
    vq::overview::COverview* m_overview = nullptr;  // a child object
    QMenu* m_viewMenu = nullptr;
    vq::app::CMeasureTools* m_measureTools = nullptr;
    QLabel* m_messagePane = nullptr;
    QLabel* m_playPane = nullptr;
    QLabel* m_numPane = nullptr;
    vq::app::NumLockSource m_numLock;
    QTimer* m_numLockTimer = nullptr;
    COscilloscopeView* m_pView = nullptr;
    QScrollArea* m_scroll = nullptr;
    std::map<int, QAction*> m_commands;
    std::function<bool(int)> m_appCommands;
    bool m_created = false;
    bool m_destroyed = false;
    QToolBar* m_audioBar = nullptr;
    vq::audio::SinkFactory m_audioSinks;
    std::unique_ptr<vq::audio::CAudioMonitor> m_audio;
    vq::audio::CAudioPanel* m_audioPanel = nullptr;
    bool m_noAudioReported = false;
};
