/*
 * Averages completed sweeps per trace and turns the averages into display points. A sweep end
 * arrives in OnSweepEnded, which compares the current settings with the stored signature and
 * configures the averagers again if they differ. For a trace with a channel, SweepOf then fetches
 * the samples, the averager adds them and BuildPoints renews the trace's points, which
 * AveragePoint hands out by column. SweepOf leaves its result in the shared buffer m_values, so it
 * must be used before the next trace is fetched.
 */
#include "view/neural_acquisition.h"

#include <algorithm>
#include <climits>
#include <span>

#include "dsp/filtered_range.h"

namespace vq::view {

using vq::capture::DisplayPoint;

// Only references are kept, so all four objects must outlive this one; the scroll flag is read
// afresh at each sweep end.
CNeuralAcquisition::CNeuralAcquisition(const vq::capture::CCaptureEngine& engine,
                                       const vq::capture::CSweepState& sweep, const bool& scrolling,
                                       const CNeuralTap& tap)
    : m_engine(engine), m_sweep(sweep), m_scrolling(scrolling), m_tap(tap) {}

void CNeuralAcquisition::SetMode(AcquisitionMode mode) {
    m_mode = mode;
    Reset();
}

void CNeuralAcquisition::SetAveraging(std::uint32_t sweeps, vq::dsp::AverageMode mode) {
    m_sweeps = std::clamp(sweeps, vq::dsp::CSweepAverager::kMinSweeps,
                          vq::dsp::CSweepAverager::kMaxSweeps);
    m_averageMode = mode;
    m_signature = Signature{};  // the next sweep configures the averagers again
    Reset();
}

void CNeuralAcquisition::Reset() {
    for (vq::dsp::CSweepAverager& a : m_averager) {
        a.Reset();
    }
    // With the count at 0 AveragePoint returns null, so the old points, which stay in m_points,
    // are not drawn.
    m_count = 0;
    if (m_onChanged) {
        m_onChanged();
    }
}

CNeuralAcquisition::Signature CNeuralAcquisition::Current(std::uint32_t samples) const {
    Signature s;
    s.samples = samples;
    s.width = m_sweep.m_width;
    s.step = m_sweep.m_step;
    s.triggerMode = static_cast<std::int32_t>(m_engine.m_triggerMode);
    s.triggerSource = static_cast<std::int32_t>(m_engine.m_triggerSource);
    s.triggerSlope = static_cast<std::int32_t>(m_engine.m_triggerSlope);
    s.triggerLevel = m_engine.m_triggerLevel;
    s.triggerDelayMs = m_engine.m_triggerDelayMs;
    s.channelDelayMs = m_engine.m_channelDelayMs;
    for (std::uint32_t t = 0; t < 2; ++t) {
        s.channel[t] = m_engine.m_channel[t];
        s.invert[t] = m_engine.m_invert[t];
        s.filter[t] = m_tap.Filter(t).kind;
        s.mainsHz[t] = m_tap.Filter(t).mainsHz;
    }
    return s;
}

bool CNeuralAcquisition::SweepOf(std::uint32_t t, std::int32_t first, std::uint32_t samples) {
    // A delayed trace shows older samples: with first = 1000 and a delay of 300 its sweep starts
    // at 700.
    if (m_engine.IsDelayedTrace(t)) {
        first -= static_cast<std::int32_t>(
            std::min<std::uint32_t>(m_engine.m_channelDelaySamples, INT32_MAX));
    }
    // The negative test comes first so that INT32_MAX - first cannot overflow; the last test then
    // keeps the end position within 32 bits.
    if (first < 0 || samples == 0 || samples > static_cast<std::uint32_t>(INT32_MAX - first)) {
        return false;  // the sweep began before the history did
    }
    const vq::dsp::FilterSettings& filter = m_tap.Filter(t);
    // Samples in front of the sweep let the filter settle. History starts at position 0, so a
    // sweep at 50 gets at most 50 of them.
    const std::size_t warm =
        std::min<std::size_t>(vq::dsp::WarmUpSamples(filter), static_cast<std::size_t>(first));
    const auto last = static_cast<std::int32_t>(first + static_cast<std::int32_t>(samples) - 1);
    m_engine.CopySamples(t, first - static_cast<std::int32_t>(warm), last, m_raw);
    // A short copy means the history does not hold the whole stretch; the sweep is then left out
    // of the average.
    if (m_raw.size() != warm + samples) {
        return false;
    }
    if (m_tap.IsFiltered(t)) {
        vq::dsp::FilterStretch(filter, m_raw, warm, m_filtered);
    } else {
        m_filtered.assign(m_raw.begin() + static_cast<std::ptrdiff_t>(warm), m_raw.end());
    }
    m_values.assign(m_filtered.begin(), m_filtered.end());
    return true;
}

void CNeuralAcquisition::OnSweepEnded(std::int32_t first, std::uint32_t samples) {
    if (m_scrolling) {
        return;
    }
    if (m_mode == AcquisitionMode::Persistence && m_onPersistenceSweep) {
        m_onPersistenceSweep();
    }
    if (m_mode != AcquisitionMode::Average) {
        return;
    }
    const Signature now = Current(samples);
    if (!(now == m_signature)) {
        m_signature = now;
        for (vq::dsp::CSweepAverager& a : m_averager) {
            a.Configure(samples, m_sweeps, m_averageMode);
        }
        m_count = 0;
    }
    bool added = false;
    for (std::uint32_t t = 0; t < 2; ++t) {
        if (m_engine.m_channel[t] == 0 || !SweepOf(t, first, samples)) {
            continue;
        }
        if (m_averager[t].AddSweep(m_values)) {
            BuildPoints(t);
            added = true;
        }
    }
    if (added) {
        // One trace may have no channel or have missed sweeps, so the larger count is shown.
        m_count = std::max(m_averager[0].Count(), m_averager[1].Count());
        if (m_onChanged) {
            m_onChanged();
        }
    }
}

void CNeuralAcquisition::BuildPoints(std::uint32_t t) {
    // The average decimated as the sweep is: point k spans the samples of the sweep's geometry
    // (scaled to the average's length should they differ), at least one, starts from the
    // previous point's last, and fills the columns from its own up to the next point's.
    const std::span<const double> avg = m_averager[t].Average();
    const vq::capture::SweepGeometry g = m_engine.Geometry();
    std::vector<DisplayPoint>& points = m_points[t];
    points.assign(m_sweep.m_width, DisplayPoint{});
    if (avg.empty() || g.Points() == 0) {
        return;
    }
    auto value = [&](std::size_t k) {
        return vq::dsp::CTraceFilter::RoundToSample(avg[std::min(k, avg.size() - 1)]);
    };
    // Every column a point: each is the envelope of its samples; else lines between samples.
    const bool envelope = g.Points() == g.Columns();
    const std::uint64_t n = avg.size();
    const std::uint64_t samples = g.Samples();
    std::int32_t carry = value(0);
    for (std::uint32_t k = 0; k < g.Points(); ++k) {
        // With 300 samples in both the average and the geometry, and points starting at 0, 3 and
        // 6, point 1 spans samples 3 to 5.
        const std::uint64_t a = n * g.FirstSample(k) / samples;
        const std::uint64_t b = std::max(n * g.FirstSample(std::uint64_t{k} + 1) / samples, a + 1);
        DisplayPoint p{carry, carry};
        if (envelope) {
            for (std::uint64_t i = a; i < b; ++i) {
                p.min = std::min(p.min, value(i));
                p.max = std::max(p.max, value(i));
            }
        } else {
            // In this case min and max are not ordered: min is the line's start value and max its
            // end value.
            p.max = value(b - 1);
        }
        carry = value(b - 1);
        for (std::size_t x = g.Column(k); x < g.Column(std::uint64_t{k} + 1) && x < points.size();
             ++x) {
            points[x] = p;
        }
    }
}

const DisplayPoint* CNeuralAcquisition::AveragePoint(std::uint32_t t, std::uint32_t x) const {
    // The test of t must precede the use of m_points[t]. The trace's own count matters too, as
    // m_count may come from the other trace.
    if (m_mode != AcquisitionMode::Average || m_count == 0 || t > 1 || x >= m_points[t].size() ||
        m_averager[t].Count() == 0) {
        return nullptr;
    }
    return &m_points[t][x];
}

}  // namespace vq::view
