#pragma once
// Cursors over the display: two time cursors T1, T2 (frequency cursors f1, f2 in frequency mode)
// and two level cursors V1, V2 for a chosen trace. Positions are kept in data terms (sample
// offsets within the span, spectrum bins, raw levels), so a cursor stays on its sample or level
// when the sweep is browsed; the pixel mapping is the display's own.
#include <array>
#include <cstdint>
#include <optional>

#include "capture/sweep_geometry.h"

namespace vq::measure {

enum class CursorLine { T1, T2, V1, V2 };

// Time mode: the decimation of the sweep.
struct TimeAxis {
    std::uint32_t width = 0;            // drawing width in pixels
    std::uint32_t samplesPerPoint = 1;  // 0 counts as 1
    std::uint32_t step = 1;             // pixels per point, 0 counts as 1
    // The samples of a sweep of the time base, spread exactly over the width; 0: the even
    // decimation of samplesPerPoint and step.
    std::uint32_t samples = 0;

    bool operator==(const TimeAxis&) const = default;
};

// Where the axis puts the sweep's samples, as the display draws them.
vq::capture::SweepGeometry GeometryOf(const TimeAxis& axis);

// One trace's vertical mapping: the row of a raw value v is
// baseline - height x v / (vDivs x rawPerDiv), rawPerDiv negative for an inverted trace.
struct LevelAxis {
    std::uint32_t height = 0;
    std::uint32_t vDivs = 10;
    std::int32_t baseline = 0;  // row of the zero line
    std::int32_t rawPerDiv = 1;
};

// Frequency mode: the range MIN FREQ ... MAX FREQ spread over `width` columns.
struct FrequencyAxis {
    std::uint32_t minF = 0;
    std::uint32_t maxF = 15000;
    std::uint32_t width = 0;  // whole divisions
};

struct CursorGeometry {
    bool frequencyMode = false;
    TimeAxis time;
    std::array<LevelAxis, 2> level;
    FrequencyAxis frequency;
};

inline constexpr std::uint32_t kSpectrumBins = 32768;

// Samples of one sweep (the view's span).
std::int64_t SpanLength(const TimeAxis& axis);
// The sample nearest column x, within the span (0 when the span is empty).
std::int64_t SampleAtColumn(const TimeAxis& axis, double x);
// The column at which sample `s` of the span is drawn.
double ColumnOfSample(const TimeAxis& axis, std::int64_t s);
double SecondsOfSample(std::int64_t s);

// The raw value drawn at row y, and the row of a raw value (INV and the zero line included).
double LevelAtRow(const LevelAxis& axis, double y);
double RowOfLevel(const LevelAxis& axis, double level);

// The spectrum bins MIN FREQ ... MAX FREQ cover: [first, last], at least one bin.
std::uint32_t FirstBin(const FrequencyAxis& axis);
std::uint32_t LastBin(const FrequencyAxis& axis);
std::uint32_t BinAtColumn(const FrequencyAxis& axis, double x);
double ColumnOfBin(const FrequencyAxis& axis, std::uint32_t bin);
double FrequencyOfBin(std::uint32_t bin);

// Where the four lines are drawn: columns for T1, T2 (or f1, f2), rows for V1, V2; a level
// cursor has no row in frequency mode.
struct CursorPixels {
    std::array<double, 2> column{};
    std::array<std::optional<double>, 2> row;
};

class CCursorModel {
  public:
    // The trace whose levels V1 and V2 read (0 or 1).
    std::uint32_t Trace() const { return m_trace; }
    void SetTrace(std::uint32_t trace) { m_trace = trace > 1 ? 1 : trace; }

    // Initial places: T at a quarter and three quarters of the sweep, f likewise, V at one
    // division above and below the trace's zero line.
    void Reset(const CursorGeometry& g);

    // Puts a line at a display position (x for T and f, y for V), snapped to a sample or bin.
    void Place(CursorLine line, double position, const CursorGeometry& g);
    // Moves a line by `steps` samples (bins in frequency mode) or, for V, by pixel rows.
    void Nudge(CursorLine line, std::int64_t steps, const CursorGeometry& g);
    // The line within `tolerance` pixels of (x, y), the nearest one first; none if no line is.
    std::optional<CursorLine> HitTest(double x, double y, double tolerance,
                                      const CursorGeometry& g) const;
    CursorPixels Pixels(const CursorGeometry& g) const;

    // Positions, kept within the current span or bin range.
    std::int64_t TimeSample(std::uint32_t i, const TimeAxis& axis) const;
    std::uint32_t FrequencyBin(std::uint32_t i, const FrequencyAxis& axis) const;
    double Level(std::uint32_t i) const { return m_level[i > 1 ? 1 : i]; }

    // Direct setters (settings restored, tests).
    void SetTimeSample(std::uint32_t i, std::int64_t s) { m_sample[i > 1 ? 1 : i] = s; }
    void SetFrequencyBin(std::uint32_t i, std::uint32_t bin) { m_bin[i > 1 ? 1 : i] = bin; }
    void SetLevel(std::uint32_t i, double raw) { m_level[i > 1 ? 1 : i] = raw; }

  private:
    std::uint32_t m_trace = 0;
    std::array<std::int64_t, 2> m_sample{};
    std::array<std::uint32_t, 2> m_bin{};
    std::array<double, 2> m_level{};
};

}  // namespace vq::measure
