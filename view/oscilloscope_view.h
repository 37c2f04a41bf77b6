#pragma once
// The oscilloscope's one view: form 101, the display window, and what ties them together. Its
// packet pump wakes it for new packets and calls its packet handlers on the user-interface
// thread.
//
// The settings and the capture state are the scope model's (Model()), which owns the capture
// engine; the controls are the form's (Form()) and only show the model and take input, which
// the message map hands to the model's setters; the neural views are their controller's
// (Neural()), the display options theirs (Options()). What stays here: the lifecycle, the play
// commands, the channel selection with its changes, and the configuration files.
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "capture/capture_engine.h"
#include "capture/settings.h"
#include "capture/sweep_points.h"
#include "capture/time_base.h"
#include "capture/trigger.h"
#include "display/color_theme.h"
#include "display/oscilloscope_disp.h"
#include "display/plot_labels.h"
#include "dsp/persistence_image.h"
#include "link/packet_handler.h"
#include "link/packet_pump.h"
#include "view/channel_change.h"
#include "view/display_options.h"
#include "view/form_controls.h"
#include "view/frame_interface.h"
#include "view/global_profile.h"
#include "view/link_message_hold.h"
#include "view/neural_acquisition.h"
#include "view/neural_tap.h"
#include "view/neural_views.h"
#include "view/num_edit.h"
#include "view/ocf_format.h"
#include "view/scope_form.h"
#include "view/scope_model.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QTimer;

namespace vq::display {
class CPlotOverlay;
}
namespace vq::view {
class CAcquisitionWatch;
class CFitWatcher;
class CSpikeOverlayWindow;
}  // namespace vq::view

namespace vq::audio {
class CSampleRing;
}

namespace vq::view {

// Puts `window` in the place of the parent's control `id` (same geometry, same ID, same
// visibility) and destroys the placeholder. Nothing happens when there is no such control.
// The display window is created through its own Create; other widgets are reparented.
void ReplaceControl(QWidget* parent, QWidget* window, int id);
void ReplaceControl(QWidget* parent, COscilloscopeDisp* window, int id);

}  // namespace vq::view

class COscilloscopeView : public QWidget,
                          public vq::link::IPacketHandler,
                          private vq::capture::ICaptureListener {
    Q_OBJECT
  public:
    static constexpr std::uint32_t kHistoryCapacity = vq::capture::kHistoryCapacity;
    static constexpr std::uint32_t kSamplesPerMs = vq::capture::kSamplesPerMs;
    static constexpr std::uint32_t kCaptureGroup = vq::capture::CCaptureEngine::kCaptureGroup;
    static constexpr std::uint32_t kMaxChannels = vq::view::CScopeModel::kMaxChannels;

    // The settings and the capture state.
    vq::view::CScopeModel& Model() { return m_model; }
    const vq::view::CScopeModel& Model() const { return m_model; }

    explicit COscilloscopeView(QWidget* parent = nullptr);
    ~COscilloscopeView() override;

    // --- Form 101 (form_101.cpp): the controls, found by their dialog IDs ---
    vq::view::CScopeForm& Form() { return m_form; }
    const vq::view::CScopeForm& Form() const { return m_form; }

    // --- Lifecycle (view_state.cpp) ---
    // Starts the packet pump, then sets the form up; packets are handled once the event loop
    // runs again.
    void OnInitialUpdate();
    // WM_DESTROY: gives every shown channel back its former sampling. Runs once, from the
    // destruction path, before the link closes.
    void OnDestroy();
    void ClearHistories();
    // Shows what a setting's change is to tell the user, in order, as message boxes of the view.
    void Tell(const vq::view::Notices& notices);

    // Commands offered by the frame: true when the view handled the command.
    bool OnCmdMsg(int id);

    // --- Packet handlers (OnGroupData: capture.cpp, OnChannelInfo: channels.cpp) ---
    // The pump's reader: other consumers of the stream add handlers or readers there.
    vq::link::CPacketPump& Pump() { return m_pump; }
    const vq::link::CPacketPump& Pump() const { return m_pump; }
    // Waits for the acquisition application to start again (when the profile says to stay open).
    const vq::view::CAcquisitionWatch& AcquisitionWatch() const { return *m_acquisitionWatch; }
    void OnGroupData(const vq::link::PacketHeader* packet) override;
    void OnChannelInfo(const vq::link::PacketHeader* packet) override;

    // --- Play, pause, scroll and history (play_history.cpp) ---
    // The frame's Play, Pause and Scroll (through OnCmdMsg) and the form's Left and Right
    // (IDC_BUTTON_LEFT, IDC_BUTTON_RIGHT).
    void OnPlayCommand(int id);

    // --- Channel selection and settings (channels.cpp) ---
    void InitChannelSelection();
    void ApplyChannel(std::uint32_t t, std::uint32_t c);
    void OnChannelCheck(std::uint32_t t);
    void OnChannelChange(std::uint32_t t);
    void ShowChannelSettings(std::uint32_t t);

    // --- Configuration files (config_file.cpp) ---
    void OnFileOpen();
    void OnFileSave();
    void SaveConfiguration(const std::string& path);
    void LoadConfiguration(const std::string& path);
    // Told the path of a configuration file once it was saved, or read as a valid file (for
    // File > Recent Files); unset, nothing is told.
    void SetConfigurationFileUsed(std::function<void(const std::string&)> told) {
        m_configurationFileUsed = std::move(told);
    }

    // --- Neural views (neural_views.cpp): filters, averaging, persistence, spikes, audio tap ---
    vq::view::CNeuralViews& Neural() { return m_neuralViews; }
    const vq::view::CNeuralViews& Neural() const { return m_neuralViews; }

    // --- The display window, the frame's toolbar ---
    COscilloscopeDisp& Disp() { return m_disp; }
    const COscilloscopeDisp& Disp() const { return m_disp; }
    vq::view::CFrameToolBar* ToolBar() const { return m_pToolBar; }

    // --- channels.cpp ---
    // The steps of channel changes (the channel selection's helpers add theirs); what follows a
    // change in the code that began it waits for it there (WhenIdle), and each wait for a
    // confirmation (of ApplyChannel and OnChannelInfo) is bounded by its ConfirmTimeoutMs().
    vq::view::CChannelChange& ChannelChange() { return m_channelChange; }
    const vq::view::CChannelChange& ChannelChange() const { return m_channelChange; }
    // After the link was attached again: each trace's channel is asked into group 5 once more.
    void RejoinChannels();

    // --- Display options, all off by default (display_options.cpp, fit_display.cpp) ---
    vq::view::CDisplayOptions& Options() { return m_options; }
    const vq::view::CDisplayOptions& Options() const { return m_options; }

  private:
    // The engine's events (capture.cpp).
    void OnSingleShotDone() override;

    // form_101.cpp: the message map, signal connections to the handlers.
    void WireMessageMap();

    // --- State, in declaration order ---
    // First, so that it goes last: its monitor stops once everything else is gone.
    vq::link::CPacketPump m_pump;
    COscilloscopeDisp m_disp;
    // Every setting and the capture state; the engine draws through the neural views.
    vq::view::CScopeModel m_model{m_disp, m_neuralViews};
    vq::view::CNeuralViews m_neuralViews{m_model, m_disp, *this};
    vq::view::CFrameToolBar* m_pToolBar = nullptr;
    // The controls (owned by the form as child widgets).
    vq::view::CScopeForm m_form;
    std::function<void(const std::string&)> m_configurationFileUsed;

    // The steps of channel changes; while a run is on, link messages wait in m_linkHold.
    vq::view::CChannelChange m_channelChange;
    vq::view::CLinkMessageHold m_linkHold{m_pump, [this] { m_channelChange.PollSoon(); }};

    vq::view::CDisplayOptions m_options{*this};
    vq::view::CAcquisitionWatch* m_acquisitionWatch = nullptr;  // a child object

    bool m_destroyed = false;
};

namespace vq::view {

// The frame holding the view, or null when the view stands alone.
CViewFrame* ParentFrame(const COscilloscopeView& view);

// Writes the frame's PlayIndicatorText ("Play", "Pause", "Scroll"); nothing without a frame.
void SetPlayIndicator(const COscilloscopeView& view, const QString& text);

// --- fit_display.cpp ---
bool FitSettingFromProfile();
// The scale at which a display is drawn at device pixels: a whole device pixel ratio (1 ... 8),
// else 1 (a fractional ratio is left to the window system's scaling).
int WholeDeviceScale(double ratio);
void StoreFitSetting(bool on);

}  // namespace vq::view
