#pragma once
// What an export is given and what it reports.
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "measure/cursor_model.h"
#include "measure/physical_scale.h"
#include "measure/trace_span.h"

namespace vq::exporting {

// Called now and then with the rows written so far and the total; returning false cancels.
using ProgressFn = std::function<bool(std::uint64_t done, std::uint64_t total)>;

struct ExportResult {
    enum class Status { Ok, Cancelled, Failed };
    Status status = Status::Ok;
    std::string error;          // with the path and the reason, when Failed
    std::uint64_t clipped = 0;  // WAV: samples outside 16 bits, written at the nearest limit
    std::uint64_t rows = 0;     // rows written after the header (CSV), frames (WAV)

    bool Ok() const { return status == Status::Ok; }
};

// One trace switched on, with its samples (the sweep on screen or a stretch of history).
struct ExportTrace {
    std::uint32_t trace = 0;  // 0 = CH1, 1 = CH2
    std::uint32_t channel = 0;
    std::string label;  // the channel's label
    measure::PhysicalScale scale;
    measure::CTraceSpan samples;  // row r is offset r
    // Values already in physical units (a reference trace) instead of samples; NaN: no value.
    const std::vector<double>* physical = nullptr;

    std::int64_t Rows() const {
        return physical != nullptr ? static_cast<std::int64_t>(physical->size()) : samples.Length();
    }
    std::optional<double> Value(std::int64_t row) const;
};

enum class TraceContent { Sweep, History };

struct TraceExport {
    TraceContent content = TraceContent::Sweep;
    std::string program = "Oscilloscope";
    std::vector<ExportTrace> traces;
    std::int64_t start = 0;          // history index of row 0
    std::int64_t historyLength = 0;  // samples kept when the export began
    // By trace (0 = CH1): where the rows' samples lie in the history when they are not one
    // stretch there (a sweep paused in the middle); the header says so.
    std::array<std::vector<measure::SpanPart>, 2> historyParts;
    // By trace: the display filter drawn on it (empty: none), and whether the rows hold its
    // output as drawn or the samples as recorded. Said in the header when a filter is on.
    std::array<std::string, 2> filters;
    bool filtered = true;
    // The table layout (header row first, time_s in microseconds): what numpy's genfromtxt
    // with names and pandas with '#' comments read as they are. Off: the layout as it always was.
    bool table = false;
    // The first row written and the time its sample was taken in (seconds since 1970, UTC),
    // when known: the table layout notes it.
    struct TakenIn {
        std::int64_t row = 0;
        double time = 0;
    };
    std::optional<TakenIn> firstTakenIn;
};

struct SpectrumTrace {
    std::uint32_t trace = 0;
    std::uint32_t channel = 0;
    std::string label;
    // |X[k]|^2 of the windowed A/D samples, unrounded: 32768 values, or empty: none yet.
    const std::vector<double>* spectrum = nullptr;
    measure::PhysicalScale scale;  // A/D units to the record's unit
};

struct SpectrumExport {
    std::string program = "Oscilloscope";
    std::vector<SpectrumTrace> traces;
    measure::FrequencyAxis axis;  // the range shown
    bool frequencyMode = true;    // a spectrum is computed in frequency mode only
    double windowPowerSum = 0;    // sum of the squared window factors (0: no density columns)
    std::array<std::string, 2> filters;  // the display filters drawn in time mode, by trace
    bool table = false;                  // the header row first, as for a trace export
};

// "CH1" / "CH2".
inline std::string TraceName(std::uint32_t trace) {
    return trace == 0 ? "CH1" : "CH2";
}

}  // namespace vq::exporting
