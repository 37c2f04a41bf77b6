#pragma once
// The oscilloscope's one view: form 101 with every control, the display window, and all state of
// the two traces (histories, trigger, time base, scales). Its packet pump wakes it for new
// packets and calls its packet handlers on the user-interface thread.
//
// The capture itself (histories, trigger, decimation, history browsing) is the capture engine's;
// the view is its front: it forwards packets and control changes to it and applies what it asks
// for to the display window. The engine's state stays reachable under the view's member names.
// The state is the model's (Model()), the controls the form's (Form()), the neural views their
// controller's (Neural()); tests and the remote interface reach them there.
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

inline constexpr bool IsFrontEndChannel(std::uint32_t c) {
    return c >= 1 && c <= 128;
}
inline constexpr bool IsAnalogInputChannel(std::uint32_t c) {
    return c >= 129 && c <= 144;
}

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
    void InitScaling();
    void ResetTrigger();
    void ResetChannelDelay();
    void ClearHistories();
    // Cuts the display's size down to whole divisions (the last step of OnInitialUpdate).
    static void RoundDisplayToDivisions(COscilloscopeDisp& disp);

    // The frame holding the view, or null when the view stands alone.
    vq::view::CViewFrame* GetParentFrame() const;
    // Writes the frame's PlayIndicatorText ("Play", "Pause", "Scroll").
    void SetPlayIndicatorText(const QString& text);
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

    // --- Trace capture and triggering (capture.cpp) ---
    void OnKillFocusTriggerLevel();
    void OnKillFocusTriggerDelay();
    void ValidateTriggerDelay();
    void RebuildPreTrigger(std::int32_t pos);

    // --- Play, pause, scroll and history (play_history.cpp) ---
    void OnCmdPlay();
    void OnCmdPause();
    void OnCmdScroll();
    void OnLeft();
    void OnRight();
    void OnKillFocusChannelDelay();
    void RebuildTrace(std::uint32_t t, std::int32_t first, std::int32_t last);
    void ShowHistoryRange(std::int32_t first, std::int32_t last);
    void ApplyChannelDelay(std::uint32_t t, std::int32_t delayMs);

    // --- Scaling and axis labels (scaling.cpp) ---
    void OnKillFocusTimeBase();
    void OnKillFocusMinFreq();
    // WM_HSCROLL / WM_VSCROLL from the track bar with control ID `id`.
    void OnHScroll(int code, int pos, int id);
    void OnVScroll(int code, int pos, int id);
    void SetMode(vq::capture::Mode mode);
    void SetupModeControls();
    void FillRangeCombo(std::uint32_t t);
    void ApplyVerticalRange(std::uint32_t t);
    void UpdateRawPerDiv(std::uint32_t t);
    void OnScaleSlider(std::uint32_t t, int code, int pos);
    void OnKillFocusScale(std::uint32_t t);
    void OnRangeChange(std::uint32_t t);
    void OnInvert(std::uint32_t t);
    void OnPositionSlider(std::uint32_t t, int code, int pos);
    void UpdateTraceLayout();
    void ApplyTimeBase(std::uint32_t v);
    void OnTimeBaseSlider(int code, int pos);
    void ShowCursorReadout(int x, int y);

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
    // One trace's record of a loaded file: its controls, channel change, scale and position.
    void LoadTraceRecord(std::uint32_t t, const vq::view::OcfTraceRecord& r);
    void ApplyTriggerSettings(std::uint32_t mode, std::uint32_t source, std::uint32_t slope,
                              std::int32_t level, std::int32_t delayMs, std::uint8_t singleShot);

    // --- Neural views (neural_views.cpp): filters, averaging, persistence, spikes, audio tap ---
    vq::view::CNeuralViews& Neural() { return m_neuralViews; }
    const vq::view::CNeuralViews& Neural() const { return m_neuralViews; }

    // --- Spectrum (frequency_view.cpp) ---
    void ComputeSpectrum(std::uint32_t t);
    void BuildSpectrumPoints(std::uint32_t t);

    // --- The display window, the frame's toolbar ---
    COscilloscopeDisp& Disp() { return m_disp; }
    const COscilloscopeDisp& Disp() const { return m_disp; }
    vq::view::CFrameToolBar* ToolBar() const { return m_pToolBar; }

    // --- channels.cpp ---
    // Longest wait for the acquisition system to confirm one sampling change (each wait of
    // ApplyChannel and OnChannelInfo); the event loop runs meanwhile, so the window paints.
    static constexpr int kChannelConfirmTimeoutMs = 3000;
    int& ChannelConfirmTimeoutMs() { return m_channelConfirmTimeoutMs; }  // tests shorten it
    bool ChannelChangePending() const { return m_channelChange.Pending(); }
    // The steps of channel changes (the channel selection's helpers add theirs).
    vq::view::CChannelChange& ChannelChange() { return m_channelChange; }
    // After the link was attached again: each trace's channel is asked into group 5 once more.
    void RejoinChannels();
    // Runs `action` once no channel change is pending (at once when none is): what follows a
    // change in the code that began it.
    void AfterChannelChange(std::function<void()> action);

    // --- Display options, all off by default (display_options.cpp) ---
    // View > Labels: channel, scale and time base on the plot, as an overlay over the picture.
    void SetPlotLabelsShown(bool on);
    bool PlotLabelsShown() const { return m_plotOverlay != nullptr; }
    const vq::display::CPlotOverlay* PlotOverlay() const { return m_plotOverlay; }
    vq::display::PlotLabelInput PlotLabelValues() const;
    void UpdatePlotLabels();  // the overlay follows the controls
    // The trace colours: the host's colour table, or a colour-blind-safe pair.
    void SetColorTheme(vq::display::ColorTheme theme);
    vq::display::ColorTheme Theme() const { return m_colorTheme; }
    // Reads the options from the profile (section Display) and applies them; each change made
    // with the commands below is written back.
    void LoadDisplayOptions();
    bool OnDisplayOptionCmd(int id);
    // View > "Fit display to window" (fit_display.cpp): the form fills the area it is shown
    // in, the display takes the room left of the control panel; off, the form's own size.
    void SetFitDisplay(bool on);
    bool FitDisplay() const { return m_fitDisplay; }
    void FitDisplayTo(const QSize& area);
    // The display's picture becomes `size` (cut down to whole divisions); the decimation, the
    // zero lines, the trigger delay limit and the spectrum columns follow, the sweep restarts.
    void ApplyDisplaySize(const QSize& size);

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
    std::deque<std::uint32_t>::iterator m_traceIter;
    vq::view::CFrameToolBar* m_pToolBar = nullptr;
    // The controls (owned by the form as child widgets).
    vq::view::CScopeForm m_form;
    std::function<void(const std::string&)> m_configurationFileUsed;

    int m_channelConfirmTimeoutMs = kChannelConfirmTimeoutMs;
    // The steps of channel changes; while a run is on, link messages wait in m_linkHold.
    vq::view::CChannelChange m_channelChange;
    vq::view::CLinkMessageHold m_linkHold{m_pump, [this] { m_channelChange.PollSoon(); }};

    vq::display::ColorTheme m_colorTheme = vq::display::ColorTheme::Host;
    vq::display::CPlotOverlay* m_plotOverlay = nullptr;  // owned by the display window
    QTimer* m_plotLabelTimer = nullptr;
    bool m_fitDisplay = false;
    std::vector<std::pair<QPointer<QWidget>, QRect>> m_formGeometry;
    QRect m_formDisplayRect;
    vq::view::CFitWatcher* m_fitWatcher = nullptr;
    vq::view::CAcquisitionWatch* m_acquisitionWatch = nullptr;  // a child object

    bool m_destroyed = false;
};

namespace vq::view {

// --- play_history.cpp: own helpers ---
// A number typed into an edit, read as strtol reads base 10 with a 32-bit long: leading blanks
// and a sign accepted, reading stops at the first non-digit, no digits gives 0, out of range
// gives the nearest 32-bit limit.
std::int32_t ReadEditNumber(const QString& text);

// --- scaling.cpp: own helpers ---
// invert x uVPerDiv x digMax / anaMax, A/D units per division with the inversion folded in.
// Products that leave the 32-bit range saturate, an anaMax of 0 counts as 1, and a result of 0
// becomes +-1 (the display and the trigger divide by it).
std::int32_t RawPerDiv(std::int32_t invert, std::int32_t uVPerDiv, std::int32_t digMax,
                       std::int32_t anaMax);
// The readout value of a trace at pixel row y: (vDivs x uVPerDiv) x (baseline - y) / height,
// the first factor unsigned 32-bit, the product and the division signed 64-bit, the low 32 bits
// kept. A height of 0 gives 0.
// --- fit_display.cpp ---
bool FitSettingFromProfile();
// The scale at which a display is drawn at device pixels: a whole device pixel ratio (1 ... 8),
// else 1 (a fractional ratio is left to the window system's scaling).
int WholeDeviceScale(double ratio);
void StoreFitSetting(bool on);

std::int32_t CursorReadoutValue(std::uint32_t vDivs, std::int32_t uVPerDiv, std::int32_t baseline,
                                std::int32_t y, std::uint32_t height);

}  // namespace vq::view
