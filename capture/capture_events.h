#pragma once
// How the capture engine talks to the rest of the program, and where later features hook in.
#include <cstdint>

namespace vq::capture {

// Drawing requests of the engine, in the order the picture needs them. The view forwards them to
// the display window; a test records them.
class IDisplaySink {
  public:
    // A point of every trace is complete; `last` holds each trace's newest drawn sample.
    virtual void AppendPoint(const std::int32_t last[2]) = 0;
    virtual void DrawTriggerMarker(std::uint32_t trace, std::int32_t level) = 0;
    virtual void RedrawUpTo(std::int32_t lastColumn) = 0;
    virtual void RedrawAll() = 0;
    // Frequency mode: trace t's history holds enough samples and a spectrum is due.
    virtual void ComputeSpectrum(std::uint32_t t) = 0;

  protected:
    ~IDisplaySink() = default;
};

// Events of the capture. Every method has an empty default; listeners override what they need.
class ICaptureListener {
  public:
    // The trigger fired on `source` at position `pos` of its (possibly delayed) history.
    virtual void OnTriggered(std::uint32_t source, std::int32_t pos) {
        static_cast<void>(source);
        static_cast<void>(pos);
    }
    // The last point of a sweep in time mode is complete: the sweep covered the `samples`
    // samples from position `first` of trace 0's history on.
    virtual void OnSweepEnded(std::int32_t first, std::uint32_t samples) {
        static_cast<void>(first);
        static_cast<void>(samples);
    }
    // A single-shot sweep ended; the view pauses.
    virtual void OnSingleShotDone() {}

  protected:
    ~ICaptureListener() = default;
};

// Sees each new raw sample of a trace as it enters the history, before the trigger and the
// display; returns the value those use (a filter changes it, a monitor returns it as it is).
// The history always keeps the raw sample.
class ISampleTap {
  public:
    virtual std::int32_t OnSample(std::uint32_t trace, std::int32_t raw) = 0;

  protected:
    ~ISampleTap() = default;
};

// Replaces the edge test of the trigger (a spike trigger on the noise level): asked, while the
// trigger is armed, whether the sample of `trace` just taken fires it.
class ITriggerTest {
  public:
    virtual bool Fires(std::uint32_t trace, std::int32_t sample) = 0;

  protected:
    ~ITriggerTest() = default;
};

}  // namespace vq::capture
