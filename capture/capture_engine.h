#pragma once
// The heart of the oscilloscope without any window: it takes the packets of group 5 and the
// settings, keeps the two histories, runs the trigger, decimates the samples into display
// points and browses the history. It draws only through IDisplaySink and reports through
// ICaptureListener.
#include <cstdint>
#include <vector>

#include "capture/capture_events.h"
#include "capture/history.h"
#include "capture/settings.h"
#include "capture/sweep_state.h"
#include "capture/time_base.h"
#include "link/packets.h"

namespace vq::capture {

// What the view asked the acquisition system for on behalf of a trace.
struct TraceSampling {
    std::uint32_t filter = 0;
    std::uint32_t group = 0;
    std::uint32_t listIndex = 0;  // the channel's position in group 5's list
};

class CCaptureEngine {
  public:
    static constexpr std::uint32_t kCaptureGroup = 5;

    CCaptureEngine(CSweepState& sweep, IDisplaySink& sink);
    CCaptureEngine(const CCaptureEngine&) = delete;
    CCaptureEngine& operator=(const CCaptureEngine&) = delete;

    // --- Capture ---
    // One packet: ignored while paused, with no trace on, or of another group than 5.
    void OnGroupData(const vq::link::PacketHeader* packet);

    // --- Trigger settings (each change of mode, source or slope arms the trigger again) ---
    void SetTriggerMode(TriggerMode mode);
    void SetTriggerSource(TriggerSource source);
    void SetTriggerSlope(Slope slope);
    // Fits a pre-trigger delay into the sweep; true when m_triggerDelayMs had to change.
    bool FitTriggerDelayToSweep();
    // The sweep rebuilt around a trigger at position `pos` of the source's history.
    void RebuildPreTrigger(std::int32_t pos);

    // --- Time base ---
    // The decimation of `msPerDiv` at the current width and division count.
    void SetTimeBase(std::uint32_t msPerDiv);

    // --- History browsing ---
    void ClearHistories();
    // At Pause: the sweep on the screen starts at m_viewStart (in NORMAL mode without a trigger
    // the last completed sweep, noted when it ended, stays).
    void NotePauseStart();
    // One sweep later / earlier; false (and nothing changes) at the end of the data.
    bool BrowseRight();
    bool BrowseLeft();
    // The sweep starting at m_viewStart, after a time-base change while paused.
    void ShowCurrentSweep();
    void ShowHistoryRange(std::int32_t first, std::int32_t last);
    void RebuildTrace(std::uint32_t t, std::int32_t first, std::int32_t last);
    // Trace t redrawn `delayMs` late, from the newest samples and the current column.
    void ApplyChannelDelay(std::uint32_t t, std::int32_t delayMs);
    // A new delay between the traces; redraws what it changes.
    void SetChannelDelay(std::int32_t delayMs);

    // --- Sweep quantities ---
    // Where the sweep's samples go: the time base's samples spread exactly over the width (or,
    // with no time base set, the even decimation of m_samplesPerPoint and the step).
    SweepGeometry Geometry() const;
    // Samples of one sweep (a span).
    std::uint32_t SweepSamples() const;
    // Samples of the current sweep so far: those of the points before the current column and
    // what the point being filled has taken.
    std::uint32_t SamplesIntoSweep() const;
    // The trace drawn m_channelDelaySamples late: trace 0 for a positive channel delay with a
    // channel on trace 1, trace 1 for a negative delay with a channel on trace 0.
    bool IsDelayedTrace(std::uint32_t t) const;

    // --- Hooks for features built on the capture ---
    // The sweep on the screen while paused: positions first ... first + samples - 1 of trace
    // 0's history (the delayed trace's are m_channelDelaySamples earlier).
    struct Span {
        std::int32_t first = 0;
        std::uint32_t samples = 0;
    };
    Span VisibleSpan() const { return {m_viewStart, SweepSamples()}; }
    // What the screen shows of trace t in a sweep (not a scroll), part by part: the sweep's
    // samples [offset, offset + samples) drawn from history positions first ... of trace t. A
    // sweep paused in the middle shows the new sweep's start and an older sweep's rest.
    struct ShownPart {
        std::uint32_t offset = 0;
        std::uint32_t samples = 0;
        std::int64_t first = 0;  // may lie outside the history (nothing there)
        bool operator==(const ShownPart&) const = default;
    };
    std::vector<ShownPart> ShownParts(std::uint32_t t) const;
    // The raw samples of trace t at positions first ... last that the history holds (the
    // rest of the range is left out); `out` is replaced.
    void CopySamples(std::uint32_t t, std::int32_t first, std::int32_t last,
                     std::vector<std::int32_t>& out) const;
    // A tap on trace t (null removes it). Costs one pointer test per sample when unset.
    void SetSampleTap(std::uint32_t t, ISampleTap* tap);
    // A test that replaces the edge test (null: the edge test).
    void SetTriggerTest(ITriggerTest* test) { m_triggerTest = test; }
    // Listeners are told in the order they were added; they must not add or remove listeners
    // from inside a notification.
    void AddListener(ICaptureListener* listener);
    void RemoveListener(ICaptureListener* listener);

    // --- State (the view reaches it under the same names) ---
    std::uint32_t m_samplesLeft = 1;
    CHistory m_history[2];
    Mode m_mode = Mode::Time;
    TriggerMode m_triggerMode = TriggerMode::Off;
    TriggerSource m_triggerSource = TriggerSource::Ch1;
    Slope m_triggerSlope = Slope::Rise;
    bool m_triggered = false;
    std::int32_t m_channelDelayMs = 0;
    std::uint32_t m_channelDelaySamples = 0;
    SingleShot m_singleShot = SingleShot::Off;
    std::uint32_t m_samplesPerPoint = 100;
    std::uint32_t m_channel[2] = {0, 0};
    TraceSampling m_sampling[2];
    std::int32_t m_uVPerDiv[2] = {100, 100};
    std::int32_t m_invert[2] = {1, 1};
    std::int32_t m_lastSample[2] = {0, 0};
    std::int32_t m_viewStart = 0;
    std::int32_t m_triggerLevel = 50;
    std::int32_t m_triggerDelayMs = 0;
    std::uint32_t m_delayCountdown = 0;

  private:
    // The display keeps its step at least 1; a zero is read as 1 rather than divided by.
    std::uint32_t Step() const;
    // One trace's share of a packet; false when it does not count towards the point (no channel,
    // or held back by the trigger: then also not drawn).
    bool CaptureTrace(std::uint32_t t, const vq::link::PacketHeader* packet, bool timeMode);
    void TestTrigger(std::uint32_t t, std::int32_t pos, std::int32_t s);
    // TriggerLevelToRaw of trace t's settings, kept while they stay the same: the trigger tests
    // every sample, and the division is what it would cost.
    std::int32_t RawTriggerLevel(std::uint32_t t);
    void CompletePoint(bool timeMode, const SweepGeometry& g);
    // Notes point k of the sweep as drawn from the newest samples, or every point of trace t's
    // sweep from history position `first` on.
    void NoteShownPoint(const SweepGeometry& g, std::uint32_t k);
    void NoteShownSweep(std::uint32_t t, std::int64_t first, const SweepGeometry& g);
    // The notes ready for geometry g (emptied when they were taken in another).
    void PrepareShown(const SweepGeometry& g);
    void EndSweep(std::uint32_t samples);

    CSweepState& m_sweep;
    IDisplaySink& m_sink;
    bool m_inPacket = false;
    bool m_endingSweep = false;  // while the listeners hear of a sweep's end
    std::uint32_t m_samplesLeftAfterPacket = 0;
    bool m_leftAfterPacketSet = false;
    // The samples the current point still needs once the packet being captured is counted;
    // outside a packet `counting` says whether the next one's sample is the point's first.
    void SetSamplesLeft(std::uint32_t afterPacket, bool counting);
    ISampleTap* m_tap[2] = {nullptr, nullptr};
    ITriggerTest* m_triggerTest = nullptr;
    struct RawLevel {
        bool valid = false;
        std::int32_t invert = 0, level = 0, rawPerDiv = 0, uVPerDiv = 0;
        std::int32_t raw = 0;
    };
    RawLevel m_rawLevel;
    std::vector<ICaptureListener*> m_listeners;
};

}  // namespace vq::capture
