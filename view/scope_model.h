#pragma once
// The oscilloscope's settings and capture state, apart from any widget: the capture engine, with
// its state under the names the view has always used, and the view's own settings (ranges,
// scale factors and units, the channel list of group 5, the samplings the shown channels had,
// the channels' scales) and spectra. The form's controls show this state; the configuration
// file, the remote interface and the measurement tools read it here.
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "capture/capture_engine.h"
#include "capture/settings.h"
#include "link/link_layout.h"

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

class CScopeModel {
  public:
    static constexpr std::uint32_t kMaxChannels = vq::link::kGroupListCapacity;  // group 5's list

    CScopeModel(vq::capture::CSweepState& sweep, vq::capture::IDisplaySink& sink)
        : m_engine(sweep, sink) {}
    CScopeModel(const CScopeModel&) = delete;
    CScopeModel& operator=(const CScopeModel&) = delete;

    // The trigger's radio buttons show the choice by themselves; a change of mode, source or
    // slope arms the trigger again.
    void SetTriggerMode(vq::capture::TriggerMode mode) { m_engine.SetTriggerMode(mode); }
    void SetTriggerSource(vq::capture::TriggerSource source) { m_engine.SetTriggerSource(source); }
    void SetTriggerSlope(vq::capture::Slope slope) { m_engine.SetTriggerSlope(slope); }
    void SetSingleShot(vq::capture::SingleShot singleShot) { m_singleShot = singleShot; }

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
};

}  // namespace vq::view
