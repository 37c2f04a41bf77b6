/*
 * Converts measuring cursors between screen pixels and the data under them. Place and Nudge store
 * a cursor as a sample, a bin or a level, and Pixels works out columns and rows again from the
 * geometry passed in, so a cursor keeps to its data when the axes change. Stored samples and bins
 * are limited to the axis each time they are read. HitTest uses Pixels to find the line nearest a
 * point.
 */
#include "measure/cursor_model.h"

#include <algorithm>
#include <cmath>

#include "measure/physical_scale.h"

namespace vq::measure {

namespace {

constexpr std::uint32_t kMaxSpectrumFrequency = 15000;

// The bin of a frequency as the spectrum columns compute it: f x 32768 / 15000.
std::uint32_t BinOf(std::uint32_t f) {
    // Widened to 64 bits because the product overflows 32 from f = 131072 on. An f of 1000 gives
    // 2184.53, cut to bin 2184.
    return static_cast<std::uint32_t>(std::uint64_t{f} * kSpectrumBins / kMaxSpectrumFrequency);
}

// Raw units over the full height: 8 divisions of 100 give 800. A zero becomes 1 because RowOfLevel
// divides by the result.
double Divisor(const LevelAxis& a) {
    const double d = static_cast<double>(a.vDivs) * a.rawPerDiv;
    return d == 0 ? 1 : d;
}

std::uint32_t Index(CursorLine line) {
    return (line == CursorLine::T2 || line == CursorLine::V2) ? 1 : 0;
}

bool IsTime(CursorLine line) {
    return line == CursorLine::T1 || line == CursorLine::T2;
}

}  // namespace

vq::capture::SweepGeometry GeometryOf(const TimeAxis& axis) {
    if (axis.samples != 0) {
        return vq::capture::SweepGeometry::Exact(axis.samples, axis.width);
    }
    return vq::capture::SweepGeometry::Even(axis.samplesPerPoint, axis.step, axis.width);
}

std::int64_t SpanLength(const TimeAxis& axis) {
    return axis.width == 0 ? 0 : GeometryOf(axis).Samples();
}

std::int64_t SampleAtColumn(const TimeAxis& axis, double x) {
    const std::int64_t span = SpanLength(axis);
    // NaN has to leave here: clamp would let it through, and casting it to an integer is
    // undefined.
    if (span <= 0 || std::isnan(x)) {
        return 0;
    }
    const vq::capture::SweepGeometry g = GeometryOf(axis);
    // With 1000 samples over 500 columns, x = 250 gives 500, and x = 500 gives 1000, which the
    // clamp brings to 999.
    const double s = std::round(x * g.Samples() / g.Columns());
    return static_cast<std::int64_t>(std::clamp(s, 0.0, static_cast<double>(span - 1)));
}

double ColumnOfSample(const TimeAxis& axis, std::int64_t s) {
    // Whole columns: every sample of a point is drawn at that point's column.
    const vq::capture::SweepGeometry g = GeometryOf(axis);
    if (s < 0) {
        // Floor, not truncation, keeps samples before the sweep left of column 0: with 1000
        // samples over 500 columns, sample -1 lands at column -1.
        return std::floor(static_cast<double>(s) * g.Columns() / g.Samples());
    }
    if (s >= g.Samples()) {
        // Past the sweep: where the next sweep's points would be.
        const std::int64_t sweeps = s / g.Samples();
        // Sample 2300 of a sweep with 1000 samples and 500 columns: two sweeps make 1000, plus the
        // column of sample 300.
        return static_cast<double>(sweeps) * g.Columns() +
               g.ColumnOfSample(static_cast<std::uint64_t>(s % g.Samples()));
    }
    return g.ColumnOfSample(static_cast<std::uint64_t>(s));
}

double SecondsOfSample(std::int64_t s) {
    return static_cast<double>(s) / kSampleRate;
}

double LevelAtRow(const LevelAxis& axis, double y) {
    if (axis.height == 0) {
        return 0;
    }
    // Rows grow downwards, levels upwards. With baseline 200, height 400 and divisor 800, row 100
    // is level 200, which RowOfLevel turns back into row 100.
    return (axis.baseline - y) * Divisor(axis) / axis.height;
}

double RowOfLevel(const LevelAxis& axis, double level) {
    return axis.baseline - axis.height * level / Divisor(axis);
}

std::uint32_t FirstBin(const FrequencyAxis& axis) {
    // The limits may come in either order; a start beyond the spectrum is held at its last bin.
    return std::min(BinOf(std::min(axis.minF, axis.maxF)), kSpectrumBins - 1);
}

std::uint32_t LastBin(const FrequencyAxis& axis) {
    const std::uint32_t first = FirstBin(axis);
    const std::uint32_t end = BinOf(std::max(axis.minF, axis.maxF));
    // The columns read bins first ... end - 1; an empty range still shows its first bin.
    return std::clamp<std::uint32_t>(end == 0 ? 0 : end - 1, first, kSpectrumBins - 1);
}

std::uint32_t BinAtColumn(const FrequencyAxis& axis, double x) {
    const std::uint32_t first = FirstBin(axis);
    const std::uint32_t last = LastBin(axis);
    if (axis.width == 0 || std::isnan(x)) {
        return first;
    }
    const double end = static_cast<double>(last) + 1;
    // Bins 0 to 2183 on 1092 columns put two bins in each: x = 10 gives bin 20, and x = 1092 gives
    // 2184, clamped to 2183.
    const double k = std::floor(first + (end - first) * x / axis.width);
    return static_cast<std::uint32_t>(
        std::clamp(k, static_cast<double>(first), static_cast<double>(last)));
}

double ColumnOfBin(const FrequencyAxis& axis, std::uint32_t bin) {
    const std::uint32_t first = FirstBin(axis);
    const double count = static_cast<double>(LastBin(axis)) + 1 - first;
    // Subtracting as doubles gives a bin below the first a negative column instead of wrapping.
    // The count is at least 1, since LastBin is never below FirstBin.
    return std::floor((static_cast<double>(bin) - first) * axis.width / count);
}

double FrequencyOfBin(std::uint32_t bin) {
    // 30000 / 65536 is exact in binary, so this is the bin's frequency exactly.
    return static_cast<double>(bin) * (static_cast<double>(kSampleRate) / (2.0 * kSpectrumBins));
}

// Puts the pairs at a quarter and three quarters of the width, and one division above and below
// the baseline. Samples and bins are both set, whatever the mode.
void CCursorModel::Reset(const CursorGeometry& g) {
    const double w = g.time.width;
    m_sample = {SampleAtColumn(g.time, w / 4), SampleAtColumn(g.time, 3 * w / 4)};
    const double fw = g.frequency.width;
    m_bin = {BinAtColumn(g.frequency, fw / 4), BinAtColumn(g.frequency, 3 * fw / 4)};
    const LevelAxis& a = g.level[m_trace];
    const double q = a.vDivs == 0 ? 0 : static_cast<double>(a.height) / a.vDivs;
    m_level = {LevelAtRow(a, a.baseline - q), LevelAtRow(a, a.baseline + q)};
}

void CCursorModel::Place(CursorLine line, double position, const CursorGeometry& g) {
    const std::uint32_t i = Index(line);
    if (IsTime(line)) {
        if (g.frequencyMode) {
            m_bin[i] = BinAtColumn(g.frequency, position);
        } else {
            m_sample[i] = SampleAtColumn(g.time, position);
        }
        return;
    }
    const LevelAxis& a = g.level[m_trace];
    const double row = std::clamp(position, 0.0, static_cast<double>(a.height));
    m_level[i] = LevelAtRow(a, std::round(row));
}

void CCursorModel::Nudge(CursorLine line, std::int64_t steps, const CursorGeometry& g) {
    const std::uint32_t i = Index(line);
    if (IsTime(line)) {
        if (g.frequencyMode) {
            // Steps count bins, not columns, since several bins can share a column. Starting from
            // the limited bin keeps steps from being lost on a stored one off the axis.
            const auto k = static_cast<std::int64_t>(FrequencyBin(i, g.frequency)) + steps;
            m_bin[i] = static_cast<std::uint32_t>(
                std::clamp<std::int64_t>(k, FirstBin(g.frequency), LastBin(g.frequency)));
        } else {
            const std::int64_t span = std::max<std::int64_t>(SpanLength(g.time), 1);
            m_sample[i] = std::clamp<std::int64_t>(TimeSample(i, g.time) + steps, 0, span - 1);
        }
        return;
    }
    const LevelAxis& a = g.level[m_trace];
    // A positive step moves up, hence the minus. With height 400 and divisor 800 one step is 2 raw
    // units.
    const double row = std::round(RowOfLevel(a, m_level[i])) - static_cast<double>(steps);
    m_level[i] = LevelAtRow(a, std::clamp(row, 0.0, static_cast<double>(a.height)));
}

CursorPixels CCursorModel::Pixels(const CursorGeometry& g) const {
    CursorPixels p;
    for (std::uint32_t i = 0; i < 2; ++i) {
        p.column[i] = g.frequencyMode ? ColumnOfBin(g.frequency, FrequencyBin(i, g.frequency))
                                      : ColumnOfSample(g.time, TimeSample(i, g.time));
        // Rows are filled in only outside frequency mode, and HitTest skips a level line that has
        // none.
        if (!g.frequencyMode) {
            p.row[i] = RowOfLevel(g.level[m_trace], m_level[i]);
        }
    }
    return p;
}

std::optional<CursorLine> CCursorModel::HitTest(double x, double y, double tolerance,
                                                const CursorGeometry& g) const {
    const CursorPixels p = Pixels(g);
    std::optional<CursorLine> best;
    double bestDistance = tolerance;
    const auto consider = [&](CursorLine line, double distance) {
        if (distance <= bestDistance) {
            best = line;
            bestDistance = distance;
        }
    };
    // On a tie the later line wins: of two coinciding cursors the second is dragged off first.
    consider(CursorLine::T1, std::fabs(x - p.column[0]));
    consider(CursorLine::T2, std::fabs(x - p.column[1]));
    if (p.row[0]) {
        consider(CursorLine::V1, std::fabs(y - *p.row[0]));
    }
    if (p.row[1]) {
        consider(CursorLine::V2, std::fabs(y - *p.row[1]));
    }
    return best;
}

std::int64_t CCursorModel::TimeSample(std::uint32_t i, const TimeAxis& axis) const {
    // A span of at least 1 keeps clamp's upper bound from falling below 0. The stored sample is
    // left alone, so a longer axis brings the cursor back to it.
    const std::int64_t span = std::max<std::int64_t>(SpanLength(axis), 1);
    return std::clamp<std::int64_t>(m_sample[i > 1 ? 1 : i], 0, span - 1);
}

std::uint32_t CCursorModel::FrequencyBin(std::uint32_t i, const FrequencyAxis& axis) const {
    return std::clamp(m_bin[i > 1 ? 1 : i], FirstBin(axis), LastBin(axis));
}

}  // namespace vq::measure
