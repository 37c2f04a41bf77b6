#pragma once
// The neural views apart from the view: display filters, averaging, persistence, the spike
// trigger and its overlay window, and the audio monitor's tap. They reach the capture only
// through the engine's sample tap, trigger test and listener hooks, and the display through
// this sink: the engine hands each finished point here, the averaged point goes on to the
// display in Average mode, and the persistence image shows where the live sweep did not draw.
// With every option off, a point costs one mode test on its way to the display.
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <utility>

#include "capture/capture_events.h"
#include "display/oscilloscope_disp.h"
#include "display/plot_labels.h"
#include "dsp/persistence_image.h"
#include "dsp/spike_detector.h"
#include "dsp/trace_filter.h"
#include "view/neural_acquisition.h"
#include "view/neural_tap.h"
#include "view/scope_model.h"

class QTimer;

namespace vq::audio {
class CSampleRing;
}

namespace vq::view {

class CSpikeOverlayWindow;

// The engine's sample tap that feeds the audio monitor's ring with one trace's raw samples.
class CAudioTap final : public vq::capture::ISampleTap {
  public:
    void SetRing(vq::audio::CSampleRing* ring) { m_ring = ring; }
    std::int32_t OnSample(std::uint32_t trace, std::int32_t raw) override;

  private:
    vq::audio::CSampleRing* m_ring = nullptr;
};

class CNeuralViews final : public vq::capture::IDisplaySink {
  public:
    // `owner` is the form: the overlay window's parent, and the way to the frame's status bar.
    CNeuralViews(CScopeModel& model, COscilloscopeDisp& disp, QWidget& owner);
    CNeuralViews(const CNeuralViews&) = delete;
    CNeuralViews& operator=(const CNeuralViews&) = delete;

    // Display filters; their settings live in the profile.
    vq::dsp::FilterSettings DisplayFilter(std::uint32_t t) const;
    void SetDisplayFilter(std::uint32_t t, vq::dsp::FilterKind kind);
    int MainsFrequency() const { return m_mainsHz; }
    void SetMainsFrequency(int hz);
    void ApplyDisplayFilter(std::uint32_t t, const vq::dsp::FilterSettings& settings);
    void LoadSettings();
    void SaveSettings() const;
    // View > Acquisition: Normal, Average (the last N sweeps or exponential) or Persistence.
    void SetAcquisitionMode(AcquisitionMode mode);
    void SetAveraging(std::uint32_t sweeps, vq::dsp::AverageMode mode);
    const CNeuralAcquisition& Acquisition() const { return m_acquisition; }
    // The spike trigger (a setting of AUTO and NORMAL: the trigger source fires on crossings
    // of k x sigma instead of the level) and the spike overlay window.
    void SetSpikeTrigger(bool on);
    bool SpikeTrigger() const { return m_spikeTrigger; }
    void SetSpikeFactor(double k);
    double SpikeFactor() const { return m_spikeFactor; }
    // While the spike trigger is on: why it cannot fire yet (trigger OFF, no channel on the
    // source, the noise level not found yet), or what it fires on; empty while it is off. The
    // status bar says it whenever it changes.
    QString SpikeTriggerStatus() const;
    void ShowSpikeTriggerStatus();
    // The on-plot labels with what these views change: each filtered trace's filter, and the
    // spike trigger's threshold instead of the level (in picture pixels, as computed).
    void AddToPlotLabels(vq::display::PlotLabels& labels) const;
    void SetSpikeOverlay(bool on);
    bool SpikeOverlay() const { return m_spikeOverlay; }
    CSpikeOverlayWindow* OverlayWindow() const { return m_overlayWindow; }
    const CNeuralTap& NeuralTap() const { return m_neural; }
    // Persistence: the sweep just drawn goes into each trace's intensity image (older ones
    // fade); each column the sweep draws shows the image where the live trace did not draw.
    void SetPersistenceDepth(std::uint32_t sweeps);
    std::uint32_t PersistenceDepth() const { return m_persistenceDepth; }
    const vq::dsp::CPersistenceImage& Persistence(std::uint32_t t) const {
        return m_persistence[t & 1];
    }
    // Browsing after Pause: the filtered traces of the sweep shown are rebuilt from their
    // history filtered afresh (after a warm-up before the sweep), as they were drawn live.
    void RefilterShownSweep();
    // The histories were cleared: filters, detector and averages start afresh.
    void Restart();

    // While `ring` is set, capture pushes each new raw sample of trace `trace` (0 or 1) to it,
    // once per packet, through the engine's sample tap; null stops it. With no ring set,
    // capture costs one pointer test more.
    void SetAudioTap(vq::audio::CSampleRing* ring, std::uint32_t trace);
    vq::audio::CSampleRing* AudioRing() const { return m_audioRing; }
    std::uint32_t AudioTrace() const { return m_audioTrace; }

    // The engine's drawing requests, on their way to the display.
    void AppendPoint(const std::int32_t last[2]) override;
    void DrawTriggerMarker(std::uint32_t trace, std::int32_t level) override;
    void RedrawUpTo(std::int32_t lastColumn) override;
    void RedrawAll() override;
    // Spectra are not the neural views' business: they go to `spectrum`.
    void ComputeSpectrum(std::uint32_t t) override;
    void SetSpectrumHandler(std::function<void(std::uint32_t)> spectrum) {
        m_spectrum = std::move(spectrum);
    }

  private:
    // Told of triggers while a filter is on, to refilter a pre-trigger part.
    class CPreTriggerListener : public vq::capture::ICaptureListener {
      public:
        explicit CPreTriggerListener(CNeuralViews& views) : m_views(views) {}
        void OnTriggered(std::uint32_t /*source*/, std::int32_t pos) override {
            m_views.RefilterPreTrigger(pos);
        }

      private:
        CNeuralViews& m_views;
    };

    // In Average mode the point about to be drawn is the averaged one.
    void UseAveragePoints();
    void ShowAverageCount();
    void UpdateSpikeWatch();
    void AddSweepToPersistence();
    void DrawPersistenceColumns(std::uint32_t x);
    // After a trigger with a pre-trigger part: the part rebuilt from the history is rebuilt
    // filtered for the filtered traces, and capture goes on from the filtered value.
    void RefilterPreTrigger(std::int32_t pos);
    // Trace t's points rebuilt from positions first ... last of its history filtered; returns
    // the filtered sample at position `at` (0 outside the history).
    std::int32_t RebuildFiltered(std::uint32_t t, std::int64_t first, std::int64_t last,
                                 std::int64_t at);
    void UpdateFilterListener();
    // The engine's sample taps: the neural tap in front of the audio monitor's, where each runs.
    void UpdateSampleTaps();

    CScopeModel& m_model;
    COscilloscopeDisp& m_disp;
    QWidget& m_owner;
    CNeuralTap m_neural;
    CNeuralAcquisition m_acquisition;
    bool m_spikeTrigger = false;
    QTimer* m_spikeStatusTimer = nullptr;
    QString m_spikeStatus;  // what the status bar was last told
    bool m_spikeOverlay = false;
    double m_spikeFactor = vq::dsp::CSpikeDetector::kDefaultFactor;
    CSpikeOverlayWindow* m_overlayWindow = nullptr;
    CPreTriggerListener m_preTriggerListener{*this};
    bool m_preTriggerListening = false;
    std::uint32_t m_persistenceDepth = 16;
    vq::dsp::CPersistenceImage m_persistence[2];
    int m_mainsHz = 50;
    int m_filterOrder = 2;
    vq::audio::CSampleRing* m_audioRing = nullptr;
    std::uint32_t m_audioTrace = 0;
    CAudioTap m_audioTap;
    std::function<void(std::uint32_t)> m_spectrum;
};

}  // namespace vq::view
