#pragma once
// View > Acquisition > Average: every completed sweep of each trace (filtered as it is drawn) is
// added to a running average, and the display then draws the average instead of the single
// sweep. Plain code over the capture engine; the view only forwards what it asks for.
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "capture/capture_engine.h"
#include "capture/sweep_state.h"
#include "dsp/sweep_averager.h"
#include "view/neural_tap.h"

namespace vq::view {

enum class AcquisitionMode : std::uint8_t { Normal, Average, Persistence };

class CNeuralAcquisition : public vq::capture::ICaptureListener {
  public:
    static constexpr std::uint32_t kDefaultSweeps = 64;

    // `scrolling` is the display's scroll flag: a scrolling picture has no sweeps to average or
    // to keep (every point counts as a sweep end there).
    CNeuralAcquisition(const vq::capture::CCaptureEngine& engine,
                       const vq::capture::CSweepState& sweep, const bool& scrolling,
                       const CNeuralTap& tap);

    void SetMode(AcquisitionMode mode);
    AcquisitionMode Mode() const { return m_mode; }
    void SetAveraging(std::uint32_t sweeps, vq::dsp::AverageMode mode);
    std::uint32_t Sweeps() const { return m_sweeps; }
    vq::dsp::AverageMode AveragingMode() const { return m_averageMode; }
    // Starts the average again (a setting that changes the sweep changed).
    void Reset();

    void OnSweepEnded(std::int32_t first, std::uint32_t samples) override;

    // The averaged point of trace t at column x, or null while there is no average to draw.
    const vq::capture::DisplayPoint* AveragePoint(std::uint32_t t, std::uint32_t x) const;
    std::uint32_t Count() const { return m_count; }
    std::uint32_t Capacity() const { return m_averager[0].Capacity(); }
    // Called after each sweep that changed the average (count and capacity to show).
    std::function<void()> m_onChanged;
    // Persistence: called at the end of every sweep.
    std::function<void()> m_onPersistenceSweep;

  private:
    // What makes two sweeps comparable; a change starts the average again.
    struct Signature {
        std::uint32_t samples = 0;
        std::uint32_t width = 0;
        std::uint32_t step = 0;
        std::int32_t triggerMode = 0;
        std::int32_t triggerSource = 0;
        std::int32_t triggerSlope = 0;
        std::int32_t triggerLevel = 0;
        std::int32_t triggerDelayMs = 0;
        std::int32_t channelDelayMs = 0;
        std::array<std::uint32_t, 2> channel{};
        std::array<std::int32_t, 2> invert{};
        std::array<vq::dsp::FilterKind, 2> filter{};
        std::array<int, 2> mainsHz{};
        bool operator==(const Signature&) const = default;
    };
    Signature Current(std::uint32_t samples) const;
    bool SweepOf(std::uint32_t t, std::int32_t first, std::uint32_t samples);
    void BuildPoints(std::uint32_t t);

    const vq::capture::CCaptureEngine& m_engine;
    const vq::capture::CSweepState& m_sweep;
    const bool& m_scrolling;
    const CNeuralTap& m_tap;
    AcquisitionMode m_mode = AcquisitionMode::Normal;
    std::uint32_t m_sweeps = kDefaultSweeps;
    vq::dsp::AverageMode m_averageMode = vq::dsp::AverageMode::LastN;
    std::array<vq::dsp::CSweepAverager, 2> m_averager{};
    std::array<std::vector<vq::capture::DisplayPoint>, 2> m_points{};
    Signature m_signature;
    std::uint32_t m_count = 0;
    // Scratch buffers, kept so that a sweep end allocates nothing once they have grown.
    std::vector<std::int32_t> m_raw;
    std::vector<std::int32_t> m_filtered;
    std::vector<double> m_values;
};

}  // namespace vq::view
