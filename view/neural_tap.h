#pragma once
// The display filters in the capture: a sample tap per trace that hands the capture the
// filtered sample for drawing and for the trigger test, while the history keeps the raw one.
// A trace without a filter gets no tap, so its capture path is the one it always was.
#include <array>
#include <cstdint>

#include "capture/capture_events.h"
#include "capture/settings.h"
#include "dsp/spike_detector.h"
#include "dsp/spike_overlay.h"
#include "dsp/trace_filter.h"

namespace vq::view {

// Also the spike trigger and the overlay: on the trace they watch, every filtered sample goes
// to the noise estimate and the threshold test, and crossings to the overlay collector.
class CNeuralTap : public vq::capture::ISampleTap, public vq::capture::ITriggerTest {
  public:
    // New settings for trace t; the filter starts again from its next sample.
    void SetFilter(std::uint32_t t, const vq::dsp::FilterSettings& settings);
    const vq::dsp::FilterSettings& Filter(std::uint32_t t) const {
        return m_filter[t & 1].Settings();
    }
    bool IsFiltered(std::uint32_t t) const { return m_filter[t & 1].IsActive(); }
    // Both filters start again from their next samples (after the histories were cleared).
    void Restart();

    // Spikes are detected and collected on the trace that *source names (the trigger source,
    // followed as it changes, which starts the noise estimate and the overlay again); null: off.
    void WatchSpikes(const vq::capture::TriggerSource* source);
    // The tap that sees each trace's sample after this one (the audio monitor: one hears the
    // band that is drawn); null: none.
    void SetNext(std::uint32_t t, vq::capture::ISampleTap* next) { m_next[t & 1] = next; }
    bool WatchesSpikes() const { return m_source != nullptr; }
    bool NeedsTap(std::uint32_t t) const { return IsFiltered(t) || m_source != nullptr; }
    vq::dsp::CSpikeDetector& Detector() { return m_detector; }
    const vq::dsp::CSpikeDetector& Detector() const { return m_detector; }
    const vq::dsp::CSpikeOverlay& Overlay() const { return m_overlay; }

    std::int32_t OnSample(std::uint32_t trace, std::int32_t raw) override {
        const std::int32_t s = Filtered(trace, raw);
        vq::capture::ISampleTap* next = m_next[trace & 1];
        return next != nullptr ? next->OnSample(trace, s) : s;
    }

    // The spike trigger: the watched trace's last sample crossed the threshold after the trace
    // had stayed above it for kTriggerQuiet samples, so that a sweep starts at a spike's onset,
    // never at its tail (the trigger may be armed, or the noise level found, between the two).
    static constexpr std::uint32_t kTriggerQuiet = 90;  // 3 ms
    bool Fires(std::uint32_t trace, std::int32_t /*sample*/) override {
        return static_cast<std::int32_t>(trace) == m_spikeTrace && m_crossed &&
               m_detector.QuietBefore() >= kTriggerQuiet;
    }

  private:
    std::int32_t Filtered(std::uint32_t trace, std::int32_t raw) {
        vq::dsp::CTraceFilter& f = m_filter[trace & 1];
        const auto watched = m_source != nullptr ? static_cast<std::int32_t>(*m_source) : -1;
        if (static_cast<std::int32_t>(trace) != watched) {
            return f.ProcessSample(raw);
        }
        if (watched != m_spikeTrace) {
            RestartSpikes();
            m_spikeTrace = watched;
        }
        const double y = f.Process(static_cast<double>(raw));
        m_crossed = m_detector.Process(y);
        m_overlay.Add(y, m_crossed);
        return f.IsActive() ? vq::dsp::CTraceFilter::RoundToSample(y) : raw;
    }
    void RestartSpikes();

    std::array<vq::dsp::CTraceFilter, 2> m_filter{};
    const vq::capture::TriggerSource* m_source = nullptr;
    std::array<vq::capture::ISampleTap*, 2> m_next{};
    std::int32_t m_spikeTrace = -1;  // the trace the detector's state belongs to
    bool m_crossed = false;
    vq::dsp::CSpikeDetector m_detector;
    vq::dsp::CSpikeOverlay m_overlay;
};

}  // namespace vq::view
