#pragma once
// The oscilloscope's settings and capture state, apart from any widget: the capture engine, with
// its state under the names the view has always used, every setting the form shows (with the
// values its fields, sliders and lists hold), and the view's own state (ranges, scale factors
// and units, the channel list of group 5, the samplings the shown channels had, the channels'
// scales) and spectra.
//
// A user's input and a script's `set` reach the same setter, which validates and clamps as the
// controls always have and returns what the user is to be told; the caller shows it. Changed()
// tells the form which control to show again, exactly where a control used to be written, so
// a typed text stays as typed unless the setting changed it.
#include <QObject>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "capture/capture_engine.h"
#include "capture/settings.h"
#include "display/oscilloscope_disp.h"
#include "display/plot_labels.h"
#include "link/link_layout.h"
#include "platform/message_box.h"

namespace vq::view {

// The sampling a channel had before the view moved it to group 5.
struct SavedSampling {
    std::uint32_t filter = 0;
    std::uint32_t group = 0;
};

// Scaling of one class of channels (front-end: channel 1's record; analog input: 129's).
struct ChannelScale {
    std::int32_t digMax = 1;
    std::int32_t anaMax = 1;
    std::string unit;  // at most 8 characters
};

// A track bar's range and position, kept as the slider keeps them: the maximum is never below
// the minimum and the position stays inside the range (a new slider: 0 ... 99 at 0).
struct SliderValue {
    int min = 0;
    int max = 99;
    int pos = 0;
    void SetRange(int lo, int hi);
    void SetPos(int p);
};

// What the user is told: message boxes without an owner, shown in order by the caller.
using Notices = std::vector<platform::MessageRequest>;

inline constexpr bool IsFrontEndChannel(std::uint32_t c) {
    return c >= 1 && c <= 128;
}
inline constexpr bool IsAnalogInputChannel(std::uint32_t c) {
    return c >= 129 && c <= 144;
}

// The model's change notices: Changed(field, trace), field a CScopeModel::Field.
class CScopeModelNotifier : public QObject {
    Q_OBJECT
  signals:
    void Changed(int field, std::uint32_t trace);
};

class CScopeModel {
  public:
    static constexpr std::uint32_t kMaxChannels = vq::link::kGroupListCapacity;  // group 5's list

    // The controls that show a setting; per-trace ones come with the trace.
    enum class Field {
        Mode,          // the TIME / FREQ buttons
        ModeControls,  // the labels and the MIN FREQ field of the mode
        TimeBase,      // the TIME/DIV (MAX FREQ) field
        TimeBaseSlider,
        MinFreq,
        Scale,  // per trace: the scale field, its slider and its unit
        ScaleSlider,
        ScaleUnit,
        Ranges,  // per trace: the range list and its selection
        RangeSelection,
        Position,  // per trace: the zero line's slider and whether it is shown
        PositionShown,
        Channels,  // both channel lists' entries
        ChannelSelection,
        ChannelListEnabled,
        TraceOn,
        Invert,
        TriggerMode,
        TriggerSource,
        TriggerSlope,
        SingleShot,
        TriggerLevel,
        TriggerDelay,
        ChannelDelay,
    };

    CScopeModel(COscilloscopeDisp& disp, vq::capture::IDisplaySink& sink);
    CScopeModel(const CScopeModel&) = delete;
    CScopeModel& operator=(const CScopeModel&) = delete;
    ~CScopeModel();

    // --- Setters: a control's input (a typed number as ReadEditNumber reads it, a slider's
    // position, a list's entry), a script's `set` and a loaded file come here ---
    void SetMode(vq::capture::Mode mode);
    // TIME/DIV typed (1 ... kMaxMsPerDiv, else the nearest is taken and shown), or in frequency
    // mode MAX FREQ (the slider keeps it within 0 ... 15000).
    Notices SetTimeBase(std::int32_t typed);
    Notices SetTimeBaseStep(int pos);  // the time-base slider moved
    Notices SetMinFreq(std::int32_t typed);
    Notices SetScale(std::uint32_t t, std::int32_t typed);
    Notices SetScaleStep(std::uint32_t t, int pos);  // the scale slider moved
    void SelectRange(std::uint32_t t, int index);    // an entry of the range list
    void SetInvert(std::uint32_t t, bool on);
    void SetPosition(std::uint32_t t, int pos);
    // The trigger's radio buttons; a change of mode, source or slope arms the trigger again.
    void SetTriggerMode(vq::capture::TriggerMode mode);
    void SetTriggerSource(vq::capture::TriggerSource source);
    void SetTriggerSlope(vq::capture::Slope slope);
    void SetSingleShot(vq::capture::SingleShot singleShot);
    void SetTriggerLevel(std::int32_t level);
    Notices SetTriggerDelay(std::int32_t delayMs);
    void SetChannelDelay(std::int32_t delayMs);
    // The trigger of a loaded file; codes as the file has them.
    void ApplyTriggerSettings(std::uint32_t mode, std::uint32_t source, std::uint32_t slope,
                              std::int32_t level, std::int32_t delayMs, std::uint8_t singleShot);
    // A loaded file's channel delay, taken as it is.
    void ApplyFileChannelDelay(std::int32_t delayMs);
    // A loaded file's time base and MIN FREQ (after its mode).
    Notices ApplyFileTimeBase(std::uint32_t timeBase, std::int32_t minFreq);
    // A loaded file's scale and zero line for trace t (once its channel is on).
    void ApplyFileScale(std::uint32_t t, std::uint32_t scale, std::int32_t baseline);
    void ApplyFileRange(std::uint32_t t, std::uint32_t range, std::int32_t invert);

    // --- The channel lists ---
    // The channel of trace t's selected entry; 0 without a selection.
    std::uint32_t SelectedChannel(std::uint32_t t) const;
    // Selects the entry of `channel` (the lowest one when listed twice); false when not listed.
    bool SelectChannel(std::uint32_t t, std::uint32_t channel);
    void SelectChannelEntry(std::uint32_t t, int index);  // -1: none
    void SetTraceOn(std::uint32_t t, bool on);
    void SetChannelListEnabled(std::uint32_t t, bool on);
    void SetPositionShown(std::uint32_t t, bool shown);
    // The channels the lists offer, with their labels.
    void SetChannelList(const std::vector<std::uint32_t>& channels,
                        const std::vector<std::string>& labels);
    const std::string& ChannelLabel(std::uint32_t index) const { return m_channelLabel[index]; }
    // The label of trace t's selected entry; empty without a selection.
    std::string SelectedLabel(std::uint32_t t) const;

    // --- Start-up and resets ---
    // The channels' scales from the link, the zero lines' sliders and the mode's controls.
    void InitScaling();
    void ResetTrigger();
    void ResetChannelDelay();
    void SetupModeControls();
    // The range list of trace t for its channel and the mode, and the scale within it.
    void FillRangeCombo(std::uint32_t t);
    void UpdateTraceLayout();
    // Cuts the display's size down to whole divisions (the last step of the start-up).
    static void RoundDisplayToDivisions(COscilloscopeDisp& disp);
    // The display was resized from `oldHeight` rows: the zero lines keep their place relative
    // to the height, the sweep restarts with the decimation of the new width.
    Notices FollowDisplaySize(std::uint32_t oldHeight);

    // --- Frequency mode ---
    Notices ComputeSpectrum(std::uint32_t t);
    Notices BuildSpectrumPoints(std::uint32_t t);

    // --- What the display shows of the settings ---
    std::string CursorReadoutText(int x, int y) const;
    vq::display::PlotLabelInput PlotLabelValues() const;
    // The value the time base field shows (TIME/DIV, or MAX FREQ as typed).
    std::int32_t TimeBaseShown() const;
    std::int32_t MinFreq() const;
    std::int32_t MaxFreq() const { return m_timeBaseSlider.pos; }
    std::int32_t ScaleShown(std::uint32_t t) const;
    const std::string& ScaleUnitText(std::uint32_t t) const { return m_scaleUnitLabel[t]; }

    // Tells which control shows a changed setting (Changed(field, trace)).
    const CScopeModelNotifier& Notifier() const { return m_notifier; }

    vq::capture::CCaptureEngine m_engine;
    // The engine's state under the names the view has always used.
    std::uint32_t& m_samplesLeft = m_engine.m_samplesLeft;
    vq::capture::CHistory (&m_history)[2] = m_engine.m_history;
    vq::capture::Mode& m_mode = m_engine.m_mode;
    vq::capture::TriggerMode& m_triggerMode = m_engine.m_triggerMode;
    vq::capture::TriggerSource& m_triggerSource = m_engine.m_triggerSource;
    vq::capture::Slope& m_triggerSlope = m_engine.m_triggerSlope;
    bool& m_triggered = m_engine.m_triggered;
    std::int32_t& m_channelDelayMs = m_engine.m_channelDelayMs;
    std::uint32_t& m_channelDelaySamples = m_engine.m_channelDelaySamples;
    vq::capture::SingleShot& m_singleShot = m_engine.m_singleShot;
    std::uint32_t& m_samplesPerPoint = m_engine.m_samplesPerPoint;
    std::uint32_t (&m_channel)[2] = m_engine.m_channel;
    vq::capture::TraceSampling (&m_sampling)[2] = m_engine.m_sampling;
    std::int32_t (&m_uVPerDiv)[2] = m_engine.m_uVPerDiv;
    std::int32_t (&m_invert)[2] = m_engine.m_invert;
    std::int32_t (&m_lastSample)[2] = m_engine.m_lastSample;
    std::int32_t& m_viewStart = m_engine.m_viewStart;
    std::int32_t& m_triggerLevel = m_engine.m_triggerLevel;
    std::int32_t& m_triggerDelayMs = m_engine.m_triggerDelayMs;
    std::uint32_t& m_delayCountdown = m_engine.m_delayCountdown;

    // The view's own settings.
    std::uint32_t m_channelCount = 0;
    std::uint32_t m_channelList[kMaxChannels] = {};
    SavedSampling m_savedSampling[2];
    std::int32_t m_scaleFactor[2] = {1, 1};
    std::string m_unitText[2] = {"uV", "uV"};
    vq::capture::Range m_range[2] = {vq::capture::Range::Full, vq::capture::Range::Full};
    ChannelScale m_scaling[2];
    // Each trace's latest spectrum (frequency mode).
    std::deque<std::int32_t> m_spectrum[2];
    // The same spectra unrounded and unlimited, for the exports and the frequency cursors.
    std::vector<double> m_spectrumPower[2];

    // The values the form's controls show. A field's number is kept as the field shows it (it
    // can be beyond 32 bits where a file's unsigned value was shown); read as a number it
    // saturates like a typed one.
    std::int64_t m_timeBaseShown = 0;
    SliderValue m_timeBaseSlider;
    std::int64_t m_minFreqShown = 0;
    bool m_minFreqFieldShown = true;
    std::int64_t m_scaleShown[2] = {0, 0};
    SliderValue m_scaleSlider[2];
    std::string m_scaleUnitLabel[2] = {"uV/DIV", "uV/DIV"};
    std::vector<std::uint32_t> m_rangeOffered[2];  // range codes, in the list's order
    int m_rangeSelected[2] = {-1, -1};
    SliderValue m_positionSlider[2];
    bool m_positionShown[2] = {true, true};
    int m_channelSelected[2] = {-1, -1};  // entries of m_channelList
    bool m_channelListEnabled[2] = {true, true};
    bool m_traceOn[2] = {false, false};

  private:
    void Show(Field field, std::uint32_t t = 0) {
        emit m_notifier.Changed(static_cast<int>(field), t);
    }
    void ApplyVerticalRange(std::uint32_t t);
    void UpdateRawPerDiv(std::uint32_t t);
    void ApplyTimeBase(Notices& out);
    void FitTriggerDelay(Notices& out);
    void RebuildSpectra(Notices& out);

    COscilloscopeDisp& m_disp;
    std::vector<std::string> m_channelLabel;
    CScopeModelNotifier m_notifier;
};

// A number typed into an edit, read as strtol reads base 10 with a 32-bit long: leading blanks
// and a sign accepted, reading stops at the first non-digit, no digits gives 0, out of range
// gives the nearest 32-bit limit.
std::int32_t ReadEditNumber(const QString& text);

// invert x uVPerDiv x digMax / anaMax, A/D units per division with the inversion folded in.
// Products that leave the 32-bit range saturate, an anaMax of 0 counts as 1, and a result of 0
// becomes +-1 (the display and the trigger divide by it).
std::int32_t RawPerDiv(std::int32_t invert, std::int32_t uVPerDiv, std::int32_t digMax,
                       std::int32_t anaMax);
// The readout value of a trace at pixel row y: (vDivs x uVPerDiv) x (baseline - y) / height,
// the first factor unsigned 32-bit, the product and the division signed 64-bit, the low 32 bits
// kept. A height of 0 gives 0.
std::int32_t CursorReadoutValue(std::uint32_t vDivs, std::int32_t uVPerDiv, std::int32_t baseline,
                                std::int32_t y, std::uint32_t height);

}  // namespace vq::view
